#pragma once
// How many descriptors this process holds, for tests that bound what a component
// opens per connection. Only where the system lists them (/proc/self/fd on Linux);
// a test asks descriptors_countable() first and skips elsewhere.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace graph::tcpros::test {

inline std::optional<std::size_t> open_descriptors() {
  std::error_code ec;
  // Paths with drive letters: a Windows program, whose /proc listing (through an
  // emulator's drive mapping) is not its own.
  if (std::filesystem::current_path(ec).has_root_name() || ec) return std::nullopt;
  std::filesystem::directory_iterator it("/proc/self/fd", ec);
  if (ec) return std::nullopt;
  std::size_t count = 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    ++count;
  }
  return count;
}

// True when open_descriptors() exists and sees one more socket on `io` as one more
// descriptor (a listing that is not this process's own, as under an emulator, does
// not). The first socket of an io_context also opens its reactor's descriptors: that
// happens here, before the caller starts counting.
inline bool descriptors_countable(boost::asio::io_context& io) {
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket first(io);
  first.open(boost::asio::ip::tcp::v4(), ec);
  if (ec) return false;
  auto before = open_descriptors();
  if (!before) return false;
  boost::asio::ip::tcp::socket probe(io);
  probe.open(boost::asio::ip::tcp::v4(), ec);
  if (ec) return false;
  auto with_probe = open_descriptors();
  return with_probe && *with_probe == *before + 1;
}

}  // namespace graph::tcpros::test
