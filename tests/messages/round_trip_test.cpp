// Generated message types: each message of the table, encoded as a whole frame and its
// payload decoded again, equals what was encoded; the frame's length is the payload's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "diagnostic_msgs/DiagnosticArray.hpp"
#include "geometry_msgs/PoseStamped.hpp"
#include "geometry_msgs/Twist.hpp"
#include "graph/msgs/wire.hpp"
#include "nav_msgs/Odometry.hpp"
#include "sensor_msgs/CameraInfo.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/Imu.hpp"
#include "sensor_msgs/JointState.hpp"
#include "sensor_msgs/LaserScan.hpp"
#include "sensor_msgs/PointCloud2.hpp"
#include "std_msgs/Bool.hpp"
#include "std_msgs/Byte.hpp"
#include "std_msgs/Char.hpp"
#include "std_msgs/Duration.hpp"
#include "std_msgs/Float32.hpp"
#include "std_msgs/Float64.hpp"
#include "std_msgs/Float64MultiArray.hpp"
#include "std_msgs/Header.hpp"
#include "std_msgs/Int16.hpp"
#include "std_msgs/Int32.hpp"
#include "std_msgs/Int64.hpp"
#include "std_msgs/Int8.hpp"
#include "std_msgs/String.hpp"
#include "std_msgs/Time.hpp"
#include "std_msgs/UInt16.hpp"
#include "std_msgs/UInt32.hpp"
#include "std_msgs/UInt64.hpp"
#include "std_msgs/UInt8.hpp"
#include "std_msgs/UInt8MultiArray.hpp"
#include "tf2_msgs/TFMessage.hpp"

namespace graph::test {
namespace {

// The struct whose static encode and decode are under test. Both return a result that must be
// checked before its value is used.
template <class M>
using Traits = msgs::MessageTraits<M>;

// Encodes `message` after a few bytes already in the buffer, checks the frame, decodes
// its payload and compares.
template <class M>
void expect_round_trip(const M& message) {
  // Encoding into a buffer that already holds text shows that encode appends. A codec that cleared
  // or overwrote its output would fail the prefix check below.
  const std::string before = "held";
  std::string out = before;
  ASSERT_TRUE(Traits<M>::encode(out, message).has_value());
  // Has to stop here on failure, because the code below reads a four-byte length and calls
  // substr(4), which throws on a shorter string.
  ASSERT_GE(out.size(), before.size() + 4);
  EXPECT_EQ(out.substr(0, before.size()), before);
  const std::string frame = out.substr(before.size());
  // The length field counts the payload and not itself, so a frame of 12 bytes has to carry 8
  // here.
  EXPECT_EQ(msgs::load_u32(frame), frame.size() - 4);
  // Decoding takes the payload without its length field. The view points into frame, a named
  // local, so the bytes stay alive during the call.
  auto decoded = Traits<M>::decode(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().chain();
  // A NaN in a case would fail wherever == compares floating-point values, since NaN is unequal to
  // itself. The table therefore uses an infinity as its special value.
  EXPECT_TRUE(*decoded == message);
  // The bytes again, the same: nothing of the message was lost on the way.
  std::string again;
  // This also catches what == lets through: -0.0 equals 0.0, but a decoder that dropped the sign
  // would give different bytes here.
  ASSERT_TRUE(Traits<M>::encode(again, *decoded).has_value());
  EXPECT_EQ(again, frame);
}

// The nanoseconds are one short of a full second, the largest value a normalized time can hold.
std_msgs::Header header(std::uint32_t seq, std::string frame) {
  return std_msgs::Header{seq, time::Time{1'700'000'000, 999'999'999}, std::move(frame)};
}

// Text with characters of one to four bytes in UTF-8.
std::string long_text(std::size_t repeats) {
  // Each repeat adds 4 characters in 1 + 2 + 3 + 4 = 10 bytes, so 10'000 repeats make 100'000
  // bytes but 40'000 characters. A length counted in characters would show up at once.
  std::string text;
  // The letter has to stay at the front of the literal: directly after a \x escape, "a" would be
  // read as one more hex digit.
  for (std::size_t i = 0; i < repeats; ++i) text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  return text;
}

// Wrapping the call in std::function lets messages of unrelated types share one table, as each
// lambda picks its own instance of expect_round_trip.
struct Case {
  std::string name;
  std::function<void()> run;
};

// The table is built during static initialization, but a message is only made when its run is
// called. Integer cases favour the ends of their ranges, where a wrong width or sign is most
// likely to show.
const std::vector<Case> kCases = {
    {"String empty", [] { expect_round_trip(std_msgs::String{}); }},
    {"String long, multi-byte", [] { expect_round_trip(std_msgs::String{long_text(10'000)}); }},
    {"Bool", [] { expect_round_trip(std_msgs::Bool{true}); }},
    {"Int8 lowest", [] { expect_round_trip(std_msgs::Int8{std::numeric_limits<std::int8_t>::min()}); }},
    {"Byte (int8)", [] { expect_round_trip(std_msgs::Byte{-3}); }},
    {"Char (uint8)", [] { expect_round_trip(std_msgs::Char{250}); }},
    {"UInt8 highest", [] { expect_round_trip(std_msgs::UInt8{255}); }},
    {"Int16", [] { expect_round_trip(std_msgs::Int16{-12345}); }},
    {"UInt16", [] { expect_round_trip(std_msgs::UInt16{65535}); }},
    {"Int32", [] { expect_round_trip(std_msgs::Int32{std::numeric_limits<std::int32_t>::min()}); }},
    {"UInt32", [] { expect_round_trip(std_msgs::UInt32{4'000'000'000u}); }},
    {"Int64", [] { expect_round_trip(std_msgs::Int64{std::numeric_limits<std::int64_t>::min() + 7}); }},
    {"UInt64", [] { expect_round_trip(std_msgs::UInt64{std::numeric_limits<std::uint64_t>::max()}); }},
    {"Float32", [] { expect_round_trip(std_msgs::Float32{-1.5e-30f}); }},
    {"Float64 infinity", [] { expect_round_trip(std_msgs::Float64{-std::numeric_limits<double>::infinity()}); }},
    {"Time",
     [] {
       // The seconds are 2^32 - 1, the top of an unsigned 32-bit value.
       expect_round_trip(std_msgs::Time{time::Time{4'294'967'295u, 999'999'999}});
     }},
    {"Duration negative",
     [] {
       // Both parts are negative, so each has to keep its own sign.
       expect_round_trip(std_msgs::Duration{time::Duration{-5, -300}});
     }},
    {"Header", [] { expect_round_trip(header(42, "base_link")); }},
    {"Header empty frame", [] { expect_round_trip(header(0, "")); }},
    {"Float64MultiArray",
     [] {
       std_msgs::Float64MultiArray m;
       // The strides match the sizes: 2 rows of 3 make 6 elements, and with the data_offset of 1
       // that accounts for the 7 values in data.
       m.layout.dim = {{"rows", 2, 6}, {"cols", 3, 3}};
       m.layout.data_offset = 1;
       m.data = {0.0, 1.5, -2.25, 1e300, -0.0, 6, 7};
       expect_round_trip(m);
     }},
    {"Float64MultiArray empty", [] { expect_round_trip(std_msgs::Float64MultiArray{}); }},
    {"UInt8MultiArray long",
     [] {
       std_msgs::UInt8MultiArray m;
       m.layout.dim = {{"bytes", 100'000, 1}};
       // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, the bytes
       // run through all 256 values before they repeat.
       for (std::size_t i = 0; i < 100'000; ++i) m.data.push_back(static_cast<std::uint8_t>(i * 7));
       expect_round_trip(m);
     }},
    {"Twist",
     [] {
       geometry_msgs::Twist m;
       m.linear = {1.0, -2.0, 3.5};
       m.angular = {0.0, 0.0, -0.75};
       expect_round_trip(m);
     }},
    {"PoseStamped",
     [] {
       geometry_msgs::PoseStamped m;
       m.header = header(7, "map");
       m.pose.position = {1, 2, 3};
       // Only close to unit length, as 2 x 0.7071^2 is about 0.99998. The values have to come back
       // as they are, not normalized.
       m.pose.orientation = {0, 0, 0.7071, 0.7071};
       expect_round_trip(m);
     }},
    {"Imu (fixed arrays)",
     [] {
       sensor_msgs::Imu m;
       m.header = header(1, "imu");
       m.orientation = {0.1, 0.2, 0.3, 0.9};
       // The three arrays get different values, so an encoder and a decoder that disagreed on
       // their order would be noticed. At i = 0 the negated one holds -0.0.
       for (std::size_t i = 0; i < 9; ++i) {
         m.orientation_covariance[i] = i * 0.5;
         m.angular_velocity_covariance[i] = -static_cast<double>(i);
         m.linear_acceleration_covariance[i] = i * 1e-9;
       }
       m.angular_velocity = {1, 2, 3};
       m.linear_acceleration = {0, 0, 9.81};
       expect_round_trip(m);
     }},
    {"LaserScan",
     [] {
       sensor_msgs::LaserScan m;
       m.header = header(3, "laser");
       m.angle_min = -1.57f;
       m.angle_max = 1.57f;
       m.angle_increment = 0.01f;
       m.range_min = 0.1f;
       m.range_max = 30.0f;
       // From -1.57 to 1.57 in steps of 0.01 there are 314 steps and so 315 readings. Those from i
       // = 301 on exceed range_max (30.1 and up) and still have to pass unchanged.
       for (int i = 0; i < 315; ++i) m.ranges.push_back(static_cast<float>(i) / 10.0f);
       m.intensities.assign(315, 100.0f);
       expect_round_trip(m);
     }},
    {"Image",
     [] {
       sensor_msgs::Image m;
       m.header = header(9, "camera");
       m.height = 480;
       m.width = 640;
       m.encoding = "rgb8";
       // 640 pixels of 3 bytes each, which makes 480 x 1920 = 921'600 bytes of data.
       m.step = 1920;
       m.data.resize(480 * 1920);
       // 1920 is no multiple of 251, so neighbouring rows differ: row 0 starts with 0 and row 1
       // with 1920 % 251 = 163.
       for (std::size_t i = 0; i < m.data.size(); ++i) m.data[i] = static_cast<std::uint8_t>(i % 251);
       expect_round_trip(m);
     }},
    {"Image empty", [] { expect_round_trip(sensor_msgs::Image{}); }},
    {"PointCloud2",
     [] {
       sensor_msgs::PointCloud2 m;
       m.header = header(11, "lidar");
       m.height = 1;
       m.width = 1000;
       // The fields take 13 bytes of each point, three 4-byte floats and one byte at offset 12. A
       // point_step of 16 leaves 3 bytes of padding, which travel in data like the rest.
       m.fields = {{"x", 0, sensor_msgs::PointField::FLOAT32, 1},
                   {"y", 4, sensor_msgs::PointField::FLOAT32, 1},
                   {"z", 8, sensor_msgs::PointField::FLOAT32, 1},
                   {"intensity", 12, sensor_msgs::PointField::UINT8, 1}};
       m.is_bigendian = false;
       m.point_step = 16;
       m.row_step = 16'000;
       m.data.assign(16'000, 0xAB);
       m.is_dense = true;
       expect_round_trip(m);
     }},
    {"JointState",
     [] {
       sensor_msgs::JointState m;
       m.header = header(5, "");
       // The arrays have 3, 3, 0 and 1 elements on purpose: each one carries its own count, and
       // encoding must not expect them to match. The empty name in the middle must keep its place.
       m.name = {"shoulder", "", long_text(3)};
       m.position = {0.1, 0.2, 0.3};
       m.velocity = {};
       m.effort = {1.0};
       expect_round_trip(m);
     }},
    {"CameraInfo (bool in a nested type, fixed and variable arrays)",
     [] {
       sensor_msgs::CameraInfo m;
       m.header = header(2, "cam");
       m.distortion_model = "plumb_bob";
       m.D = {0.1, -0.2, 0, 0, 0.01};
       m.K = {500, 0, 320, 0, 500, 240, 0, 0, 1};
       // The nested roi is filled only in part; the members left alone are compared as well.
       m.roi.do_rectify = true;
       m.roi.width = 10;
       expect_round_trip(m);
     }},
    {"Odometry",
     [] {
       nav_msgs::Odometry m;
       m.header = header(8, "odom");
       m.child_frame_id = "base_link";
       m.pose.pose.position = {1, 1, 0};
       m.pose.pose.orientation.w = 1;
       // Opposite signs tell the two 6 x 6 arrays apart at every index but 0.
       for (std::size_t i = 0; i < 36; ++i) {
         m.pose.covariance[i] = static_cast<double>(i);
         m.twist.covariance[i] = -static_cast<double>(i);
       }
       m.twist.twist.linear.x = 0.5;
       expect_round_trip(m);
     }},
    {"TFMessage",
     [] {
       tf2_msgs::TFMessage m;
       // The elements differ in size, since "link_9" has 6 characters and "link_10" has 7. A
       // decoder that assumed a fixed stride would lose its place.
       for (std::uint32_t i = 0; i < 50; ++i) {
         geometry_msgs::TransformStamped t;
         t.header = header(i, "world");
         t.child_frame_id = "link_" + std::to_string(i);
         t.transform.translation = {static_cast<double>(i), 0, 0};
         t.transform.rotation.w = 1;
         m.transforms.push_back(t);
       }
       expect_round_trip(m);
     }},
    {"TFMessage empty", [] { expect_round_trip(tf2_msgs::TFMessage{}); }},
    {"DiagnosticArray",
     [] {
       diagnostic_msgs::DiagnosticArray m;
       m.header = header(4, "");
       // Arrays within arrays: the first status has one key and value, the second none, and it has
       // empty strings too.
       m.status = {{diagnostic_msgs::DiagnosticStatus::WARN, "battery", "low", "bms-1", {{"voltage", "11.1"}}},
                   {diagnostic_msgs::DiagnosticStatus::OK, "motor", "", "", {}}};
       expect_round_trip(m);
     }},
};

TEST(GeneratedRoundTrip, EveryCaseDecodesToWhatWasEncoded) {
  // A failed ASSERT inside expect_round_trip only returns from that helper, so the remaining cases
  // still run. The trace puts the case name into each failure message.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

}  // namespace
}  // namespace graph::test
