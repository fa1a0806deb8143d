#pragma once
// A first-in first-out ring of byte buffers with a capacity fixed at construction,
// which drops the oldest when full: the queue behind a subscription's callback queue
// and behind the publication's frames for the sender.
//
// Buffers are recycled, never freed in passing: every slot keeps the buffer that was
// last swapped into it, and whoever puts or takes a frame gets a spent buffer back in
// exchange. Once warmed up, passing frames through allocates nothing unless one
// outgrows every buffer; a spent buffer larger than util::kKeptCapacity is freed.
// Not thread-safe: its owner guards it with its own lock.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace graph::util {

class BufferRing {
 public:
  // `capacity` of 0 counts as 1; the slots are allocated here, once.
  explicit BufferRing(std::size_t capacity);

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return size_ == 0; }
  bool full() const noexcept { return size_ == slots_.size(); }

  // Puts `buffer`'s bytes at the back without copying them; when the ring is full the
  // oldest is discarded first. `buffer` then holds a spent, empty buffer (the
  // discarded one's, when one was discarded).
  void push_swap(std::string& buffer) noexcept;
  // The same with a copy of `bytes` into the slot's recycled buffer.
  void push_copy(std::string_view bytes);
  // Moves the oldest bytes into `out`, whose buffer stays behind for later ones. False,
  // with `out` untouched, when the ring is empty.
  bool pop_swap(std::string& out) noexcept;

 private:
  // Makes room for one more, dropping the oldest when full; gives its slot.
  std::string& newest_slot() noexcept;

  std::vector<std::string> slots_;
  std::size_t first_ = 0;  // slot of the oldest
  std::size_t size_ = 0;
};

}  // namespace graph::util
