#include "graph/xmlrpc/yaml_value.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "graph/util/concat.hpp"

namespace graph::xmlrpc {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// Thrown from the event handler to stop the parse at the first value that does not
// convert; carries the reason.
struct Refused {
  std::string_view reason;
};

// An integer as YAML writes it: its low 32 bits, and the exact value when it fits.
struct Integer {
  std::uint32_t low = 0;
  std::optional<std::int64_t> exact;
};

bool is_digit_of(char c, unsigned base) {
  if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  return c >= '0' && c < static_cast<char>('0' + base);
}

unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Takes a leading "-" or "+" off `text`; true when it was "-".
bool take_sign(std::string_view& text) {
  if (text.empty() || (text.front() != '-' && text.front() != '+')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// Core-schema integers: [-+]?[0-9]+, [-+]?0o[0-7]+, [-+]?0x[0-9a-fA-F]+.
std::optional<Integer> read_integer(std::string_view text) {
  const bool negative = take_sign(text);
  unsigned base = 10;
  if (text.starts_with("0x")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("0o")) {
    base = 8;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // Unsigned arithmetic wraps modulo 2^32, which is exactly the low 32 bits of the
  // integer however long it is.
  std::uint32_t low = 0;
  unsigned __int128 wide = 0;
  bool fits = true;
  for (char c : text) {
    if (!is_digit_of(c, base)) return std::nullopt;
    low = low * base + digit_value(c);
    if (fits) {
      wide = wide * base + digit_value(c);
      if (wide > (static_cast<unsigned __int128>(1) << 63)) fits = false;
    }
  }
  Integer out;
  out.low = negative ? 0u - low : low;
  if (fits) {
    if (negative)
      out.exact = wide == (static_cast<unsigned __int128>(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                    : -static_cast<std::int64_t>(wide);
    else if (wide < (static_cast<unsigned __int128>(1) << 63)) out.exact = static_cast<std::int64_t>(wide);
  }
  return out;
}

// The integer of a text that read_integer takes, in decimal, however long: a key
// names the integer itself, not its low 32 bits. Hexadecimal and octal digits are
// taken fifteen or twenty at a time into base-10^18 limbs, so even an argument of the
// system's longest length converts in a fraction of a second.
std::string decimal_text(std::string_view text) {
  const bool negative = take_sign(text);
  unsigned base = 10;
  if (text.starts_with("0x") || text.starts_with("0o")) {
    base = text[1] == 'x' ? 16 : 8;
    text.remove_prefix(2);
  }
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  std::string digits;
  if (base == 10) {
    digits = text;
  } else {
    constexpr std::uint64_t kLimb = 1'000'000'000'000'000'000;
    // 16^15 and 8^20 are 2^60: limb * factor + carry stays within 128 bits.
    const std::size_t chunk = base == 16 ? 15 : 20;
    std::vector<std::uint64_t> limbs;  // least significant first
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      std::uint64_t factor = 1, piece = 0;
      for (char c : text.substr(at, chunk)) {
        factor *= base;
        piece = piece * base + digit_value(c);
      }
      unsigned __int128 carry = piece;
      for (auto& limb : limbs) {
        unsigned __int128 v = static_cast<unsigned __int128>(limb) * factor + carry;
        carry = v / kLimb;
        limb = static_cast<std::uint64_t>(v - carry * kLimb);
      }
      for (; carry != 0; carry /= kLimb) limbs.push_back(static_cast<std::uint64_t>(carry % kLimb));
    }
    for (std::size_t i = limbs.size(); i-- > 0;) {
      std::string limb = std::to_string(limbs[i]);
      if (i + 1 != limbs.size()) digits.append(18 - limb.size(), '0');
      digits += limb;
    }
  }
  if (digits.empty()) return "0";
  return negative ? "-" + digits : digits;
}

bool is_special_real(std::string_view text, double& out) {
  std::string_view body = text;
  const bool negative = take_sign(body);
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Core-schema reals: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool looks_like_real(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t whole = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t fraction = digits();
    if (whole == 0 && fraction == 0) return false;
  } else if (whole == 0) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

Value read_real(std::string_view text) {
  double special = 0;
  if (is_special_real(text, special)) return Value(special);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) throw Refused{kYamlBadFloat};
  return Value(number);
}

bool is_null_text(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

std::optional<bool> read_bool(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

enum class ScalarKind { null, boolean, integer, real, text };

bool untagged(const std::string& tag) { return tag.empty() || tag == "?"; }

// What a scalar is, by its tag or, for a plain scalar, by the core schema.
ScalarKind classify(const std::string& tag, std::string_view text) {
  if (untagged(tag)) {
    if (is_null_text(text)) return ScalarKind::null;
    if (read_bool(text)) return ScalarKind::boolean;
    if (read_integer(text)) return ScalarKind::integer;
    double ignored = 0;
    if (looks_like_real(text) || is_special_real(text, ignored)) return ScalarKind::real;
    return ScalarKind::text;
  }
  if (tag == "!") return ScalarKind::text;  // quoted, or the non-specific tag
  if (!std::string_view(tag).starts_with(kTagPrefix)) throw Refused{kYamlBadValue};
  std::string_view name = std::string_view(tag).substr(kTagPrefix.size());
  if (name == "str") return ScalarKind::text;
  if (name == "null") return ScalarKind::null;
  if (name == "bool") return read_bool(text) ? ScalarKind::boolean : throw Refused{kYamlBadValue};
  if (name == "int") return read_integer(text) ? ScalarKind::integer : throw Refused{kYamlBadValue};
  if (name == "float") return ScalarKind::real;
  throw Refused{kYamlBadValue};
}

Value scalar_value(const std::string& tag, const std::string& text) {
  switch (classify(tag, text)) {
    case ScalarKind::null: throw Refused{kYamlNull};
    case ScalarKind::boolean: return Value(*read_bool(text));
    case ScalarKind::integer: return Value(static_cast<std::int32_t>(read_integer(text)->low));
    case ScalarKind::real: return read_real(text);
    case ScalarKind::text: return Value(text);
  }
  throw Refused{kYamlBadValue};
}

std::string scalar_key(const std::string& tag, const std::string& text) {
  switch (classify(tag, text)) {
    case ScalarKind::null: throw Refused{kYamlKeyNotText};
    case ScalarKind::boolean: return *read_bool(text) ? "true" : "false";
    case ScalarKind::integer: return decimal_text(text);
    case ScalarKind::real: read_real(text); return text;  // checked, kept as written
    case ScalarKind::text: return text;
  }
  throw Refused{kYamlBadValue};
}

void check_collection_tag(const std::string& tag, std::string_view expected) {
  if (untagged(tag) || tag == "!") return;
  if (tag != util::concat(kTagPrefix, expected)) throw Refused{kYamlBadValue};
}

// Builds the value of the first document. Collections are kept on an explicit
// stack, so deep nesting costs heap, not this thread's stack.
class Builder final : public YAML::EventHandler {
 public:
  std::optional<Value> result;

  // The first value that does not convert; the parse still runs to its end, so a
  // syntax error later in the text wins over it.
  std::optional<std::string_view> refusal;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {
    guard([&] { throw Refused{expecting_key() ? kYamlKeyNotText : kYamlNull}; });
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {
    guard([&] { throw Refused{expecting_key() ? kYamlKeyNotText : kYamlAlias}; });
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t, const std::string& text) override {
    guard([&] {
      if (expecting_key()) stack_.back().key = scalar_key(tag, text);
      else place(scalar_value(tag, text));
    });
  }
  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t, YAML::EmitterStyle::value) override {
    guard([&] {
      if (expecting_key()) throw Refused{kYamlKeyNotText};
      check_collection_tag(tag, "seq");
      stack_.emplace_back(false);
    });
  }
  void OnSequenceEnd() override {
    guard([&] { close(); });
  }
  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t, YAML::EmitterStyle::value) override {
    guard([&] {
      if (expecting_key()) throw Refused{kYamlKeyNotText};
      check_collection_tag(tag, "map");
      stack_.emplace_back(true);
    });
  }
  void OnMapEnd() override {
    guard([&] { close(); });
  }

 private:
  // A sequence or a mapping being filled.
  struct Frame {
    explicit Frame(bool is_mapping) : mapping(is_mapping) {}
    bool mapping;
    Array elements;
    Struct members;
    std::optional<std::string> key;  // in a mapping: the key whose value comes next
  };

  bool expecting_key() const { return !stack_.empty() && stack_.back().mapping && !stack_.back().key; }

  void place(Value value) {
    if (stack_.empty()) {
      result = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (!top.mapping) {
      top.elements.push_back(std::move(value));
    } else {
      top.members.insert_or_assign(std::move(*top.key), std::move(value));
      top.key.reset();
    }
  }

  void close() {
    Frame& top = stack_.back();
    Value done = top.mapping ? Value(std::move(top.members)) : Value(std::move(top.elements));
    stack_.pop_back();
    place(std::move(done));
  }

  template <class Step>
  void guard(Step step) {
    if (refusal) return;
    try {
      step();
    } catch (const Refused& refused) {
      refusal = refused.reason;
      stack_.clear();
    }
  }

  std::vector<Frame> stack_;
};

}  // namespace

Result<Value> yaml_to_value(std::string_view text) {
  auto refuse = [](std::string_view reason) {
    return fail(ErrorKind::bad_parameter_value, util::concat(kBadYaml, reason));
  };
  std::istringstream stream{std::string(text)};
  Builder builder;
  try {
    YAML::Parser parser(stream);
    if (!parser.HandleNextDocument(builder)) return refuse(text);
  } catch (const YAML::Exception&) {
    return refuse(text);
  }
  if (builder.refusal) return refuse(*builder.refusal);
  if (!builder.result) return refuse(text);
  return std::move(*builder.result);
}

}  // namespace graph::xmlrpc
