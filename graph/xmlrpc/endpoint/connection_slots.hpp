#pragma once
// The open connections of the node XML-RPC endpoint, at most a fixed number of them.
// When every slot is held, a new caller takes the slot of the connection that has
// been idle longest (waiting for its peer's next request, or for the first byte of
// its first one), so that clients holding connections open cannot lock the master
// out; connections whose request is being handled or whose reply is being written
// are never given up. Thread-safe: the acceptor and every connection call it, each
// from its own strand; one short lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace graph::xmlrpc::endpoint {

class ConnectionSlots {
 public:
  using Id = std::uint64_t;
  // Closes a connection; called from any thread, without the slots' lock.
  using Close = std::function<void()>;

  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // A slot for a new connection, which counts as idle from now on; `close` closes it
  // when it is given up or when all are closed. When every slot is held, the
  // connection idle longest gives its slot up (its close runs before this returns);
  // nullopt when none of them is idle. After close_all, always nullopt.
  std::optional<Id> admit(Close close);
  // The connection waits for its peer's next request (idle) or has begun to read,
  // handle or answer one (busy). False when it has already given its slot up: it must
  // close.
  bool set_idle(Id id, bool idle);
  // The connection has ended. Its slot, if it still holds one, is free.
  void release(Id id) noexcept;
  // Closes every connection (the server's end) and admits no more.
  void close_all();

  std::size_t held() const;

 private:
  struct Slot {
    Close close;
    // When the connection last became idle (a sequence number); nullopt while busy.
    std::optional<std::uint64_t> idle_since;
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<Id, Slot> slots_;
  Id next_id_ = 1;
  std::uint64_t next_tick_ = 1;
  bool closed_ = false;
};

}  // namespace graph::xmlrpc::endpoint
