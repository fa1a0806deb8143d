/*
 * Answers each ROS Slave API call with an array of code, status text and value. `call` unwraps the
 * arguments, then picks one of three paths: publisherUpdate, which keeps `done` until the node
 * view reports back; shutdown, which also tells the caller whether a stop was taken; and the rest,
 * which reply_now answers at once. Bad arguments become ordinary replies with code -1, not
 * exceptions. The object changes no state of its own during a call; what varies comes from the
 * node view and the stop callback.
 */
#include "graph/xmlrpc/endpoint/methods.hpp"

#include <cstdint>
#include <optional>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/os/platform.hpp"
#include "graph/xmlrpc/conversions.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

namespace components = graph::log::components;

// Status texts that callers of the endpoint see.
constexpr std::string_view kNotImplementedText = "Method not implemented";
constexpr std::string_view kMasterUriText = "Master URI";
constexpr std::string_view kShutdownText = "Shutdown";
constexpr std::string_view kShutdownFailedText = "Failed to shut down";
constexpr std::string_view kPidText = "PID";
constexpr std::string_view kSubscriptionsText = "List of subscriptions";
constexpr std::string_view kPublicationsText = "List of publications";
constexpr std::string_view kParamUpdatedText = "Parameter updated";
constexpr std::string_view kPublishersUpdatedText = "Publishers updated";
constexpr std::string_view kPublishersFailedPrefix = "Failed to handle publishers: ";
constexpr std::string_view kPublishersNotStringsText = "Publishers need to be strings";
constexpr std::string_view kChosenProtocolText = "Chosen protocol";
constexpr std::string_view kBadProtocolsText = "Protocols need to be provided as [ [String, XmlRpcLegalValue] ]";
constexpr std::string_view kNotPublishedText = "Requested topic not published by node";
constexpr std::string_view kNoProtocolText = "No matching protocols available";
constexpr std::string_view kBadMethodText = "Bad method requested";
constexpr std::string_view kMissingPrefix = "Missing argument '";

// Diagnostics of the endpoint.
constexpr std::string_view kShuttingDownPrefix = "Server is shutting down because: ";
constexpr std::string_view kShutdownErrorPrefix = "Shutdown error: ";

// Code 1 means success, 0 that the call failed on this side, -1 that the caller made a mistake.
// Failures carry the integer 0 as their value.
Value reply(std::int32_t code, std::string_view text, Value value) {
  return Array{Value(code), Value(std::string(text)), std::move(value)};
}
Value success(std::string_view text, Value value = Value(std::int32_t{0})) { return reply(1, text, std::move(value)); }
Value caller_error(std::string_view text) { return reply(-1, text, std::int32_t{0}); }
Value callee_failure(std::string_view text) { return reply(0, text, std::int32_t{0}); }
Value missing(std::string_view name) { return caller_error(util::concat(kMissingPrefix, name, "'")); }

// A first param that is an Array holds the arguments.
const Array& normalise(const Array& params) {
  // Params [["/a", "/t"]] give ["/a", "/t"], while ["/a", "/t"] stay as they are. One level is
  // unwrapped and anything after the inner array is ignored. The result refers into `params`, so
  // it is valid only as long as they are.
  if (!params.empty())
    if (const Array* inner = params.front().get_if<Array>()) return *inner;
  return params;
}

// Null both when the argument is absent and when it is not a string, so callers report either case
// as missing.
const std::string* string_at(const Array& args, std::size_t i) {
  return i < args.size() ? args[i].get_if<std::string>() : nullptr;
}

Value pairs(const std::vector<TopicType>& snapshot) {
  Array out;
  out.reserve(snapshot.size());
  for (const auto& [topic, type] : snapshot) out.emplace_back(Array{Value(topic), Value(type)});
  return out;
}

// An entry of the wrong shape counts as no match, so one malformed protocol does not spoil the
// others in the list.
bool names_tcpros(const Value& entry) {
  const Array* fields = entry.get_if<Array>();
  if (!fields || fields->empty()) return false;
  const std::string* name = fields->front().get_if<std::string>();
  return name && *name == kTcprosProtocol;
}

}  // namespace

Methods::Methods(MethodSettings settings, NodeView& node, StopHandOver stop)
    : settings_(std::move(settings)), node_(node), stop_(std::move(stop)) {}

// The reply of an accepted shutdown carries `stop_taken`, so that the shutdown request can wait
// until that reply is written.
void Methods::call(std::string_view method, const Array& params, MethodDone done) const {
  const Array& args = normalise(params);
  if (method == "publisherUpdate") return update_publishers(args, std::move(done));
  if (method == "shutdown") {
    bool stop_taken = false;
    Value value = shut_down(args, stop_taken);
    return done(MethodReply{std::move(value), stop_taken});
  }
  done(MethodReply{reply_now(method, args)});
}

Value Methods::reply_now(std::string_view method, const Array& args) const {
  if (method == "getBusStats" || method == "getBusInfo") return callee_failure(kNotImplementedText);
  if (method == "getMasterUri") return success(kMasterUriText, settings_.master_uri);
  // Narrowed because an XML-RPC integer has 32 bits.
  if (method == "getPid") return success(kPidText, static_cast<std::int32_t>(os::process_id()));
  if (method == "getSubscriptions") return success(kSubscriptionsText, pairs(node_.subscriptions()));
  if (method == "getPublications") return success(kPublicationsText, pairs(node_.publications()));
  if (method == "paramUpdate") return success(kParamUpdatedText);

  if (method == kRequestTopicMethod) {
    // The caller id only has to be present; its type and content are not checked.
    if (args.empty()) return missing("caller_id");
    const std::string* topic = string_at(args, 1);
    if (!topic) return missing("topic");
    if (args.size() < 3) return missing("protocols");
    const Array* protocols = args[2].get_if<Array>();
    if (!protocols) return caller_error(kBadProtocolsText);
    // Looked up before the protocols are matched, so an unpublished topic gives -1 even when no
    // offered protocol would fit.
    std::optional<int> port = node_.publication_port(*topic);
    if (!port) return caller_error(kNotPublishedText);
    // The first matching entry wins, wherever it stands in the list. The reply then names the
    // protocol, the advertised host and the publication's port.
    for (const Value& entry : *protocols)
      if (names_tcpros(entry))
        return success(kChosenProtocolText, Array{Value(std::string(kTcprosProtocol)), Value(settings_.host_name),
                                                  Value(static_cast<std::int32_t>(*port))});
    return callee_failure(kNoProtocolText);
  }

  return caller_error(kBadMethodText);
}

// `stop_taken` is set only once the stop callback has succeeded. On a missing argument or a second
// shutdown it stays false, and no shutdown request follows from that reply.
Value Methods::shut_down(const Array& args, bool& stop_taken) const {
  if (args.empty()) return missing("caller_id");
  const std::string* message = string_at(args, 1);
  if (!message) return missing("message");
  GRAPH_DIAG(info, components::kXmlrpc, kShuttingDownPrefix, *message);
  if (Status taken = stop_(); !taken) {
    GRAPH_DIAG(error, components::kXmlrpc, kShutdownErrorPrefix, taken.error().chain());
    return callee_failure(kShutdownFailedText);
  }
  stop_taken = true;
  return success(kShutdownText);
}

void Methods::update_publishers(const Array& args, MethodDone done) const {
  // Borrows `done` by reference, so it may be used only until `done` is moved into the callback
  // below; each use returns at once, which keeps `done` to a single call.
  auto refuse = [&](Value value) { done(MethodReply{std::move(value)}); };
  if (args.empty()) return refuse(missing("caller_id"));
  const std::string* topic = string_at(args, 1);
  if (!topic) return refuse(missing("topic"));
  const Array* list = args.size() > 2 ? args[2].get_if<Array>() : nullptr;
  if (!list) return refuse(missing("publishers"));
  std::vector<std::string> uris;
  uris.reserve(list->size());
  for (const Value& uri : *list) {
    const std::string* text = uri.get_if<std::string>();
    // One entry that is not a string refuses the whole list before the node sees any of it, so a
    // list is never applied in part.
    if (!text) return refuse(caller_error(kPublishersNotStringsText));
    uris.push_back(*text);
  }
  // The callback may run after this call has returned, on another thread. It therefore owns `done`
  // and captures neither `this` nor the arguments, which may be gone by then.
  node_.apply_publishers(*topic, std::move(uris), [done = std::move(done)](Status applied) {
    if (!applied)
      return done(MethodReply{callee_failure(util::concat(kPublishersFailedPrefix, applied.error().text()))});
    done(MethodReply{success(kPublishersUpdatedText)});
  });
}

}  // namespace graph::xmlrpc::endpoint
