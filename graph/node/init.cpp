// Node initialisation: the steps in their fixed order, each ending initialisation
// with its error when it fails.
#include <atomic>
#include <cstdlib>
#include <memory>

#include "graph/fatal/fatal.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/clock.hpp"
#include "graph/names/private_parameters.hpp"
#include "graph/names/remappings.hpp"
#include "graph/names/settings.hpp"
#include "graph/node/core.hpp"
#include "graph/node/io_loop.hpp"
#include "graph/node/node.hpp"
#include "graph/node/process_node.hpp"
#include "graph/node/tcpros_transport.hpp"
#include "graph/node/texts.hpp"
#include "graph/os/platform.hpp"
#include "graph/time/simulated_clock.hpp"
#include "graph/time/wall_clock.hpp"
#include "graph/util/concat.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"
#include "graph/xmlrpc/ros_reply.hpp"
#include "graph/xmlrpc/value_writer.hpp"
#include "graph/xmlrpc/yaml_value.hpp"

namespace graph::node {
namespace {

constexpr std::string_view kUseSimTimeName = "/use_sim_time";
constexpr std::string_view kClockTopicName = "/clock";
constexpr std::string_view kLogTopicName = "/rosout";
constexpr std::size_t kClockQueueSize = 1;

std::atomic<bool> init_called{false};

// Stores every private-parameter argument, one at a time in command-line order, so
// that those before a failing one stay stored.
Status store_private_parameters(const std::vector<std::string>& args, Core& core) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string one[] = {args[0], args[i]};
    auto parameters = names::read_private_parameters(one, core.resolver());
    if (!parameters) return forward_error(parameters);
    for (const auto& parameter : *parameters) {
      auto value = xmlrpc::yaml_to_value(parameter.value_text);
      if (!value) return forward_error(value);
      // Refused here, before anything is sent, so that the error names the parameter.
      if (auto writable = xmlrpc::check_writable(*value); !writable)
        return fail(ErrorKind::bad_parameter_value, util::concat(texts::kPrivateParameterRefused, parameter.key.text(),
                                                                 texts::kCannotBeStored, writable.error().text()));
      if (auto stored = core.master().set_param(parameter.key.text(), *value); !stored) return forward_error(stored);
    }
  }
  return {};
}

// True only when "/use_sim_time" translates, is read and converts to true; every
// other outcome is the wall clock, silently.
bool simulated_time_wanted(Core& core) {
  auto key = core.resolver().translate(kUseSimTimeName);
  if (!key) return false;
  auto value = core.master().get_param_bool(key->text());
  return value && *value;
}

Error clock_subscription_error(Error cause) {
  return Error(ErrorKind::communication, util::concat(xmlrpc::kCommunicationFailure, texts::kClockSubscriptionFailed))
      .caused_by(std::move(cause));
}

// The simulated clock fed by a "/clock" subscription that the node keeps for the
// rest of the process (it is never withdrawn).
Result<std::shared_ptr<time::Clock>> simulated_clock(Core& core) {
  auto clock = std::make_shared<time::SimulatedClock>();
  auto subscribed = core.subscribe(
      kClockTopicName, msgs::MessageTraits<msgs::Clock>::type(), kClockQueueSize,
      [clock](std::string_view payload, const msgs::TypeIdentity&) {
        auto message = msgs::MessageTraits<msgs::Clock>::decode(payload);
        if (!message) return Status(forward_error(message));
        clock->on_clock(message->clock);
        return Status();
      },
      Core::AtExit::keep);
  if (!subscribed) return fail(clock_subscription_error(std::move(subscribed.error())));
  return std::shared_ptr<time::Clock>(std::move(clock));
}

}  // namespace

Status init(const std::vector<std::string>& args, std::string_view name, bool capture_interrupts) {
  if (init_called.exchange(true)) return fail(ErrorKind::internal, std::string(texts::kMultipleNodes));

  auto settings = names::read_settings(args, name, names::system_settings_sources());
  // The only failure is a host name that the system cannot tell: a fatal stop of its own.
  if (!settings) fatal_stop(settings.error().text());
  auto identity = names::form_identity(*settings);
  if (!identity) return forward_error(identity);

  // The node is never torn down: its loop and its parts' threads run until the
  // process ends.
  IoLoop* loop = new IoLoop();
  Core* core = new Core(*identity, tcpros_transport(loop->context()));

  auto server = xmlrpc::endpoint::Server::start(
      loop->context(), {identity->bind_address, identity->host_name, identity->master_uri, identity->caller_id()},
      core->node_view(), [core] { core->request_shutdown_elsewhere(); });
  if (!server) return forward_error(server);
  const std::string caller_api = (*server)->uri();
  (void)server->release();

  auto remappings = names::read_remappings(args, *identity);
  if (!remappings) return forward_error(remappings);
  core->set_resolver(names::Resolver(*identity, std::move(*remappings)));
  core->set_master(
      master_calls(std::make_unique<xmlrpc::Master>(identity->master_uri, identity->caller_id(), caller_api)));

  if (auto stored = store_private_parameters(args, *core); !stored) return stored;

  if (simulated_time_wanted(*core)) {
    auto clock = simulated_clock(*core);
    if (!clock) return forward_error(clock);
    core->set_clock(std::move(*clock));
  } else {
    core->set_clock(time::wall_clock());
  }

  auto log_topic = core->resolver().translate(kLogTopicName);
  if (!log_topic) return forward_error(log_topic);
  if (auto published = core->publish_log_topic(log_topic->text()); !published) return published;

  if (capture_interrupts) {
    if (auto captured = os::capture_console_events([core] { core->request_shutdown(); }); !captured) return captured;
  }

  // Returning from main ends the process at once with status 0, as a fatal stop ends
  // it with 101: the node's threads are not waited for, and no static object is torn
  // down under them while they still run. Only the diagnostics already raised (the
  // withdrawals' failures among them) get a moment to reach standard error. The
  // application's only normal end is returning 0 from main.
  std::atexit([] {
    log::flush_before_exit();
    os::exit_process(0);
  });
  record_process_node(*core);
  return {};
}

}  // namespace graph::node
