#pragma once
// Public header of the graph library.
// Message types known only at run time, as generic tools (graph-pub) publish them: the
// type's definitions are read when the program runs, its identity (name, MD5 sum, full
// definition text) is computed from them, and its messages are made from YAML.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/node/publication.hpp"

namespace graph::node {

// The .msg text of one type, carried inside a program (built in at build time).
struct DefinitionText {
  std::string_view type;  // package/Type
  std::string_view text;  // the .msg file's text
};

class RuntimeType {
 public:
  // Finds `type` (package/Type) and every type it uses: first as .msg files under the
  // definition loader's roots (/usr/share/<package>/msg, where Debian's ros-*-msgs put
  // them), then, when the loader cannot give them all, among `carried` (the texts are
  // not copied: they must outlive the result). Fails (ErrorKind::definition) with the
  // loader's error when `carried` does not hold the type either, for example "no
  // message package 'foo' (looked in /usr/share/foo/msg)", or with the error of a
  // definition that does not read. Blocks on the file system; any thread.
  static Result<RuntimeType> find(std::string_view type, std::span<const DefinitionText> carried);

  std::string_view name() const noexcept;
  // The MD5 sum by the ROS 1 rules, 32 lower-case hex digits.
  std::string_view md5sum() const noexcept;
  // The full definition text (the `message_definition` of connection headers).
  std::string_view definition() const noexcept;
  // Whether the definitions came from `carried` rather than from .msg files.
  bool carried() const noexcept;

  // The whole frame (uint32 length, then the payload) of the message that `rostopic
  // pub TOPIC TYPE ARGS...` would send for `arguments`: one argument that is a YAML map
  // gives the fields by name, otherwise the arguments are the fields' values in order;
  // none gives the zero message. Fails (ErrorKind::bad_parameter_value) with a text
  // that names the field, for example "linear.x: expected a float64, got 'abc'", or
  // (ErrorKind::protocol) when the message would not fit a frame. Pure; any thread.
  Result<std::string> frame_from_yaml(std::span<const std::string> arguments) const;

  // Queues `frame` (from frame_from_yaml) on `publication`, which must have been
  // advertised with this type; as Publication::publish.
  Status publish(Publication& publication, std::string_view frame) const;

 private:
  struct State;
  explicit RuntimeType(std::shared_ptr<const State> state);
  friend Result<Publication> advertise(std::string_view topic, const RuntimeType& type, std::size_t queue_size,
                                       bool latch);
  std::shared_ptr<const State> state_;
};

// Advertises `topic` with a type known at run time: as advertise<M> (node.hpp), the
// publication keeping what it needs of `type`.
Result<Publication> advertise(std::string_view topic, const RuntimeType& type, std::size_t queue_size,
                              bool latch = false);

}  // namespace graph::node
