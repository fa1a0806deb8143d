#pragma once
// What initialisation gives the node once and every other part reads afterwards: its
// identity (and the peer identity its connections show), the transport its
// subscriptions and publications are made through, the names resolver, the master
// calls and the node clock.
//
// Threads: the setters run on the initialising thread, in the order given, before any
// caller needs what they set; after that the object is only read, from any thread,
// without a lock. It holds no thread and no lock of its own.
//
// Lifetime: a member of the node core, made with it and never torn down in a process
// (tests destroy it with their core). The transport must outlive it.

#include <memory>
#include <optional>
#include <utility>

#include "graph/names/identity.hpp"
#include "graph/names/resolver.hpp"
#include "graph/node/master_calls.hpp"
#include "graph/node/transport.hpp"
#include "graph/time/clock.hpp"

namespace graph::node {

class Setup {
 public:
  Setup(names::Identity identity, Transport& transport)
      : identity_(std::move(identity)),
        peer_{identity_.caller_id(), identity_.host_name, identity_.bind_address},
        transport_(transport) {}
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  // Initialisation steps, in this order, on the initialising thread.
  void set_resolver(names::Resolver resolver) { resolver_.emplace(std::move(resolver)); }
  void set_master(std::unique_ptr<MasterCalls> master) { master_ = std::move(master); }
  void set_clock(std::shared_ptr<time::Clock> clock) { clock_ = std::move(clock); }

  const names::Identity& identity() const noexcept { return identity_; }
  // The identity our TCPROS connections show a peer.
  const PeerIdentity& peer() const noexcept { return peer_; }
  Transport& transport() const noexcept { return transport_; }
  // Only once set_resolver has run.
  const names::Resolver& resolver() const { return *resolver_; }
  // Only once set_master has run.
  MasterCalls& master() const { return *master_; }
  // Null until set_clock has run.
  const std::shared_ptr<time::Clock>& clock() const noexcept { return clock_; }

 private:
  const names::Identity identity_;
  const PeerIdentity peer_;
  Transport& transport_;
  std::optional<names::Resolver> resolver_;
  std::unique_ptr<MasterCalls> master_;
  std::shared_ptr<time::Clock> clock_;
};

}  // namespace graph::node
