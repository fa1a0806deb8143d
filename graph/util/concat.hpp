#pragma once
// Builds a text from pieces in one allocation: texts are copied as they are,
// integers are written in decimal. concat("port ", 80) gives "port 80".

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace graph::util {

namespace detail {
struct Piece {
  char digits[24];
  std::string_view view;
  // Version 14 of the formatter runs a requires clause into the declaration after it.
  // clang-format off
  template <class T>
    requires std::convertible_to<const T&, std::string_view>
  Piece(const T& text) : digits{}, view(text) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Piece(T number) : digits{} {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    view = std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  // clang-format on
  Piece(char c) : digits{c}, view(digits, 1) {}
  Piece(const Piece&) = delete;
};
inline void append_all(std::string& out, std::initializer_list<std::string_view> views) {
  std::size_t size = out.size();
  for (auto v : views) size += v.size();
  out.reserve(size);
  for (auto v : views) out.append(v);
}
}  // namespace detail

template <class... P>
std::string concat(const P&... pieces) {
  std::string out;
  // The pieces are temporaries that live until the end of this statement.
  detail::append_all(out, {detail::Piece(pieces).view...});
  return out;
}

}  // namespace graph::util
