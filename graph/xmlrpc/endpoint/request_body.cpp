#include "graph/xmlrpc/endpoint/request_body.hpp"

#include <algorithm>
#include <cstring>

namespace graph::xmlrpc::endpoint {

namespace {

// One size for every block, so that a block freed by one body fits the next body's
// (an allocator that keeps its sizes apart uses it again too), below the size from
// which the allocator maps memory of its own for each block. Only a chunked body,
// whose length is not announced, starts smaller, as most are short.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kFirstUnannouncedBytes = 4096;

}  // namespace

void BodyBytes::append(const char* data, std::size_t size) {
  while (size > 0) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
      std::size_t capacity = kBlockBytes;
      // A short body takes no more than it announced.
      if (expected_ > size_) capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, expected_ - size_));
      else if (blocks_.empty()) capacity = kFirstUnannouncedBytes;
      blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
      capacity_ += capacity;
    }
    Block& last = blocks_.back();
    const std::size_t taken = std::min(size, last.capacity - last.used);
    std::memcpy(last.data.get() + last.used, data, taken);
    last.used += taken;
    size_ += taken;
    data += taken;
    size -= taken;
  }
}

std::string_view BodyBytes::whole() {
  if (blocks_.size() > 1) {
    Block one{std::make_unique_for_overwrite<char[]>(size_), size_, 0};
    for (const Block& block : blocks_) {
      std::memcpy(one.data.get() + one.used, block.data.get(), block.used);
      one.used += block.used;
    }
    blocks_.clear();
    blocks_.push_back(std::move(one));
    capacity_ = size_;
  }
  return blocks_.empty() ? std::string_view() : std::string_view(blocks_.front().data.get(), size_);
}

}  // namespace graph::xmlrpc::endpoint
