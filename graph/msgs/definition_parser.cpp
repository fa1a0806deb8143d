/*
 * Turns the text of one .msg definition into a MessageDefinition in a single pass over its lines.
 * Each line that is neither blank nor a comment is cut into a type, a name and what follows;
 * LineReader resolves the type to a built-in or a full message name, and the character after the
 * name decides between field and constant. A constant's value goes to a reader chosen by its type,
 * whose NumberFault the main loop turns into an error text. The first fault ends the parse, and no
 * partial definition is returned.
 */
#include "graph/msgs/definition_parser.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "graph/util/concat.hpp"

namespace graph::msgs {
namespace {

using util::concat;

// "\n" is absent because lines are split at it; "\r" is here so that trimming removes the rest of
// a "\r\n" line end.
constexpr std::string_view kSpaces = " \t\r\v\f";

// The header every message may use by its bare name.
constexpr std::string_view kHeaderName = "Header";
constexpr std::string_view kHeaderType = "std_msgs/Header";

struct BuiltinSpelling {
  std::string_view name;
  BuiltinType type;
};
// The names of the format, the old aliases last: `byte` is int8, `char` is uint8.
constexpr BuiltinSpelling kBuiltins[] = {
    {"bool", BuiltinType::boolean},    {"int8", BuiltinType::int8},         {"uint8", BuiltinType::uint8},
    {"int16", BuiltinType::int16},     {"uint16", BuiltinType::uint16},     {"int32", BuiltinType::int32},
    {"uint32", BuiltinType::uint32},   {"int64", BuiltinType::int64},       {"uint64", BuiltinType::uint64},
    {"float32", BuiltinType::float32}, {"float64", BuiltinType::float64},   {"string", BuiltinType::string},
    {"time", BuiltinType::time},       {"duration", BuiltinType::duration}, {"byte", BuiltinType::int8},
    {"char", BuiltinType::uint8},
};

std::optional<BuiltinType> builtin_named(std::string_view name) {
  for (const auto& spelling : kBuiltins)
    if (spelling.name == name) return spelling.type;
  return std::nullopt;
}

// A text of spaces alone returns early, since `substr` would throw if given npos as its start.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpaces);
  return text.substr(first, last - first + 1);
}

// Plain ASCII comparisons, so the result does not depend on the locale and bytes above 127 are
// never letters.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A name of a field, a constant, a package or a type's base: a letter, then letters,
// digits and "_".
bool is_plain_name(std::string_view name) {
  if (name.empty() || !is_letter(name.front())) return false;
  for (const char c : name)
    if (!is_letter(c) && !is_digit(c) && c != '_') return false;
  return true;
}

// Reads one line at a time, with the errors' position.
class LineReader {
 public:
  // Both members hold views, so the type name and the source name must outlive the reader.
  LineReader(std::string_view type, DefinitionSource source) : type_(type), source_(source) {}

  std::unexpected<Error> error(std::size_t line, std::string_view what) const {
    return fail(ErrorKind::definition, concat(source_.name, ":", line, ": ", what));
  }

  // Splits off the array suffix, then classifies the element; the order of the tests matters. In a
  // definition of package geometry_msgs, "Pose[3]" gives written "Pose", message
  // "geometry_msgs/Pose", a fixed array and length 3.
  Result<FieldType> field_type(std::size_t line, std::string_view written) const {
    FieldType type;
    std::string_view element = written;
    if (const auto open = written.find('['); open != std::string_view::npos) {
      if (!written.ends_with(']')) return error(line, concat("bad type name '", written, "'"));
      element = written.substr(0, open);
      // Takes what lies between the brackets: in "int8[16]" `open` is 4 and the size 8, so 2
      // characters from position 5, "16".
      const std::string_view length = written.substr(open + 1, written.size() - open - 2);
      if (length.empty()) {
        type.array = ArrayKind::variable;
      } else {
        type.array = ArrayKind::fixed;
        std::uint32_t count = 0;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), count);
        // The whole text must be consumed, which refuses a second dimension: "int8[2][3]" leaves
        // "2][3" here, and the conversion stops after the 2. A count above the uint32 range fails
        // through `ec`; 0 is accepted.
        if (ec != std::errc() || end != length.data() + length.size() || !is_digit(length.front()))
          return error(line, concat("bad array length '", length, "' in '", written, "'"));
        type.length = count;
      }
    }
    type.written = std::string(element);
    // A slash is looked for first, so a qualified name is always a message type, even when its
    // last part spells a built-in.
    if (const auto slash = element.find('/'); slash != std::string_view::npos) {
      if (!is_plain_name(element.substr(0, slash)) || !is_plain_name(element.substr(slash + 1)))
        return error(line, concat("bad type name '", written, "'"));
      type.message = type.written;
    } else if (const auto builtin = builtin_named(element)) {
      type.builtin = *builtin;
    } else if (element == kHeaderName) {
      // Tested before the own-package case, so a bare `Header` means std_msgs/Header even in a
      // package that defines a Header itself.
      type.message = std::string(kHeaderType);
    } else if (!is_plain_name(element)) {
      return error(line, concat("bad type name '", written, "'"));
    } else if (element.front() >= 'a' && element.front() <= 'z') {
      // Message types are written with a capital first letter; a bare lower-case name is
      // a misspelt built-in far more often than a message type.
      return error(line, concat("unknown built-in type '", element, "'"));
    } else {
      // `type_` is known to contain a slash, because parse_definition checks it before it makes
      // the reader.
      type.message = concat(type_.substr(0, type_.find('/')), "/", element);
    }
    return type;
  }

 private:
  std::string_view type_;
  DefinitionSource source_;
};

// `bad` and `out_of_range` are kept apart because they lead to different error texts.
enum class NumberFault { none, bad, out_of_range };

// A decimal integer of type Int: an optional "-", then digits only.
template <class Int>
NumberFault read_integer_in(std::string_view text, ConstantValue& out) {
  // The digits are read as a uint64 magnitude and only then held against the range of Int, so one
  // path serves all widths. For int8, "-128" has magnitude 128, within the limit 127 + 1, while
  // "128" exceeds 127. A leading "+" counts as bad.
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return NumberFault::bad;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec == std::errc::result_out_of_range) return NumberFault::out_of_range;
  if (ec != std::errc() || end != digits.data() + digits.size()) return NumberFault::bad;
  if constexpr (std::is_signed_v<Int>) {
    const auto limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + 1
                                : static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    if (magnitude > limit) return NumberFault::out_of_range;
    // -2^63 has no positive counterpart: negate in unsigned arithmetic.
    out = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  } else {
    // "-0" passes as 0 for an unsigned type, while "-1" is out of range rather than bad.
    if ((negative && magnitude != 0) || magnitude > std::numeric_limits<Int>::max()) return NumberFault::out_of_range;
    out = magnitude;
  }
  return NumberFault::none;
}

// The value is kept as a double for float32 too, without rounding; only its range is checked.
// `std::from_chars` also takes "inf" and "nan", and the `isfinite` test lets an infinity through
// for float32.
NumberFault read_float(std::string_view text, BuiltinType type, ConstantValue& out) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Leftover text is tested before the range, so "1e999x" is bad while "1e999" is out of range.
  if (text.empty() || end != text.data() + text.size()) return NumberFault::bad;
  if (ec == std::errc::result_out_of_range) return NumberFault::out_of_range;
  if (ec != std::errc()) return NumberFault::bad;
  if (type == BuiltinType::float32 && std::isfinite(value) &&
      std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
    return NumberFault::out_of_range;
  out = value;
  return NumberFault::none;
}

// The type also decides which alternative `out` ends up holding: every signed integer is stored as
// int64, every unsigned one as uint64. On a fault `out` is left as it was.
NumberFault read_constant(BuiltinType type, std::string_view text, ConstantValue& out) {
  switch (type) {
    // Only these spellings count, with case observed: "TRUE" or "2" is bad.
    case BuiltinType::boolean:
      if (text == "True" || text == "true" || text == "1") {
        out = true;
        return NumberFault::none;
      }
      if (text == "False" || text == "false" || text == "0") {
        out = false;
        return NumberFault::none;
      }
      return NumberFault::bad;
    case BuiltinType::int8: return read_integer_in<std::int8_t>(text, out);
    case BuiltinType::uint8: return read_integer_in<std::uint8_t>(text, out);
    case BuiltinType::int16: return read_integer_in<std::int16_t>(text, out);
    case BuiltinType::uint16: return read_integer_in<std::uint16_t>(text, out);
    case BuiltinType::int32: return read_integer_in<std::int32_t>(text, out);
    case BuiltinType::uint32: return read_integer_in<std::uint32_t>(text, out);
    case BuiltinType::int64: return read_integer_in<std::int64_t>(text, out);
    case BuiltinType::uint64: return read_integer_in<std::uint64_t>(text, out);
    case BuiltinType::float32:
    case BuiltinType::float64: return read_float(text, type, out);
    case BuiltinType::string: out = std::string(text); return NumberFault::none;
    // parse_definition refuses constants of these types before it gets here.
    case BuiltinType::time:
    case BuiltinType::duration: break;
  }
  return NumberFault::bad;
}

}  // namespace

// Exactly one slash is allowed: in "a/b/c" the second half is "b/c", which is_plain_name refuses.
// Neither half may be empty.
bool is_message_type_name(std::string_view type) noexcept {
  const auto slash = type.find('/');
  return slash != std::string_view::npos && is_plain_name(type.substr(0, slash)) &&
         is_plain_name(type.substr(slash + 1));
}

// Handles a line in a fixed order: cut out type and name, resolve the type, check the name, then
// finish it as a field or a constant. A line with several faults therefore reports the earliest of
// these. The result holds copies of the type, source and text, so the arguments need not outlive
// the call.
Result<MessageDefinition> parse_definition(std::string_view type, std::string_view text, DefinitionSource source) {
  if (!is_message_type_name(type))
    return fail(ErrorKind::definition, concat(source.name, ": bad message type name '", type, "'"));
  const LineReader reader(type, source);
  MessageDefinition definition;
  definition.type = std::string(type);
  definition.source = std::string(source.name);
  definition.text = std::string(text);
  // Fields and constants share this one set, so a constant cannot have the name of a field either.
  std::set<std::string, std::less<>> names;

  std::size_t line_number = source.first_line;
  // `<=` lets the last line be read without a final "\n", and `end + 1` then passes the size and
  // ends the loop. With "int8 a\n", of size 7, the first line ends at 6; the next pass reads an
  // empty line at 7 and sets `at` to 8.
  for (std::size_t at = 0; at <= text.size(); ++line_number) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;

    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;

    // TYPE, then white space, then NAME up to white space, "=" or "#".
    const std::size_t type_end = std::min(content.find_first_of(" \t\r\v\f#="), content.size());
    const std::string_view written_type = content.substr(0, type_end);
    if (type_end == content.size() || content[type_end] == '#')
      return reader.error(line_number, concat("missing name after type '", written_type, "'"));
    if (content[type_end] == '=') return reader.error(line_number, "missing name before '='");
    std::string_view rest = trim(content.substr(type_end));
    const std::size_t name_end = std::min(rest.find_first_of(" \t\r\v\f#="), rest.size());
    const std::string_view name = rest.substr(0, name_end);
    rest = rest.substr(name_end);
    // White space around "=" is allowed: for "int32 X = 5" this is "= 5". In "int32 x # = 5" it
    // starts with "#", so the line is a field with a comment.
    const std::string_view after_name = trim(rest);
    const bool is_constant = !after_name.empty() && after_name.front() == '=';

    if (name.empty() && is_constant) return reader.error(line_number, "missing name before '='");
    // Happens when a comment follows the type, as in "int8 # text".
    if (name.empty()) return reader.error(line_number, concat("missing name after type '", written_type, "'"));

    Result<FieldType> field_type = reader.field_type(line_number, written_type);
    if (!field_type) return forward_error(field_type);
    if (!is_plain_name(name))
      return reader.error(line_number, concat(is_constant ? "bad constant name '" : "bad field name '", name, "'"));
    if (!names.insert(std::string(name)).second)
      return reader.error(line_number, concat("name '", name, "' used twice"));

    if (!is_constant) {
      if (!after_name.empty() && after_name.front() != '#')
        return reader.error(line_number, concat("unexpected text after field '", name, "': '", after_name, "'"));
      definition.fields.push_back({std::move(*field_type), std::string(name), line_number});
      continue;
    }

    // These three checks come before the value is looked at; after them the type is a single
    // built-in that read_constant can handle.
    if (field_type->array != ArrayKind::none)
      return reader.error(line_number, concat("constant '", name, "' of array type '", written_type, "'"));
    if (!field_type->builtin)
      return reader.error(line_number, concat("constant '", name, "' of message type '", written_type, "'"));
    const BuiltinType builtin = *field_type->builtin;
    if (builtin == BuiltinType::time || builtin == BuiltinType::duration)
      return reader.error(line_number, concat("constant '", name, "' of type '", written_type, "'"));

    // A string's value is the rest of the line, "#" included; a number's ends at "#".
    std::string_view value = after_name.substr(1);
    // "int8 N=5 # five" gives "5", but "string S=a # b" keeps "a # b".
    if (builtin != BuiltinType::string) value = value.substr(0, value.find('#'));
    value = trim(value);
    // An empty string constant, "string S=", is valid.
    if (value.empty() && builtin != BuiltinType::string)
      return reader.error(line_number, concat("constant '", name, "' without a value"));
    // `value` starts as the variant's first alternative, false, and read_constant replaces it
    // below; `text` keeps the spelling, so "007" stays "007" for the MD5 text while the value is
    // 7.
    Constant constant{builtin, std::string(written_type), std::string(name), std::string(value), {}, line_number};
    switch (read_constant(builtin, value, constant.value)) {
      case NumberFault::none: break;
      case NumberFault::bad:
        return reader.error(line_number, concat("bad value '", value, "' of ", written_type, " constant '", name, "'"));
      case NumberFault::out_of_range:
        return reader.error(line_number,
                            concat("value '", value, "' out of range for ", written_type, " constant '", name, "'"));
    }
    definition.constants.push_back(std::move(constant));
  }
  return definition;
}

}  // namespace graph::msgs
