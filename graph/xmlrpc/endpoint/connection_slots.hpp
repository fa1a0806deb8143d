#pragma once
// The open connections of the node XML-RPC endpoint, at most a fixed number of them,
// and the memory their unfinished requests hold together.
//
// When every slot is held, a new caller takes the slot of the most stalled connection
// among those that wait on their peer: idle ones (between requests, or silent since
// they connected) and ones whose request is unfinished past `stalled_after` or comes in
// slower than `floor_bytes_per_second`. Clients that keep connections open, silent or
// sending a byte now and then, so cannot lock the master out. A connection whose
// request is complete (queued, being handled or answered) is never given up.
//
// When the bytes a connection has just read take what all requests not yet handled
// (unfinished, or complete and queued for the handler) hold beyond `max_held_bytes`,
// the one holding the most is refused (its connection answers 503 and closes), then
// the next largest, until they fit again.
//
// Thread-safe: the acceptor and every connection call it, each from its own strand;
// one short lock, and the closes run outside it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace graph::xmlrpc::endpoint {

struct SlotRules {
  std::size_t capacity = 256;
  // Counted from when the connection began to wait for the request (the end of the
  // previous reply, or the connect): long enough for any client that sends its call
  // at once, even across a slow link.
  std::chrono::milliseconds stalled_after{2000};
  // The average over the same time; 0: no floor.
  std::size_t floor_bytes_per_second = 1024;
  // Every byte of an unfinished request read so far plus the spare room its buffers
  // have grown: 32 connections' worth of bodies at the cap.
  std::size_t max_held_bytes = std::size_t{32} << 20;
};

class ConnectionSlots {
 public:
  using Id = std::uint64_t;
  // Closes or refuses a connection; called from any thread, without the slots' lock.
  using Close = std::function<void()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // What a connection must do after telling the slots where it stands.
  enum class Standing {
    kept,      // carry on
    given_up,  // its slot went to a new peer, or the server ended: close at once
    refused,   // its request went over the memory bound: answer 503 and close
  };

  explicit ConnectionSlots(SlotRules rules, Clock clock = std::chrono::steady_clock::now)
      : rules_(rules), clock_(std::move(clock)) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // A slot for a new connection, which waits for its first request from now on.
  // `close` closes it when it is given up or when all are closed; `refuse` tells it
  // that its request has been refused (its next call here says so too), `close` when
  // empty. When every slot is held, the most stalled connection gives its slot up (its
  // close runs before this returns); nullopt when none is stalled. After close_all,
  // always nullopt.
  std::optional<Id> admit(Close close, Close refuse = {});
  // The connection waits for its peer's next request. Nothing of it has come yet.
  Standing waiting(Id id);
  // Some of the request has come: `received` bytes since it began waiting, which now
  // hold `held` bytes of memory. May refuse requests, this one or others, to keep
  // within the memory bound.
  Standing reading(Id id, std::size_t received, std::size_t held);
  // The request is complete and waits for the handler: what it holds still counts
  // towards the memory bound, and it may still be refused for it.
  Standing queued(Id id);
  // The request is complete: it is handled and answered from now on, and no longer
  // counts towards the memory bound.
  Standing handling(Id id);
  // The connection has ended. Its slot, if it still holds one, is free.
  void release(Id id) noexcept;
  // Closes every connection (the server's end) and admits no more.
  void close_all();

  // Slots held, and the bytes their unfinished requests hold.
  std::size_t held() const;
  std::size_t held_bytes() const;

 private:
  enum class State { waiting, reading, queued, handling, refused };
  struct Slot {
    Close close;
    Close refuse;
    State state = State::waiting;
    std::chrono::steady_clock::time_point waiting_since;
    // Orders slots that began waiting at the same time on the clock.
    std::uint64_t waiting_order = 0;
    std::size_t received = 0;
    std::size_t held = 0;
  };

  // How far behind the floor rate a stalled slot is; nullopt when it is not stalled.
  std::optional<std::chrono::nanoseconds> lag(const Slot& slot, std::chrono::steady_clock::time_point now) const;
  // Under the lock: given up or refused when the connection no longer goes on, else
  // kept once `change` has moved its slot on.
  template <class Change>
  Standing step(Id id, Change change);
  void start_waiting(Slot& slot);
  void stop_holding(Slot& slot);

  const SlotRules rules_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::map<Id, Slot> slots_;
  Id next_id_ = 1;
  std::uint64_t next_order_ = 1;
  std::size_t held_bytes_ = 0;
  bool closed_ = false;
};

}  // namespace graph::xmlrpc::endpoint
