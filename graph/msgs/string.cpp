// std_msgs/String: its type identity and decoder are those of msgs/type_identity and
// msgs/string_codec, kept out of the public header.
#include "graph/msgs/string.hpp"

#include "graph/msgs/string_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/util/utf8.hpp"

namespace graph::msgs {

const msgs::TypeIdentity& MessageTraits<String>::type() noexcept { return msgs::kStdStringType; }

Result<String> MessageTraits<String>::decode(std::string_view payload) {
  auto data = msgs::decode_string_message(payload);
  if (!data) return forward_error(data);
  return String{std::move(*data)};
}

Status MessageTraits<String>::encode(std::string& out, const String& message) {
  // A peer's decoder refuses what is not UTF-8: it is refused here, where the sender sees why.
  if (auto reason = util::utf8_error(message.data)) return fail(ErrorKind::protocol, std::move(*reason));
  return msgs::append_string_frame(out, message.data);
}

}  // namespace graph::msgs
