// The cost of decoding large generated messages: a 1 MB sensor_msgs/Image and a 1 MB
// sensor_msgs/PointCloud2, each encoded once and then decoded again and again for about
// a second. Prints one line per type: the payload's size, the decodes made, the time
// per decode and the rate in payload bytes per second. Their data is one allocation and
// one copy, so a decode should cost about a memcpy of the megabyte.
//   bench_message_decode [SECONDS]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/PointCloud2.hpp"

namespace {

constexpr std::size_t kDataBytes = 1'000'000;

sensor_msgs::Image image() {
  sensor_msgs::Image m;
  m.header.frame_id = "camera";
  m.width = 1000;
  m.height = 1000;
  m.encoding = "mono8";
  m.step = 1000;
  m.data.resize(kDataBytes);
  for (std::size_t i = 0; i < m.data.size(); ++i) m.data[i] = static_cast<std::uint8_t>(i * 31);
  return m;
}

sensor_msgs::PointCloud2 cloud() {
  sensor_msgs::PointCloud2 m;
  m.header.frame_id = "lidar";
  m.height = 1;
  m.width = kDataBytes / 16;
  m.fields = {{"x", 0, sensor_msgs::PointField::FLOAT32, 1},
              {"y", 4, sensor_msgs::PointField::FLOAT32, 1},
              {"z", 8, sensor_msgs::PointField::FLOAT32, 1},
              {"intensity", 12, sensor_msgs::PointField::FLOAT32, 1}};
  m.point_step = 16;
  m.row_step = kDataBytes;
  m.data.assign(kDataBytes, 0x5A);
  m.is_dense = true;
  return m;
}

template <class M>
int measure(const char* name, const M& message, double seconds) {
  std::string frame;
  if (!graph::msgs::MessageTraits<M>::encode(frame, message)) return 1;
  const std::string_view payload = std::string_view(frame).substr(4);
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  std::size_t decodes = 0, checksum = 0;
  auto now = start;
  do {
    auto decoded = graph::msgs::MessageTraits<M>::decode(payload);
    if (!decoded) return 1;
    checksum += decoded->data[decodes % decoded->data.size()];
    ++decodes;
    now = std::chrono::steady_clock::now();
  } while (now < until);
  const double elapsed = std::chrono::duration<double>(now - start).count();
  std::printf("%-24s payload %7zu bytes  %7zu decodes  %8.1f us/decode  %7.2f GB/s  (checksum %zu)\n", name,
              payload.size(), decodes, elapsed / static_cast<double>(decodes) * 1e6,
              static_cast<double>(payload.size()) * static_cast<double>(decodes) / elapsed / 1e9, checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (measure("sensor_msgs/Image", image(), seconds) != 0) return 1;
  if (measure("sensor_msgs/PointCloud2", cloud(), seconds) != 0) return 1;
  return 0;
}
