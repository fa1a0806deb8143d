#include "graph/tcpros/publication_handshake.hpp"

#include "graph/tcpros/field_check.hpp"
#include "graph/util/concat.hpp"

namespace graph::tcpros {

namespace {

// A field that must hold `expected`, or "*" for any.
Status check_field_or_any(const Header& header, std::string_view field, std::string_view expected) {
  // Only a "*" that is really present passes here; a missing field goes on to check_field like any
  // other value.
  auto found = header.find(field);
  if (found != header.end() && found->second == kAnyValue) return {};
  return check_field(header, field, expected);
}

}  // namespace

Result<std::string> check_subscriber_header(const Header& header, const msgs::TypeIdentity& type,
                                            std::string_view topic) {
  if (Status ok = check_field_or_any(header, "md5sum", type.md5sum); !ok) return forward_error(ok);
  if (Status ok = check_field_or_any(header, "type", type.name); !ok) return forward_error(ok);
  // No wildcard here: "*" as a topic passes only if `topic` is itself "*".
  if (Status ok = check_field(header, "topic", topic); !ok) return forward_error(ok);
  auto callerid = header.find("callerid");
  if (callerid == header.end())
    return fail(ErrorKind::protocol, util::concat(kDataField, "callerid", kWithinHeaderMissing));
  return callerid->second;
}

std::string publication_header(const msgs::TypeIdentity& type, std::string_view topic, std::string_view caller_id,
                               bool latch) {
  if (latch)
    return write_header({{"md5sum", type.md5sum},
                         {"type", type.name},
                         {"topic", topic},
                         {"callerid", caller_id},
                         {"message_definition", type.definition},
                         {"latching", "1"}});
  return write_header({{"md5sum", type.md5sum},
                       {"type", type.name},
                       {"topic", topic},
                       {"callerid", caller_id},
                       {"message_definition", type.definition}});
}

std::string refusal_header(std::string_view reason) { return write_header({{"error", reason}}); }

}  // namespace graph::tcpros
