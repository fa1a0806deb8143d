#pragma once
// A set of message definitions that refer to each other, and what is computed from
// them: the dependencies of a type, its MD5 sum and its full definition text by the
// ROS 1 rules. Not thread-safe for writes; its const members may be called from any
// number of threads at once (they compute, they cache nothing).

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/definition.hpp"

namespace graph::msgs {

class DefinitionSet {
 public:
  // Adds a definition. Fails (ErrorKind::definition) when the set has its type already.
  // References to definitions already in the set stay valid.
  Status add(MessageDefinition definition);

  // The definition of `type` (package/Type), or null.
  const MessageDefinition* find(std::string_view type) const;
  // Every definition, in the order added.
  const std::deque<MessageDefinition>& definitions() const { return definitions_; }
  bool empty() const { return definitions_.empty(); }

  // Succeeds when `type` and every type it uses, transitively, are in the set and none
  // uses itself. Fails (ErrorKind::definition) naming the first field at fault:
  //   "pkg/msg/A.msg:2: unknown message type 'pkg/B' (field 'b' of pkg/A)"
  //   "pkg/msg/B.msg:1: cycle of message types: pkg/A -> pkg/B -> pkg/A"
  Status check(std::string_view type) const;
  // check() for every type of the set.
  Status check_all() const;

  // The types that `type` uses, each once, depth-first in order of first use, without
  // `type` itself: the order of the sections of its full definition text.
  Result<std::vector<std::string>> dependencies(std::string_view type) const;
  // The text whose MD5 is the type's sum: the constants `type name=value`, then the
  // fields, a nested type (or array of it) replaced by its own MD5 sum; lines joined by
  // "\n", no line feed at the end.
  Result<std::string> md5_text(std::string_view type) const;
  // The MD5 sum of md5_text(), 32 lower-case hex digits.
  Result<std::string> md5sum(std::string_view type) const;
  // The `message_definition` of a connection header: the type's text as written, then
  // for each dependency "\n", a line of 80 "=", "MSG: <type>\n" and its text.
  Result<std::string> full_text(std::string_view type) const;

 private:
  std::deque<MessageDefinition> definitions_;
  std::unordered_map<std::string, std::size_t> index_;  // type → position in definitions_
};

}  // namespace graph::msgs
