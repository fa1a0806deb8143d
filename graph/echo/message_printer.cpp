/*
 * Prints a decoded message as text in the layout of `rostopic echo`. A printer object appends to
 * one output string and recurses from a message to its field values, through arrays, and back to
 * nested messages, with the indent growing on the way. Each kind of value ends its own line, so
 * the callers add no line feeds after it. The public print call first makes sure that the kept
 * layout matches the given type and definition, then decodes the payload with it, prints the
 * fields and closes with the end line.
 */
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/layout.hpp"
#include "graph/dynamic/value.hpp"
#include "graph/echo/echo.hpp"
#include "graph/echo/python_float.hpp"
#include "graph/echo/yaml_scalar.hpp"

namespace graph::echo {

namespace {

using dynamic::Array;
using dynamic::Message;
using dynamic::Value;

constexpr std::string_view kStep = "  ";
constexpr std::string_view kItem = "- ";
constexpr std::string_view kEnd = "---\n";

// Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
// so "é", two bytes long, counts as 1.
std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The field's type ("float64[9]", "pkg/Type[]") with its trailing brackets taken off,
// as rostopic writes it for --noarr: "pkg/Type", but "float64[9".
std::string array_type_text(const dynamic::FieldType& type) {
  std::string text(type.message ? std::string_view(type.message->type) : dynamic::primitive_name(type.primitive));
  if (type.arity == dynamic::Arity::fixed) text += "[" + std::to_string(type.length);
  return text;
}

// Holds references to the options and the output, so both must outlive it; print() uses it as a
// temporary within one statement.
class Printer {
 public:
  Printer(const EchoOptions& options, std::string& out) : options_(options), out_(out) {}

  // in_array tells whether some enclosing value is an array of messages. It is handed down
  // unchanged through nested messages, and array() sets it to true for its elements.
  void message(const Message& message, const std::string& indent, bool in_array) {
    const auto& fields = message.layout().fields;
    for (std::size_t i = 0; i < message.size(); ++i) {
      out_ += indent;
      out_ += fields[i].name;
      // The space stays even when a block follows, so a nested message's line is its name, a colon
      // and a space.
      out_ += ": ";
      value(message[i], fields[i].type, indent, in_array);
    }
  }

 private:
  void value(const Value& value, const dynamic::FieldType& type, const std::string& indent, bool in_array) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Message>) {
            out_ += '\n';
            message(v, indent + std::string(kStep), in_array);
          } else if constexpr (std::is_same_v<T, Array>) {
            array(v, type, indent, in_array);
          } else if constexpr (std::is_same_v<T, std::string>) {
            // The --nostr option acts only outside arrays of messages; a string field of an
            // array's element is printed in full.
            if (options_.no_strings && !in_array) {
              out_ += "\"<string length: " + std::to_string(code_point_count(v)) + ">\"\n";
            } else {
              scalar(v);
              out_ += '\n';
            }
          } else if constexpr (std::is_same_v<T, time::Time> || std::is_same_v<T, time::Duration>) {
            out_ += '\n';
            stamp(v.sec, v.nsec, indent + std::string(kStep));
          } else {
            scalar(v);
            out_ += '\n';
          }
        },
        static_cast<const dynamic::ValueData&>(value));
  }

  // Takes 64-bit values so that the unsigned parts of a time and the signed parts of a duration
  // both fit.
  void stamp(std::int64_t sec, std::int64_t nsec, const std::string& indent) {
    char nsecs[32];
    // Pads to nine columns with spaces, not zeros: 5 nanoseconds appear as eight spaces and a 5.
    std::snprintf(nsecs, sizeof nsecs, "%9lld", static_cast<long long>(nsec));
    out_ += indent + "secs: " + std::to_string(sec) + "\n";
    out_ += indent + "nsecs: " + nsecs + "\n";
  }

  template <class T>
  void scalar(const T& v) {
    // bool must be tested before the integral case, which it would also match and then print as 1
    // or 0.
    if constexpr (std::is_same_v<T, bool>) {
      out_ += v ? "True" : "False";
    } else if constexpr (std::is_same_v<T, std::string>) {
      out_ += v.empty() ? "''" : double_quoted_scalar(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      // A float32 is widened first, so 0.1 is passed on as the double 0.10000000149011612.
      append_python_float(out_, static_cast<double>(v));
    } else if constexpr (std::is_integral_v<T>) {
      // Widening by signedness keeps large unsigned values positive: the uint64 maximum prints as
      // 18446744073709551615, not -1.
      out_ += std::to_string(static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(v));
    }
  }

  void array(const Array& array, const dynamic::FieldType& type, const std::string& indent, bool in_array) {
    const bool strings = !type.message && type.primitive == dynamic::Primitive::string;
    // Comes before the test for an empty array, so with --noarr an empty one shows as length 0 and
    // not as []. Unlike --nostr, --noarr acts at every depth.
    if (options_.no_arrays || (options_.no_strings && strings && !in_array)) {
      out_ += "\"<array type: " + array_type_text(type) + ", length: " + std::to_string(array.size()) + ">\"\n";
      return;
    }
    if (array.size() == 0) {
      out_ += "[]\n";
      return;
    }
    const std::string inner = indent + std::string(kStep);
    std::visit(
        [&](const auto& items) {
          using T = typename std::decay_t<decltype(items)>::value_type;
          if constexpr (std::is_same_v<T, Message>) {
            out_ += '\n';
            for (const Message& item : items) {
              // The dash stands on a line of its own and the element's fields follow one step
              // deeper: at the top level the dash has two spaces before it, the fields four.
              out_ += inner + std::string(kItem) + "\n";
              message(item, inner + std::string(kStep), true);
            }
          } else if constexpr (std::is_same_v<T, std::string>) {
            out_ += '\n';
            for (const std::string& line : block_sequence(items)) out_ += inner + line + "\n";
          } else if constexpr (std::is_same_v<T, time::Time> || std::is_same_v<T, time::Duration>) {
            out_ += '\n';
            for (const auto& item : items) {
              out_ += inner + std::string(kItem) + "\n";
              stamp(item.sec, item.nsec, inner + std::string(kStep));
            }
          } else {
            out_ += '[';
            bool first = true;
            for (const auto& item : items) {
              if (!first) out_ += ", ";
              first = false;
              scalar(static_cast<T>(item));
            }
            out_ += "]\n";
          }
        },
        array.items);
  }

  const EchoOptions& options_;
  std::string& out_;
};

// The failure's text names what failed, then the reason (the line a subscriber's
// diagnostic shows is the text alone), which stays beneath it as its cause.
std::unexpected<Error> explained(std::string what, Error reason) {
  // Copies the reason's text before the next line moves the reason away, so the two lines cannot
  // be swapped. The kind is carried over from the reason.
  Error error(reason.kind(), what + ": " + reason.text());
  return std::unexpected<Error>(std::move(error).caused_by(std::move(reason)));
}

}  // namespace

// What one definition was built into, along with the two texts that identify it. They are copies,
// because print() receives only views.
struct MessagePrinter::Decoder {
  std::string type;
  std::string definition;
  std::shared_ptr<const dynamic::MessageLayout> layout;
};

MessagePrinter::MessagePrinter(EchoOptions options) : options_(options) {}
// Defined here, where Decoder is complete, because the unique_ptr needs the full type to delete
// it.
MessagePrinter::~MessagePrinter() = default;

Result<std::string> MessagePrinter::print(std::string_view type, std::string_view definition,
                                          std::string_view payload) {
  // Type and definition must both match, or the payload would be decoded with another layout.
  if (!decoder_ || decoder_->type != type || decoder_->definition != definition) {
    auto layout = dynamic::layout_from_full_text(type, definition);
    if (!layout) return explained("the publisher's definition of " + std::string(type), std::move(layout.error()));
    // Replaced only once the new layout has been built, so a definition that fails to parse leaves
    // the former decoder in place.
    decoder_ = std::make_unique<Decoder>(Decoder{std::string(type), std::string(definition), std::move(*layout)});
  }
  auto message = dynamic::decode(decoder_->layout, payload);
  if (!message)
    return explained(std::string(type) + " payload of " + std::to_string(payload.size()) + " bytes",
                     std::move(message.error()));
  std::string out;
  Printer(options_, out).message(*message, "", false);
  // rostopic joins the fields' lines and ends the message with "\n---": a message
  // without fields is one empty line.
  if (out.empty()) out += '\n';
  // The output already ends with a line feed at this point, so the dashes start on their own line.
  out += kEnd;
  return out;
}

}  // namespace graph::echo
