#include "graph/tcpros/subscription_frame_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "graph/msgs/wire.hpp"
#include "graph/tcpros/size_cap.hpp"

namespace graph::tcpros {

FrameReader::FrameReader(std::uint32_t max_payload) : max_payload_(max_payload), chunk_(kChunkBytes) {}

boost::asio::mutable_buffer FrameReader::prepare() {
  if (large_) {
    if (large_have_ == large_frame_.size()) large_frame_.resize(std::min(large_total_, large_have_ * 2));
    return boost::asio::buffer(large_frame_.data() + large_have_, large_frame_.size() - large_have_);
  }
  // A large frame's buffer is not kept once its frame has been taken.
  if (large_frame_.capacity() > kEagerFrameBytes) std::string().swap(large_frame_);
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == chunk_.size()) {
    // Only the start of one frame is left: it moves to the front.
    std::memmove(chunk_.data(), chunk_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return boost::asio::buffer(chunk_.data() + end_, chunk_.size() - end_);
}

void FrameReader::commit(std::size_t count) {
  if (large_) large_have_ += count;
  else end_ += count;
}

Result<std::optional<std::string_view>> FrameReader::next() {
  if (large_) {
    if (large_have_ < large_total_) return std::nullopt;
    large_ = false;
    return std::string_view(large_frame_.data(), large_total_);
  }
  const std::size_t have = end_ - begin_;
  if (have < 4) return std::nullopt;
  const std::uint32_t size = msgs::load_u32(std::string_view(chunk_.data() + begin_, 4));
  if (size > max_payload_) return fail(ErrorKind::protocol, too_large_text(kFrameTooLarge, size, max_payload_));
  const std::size_t total = 4 + static_cast<std::size_t>(size);
  if (have >= total) {
    const std::string_view frame(chunk_.data() + begin_, total);
    begin_ += total;
    return frame;
  }
  if (total > chunk_.size()) {
    // Its own buffer, sized from what has come and growing as more comes.
    large_frame_.resize(std::min(total, std::max(kEagerFrameBytes, large_frame_.capacity())));
    std::memcpy(large_frame_.data(), chunk_.data() + begin_, have);
    large_have_ = have;
    large_total_ = total;
    large_ = true;
    begin_ = end_ = 0;
  }
  return std::nullopt;
}

}  // namespace graph::tcpros
