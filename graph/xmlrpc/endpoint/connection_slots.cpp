#include "graph/xmlrpc/endpoint/connection_slots.hpp"

#include <utility>
#include <vector>

namespace graph::xmlrpc::endpoint {

std::optional<ConnectionSlots::Id> ConnectionSlots::admit(Close close) {
  Close given_up;
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    if (slots_.size() >= capacity_) {
      auto longest = slots_.end();
      for (auto it = slots_.begin(); it != slots_.end(); ++it)
        if (it->second.idle_since && (longest == slots_.end() || *it->second.idle_since < *longest->second.idle_since))
          longest = it;
      if (longest == slots_.end()) return std::nullopt;
      given_up = std::move(longest->second.close);
      slots_.erase(longest);
    }
    id = next_id_++;
    slots_.emplace(id, Slot{std::move(close), next_tick_++});
  }
  if (given_up) given_up();
  return id;
}

bool ConnectionSlots::set_idle(Id id, bool idle) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(id);
  if (it == slots_.end()) return false;
  if (idle) {
    if (!it->second.idle_since) it->second.idle_since = next_tick_++;
  } else {
    it->second.idle_since.reset();
  }
  return true;
}

void ConnectionSlots::release(Id id) noexcept {
  std::lock_guard lock(mutex_);
  slots_.erase(id);
}

void ConnectionSlots::close_all() {
  std::vector<Close> closes;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, slot] : slots_) closes.push_back(std::move(slot.close));
    slots_.clear();
  }
  for (auto& close : closes)
    if (close) close();
}

std::size_t ConnectionSlots::held() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

}  // namespace graph::xmlrpc::endpoint
