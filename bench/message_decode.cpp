// The cost of decoding large generated messages, against copying their bytes: a
// sensor_msgs/Image and a sensor_msgs/PointCloud2, each with 1 MiB of data, encoded
// once and then decoded again and again. Their data is one allocation and one copy, so
// a decode should cost about one memcpy of the payload. Prints, per type, the medians
// of ROUNDS repeats of: a memcpy of the whole payload into a buffer kept from round to
// round, the same bytes copied into a new buffer (what any decoder that owns its data
// pays at least), and the decode; then the decode's ratio to the memcpy.
//   bench_message_decode [ROUNDS]   (default 2000)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/median.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/PointCloud2.hpp"

namespace {

constexpr std::size_t kDataBytes = std::size_t{1} << 20;

sensor_msgs::Image image() {
  sensor_msgs::Image m;
  m.header.frame_id = "camera";
  m.width = 1024;
  m.height = 256;
  m.encoding = "rgba8";
  m.step = 4096;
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
int measure(const char* name, const M& message, int rounds) {
  std::string frame;
  if (!graph::msgs::MessageTraits<M>::encode(frame, message)) return 1;
  const std::string_view payload = std::string_view(frame).substr(4);
  std::vector<char> kept(payload.size());
  const double memcpy_ns = bench::median_ns(rounds, [&] {
    std::memcpy(kept.data(), payload.data(), payload.size());
    bench::keep(kept.data());
  });
  const double new_buffer_ns = bench::median_ns(rounds, [&] {
    std::vector<char> copy(payload.begin(), payload.end());
    bench::keep(copy.data());
  });
  bool decoded_all = true;
  const double decode_ns = bench::median_ns(rounds, [&] {
    auto decoded = graph::msgs::MessageTraits<M>::decode(payload);
    decoded_all = decoded_all && decoded && decoded->data.size() == kDataBytes;
    if (decoded) bench::keep(decoded->data.data());
  });
  if (!decoded_all) return 1;
  std::printf("%-24s payload %zu bytes  memcpy %6.1f us  new buffer %6.1f us  decode %6.1f us  decode/memcpy %.2f\n",
              name, payload.size(), memcpy_ns / 1e3, new_buffer_ns / 1e3, decode_ns / 1e3, decode_ns / memcpy_ns);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  std::printf("1 MiB of data per message, %d rounds, medians\n", rounds);
  if (measure("sensor_msgs/Image", image(), rounds) != 0) return 1;
  if (measure("sensor_msgs/PointCloud2", cloud(), rounds) != 0) return 1;
  return 0;
}
