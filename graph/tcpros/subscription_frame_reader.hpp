#pragma once
// Cuts the byte stream of a publisher's connection into whole frames (the 4 length
// bytes followed by the N payload bytes). No I/O: the connection reads into the space
// that prepare() gives and reports the count with commit(); next() then gives the
// frames that are complete.
//
// Small frames are read in chunks of kChunkBytes, so one read takes whatever the
// socket already holds, however many frames that is, and each frame is copied once
// into a reused frame buffer. A frame larger than a chunk is read straight into its own
// buffer, which grows as its bytes arrive (doubling from kEagerFrameBytes), so a peer
// that announces a huge frame and sends little costs only what it really sent. A
// length above the cap is refused before anything of that size is allocated. Not
// thread-safe: one connection drives it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "graph/error/error.hpp"

namespace graph::tcpros {

class FrameReader {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr std::size_t kEagerFrameBytes = 1 << 20;

  // `max_payload`: the largest N taken.
  explicit FrameReader(std::uint32_t max_payload);

  // Where the next read puts its bytes; never empty. Valid until the next call.
  boost::asio::mutable_buffer prepare();
  // `count` bytes were read into the space that prepare() gave.
  void commit(std::size_t count);

  // The next complete frame, as a view that stays valid until the next prepare();
  // nullopt when more bytes are needed. Fails (ErrorKind::protocol, "message frame of
  // <N> bytes exceeds the limit of <cap> bytes") on a length above the cap; the reader
  // is then unusable.
  Result<std::optional<std::string_view>> next();

 private:
  const std::uint32_t max_payload_;
  std::vector<char> chunk_;
  std::size_t begin_ = 0;  // first byte of the chunk not given out yet
  std::size_t end_ = 0;    // end of the bytes read into the chunk
  // A frame larger than a chunk, while its bytes arrive.
  bool large_ = false;
  std::string large_frame_;
  std::size_t large_have_ = 0;
  std::size_t large_total_ = 0;
};

}  // namespace graph::tcpros
