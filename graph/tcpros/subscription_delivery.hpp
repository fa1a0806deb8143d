#pragma once
// The callback thread of a subscription: takes frames from the hand-off's callback
// queue, oldest first, and hands their payloads to the message handler, one at a
// time. The subscription starts it, closes the hand-off to end it and joins it.

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_message_handler.hpp"
#include "graph/tcpros/subscription_read_set.hpp"

namespace graph::tcpros {

// Raised (level error) for a frame whose payload the handler could not decode; goes
// on with the decoder's text.
inline constexpr std::string_view kFailedToDecode = "Failed to decode message: ";

namespace detail {

// The thread body: until the hand-off is closed. The thread goes by "sub <topic>", so
// that each subscription's callbacks are told apart in top -H and a debugger. With a
// `read_set` it waits on the connections itself while no frame waits (see
// subscription_read_set.hpp); without one (null), on the hand-off.
void run_callbacks(std::string topic, std::shared_ptr<FrameHandOff> hand_off, std::shared_ptr<MessageHandler> handler,
                   std::shared_ptr<SubscriptionReadSet> read_set = nullptr);

// Holds a thread that its owner could not join in time (a callback still blocked, for
// instance writing to a full standard output) for the rest of the process: the
// process's exit ends it. Never joins or detaches it. Any thread.
void keep_until_exit(std::thread thread);

}  // namespace detail
}  // namespace graph::tcpros
