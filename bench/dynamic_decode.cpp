// How long the value tree takes to decode a sensor_msgs/Image with 1 MiB of pixels,
// against the decoder generated for the type (MessageTraits<sensor_msgs::Image>::decode)
// on the same payload, and against what any decoder that owns its pixels costs at
// least: one copy of them into a new buffer. Prints the median of each over many rounds
// and the ratios, the value tree's to the generated decoder's first.
//
//   dynamic_decode [ROUNDS]   (default 2000)
//
// The value tree's definitions come from Debian's .msg files under /usr/share.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/median.hpp"
#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/encode.hpp"
#include "graph/msgs/definition_loader.hpp"
#include "sensor_msgs/Image.hpp"

namespace {

int failed(const graph::Error& error) {
  std::fprintf(stderr, "%s\n", error.render().c_str());
  return 1;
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
  const double sized_copy = bench::median_ns(rounds, [&] {
    std::vector<std::uint8_t> data(data_size);
    std::memcpy(data.data(), data_bytes, data_size);
    sink += data[data_size / 2];
  });
  // Made from the bytes in one pass: the least any decoder that owns its pixels costs.
  const auto* first = reinterpret_cast<const std::uint8_t*>(data_bytes);
  const double copy = bench::median_ns(rounds, [&] {
    std::vector<std::uint8_t> data(first, first + data_size);
    sink += data[data_size / 2];
  });
  const double dynamic = bench::median_ns(rounds, [&] {
    auto decoded = graph::dynamic::decode(*layout, *payload);
    if (!decoded) std::abort();
    sink += decoded->size();
  });
  using Generated = graph::msgs::MessageTraits<sensor_msgs::Image>;
  const double generated = bench::median_ns(rounds, [&] {
    auto decoded = Generated::decode(*payload);
    if (!decoded || decoded->data.size() != data_size) std::abort();
    sink += decoded->data[data_size / 2];
  });
  std::printf("payload %zu bytes, %d rounds (medians)\n", payload->size(), rounds);
  std::printf("sized buffer, then memcpy:    %10.0f ns\n", sized_copy);
  std::printf("one copy into a new buffer:   %10.0f ns\n", copy);
  std::printf("generated decoder:            %10.0f ns\n", generated);
  std::printf("value tree decode:            %10.0f ns\n", dynamic);
  std::printf("value tree / generated:       %10.2f\n", dynamic / generated);
  std::printf("value tree / one copy:        %10.2f\n", dynamic / copy);
  std::printf("generated / one copy:         %10.2f\n", generated / copy);
  return sink == 0 ? 2 : 0;
}
