#pragma once
// Public header of the graph library.
// Messages of any type printed as `rostopic echo` prints them: one "field: value" line
// per field in definition order, nested messages as indented blocks, arrays of
// numbers inline, arrays of strings and of messages as "- " blocks, strings quoted as
// YAML does, time and duration as secs/nsecs, floats as Python writes them, and a
// "---" line after each message. The type comes from a publisher's connection header
// (name and full definition text); decoders are built once per definition.

#include <memory>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::echo {

struct EchoOptions {
  bool no_arrays = false;   // --noarr: arrays as "<array type: T, length: N>"
  bool no_strings = false;  // --nostr: strings as "<string length: N>"
};

class MessagePrinter {
 public:
  explicit MessagePrinter(EchoOptions options);
  ~MessagePrinter();
  MessagePrinter(const MessagePrinter&) = delete;
  MessagePrinter& operator=(const MessagePrinter&) = delete;

  // The text of one message of type `type` ("pkg/Type") with the full definition
  // text `definition`, decoded from `payload` (the bytes after a frame's 4 length
  // bytes): its lines, each ending with a line feed, the "---" line last. The decoder
  // of the last definition seen is kept, so a stream of one type builds it once.
  // Fails (ErrorKind::protocol) when the definition does not parse or the payload does
  // not decode (the decoder's text). One thread at a time.
  Result<std::string> print(std::string_view type, std::string_view definition, std::string_view payload);

 private:
  struct Decoder;
  EchoOptions options_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace graph::echo
