/*
 * Keeps the table of open connections, bounds their number and the bytes their unfinished requests
 * hold, and picks which one yields when a bound is reached. Connections report each stage of a
 * request and learn from the answer whether to go on. One mutex guards the table, the byte total
 * and the closed flag; callbacks are gathered under it and run after it is released.
 */
#include "graph/xmlrpc/endpoint/connection_slots.hpp"

#include <utility>
#include <vector>

namespace graph::xmlrpc::endpoint {

namespace {

using std::chrono::nanoseconds;

}  // namespace

// How far a slot is behind, or nothing when it may not be given up; only waiting and reading slots
// can be.
std::optional<nanoseconds> ConnectionSlots::lag(const Slot& slot, std::chrono::steady_clock::time_point now) const {
  const nanoseconds waited = now - slot.waiting_since;
  if (slot.state == State::waiting) return waited;
  if (slot.state != State::reading) return std::nullopt;
  // The time its bytes would have taken at the floor rate: a slot ahead of it has a
  // negative lag, and is stalled only once its request has been unfinished too long.
  const nanoseconds earned = rules_.floor_bytes_per_second == 0
                                 ? nanoseconds::max() / 2
                                 : nanoseconds(static_cast<nanoseconds::rep>(slot.received) * 1'000'000'000 /
                                               static_cast<nanoseconds::rep>(rules_.floor_bytes_per_second));
  // At a floor of 1000 bytes per second, 3000 bytes earn 3 s: a request 5 s old is 2 s behind,
  // while one 2 s old stands at -1 s and counts only if stalled_after is 2 s or less.
  const nanoseconds behind = waited - earned;
  if (behind > nanoseconds::zero() || waited >= rules_.stalled_after) return behind;
  return std::nullopt;
}

void ConnectionSlots::start_waiting(Slot& slot) {
  stop_holding(slot);
  slot.state = State::waiting;
  // reading() leaves this time alone, so a request's age includes the wait for its first byte.
  slot.waiting_since = clock_();
  slot.waiting_order = next_order_++;
  slot.received = 0;
}

void ConnectionSlots::stop_holding(Slot& slot) {
  // Keeps held_bytes_ equal to the sum over the slots; with the slot's own count zeroed, a
  // repeated call changes nothing.
  held_bytes_ -= slot.held;
  slot.held = 0;
}

std::optional<ConnectionSlots::Id> ConnectionSlots::admit(Close close, Close refuse) {
  Close given_up;
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    if (slots_.size() >= rules_.capacity) {
      const auto now = clock_();
      auto most = slots_.end();
      nanoseconds most_lag{};
      for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        const auto behind = lag(it->second, now);
        if (!behind) continue;
        // The largest lag goes: a peer idle for 4 s before a request 2 s behind. On a tie, the one
        // that began waiting first goes.
        if (most == slots_.end() || *behind > most_lag ||
            (*behind == most_lag && it->second.waiting_order < most->second.waiting_order)) {
          most = it;
          most_lag = *behind;
        }
      }
      // Full, and no slot is stalled: the newcomer is turned away.
      if (most == slots_.end()) return std::nullopt;
      stop_holding(most->second);
      given_up = std::move(most->second.close);
      // Once erased, the id is unknown to step(), so the old connection is told given_up even if
      // it reports before its callback runs.
      slots_.erase(most);
    }
    id = next_id_++;
    Slot& slot = slots_[id];
    slot.close = std::move(close);
    slot.refuse = std::move(refuse);
    start_waiting(slot);
  }
  if (given_up) given_up();
  return id;
}

// Common path of the simple state changes. `change` is skipped for a refused slot, so a refusal
// stays in force until the slot is released.
template <class Change>
ConnectionSlots::Standing ConnectionSlots::step(Id id, Change change) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(id);
  if (it == slots_.end()) return Standing::given_up;
  Slot& slot = it->second;
  if (slot.state == State::refused) return Standing::refused;
  change(slot);
  return Standing::kept;
}

ConnectionSlots::Standing ConnectionSlots::waiting(Id id) {
  // Waiting already: the first time counts.
  return step(id, [this](Slot& slot) {
    if (slot.state != State::waiting) start_waiting(slot);
  });
}

ConnectionSlots::Standing ConnectionSlots::reading(Id id, std::size_t received, std::size_t held) {
  std::vector<Close> refusals;
  Standing standing = Standing::kept;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end()) return Standing::given_up;
    Slot& slot = it->second;
    if (slot.state == State::refused) return Standing::refused;
    slot.state = State::reading;
    slot.received = received;
    // The new figure replaces the slot's earlier one: a total of 100, 60 of it from this slot,
    // becomes 60 when the slot reports 20.
    held_bytes_ += held;
    held_bytes_ -= slot.held;
    slot.held = held;
    // Largest first: one large request goes rather than many small ones.
    while (held_bytes_ > rules_.max_held_bytes) {
      // Holdings of 50, 30 and 30 against a bound of 70 lose the 50 and stop at 60. Slots being
      // handled or already refused hold nothing and are passed over.
      auto largest = slots_.end();
      for (auto other = slots_.begin(); other != slots_.end(); ++other)
        if ((other->second.state == State::reading || other->second.state == State::queued) && other->second.held > 0 &&
            (largest == slots_.end() || other->second.held > largest->second.held ||
             (other->second.held == largest->second.held &&
              other->second.waiting_order < largest->second.waiting_order)))
          largest = other;
      if (largest == slots_.end()) break;
      stop_holding(largest->second);
      // The slot stays in the table, so it still counts towards the capacity while the refusal is
      // answered.
      largest->second.state = State::refused;
      // The caller hears of its own refusal through the result; other connections have to be told
      // by callback.
      if (largest == it) standing = Standing::refused;
      else refusals.push_back(largest->second.refuse ? largest->second.refuse : largest->second.close);
    }
  }
  for (auto& refuse : refusals)
    if (refuse) refuse();
  return standing;
}

ConnectionSlots::Standing ConnectionSlots::queued(Id id) {
  // The bytes stay counted, so a queued request can still be refused by another connection's
  // reading().
  return step(id, [](Slot& slot) { slot.state = State::queued; });
}

ConnectionSlots::Standing ConnectionSlots::handling(Id id) {
  return step(id, [this](Slot& slot) {
    // From here the request no longer counts towards the bound and cannot be refused.
    stop_holding(slot);
    slot.state = State::handling;
  });
}

void ConnectionSlots::release(Id id) noexcept {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(id);
  // Normal for a connection that was given up or closed by close_all(): its slot is already gone.
  if (it == slots_.end()) return;
  stop_holding(it->second);
  slots_.erase(it);
}

void ConnectionSlots::close_all() {
  std::vector<Close> closes;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that empties the table, so no later admit() can add a connection
    // that would miss its close.
    closed_ = true;
    for (auto& [id, slot] : slots_) closes.push_back(std::move(slot.close));
    slots_.clear();
    held_bytes_ = 0;
  }
  for (auto& close : closes)
    if (close) close();
}

std::size_t ConnectionSlots::held() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::size_t ConnectionSlots::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_bytes_;
}

}  // namespace graph::xmlrpc::endpoint
