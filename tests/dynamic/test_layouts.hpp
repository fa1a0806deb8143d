#pragma once
// Small definitions of our own for the value tree's tests: every built-in alone, in
// variable and in fixed arrays, nested types, constants and an empty type.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "graph/dynamic/layout.hpp"

namespace graph::dynamic::test {

inline const std::string kSeparator = "\n" + std::string(80, '=') + "\n";

// t/Every: one field of each built-in, their arrays, fixed arrays, nested messages.
inline const std::string kEveryText =
    "uint8 LOW=1\n"
    "string NAME=every one\n"
    "bool b\nint8 i8\nuint8 u8\nbyte by\nchar ch\nint16 i16\nuint16 u16\nint32 i32\nuint32 u32\n"
    "int64 i64\nuint64 u64\nfloat32 f32\nfloat64 f64\nstring s\ntime t\nduration d\n"
    "bool[] bs\nint8[] i8s\nuint8[] u8s\nint16[] i16s\nuint16[] u16s\nint32[] i32s\nuint32[] u32s\n"
    "int64[] i64s\nuint64[] u64s\nfloat32[] f32s\nfloat64[] f64s\nstring[] ss\ntime[] ts\nduration[] ds\n"
    "uint8[3] u8x3\nfloat64[2] f64x2\nstring[2] sx2\nbool[2] bx2\n"
    "Point p\nPoint[] ps\nPoint[2] px2\nEmpty e\nEmpty[] es" +
    kSeparator + "MSG: t/Point\nfloat64 x\nfloat64 y\nstring label" + kSeparator + "MSG: t/Empty\n";

// t/Motion: two nested vectors, as the YAML tests write them.
inline const std::string kMotionText =
    "Vec linear\nVec angular" + kSeparator + "MSG: t/Vec\nfloat64 x\nfloat64 y\nfloat64 z\n";

inline std::shared_ptr<const MessageLayout> layout_of(std::string_view type, const std::string& text) {
  auto layout = layout_from_full_text(type, text);
  EXPECT_TRUE(layout.has_value()) << (layout ? "" : layout.error().chain());
  return layout ? *layout : nullptr;
}

}  // namespace graph::dynamic::test
