#pragma once
// What a subscription does with each payload it delivers: decode it as the subscribed
// type and call the application's callback. One type-erased function, made where the
// type is known (subscribe, or a test) and called by the callback thread, so that one
// subscription machinery serves every message type. A generic subscription's handler
// learns the type from the publishers' headers, which it gets with every payload.

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/subscription_publisher_type.hpp"

namespace graph::tcpros {

// Decodes `payload` (the bytes after a frame's 4 length bytes) and, when it decodes,
// calls the callback with the message. `publisher` is the type of the publisher that
// sent it: the subscribed type itself, or a generic subscription's type as its
// publishers' headers fixed it (name, md5sum, message_definition; valid during the
// call). Returns the decoder's failure otherwise; the callback is then not called.
// Runs on the subscription's callback thread only, one call at a time; blocks for as
// long as the callback does.
using FrameHandler = std::function<Status(std::string_view payload, const msgs::TypeIdentity& publisher)>;

// Raised as the decoding failure of a generic subscription's frame that came before
// any publisher fixed its type (its connections admit a header before they read frames).
inline constexpr std::string_view kNoPublisherType = "no publisher has given the message type yet";

// The frame handler as the callback thread holds it, with the type it gives it.
class MessageHandler final {
 public:
  // `publishers` is a generic subscription's gate, null for a subscription of `type`.
  MessageHandler(FrameHandler handler, const msgs::TypeIdentity& type,
                 std::shared_ptr<const PublisherTypeGate> publishers)
      : handler_(std::move(handler)), type_(type), publishers_(std::move(publishers)) {}

  // Callback thread only.
  Status handle(std::string_view payload) {
    if (!publishers_) return handler_(payload, type_);
    // Fixed once, never changed: taken from the gate until it is there, then kept.
    if (!fixed_) fixed_ = publishers_->type();
    if (!fixed_) return fail(ErrorKind::protocol, std::string(kNoPublisherType));
    return handler_(payload, fixed_->identity());
  }

 private:
  FrameHandler handler_;
  const msgs::TypeIdentity& type_;
  const std::shared_ptr<const PublisherTypeGate> publishers_;
  std::shared_ptr<const PublisherType> fixed_;
};

}  // namespace graph::tcpros
