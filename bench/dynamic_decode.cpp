// How long the value tree takes to decode a 1 MB sensor_msgs/Image, against what a
// decoder generated for the type costs: one copy of the pixel bytes into the
// message's own buffer. Prints the median of each over many rounds and their ratio.
//
//   dynamic_decode [ROUNDS]   (default 2000)
//
// The definitions come from Debian's .msg files under /usr/share.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/encode.hpp"
#include "graph/msgs/definition_loader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int failed(const graph::Error& error) {
  std::fprintf(stderr, "%s\n", error.render().c_str());
  return 1;
}

template <class Step>
double median_ns(int rounds, Step step) {
  std::vector<double> times;
  times.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  return times[rounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  graph::msgs::DefinitionSet set;
  const auto roots = graph::msgs::default_definition_roots();
  if (auto loaded = graph::msgs::load_type(set, "sensor_msgs/Image", roots); !loaded) return failed(loaded.error());
  auto full_text = set.full_text("sensor_msgs/Image");
  if (!full_text) return failed(full_text.error());
  auto layout = graph::dynamic::layout_from_full_text("sensor_msgs/Image", *full_text);
  if (!layout) return failed(layout.error());

  // 1024 × 256 RGBA pixels: 1 MiB of data.
  graph::dynamic::Message image(*layout);
  *image.find("height") = graph::dynamic::Value(std::uint32_t{256});
  *image.find("width") = graph::dynamic::Value(std::uint32_t{1024});
  *image.find("encoding") = graph::dynamic::Value(std::string("rgba8"));
  *image.find("step") = graph::dynamic::Value(std::uint32_t{4096});
  std::vector<std::uint8_t> pixels(1024 * 256 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
  *image.find("data") = graph::dynamic::Value(graph::dynamic::Array{std::move(pixels)});
  auto payload = graph::dynamic::encode(image);
  if (!payload) return failed(payload.error());

  // What a generated decoder does with the pixels: a buffer of their size, one copy.
  const std::size_t data_size = 1024 * 256 * 4;
  const char* data_bytes = payload->data() + payload->size() - data_size;
  std::size_t sink = 0;
  // Sized first (zero-filled), then copied: the usual generated code.
  const double sized_copy = median_ns(rounds, [&] {
    std::vector<std::uint8_t> data(data_size);
    std::memcpy(data.data(), data_bytes, data_size);
    sink += data[data_size / 2];
  });
  // Made from the bytes in one pass: the least any decoder that owns its pixels costs.
  const auto* first = reinterpret_cast<const std::uint8_t*>(data_bytes);
  const double copy = median_ns(rounds, [&] {
    std::vector<std::uint8_t> data(first, first + data_size);
    sink += data[data_size / 2];
  });
  const double dynamic = median_ns(rounds, [&] {
    auto decoded = graph::dynamic::decode(*layout, *payload);
    if (!decoded) std::abort();
    sink += decoded->size();
  });
  std::printf("payload %zu bytes, %d rounds (medians)\n", payload->size(), rounds);
  std::printf("sized buffer, then memcpy:    %10.0f ns\n", sized_copy);
  std::printf("one copy into a new buffer:   %10.0f ns\n", copy);
  std::printf("value tree decode:            %10.0f ns\n", dynamic);
  std::printf("ratio to the one copy:        %10.2f\n", dynamic / copy);
  std::printf("ratio to sized, then memcpy:  %10.2f\n", dynamic / sized_copy);
  return sink == 0 ? 2 : 0;
}
