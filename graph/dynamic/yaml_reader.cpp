/*
 * Turns YAML text into a message of a given layout in two passes. Parser events first build an
 * untyped node tree on a stack; a converter then walks that tree beside the layout, from message
 * to field to element and back to message for nested types, and decides there what each text
 * means. Each pass reports the first problem it meets, the builder as a refusal and the converter
 * as a misfit with the field's path, and both end as bad_parameter_value errors. The two entry
 * points differ in whether the fields' values come in one document or in several.
 */
#include "graph/dynamic/yaml_reader.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

#include "graph/util/concat.hpp"
#include "graph/util/utf8.hpp"

namespace graph::dynamic {

namespace {

// One YAML node as the text writes it; typed only against the layout, later.
struct Node {
  // Null is the default, so Node{} stands for "nothing written", which the converter turns into
  // the zero value of a message or field.
  enum class Kind { null, scalar, list, map } kind = Kind::null;
  std::string text;               // a scalar's text
  bool quoted = false;            // a quoted scalar ("12" is a string, 12 a number)
  std::vector<Node> items;        // a list's elements, or a map's values
  // Filled only in Builder::place, together with items, so keys[i] belongs to items[i]. A key
  // written twice is kept twice.
  std::vector<std::string> keys;  // a map's keys, one per value, in order
};

// Builds the node tree of one document on an explicit stack.
class Builder final : public YAML::EventHandler {
 public:
  std::optional<Node> result;
  // Keeps the first refusal only. Events go on arriving after it and the tree may then no longer
  // match the text, so parse_document must test this before it uses result.
  std::optional<std::string> refusal;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { place(Node{}); }
  // Nothing is placed for the alias, which leaves the tree out of step: in `{a: *x, b: 1}` the
  // text b would become the value of a. The refusal keeps such a tree from being used.
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {
    if (!refusal) refusal = "aliases are not supported";
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t, const std::string& text) override {
    Node node;
    node.kind = Node::Kind::scalar;
    node.text = text;
    // Without an explicit tag, yaml-cpp reports "?" for a plain scalar and "!" for a quoted or
    // block one.
    node.quoted = tag == "!";
    place(std::move(node));
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(Node::Kind::list);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(Node::Kind::map);
  }
  void OnMapEnd() override { close(); }

 private:
  // A list or map whose end has not come yet. In a map, key holds the key that waits for its
  // value; while it is empty, the next node is a key.
  struct Frame {
    Node node;
    std::optional<std::string> key;
  };

  void open(Node::Kind kind) {
    // A list or map in a key's place gets no frame, yet its end event still comes and makes
    // close() pop the enclosing frame instead. The refusal set here makes that harmless, as the
    // tree is dropped.
    if (!stack_.empty() && expecting_key()) {
      refuse_key();
      return;
    }
    Frame frame;
    frame.node.kind = kind;
    stack_.push_back(std::move(frame));
  }

  void close() {
    // The stack can run out early after a refused key: in `{[a]: b}` the end of the list already
    // closes the map, so the end of the map finds nothing to pop.
    if (stack_.empty()) return;
    Node done = std::move(stack_.back().node);
    stack_.pop_back();
    place(std::move(done));
  }

  // Looks at the top frame, so the stack must not be empty; open() tests that first.
  bool expecting_key() const { return stack_.back().node.kind == Node::Kind::map && !stack_.back().key; }

  void refuse_key() {
    if (!refusal) refusal = "a map key must be a field name";
  }

  // Hands a complete node to whatever encloses it, or makes it the result when nothing does. Lists
  // and maps come here only from close(), so inner nodes are attached before outer ones. In a map
  // the calls alternate: for `{x: 1}` the first stores the key x, the second appends x and 1 and
  // clears the key for the next pair.
  void place(Node node) {
    if (stack_.empty()) {
      if (!result) result = std::move(node);
      return;
    }
    Frame& top = stack_.back();
    if (top.node.kind == Node::Kind::list) {
      top.node.items.push_back(std::move(node));
    } else if (!top.key) {
      // A null is refused here as well, so `~: 1` fails like a list or map used as a key.
      if (node.kind != Node::Kind::scalar) return refuse_key();
      top.key = std::move(node.text);
    } else {
      top.node.keys.push_back(std::move(*top.key));
      top.node.items.push_back(std::move(node));
      top.key.reset();
    }
  }

  std::vector<Frame> stack_;
};

// Parser exceptions derived from YAML::Exception become error values here, so callers handle
// syntax errors and the builder's refusals in the same way.
Result<Node> parse_document(std::string_view text) {
  std::istringstream stream{std::string(text)};
  Builder builder;
  try {
    YAML::Parser parser(stream);
    if (!parser.HandleNextDocument(builder)) return Node{};  // an empty text: null
  } catch (const YAML::Exception& error) {
    return fail(ErrorKind::bad_parameter_value, util::concat("invalid YAML: ", error.what()));
  }
  if (builder.refusal) return fail(ErrorKind::bad_parameter_value, util::concat("invalid YAML: ", *builder.refusal));
  if (!builder.result) return Node{};
  return std::move(*builder.result);
}

// A place in the message and what is wrong there.
struct Misfit {
  std::string place;
  std::string what;
};

// Builds the path shown in errors: "linear" and "x" give "linear.x", and a field at the top stands
// alone without a leading dot.
std::string join_place(std::string_view outer, std::string_view name) {
  if (outer.empty()) return std::string(name);
  if (name.starts_with('[')) return util::concat(outer, name);
  return util::concat(outer, ".", name);
}

std::string described(const Node& node) {
  switch (node.kind) {
    case Node::Kind::null: return "nothing";
    case Node::Kind::scalar: return util::concat("'", node.text, "'");
    case Node::Kind::list: return "a list";
    case Node::Kind::map: return "a map";
  }
  return "";
}

std::string type_name(const FieldType& type) {
  return type.message != nullptr ? type.message->type : std::string(primitive_name(type.primitive));
}

// What the text of a number reads as: YAML's integer forms, or a real.
std::optional<__int128> read_integer(std::string_view text) {
  bool negative = false;
  // The sign comes before the base prefix, so "-0x10" reads as -16. A leading zero by itself does
  // not change the base: "017" is 17, "0o17" is 15.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("0o")) {
    base = 8;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // Past 2^64 no type takes it: the value stays there, out of every range.
  constexpr unsigned __int128 kBeyond = static_cast<unsigned __int128>(1) << 65;
  unsigned __int128 value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    // 99 exceeds every base used here, so a character that is no digit ends the attempt. In base
    // 10 an 'e' counts as 14 and fails too, which leaves "1e3" to read_real.
    if (digit >= base) return std::nullopt;
    // Clamping after each digit keeps the arithmetic within 128 bits, at most 2^65 * 16 + 15. The
    // bound is sticky, because multiplying it by a base of 8 or more only exceeds it again.
    value = std::min(kBeyond, value * base + static_cast<unsigned>(digit));
  }
  return negative ? -static_cast<__int128>(value) : static_cast<__int128>(value);
}

std::optional<double> read_real(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == ".inf" || lower == "+.inf") return std::numeric_limits<double>::infinity();
  if (lower == "-.inf") return -std::numeric_limits<double>::infinity();
  if (lower == ".nan") return std::numeric_limits<double>::quiet_NaN();
  // Integer forms go first because from_chars knows no base prefix: "0x10" gives 16.0 here.
  if (auto integer = read_integer(text)) return static_cast<double>(*integer);
  std::string_view digits = text;
  // std::from_chars accepts a leading minus but no plus.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, so "1.5m" is no number, and a value beyond double's range
  // such as "1e999" is refused through the error code.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

// Only the listed spellings count, so "tRUE" is no boolean. Of the numbers, just the texts "1" and
// "0" are taken.
std::optional<bool> read_bool(std::string_view text) {
  // The YAML 1.1 words that rostopic's reader takes for booleans.
  static constexpr std::string_view kTrue[] = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
  static constexpr std::string_view kFalse[] = {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue) || text == "1") return true;
  if (std::ranges::find(kFalse, text) != std::end(kFalse) || text == "0") return false;
  return std::nullopt;
}

// Walks the node tree and the layout together. Whenever a method returns nullopt, refuse() has
// already filled misfit, and finish() depends on that. Callers pass the nullopt up at once, so the
// misfit describes the first value that did not fit.
class Converter {
 public:
  std::optional<Misfit> misfit;

  std::optional<Message> message(const std::shared_ptr<const MessageLayout>& layout, const Node& node,
                                 const std::string& place) {
    // Starts as the zero message, so fields that a map does not mention need no further step.
    Message out(layout);
    const auto& fields = layout->fields;
    switch (node.kind) {
      case Node::Kind::null: return out;
      case Node::Kind::map:
        for (std::size_t i = 0; i < node.keys.size(); ++i) {
          const std::string& key = node.keys[i];
          const Node& value = node.items[i];
          auto at = layout->field_index(key);
          if (!at) return refuse(join_place(place, key), util::concat("no such field in ", layout->type));
          auto converted = field(fields[*at].type, value, layout, join_place(place, key));
          if (!converted) return std::nullopt;
          // Assignment by index lets the keys come in any order; when a key is repeated, its last
          // value stays.
          out[*at] = std::move(*converted);
        }
        return out;
      // The outer list always means the fields, even for a type of one field: if that field is an
      // array, `[1, 2, 3]` is three values for one field and fails, while `[[1, 2, 3]]` fits.
      case Node::Kind::list: return positional(layout, node.items, place, std::move(out));
      case Node::Kind::scalar:
        // A type of one field takes that field's value alone (`rostopic pub /t
        // std_msgs/String -- hello`).
        if (fields.size() == 1) return positional(layout, std::span<const Node>(&node, 1), place, std::move(out));
        return refuse(place, util::concat("expected a ", layout->type, ", got ", described(node)));
    }
    return std::nullopt;
  }

  std::optional<Message> positional(const std::shared_ptr<const MessageLayout>& layout, std::span<const Node> items,
                                    const std::string& place, Message out) {
    const auto& fields = layout->fields;
    // Unlike a map, a list cannot leave a field out, since position is all that ties a value to
    // its field. The error lists the field names in order to show what was expected.
    if (items.size() != fields.size()) {
      std::string names;
      for (const auto& f : fields) names += (names.empty() ? "" : ", ") + f.name;
      return refuse(place, util::concat("expected ", std::to_string(fields.size()), " values for the fields of ",
                                        layout->type, " (", names, "), got ", std::to_string(items.size())));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto converted = field(fields[i].type, items[i], layout, join_place(place, fields[i].name));
      if (!converted) return std::nullopt;
      out[i] = std::move(*converted);
    }
    return out;
  }

 private:
  std::nullopt_t refuse(std::string place, std::string what) {
    misfit = Misfit{std::move(place), std::move(what)};
    return std::nullopt;
  }

  std::optional<Value> field(const FieldType& type, const Node& node, const std::shared_ptr<const MessageLayout>& owner,
                             const std::string& place) {
    if (!type.is_array()) return element(type, node, owner, place);
    // A null skips the length check below: the zero value stands for the whole array.
    if (node.kind == Node::Kind::null) return zero_value(type, owner);
    if (node.kind != Node::Kind::list)
      return refuse(place, util::concat("expected a list of ", type_name(type), ", got ", described(node)));
    if (type.arity == Arity::fixed && node.items.size() != type.length)
      return refuse(place, util::concat("expected ", std::to_string(type.length), " elements, got ",
                                        std::to_string(node.items.size())));
    // Gives an empty vector of the element type that the layout asks for; the visit below fills
    // it.
    ArrayItems items = array_items(type, 0);
    bool ok = std::visit(
        [&](auto& vector) {
          using Element = typename std::decay_t<decltype(vector)>::value_type;
          vector.reserve(node.items.size());
          for (std::size_t i = 0; i < node.items.size(); ++i) {
            // The index goes into the place, so a fault in a nested field reads like
            // "points[2].x".
            auto value = element(type, node.items[i], owner, util::concat(place, "[", std::to_string(i), "]"));
            if (!value) return false;
            vector.push_back(std::move(std::get<Element>(*value)));
          }
          return true;
        },
        items);
    if (!ok) return std::nullopt;
    return Value(Array{std::move(items)});
  }

  // Converts one value, whether a plain field or one array element. The Value returned must hold
  // exactly the type that the array's vector stores, because field() takes it out with std::get,
  // which throws on another alternative.
  std::optional<Value> element(const FieldType& type, const Node& node,
                               const std::shared_ptr<const MessageLayout>& owner, const std::string& place) {
    if (type.message != nullptr) {
      auto nested = message(nested_layout(type, owner), node, place);
      if (!nested) return std::nullopt;
      return Value(std::move(*nested));
    }
    // The type is rebuilt without its array part, so a null inside a list gives one zero element
    // and not an array.
    if (node.kind == Node::Kind::null) return zero_value(FieldType{nullptr, type.primitive}, owner);
    switch (type.primitive) {
      // Time and duration branch off before the scalar test because they may also be written as
      // maps or lists.
      case Primitive::time:
      case Primitive::duration: return stamp(type.primitive, node, place);
      default: break;
    }
    if (node.kind != Node::Kind::scalar) return expected(type.primitive, node, place);
    return scalar(type.primitive, node, place);
  }

  std::nullopt_t expected(Primitive primitive, const Node& node, const std::string& place) {
    return refuse(place, util::concat("expected a ", primitive_name(primitive), ", got ", described(node)));
  }

  // Parses into 128 bits first and narrows only after the range test, so 300 for a uint8 is
  // refused, not wrapped. stamp() may pass a node of any kind: a null, list or map has no text, so
  // read_integer fails and the error names the kind found.
  template <class T>
  std::optional<Value> integer(Primitive primitive, const Node& node, const std::string& place) {
    auto value = node.quoted ? std::nullopt : read_integer(node.text);
    if (!value) return expected(primitive, node, place);
    // Both limits convert to __int128 without loss, so the comparison holds for int64's minimum
    // and uint64's maximum alike.
    if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
      return refuse(place, util::concat(primitive_name(primitive), " out of range: ", node.text));
    return Value(static_cast<T>(*value));
  }

  std::optional<Value> scalar(Primitive primitive, const Node& node, const std::string& place) {
    switch (primitive) {
      case Primitive::boolean: {
        auto value = node.quoted ? std::nullopt : read_bool(node.text);
        if (!value) return expected(primitive, node, place);
        return Value(*value);
      }
      case Primitive::int8: return integer<std::int8_t>(primitive, node, place);
      case Primitive::uint8: return integer<std::uint8_t>(primitive, node, place);
      case Primitive::int16: return integer<std::int16_t>(primitive, node, place);
      case Primitive::uint16: return integer<std::uint16_t>(primitive, node, place);
      case Primitive::int32: return integer<std::int32_t>(primitive, node, place);
      case Primitive::uint32: return integer<std::uint32_t>(primitive, node, place);
      case Primitive::int64: return integer<std::int64_t>(primitive, node, place);
      case Primitive::uint64: return integer<std::uint64_t>(primitive, node, place);
      case Primitive::float32:
      case Primitive::float64: {
        auto value = node.quoted ? std::nullopt : read_real(node.text);
        if (!value) return expected(primitive, node, place);
        if (primitive == Primitive::float64) return Value(*value);
        // Infinity and NaN exist in float and pass through. A finite value such as 1e39 is refused
        // before the cast, which would be undefined for it.
        if (std::isfinite(*value) && std::abs(*value) > std::numeric_limits<float>::max())
          return refuse(place, util::concat("float32 out of range: ", node.text));
        return Value(static_cast<float>(*value));
      }
      case Primitive::string:
        // Quoting does not matter for strings: `12` and `"12"` both give the text 12. A plain
        // `null` or `~` does not get here, since yaml-cpp reports it as a null.
        if (auto reason = util::utf8_error(node.text)) return refuse(place, std::move(*reason));
        return Value(node.text);
      default: return expected(primitive, node, place);
    }
  }

  // A time or duration: {secs: S, nsecs: N} (either may be left out), [S, N], or a
  // number of seconds (1.5).
  std::optional<Value> stamp(Primitive primitive, const Node& node, const std::string& place) {
    const bool is_time = primitive == Primitive::time;
    const Primitive part = is_time ? Primitive::uint32 : Primitive::int32;
    std::int64_t secs = 0, nsecs = 0;
    // Reads one part with the range of its 32-bit type, unsigned for time and signed for duration,
    // so `secs: -1` fits only a duration. A part written as null is refused; to get zero in a map,
    // leave the part out.
    auto take = [&](const Node& value, const std::string& where, std::int64_t& into) {
      auto converted = is_time ? integer<std::uint32_t>(part, value, where) : integer<std::int32_t>(part, value, where);
      if (!converted) return false;
      into = is_time ? static_cast<std::int64_t>(std::get<std::uint32_t>(*converted))
                     : static_cast<std::int64_t>(std::get<std::int32_t>(*converted));
      return true;
    };
    if (node.kind == Node::Kind::map) {
      for (std::size_t i = 0; i < node.keys.size(); ++i) {
        const std::string& key = node.keys[i];
        const Node& value = node.items[i];
        if (key != "secs" && key != "nsecs")
          return refuse(join_place(place, key),
                        util::concat("no such field in ", primitive_name(primitive), " (secs, nsecs)"));
        if (!take(value, join_place(place, key), key == "secs" ? secs : nsecs)) return std::nullopt;
      }
    } else if (node.kind == Node::Kind::list && node.items.size() == 2) {
      if (!take(node.items[0], join_place(place, "secs"), secs) ||
          !take(node.items[1], join_place(place, "nsecs"), nsecs))
        return std::nullopt;
    } else if (node.kind == Node::Kind::scalar && !node.quoted) {
      auto seconds = read_real(node.text);
      const double low = is_time ? 0.0 : -2147483648.0;
      const double high = is_time ? 4294967296.0 : 2147483648.0;
      // NaN has to go here, because it would pass both range comparisons below.
      if (!seconds || !std::isfinite(*seconds)) return expected(primitive, node, place);
      // The upper bound is excluded so that the floor fits the field: 4294967295.5 is still a
      // time, 4294967296 is not.
      if (*seconds < low || *seconds >= high)
        return refuse(place, util::concat(primitive_name(primitive), " out of range: ", node.text));
      // Rounding down keeps nsecs from being negative: 1.5 gives secs 1 and nsecs 500000000, and a
      // duration of -1.5 gives secs -2 and nsecs 500000000.
      const double whole = std::floor(*seconds);
      secs = static_cast<std::int64_t>(whole);
      // A fraction just below one can round up to a full second: 0.9999999999 gives 1000000000,
      // which is cut to 999999999 instead of carrying into secs.
      nsecs = std::min<std::int64_t>(999'999'999, std::llround((*seconds - whole) * 1e9));
    } else {
      return expected(primitive, node, place);
    }
    if (is_time) return Value(time::Time{static_cast<std::uint32_t>(secs), static_cast<std::uint32_t>(nsecs)});
    return Value(time::Duration{static_cast<std::int32_t>(secs), static_cast<std::int32_t>(nsecs)});
  }
};

// With no message, misfit must be set, or the dereference below is undefined. The place is empty
// when the message as a whole did not fit, and then the text stands without a prefix.
Result<Message> finish(Converter& converter, std::optional<Message> message) {
  if (message) return std::move(*message);
  const auto& misfit = *converter.misfit;
  return fail(ErrorKind::bad_parameter_value,
              misfit.place.empty() ? misfit.what : util::concat(misfit.place, ": ", misfit.what));
}

}  // namespace

Result<Message> from_yaml(const std::shared_ptr<const MessageLayout>& layout, std::string_view text) {
  auto node = parse_document(text);
  if (!node) return forward_error(node);
  Converter converter;
  return finish(converter, converter.message(layout, *node, ""));
}

Result<Message> from_yaml_arguments(const std::shared_ptr<const MessageLayout>& layout,
                                    std::span<const std::string> arguments) {
  if (arguments.empty()) return Message(layout);
  // Every argument is parsed before any is converted, so a syntax error in a later one is reported
  // ahead of a wrong value in an earlier one.
  std::vector<Node> nodes;
  for (const auto& argument : arguments) {
    auto node = parse_document(argument);
    if (!node) return forward_error(node);
    nodes.push_back(std::move(*node));
  }
  Converter converter;
  // One argument is the whole message (a map, a list of the fields, or the value of
  // a type's one field); several are the fields' values in order.
  if (nodes.size() == 1) return finish(converter, converter.message(layout, nodes.front(), ""));
  return finish(converter, converter.positional(layout, nodes, "", Message(layout)));
}

}  // namespace graph::dynamic
