#pragma once
// The connection header block that each side of a TCPROS connection sends once:
// uint32 T, then T bytes of fields, each a uint32 L and L bytes of "key=value".

#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::tcpros {

// A read header: key to value. Readers never depend on the order of the fields.
using Header = std::map<std::string, std::string, std::less<>>;

// One field to write.
struct HeaderField {
  std::string_view key;
  std::string_view value;
};

inline constexpr std::string_view kFieldWithoutEquals = "Map rows need to have a format of key=value";
// A field whose text is not UTF-8 fails the whole header: peers never send one, and
// taking the fields before it would accept a header we did not understand.
// The text goes on with the UTF-8 reason ("invalid utf-8 sequence of ...").
inline constexpr std::string_view kFieldNotUtf8 = "Header field is not valid UTF-8: ";

// The whole block, T included, with the fields in the order given. Each key and value
// is written verbatim, with no quoting. The fields are the node's own (names, type
// identities), far below the 4 GiB that T can count.
std::string write_header(std::span<const HeaderField> fields);
std::string write_header(std::initializer_list<HeaderField> fields);

// Reads the fields of a block's T bytes (without the 4 bytes of T itself). A field is
// split at its first "="; a key that comes twice keeps its later value. A field that
// does not fit in the bytes left ends the reading, and the fields before it count.
// Fails with kFieldWithoutEquals or kFieldNotUtf8 (ErrorKind::protocol).
Result<Header> parse_header_fields(std::string_view fields);

}  // namespace graph::tcpros
