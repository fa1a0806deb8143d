// std_msgs/String: its type identity and decoder are those of tcpros/, kept out of
// the public header.
#include "graph/msgs/string.hpp"

#include "graph/tcpros/string_message.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::msgs {

const tcpros::TypeIdentity& MessageTraits<String>::type() noexcept { return tcpros::kStdStringType; }

Result<String> MessageTraits<String>::decode(std::string_view payload) {
  auto data = tcpros::decode_string_message(payload);
  if (!data) return forward_error(data);
  return String{std::move(*data)};
}

}  // namespace graph::msgs
