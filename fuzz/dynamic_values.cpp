// The value tree's decoder, encoder and YAML reader on layouts of every kind of
// field. The first byte picks the layout and the reader: even, the rest is a payload,
// decoded and encoded again (what decodes encodes, and its encoding decodes to the
// same bytes); odd, the rest is YAML, and a message it gives encodes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/encode.hpp"
#include "graph/dynamic/yaml_reader.hpp"

namespace {

const std::string kSeparator = "\n" + std::string(80, '=') + "\n";

std::shared_ptr<const graph::dynamic::MessageLayout> layout(std::string_view type, const std::string& text) {
  auto made = graph::dynamic::layout_from_full_text(type, text);
  FUZZ_CHECK(made.has_value());
  return *made;
}

const std::shared_ptr<const graph::dynamic::MessageLayout> kLayouts[] = {
    layout("t/Scalars",
           "bool b\nint8 i8\nuint8 u8\nint16 i16\nuint16 u16\nint32 i32\nuint32 u32\nint64 i64\n"
           "uint64 u64\nfloat32 f32\nfloat64 f64\nstring s\ntime t\nduration d\n"),
    layout("t/Arrays",
           "bool[] bs\nint8[] i8s\nuint8[] u8s\nint16[] i16s\nuint32[] u32s\nfloat64[] f64s\n"
           "string[] ss\ntime[] ts\nduration[] ds\nuint8[3] u8x3\nstring[2] sx2\n"),
    layout("t/Nested", "P p\nP[] ps\nP[2] px2\nE[] es\nE[4] ex4" + kSeparator + "MSG: t/P\nfloat64 x\nstring label\n" +
                           "uint8[] data" + kSeparator + "MSG: t/E\n"),
    layout("t/Deep", "A[] a" + kSeparator + "MSG: t/A\nB[] b\nstring s" + kSeparator + "MSG: t/B\nint32[] v\nE[] e" +
                         kSeparator + "MSG: t/E\n"),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& chosen = kLayouts[(data[0] >> 1) % std::size(kLayouts)];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  if ((data[0] & 1) == 0) {
    auto message = graph::dynamic::decode(chosen, rest);
    if (!message) {
      FUZZ_CHECK(message.error().kind() == graph::ErrorKind::protocol);
      return 0;
    }
    auto payload = graph::dynamic::encode(*message);
    FUZZ_CHECK(payload.has_value());
    FUZZ_CHECK(payload->size() <= rest.size());
    auto again = graph::dynamic::decode(chosen, *payload);
    FUZZ_CHECK(again.has_value());
    auto twice = graph::dynamic::encode(*again);
    FUZZ_CHECK(twice.has_value() && *twice == *payload);
  } else {
    auto message = graph::dynamic::from_yaml(chosen, rest);
    if (!message) {
      FUZZ_CHECK(message.error().kind() == graph::ErrorKind::bad_parameter_value);
      return 0;
    }
    auto payload = graph::dynamic::encode(*message);
    FUZZ_CHECK(payload.has_value());
    FUZZ_CHECK(graph::dynamic::decode(chosen, *payload).has_value());
  }
  return 0;
}
