// Decodes payloads of any standard type with the value tree, prints the values, and
// encodes them again, for a comparison with Debian's Python message modules
// (tests/dynamic/reference_values.py). Reads cases from standard input, each a line
// "<type> <byte count>" and that many payload bytes. For each it prints the line
// "<type> same", "<type> differs" (the encoded bytes are not the payload) or
// "<type> error <text>", then one line per value, "<path>=<value>" (see print()), and
// "end". The type's definitions come from the .msg files of the default roots or of
// those given with `--root DIR`; the layout is read from the full definition text they
// make, as a subscriber reads a publisher's.

#include <bit>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/encode.hpp"
#include "graph/msgs/definition_loader.hpp"

namespace {

using graph::dynamic::Array;
using graph::dynamic::Message;
using graph::dynamic::Value;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

template <class T>
std::string bits_hex(T value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llx", static_cast<int>(2 * sizeof(T)),
                static_cast<unsigned long long>(
                    std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>(value)));
  return buffer;
}

// One value as the reference script writes it: integers in decimal, bool as
// true/false, floats by their bits (f32:/f64: and hex digits), strings by their bytes
// (s: and hex digits), time and duration as t:/d:sec,nsec.
struct Printer {
  std::string out;

  void line(const std::string& path, const std::string& text) { out += path + "=" + text + "\n"; }

  std::string scalar(bool v) { return v ? "true" : "false"; }
  std::string scalar(std::int8_t v) { return std::to_string(v); }
  std::string scalar(std::uint8_t v) { return std::to_string(v); }
  template <class T>
  requires std::is_integral_v<T> std::string scalar(T v) { return std::to_string(v); }
  std::string scalar(float v) { return "f32:" + bits_hex(v); }
  std::string scalar(double v) { return "f64:" + bits_hex(v); }
  std::string scalar(const std::string& v) { return "s:" + hex(v); }
  std::string scalar(const graph::time::Time& v) { return "t:" + std::to_string(v.sec) + "," + std::to_string(v.nsec); }
  std::string scalar(const graph::time::Duration& v) {
    return "d:" + std::to_string(v.sec) + "," + std::to_string(v.nsec);
  }

  void message(const Message& m, const std::string& path) {
    line(path, "{" + std::string(m.type()) + "}");
    for (std::size_t i = 0; i < m.size(); ++i)
      value(m[i], path.empty() ? std::string(m.name(i)) : path + "." + std::string(m.name(i)));
  }

  void value(const Value& v, const std::string& path) {
    if (const auto* m = std::get_if<Message>(&v)) return message(*m, path);
    if (const auto* a = std::get_if<Array>(&v)) return array(*a, path);
    std::visit(
        [&](const auto& single) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(single)>, Message> &&
                        !std::is_same_v<std::decay_t<decltype(single)>, Array>)
            line(path, scalar(single));
        },
        static_cast<const graph::dynamic::ValueData&>(v));
  }

  void array(const Array& a, const std::string& path) {
    std::visit(
        [&](const auto& items) {
          using Element = typename std::decay_t<decltype(items)>::value_type;
          if constexpr (sizeof(Element) == 1 && !std::is_same_v<Element, bool>) {
            line(path, "bytes:" + hex(std::string_view(reinterpret_cast<const char*>(items.data()), items.size())));
          } else {
            line(path, "[" + std::to_string(items.size()) + "]");
            for (std::size_t i = 0; i < items.size(); ++i) {
              const std::string at = path + "[" + std::to_string(i) + "]";
              if constexpr (std::is_same_v<Element, Message>) message(items[i], at);
              else line(at, scalar(static_cast<Element>(items[i])));
            }
          }
        },
        a.items);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> roots;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string_view(argv[i]) == "--root") roots.emplace_back(argv[i + 1]);
  if (roots.empty()) roots = graph::msgs::default_definition_roots();

  std::string type;
  std::size_t size = 0;
  while (std::cin >> type >> size) {
    std::cin.get();  // the line feed
    std::string payload(size, '\0');
    std::cin.read(payload.data(), static_cast<std::streamsize>(size));
    graph::msgs::DefinitionSet set;
    std::string verdict;
    Printer printer;
    if (graph::Status loaded = graph::msgs::load_type(set, type, roots); !loaded) {
      verdict = "error " + loaded.error().chain();
    } else if (auto full_text = set.full_text(type); !full_text) {
      verdict = "error " + full_text.error().chain();
    } else if (auto layout = graph::dynamic::layout_from_full_text(type, *full_text); !layout) {
      verdict = "error " + layout.error().chain();
    } else if (auto message = graph::dynamic::decode(*layout, payload); !message) {
      verdict = "error " + message.error().chain();
    } else {
      auto again = graph::dynamic::encode(*message);
      verdict = !again ? "error " + again.error().chain() : (*again == payload ? "same" : "differs");
      printer.message(*message, "");
    }
    std::cout << type << " " << verdict << "\n" << printer.out << "end\n";
  }
  return std::cout.flush() ? 0 : 1;
}
