#pragma once
// The XML-RPC value model: eight kinds, shared by the client, the master calls and
// the node's own endpoint.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace graph::xmlrpc {

class Value;

// Text kept exactly as received; never parsed or checked.
struct DateTime {
  std::string text;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};
using Base64 = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
// Member order carries no meaning; written in the map's own order.
using Struct = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  using Variant = std::variant<std::int32_t, bool, std::string, double, DateTime, Base64, Array, Struct>;

  Value() : v_(std::string()) {}
  Value(std::int32_t i) : v_(i) {}
  Value(bool b) : v_(b) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(double d) : v_(d) {}
  Value(DateTime t) : v_(std::move(t)) {}
  Value(Base64 b) : v_(std::move(b)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Struct s) : v_(std::move(s)) {}

  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(&v_);
  }
  const Variant& variant() const noexcept { return v_; }
  Variant& variant() noexcept { return v_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Variant v_;
};

}  // namespace graph::xmlrpc
