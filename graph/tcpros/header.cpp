/*
 * Converts between key/value fields and their length-prefixed block. The writer puts the total
 * length in front, while the parser expects those 4 bytes already removed.
 */
#include "graph/tcpros/header.hpp"

#include "graph/msgs/wire.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/utf8.hpp"

namespace graph::tcpros {

std::string write_header(std::span<const HeaderField> fields) {
  std::size_t total = 0;
  // A field takes its 4 length bytes, the key, one '=' and the value: "a" with "bc" adds 4 + 1 + 1
  // + 2 = 8.
  for (const auto& f : fields) total += 4 + f.key.size() + 1 + f.value.size();
  std::string out;
  out.reserve(4 + total);
  msgs::append_u32(out, static_cast<std::uint32_t>(total));
  for (const auto& f : fields) {
    msgs::append_u32(out, static_cast<std::uint32_t>(f.key.size() + 1 + f.value.size()));
    out.append(f.key).append(1, '=').append(f.value);
  }
  return out;
}

std::string write_header(std::initializer_list<HeaderField> fields) {
  return write_header(std::span<const HeaderField>(fields.begin(), fields.size()));
}

Result<Header> parse_header_fields(std::string_view fields) {
  Header header;
  msgs::WireReader reader(fields);
  while (true) {
    auto text = reader.string_bytes();
    if (!text) break;  // the next field does not fit: the fields end here
    if (auto reason = util::utf8_error(*text)) return fail(ErrorKind::protocol, util::concat(kFieldNotUtf8, *reason));
    auto equals = text->find('=');
    if (equals == std::string_view::npos) return fail(ErrorKind::protocol, std::string(kFieldWithoutEquals));
    // Later '=' signs stay in the value: "k=a=b" gives key "k" and value "a=b", and "=x" gives an
    // empty key.
    header.insert_or_assign(std::string(text->substr(0, equals)), std::string(text->substr(equals + 1)));
  }
  return header;
}

}  // namespace graph::tcpros
