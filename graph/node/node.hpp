#pragma once
// Public header of the graph library.
// The ROS 1 client library as the application uses it: one node per process,
// initialised once, then subscriptions, publications, parameters, the running state,
// a fixed-rate sleeper and the log call. Every operation but init needs an initialised node.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/message_traits.hpp"
#include "graph/node/param.hpp"
#include "graph/node/publication.hpp"
#include "graph/node/rate.hpp"
#include "graph/node/subscription.hpp"

namespace graph::node {

// Log levels of the log call (the rosgraph_msgs/Log codes, as the /rosout record
// carries them).
inline constexpr std::uint8_t kDebug = 1;
inline constexpr std::uint8_t kInfo = 2;
inline constexpr std::uint8_t kWarn = 4;
inline constexpr std::uint8_t kError = 8;
inline constexpr std::uint8_t kFatal = 16;

// Initialises the process's node from the argument list (entry 0 the program path)
// and the environment, under `name` unless "__name:=" gives another. In this order:
// settings and identity; the node XML-RPC endpoint; remappings; every private
// parameter stored with setParam in command-line order; "/use_sim_time" read (any
// failure counts as false) and, when true, the simulated clock fed by a "/clock"
// subscription; the "/rosout" publication, registered with the master; with
// `capture_interrupts`, console events made into shutdown requests; the node recorded
// as the process's node. The first failing step ends it with its error and nothing
// after it is done. A host name that the system cannot tell is a fatal stop of its
// own. A second call fails with "Cannot initialize multiple nodes". Main thread;
// blocks on the master calls.
Status init(const std::vector<std::string>& args, std::string_view name, bool capture_interrupts);

// True while no shutdown has been requested. Any thread; takes no lock.
bool ok() noexcept;

// Requests the shutdown as a console interrupt does: the "/rosout" publication is
// withdrawn (unregisterPublisher) and the shutdown signal set, so that ok() turns
// false; the application then releases its subscriptions and returns. For a program
// that ends by itself (after a number of messages). Any thread but a subscription's
// callback thread (it blocks on the master call, within the withdrawals' time limit).
void shutdown();

// The log call: the console line (DEBUG and INFO on standard output, the others on
// standard error, nothing for an unknown level), then the rosgraph_msgs/Log record on
// "/rosout" until the shutdown hook has released that publication. Never waits for
// the network. Before init, a fatal stop. Any thread.
void log(std::uint8_t level, std::string_view text, std::string_view file, std::uint32_t line);

// The same log call for the text `head` followed by `tail` ("Received: " and a
// message's text), which it never joins into a string of its own: the console line and
// the record are formed from the two pieces in buffers that each thread reuses, so a
// call allocates nothing once a thread has logged a text that long.
void log(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file, std::uint32_t line);

namespace detail {
// What subscribe does for every message type: `handler` (the subscription's frame
// handler, tcpros::FrameHandler) decodes each frame's payload and calls the callback;
// it goes as it is to the subscription's delivery thread.
Result<Subscription> subscribe_frames(std::string_view topic, const msgs::TypeIdentity& type, std::size_t queue_size,
                                      std::function<Status(std::string_view payload)> handler);
// What advertise does for every message type; `type` is kept alive by the publication.
Result<Publication> advertise_type(std::string_view topic, std::shared_ptr<const msgs::TypeIdentity> type,
                                   std::size_t queue_size, bool latch);
}  // namespace detail

// A message type as a publisher's connection header names it.
struct PublisherType {
  std::string_view name;        // `type`, package/Type
  std::string_view md5sum;      // `md5sum`
  std::string_view definition;  // `message_definition`, the full definition text
};

// Subscribes to `topic` with any type, as generic ROS tools do (type and md5sum "*"):
// `handler` gets every frame's payload (the bytes after its 4 length bytes) with the
// type that the publishers' headers give, to decode it with. The first publisher
// connected fixes that type for the subscription; a publisher of another type is
// refused with the diagnostic "Failed to connect to topic '<topic>'" caused by the
// header's mismatch text, and one whose header lacks md5sum, type or
// message_definition by the missing-field text. The PublisherType's texts are the same
// on every call, in the same place (a decoder built from them may be kept). A failure
// that the handler returns is the diagnostic "Failed to decode message: <reason>".
// Otherwise as subscribe.
Result<Subscription> subscribe_any(std::string_view topic, std::size_t queue_size,
                                   std::function<Status(std::string_view payload, const PublisherType& type)> handler);

// Advertises `topic` (translated by the node's rules, as subscribe's) with message type
// M: the publication gets a TCPROS listener of its own, is registered with the master
// (registerPublisher), listed by getPublications and answered by requestTopic. Each
// subscriber gets its own drop-oldest queue of `queue_size` messages (0 counts as 1),
// so a slow one delays neither the others nor publish; with `latch`, the last message
// goes to each new subscriber first. Fails with the naming error, a topic the node
// already publishes (type_mismatch), the listener's bind failure or the
// registerPublisher call failure. Main thread (any thread may); blocks on the
// registerPublisher call.
template <class M>
Result<Publication> advertise(std::string_view topic, std::size_t queue_size, bool latch = false) {
  // The standard types' identities are constants: the handle owns nothing of them.
  std::shared_ptr<const msgs::TypeIdentity> type(std::shared_ptr<const void>(), &msgs::MessageTraits<M>::type());
  return detail::advertise_type(topic, std::move(type), queue_size, latch);
}

// Subscribes to `topic` (translated by the node's rules) with message type M: the
// topic's publishers are asked for connections, and `callback` gets every message
// that decodes, one at a time, on the subscription's delivery thread; a frame that
// does not decode is the diagnostic "Failed to decode message: <reason>". Fails with
// the naming error, a type mismatch with an existing subscription, or the
// registerSubscriber call failure. Main thread; blocks on the registerSubscriber call,
// then waits for the first publisher list's negotiations (which run on the node's
// loop) at most 2 s, and not beyond a shutdown request.
template <class M>
Result<Subscription> subscribe(std::string_view topic, std::size_t queue_size, std::function<void(M)> callback) {
  using Traits = msgs::MessageTraits<M>;
  return detail::subscribe_frames(topic, Traits::type(), queue_size,
                                  [callback = std::move(callback)](std::string_view payload) {
                                    auto message = Traits::decode(payload);
                                    if (!message) return Status(forward_error(message));
                                    callback(std::move(*message));
                                    return Status();
                                  });
}

}  // namespace graph::node
