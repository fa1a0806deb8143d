// std_msgs/String: its type identity and decoder are those of msgs/type_identity and
// msgs/string_codec, kept out of the public header.
#include "graph/msgs/string.hpp"

#include "graph/msgs/string_codec.hpp"
#include "graph/msgs/type_identity.hpp"

namespace graph::msgs {

const msgs::TypeIdentity& MessageTraits<String>::type() noexcept { return msgs::kStdStringType; }

Result<String> MessageTraits<String>::decode(std::string_view payload) {
  auto data = msgs::decode_string_message(payload);
  if (!data) return forward_error(data);
  return String{std::move(*data)};
}

}  // namespace graph::msgs
