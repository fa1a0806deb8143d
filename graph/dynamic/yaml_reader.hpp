#pragma once
// A value tree read from YAML, in the forms that `rostopic pub` takes on its command
// line: a map of fields ("linear: {x: 1.0}", nested maps, lists for arrays, time and
// duration as {secs: S, nsecs: N}), where fields left out take their zero value; or
// the fields' values in order as a list.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "graph/dynamic/layout.hpp"
#include "graph/dynamic/value.hpp"
#include "graph/error/error.hpp"

namespace graph::dynamic {

// The message of `layout` that one YAML document describes: a map of field names, or
// a list of the fields' values in order (or, for a type of one field, that field's
// value alone). Integers are range-checked for their type; an unknown field, a value
// of the wrong kind or a fixed array of another length fails
// (ErrorKind::bad_parameter_value) with a text that names the field, for example
// "linear.x: expected a float64, got 'abc'". Pure; any thread.
Result<Message> from_yaml(const std::shared_ptr<const MessageLayout>& layout, std::string_view text);

// The message that `rostopic pub TOPIC TYPE ARGS...` would send for ARGS: each
// argument is one YAML document; one argument that is a map gives the fields by name,
// otherwise the arguments are the fields' values in order. No argument at all gives
// the zero message.
Result<Message> from_yaml_arguments(const std::shared_ptr<const MessageLayout>& layout,
                                    std::span<const std::string> arguments);

}  // namespace graph::dynamic
