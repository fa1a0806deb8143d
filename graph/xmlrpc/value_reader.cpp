/*
 * Turns the bytes of an XML-RPC body into a Response or a Call, or into a protocol error with a
 * fixed reason. Both entry points first run parse_document, which checks the characters, applies
 * the untyped-value rewrites and lets pugixml build the tree; the nodes are handles into the
 * caller's document, which must outlive them. read_params and read_fault then start read_value at
 * depth 1, and it recurses with read_array and read_struct. The first failure ends the walk and is
 * handed up through forward_error, so no partial value comes out.
 */
#include "graph/xmlrpc/value_reader.hpp"

#include <optional>
#include <pugixml.hpp>

#include "graph/util/base64.hpp"
#include "graph/util/signed_number.hpp"
#include "graph/xmlrpc/xml_characters.hpp"

namespace graph::xmlrpc {
namespace {

std::unexpected<Error> refuse(std::string_view reason) { return fail(ErrorKind::protocol, std::string(reason)); }

bool is_trimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  return text;
}

// An empty node has an empty name in pugixml, so it matches none of the names tested here.
bool has_name(const pugi::xml_node& node, std::string_view name) { return std::string_view(node.name()) == name; }

// The element's text: all its text and CDATA children joined, then trimmed. Fails when
// the element also holds elements.
std::optional<std::string> text_of(const pugi::xml_node& element) {
  // Text next to CDATA arrives as separate children, so the pieces have to be joined:
  // "12<![CDATA[3]]>" gives "123". An element without children gives an empty string, not a
  // failure.
  std::string text;
  for (const auto& child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else {
      return std::nullopt;
    }
  }
  return std::string(trim(text));
}

// True when the element holds only elements (pugixml drops whitespace-only text).
bool holds_only_elements(const pugi::xml_node& element) {
  for (const auto& child : element.children())
    if (child.type() != pugi::node_element) return false;
  return true;
}

// The one element child, or an empty node when there is not exactly one.
pugi::xml_node only_child(const pugi::xml_node& element) {
  if (!holds_only_elements(element)) return {};
  pugi::xml_node first = element.first_child();
  if (!first || first.next_sibling()) return {};
  return first;
}

// Declared ahead because arrays and structs call back into it for their contents. `depth` counts
// the nested values on the path down to this one, starting at 1.
Result<Value> read_value(const pugi::xml_node& value, std::size_t depth);

Result<Value> read_array(const pugi::xml_node& array, std::size_t depth) {
  Array elements;
  // An <array> with no children counts as an empty array; otherwise exactly one <data> is
  // required, which may itself be empty.
  if (!array.first_child()) return elements;
  pugi::xml_node data = only_child(array);
  if (!data || !has_name(data, "data") || !holds_only_elements(data)) return refuse(kUnparseableResponse);
  for (const auto& element : data.children()) {
    if (!has_name(element, "value")) return refuse(kUnparseableResponse);
    auto read = read_value(element, depth + 1);
    if (!read) return forward_error(read);
    elements.push_back(std::move(*read));
  }
  return elements;
}

Result<Value> read_struct(const pugi::xml_node& structure, std::size_t depth) {
  Struct members;
  if (!holds_only_elements(structure)) return refuse(kUnparseableResponse);
  for (const auto& member : structure.children()) {
    if (!has_name(member, "member") || !holds_only_elements(member)) return refuse(kUnparseableResponse);
    // child() gives the first match; the sibling tests below reject a second one, and the count of
    // two rejects further elements with other names.
    pugi::xml_node name = member.child("name");
    pugi::xml_node value = member.child("value");
    // Exactly one name and one value, in either order.
    if (!name || !value || name.next_sibling("name") || value.next_sibling("value") ||
        std::distance(member.begin(), member.end()) != 2)
      return refuse(kUnparseableResponse);
    // Member names are trimmed like other text, so " a " and "a" are the same key.
    auto key = text_of(name);
    if (!key) return refuse(kUnparseableResponse);
    auto read = read_value(value, depth + 1);
    if (!read) return forward_error(read);
    // A repeated name keeps its last value.
    members.insert_or_assign(std::move(*key), std::move(*read));
  }
  return members;
}

Result<Value> read_value(const pugi::xml_node& value, std::size_t depth) {
  // Checked on entry, before going any deeper: a value at depth 64 is still read, one at depth 65
  // refuses the whole body.
  if (depth > kMaxValueDepth) return refuse(kUnparseableResponse);
  if (!value.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
    // No type element: a String (the rewrites catch most of these; CDATA-only
    // content reaches here).
    auto text = text_of(value);
    if (!text) return refuse(kUnparseableResponse);
    return Value(std::move(*text));
  }
  // Text beside the type element, or a second type element, makes only_child come back empty, so
  // "<value>x<i4>1</i4></value>" is refused.
  pugi::xml_node typed = only_child(value);
  if (!typed) return refuse(kUnparseableResponse);
  std::string_view type = typed.name();
  if (type == "array") return read_array(typed, depth);
  if (type == "struct") return read_struct(typed, depth);

  // The remaining types are all scalar, so an element inside one is refused before the type name
  // is looked at.
  auto text = text_of(typed);
  if (!text) return refuse(kUnparseableResponse);
  if (type == "i4" || type == "int") {
    auto number = util::parse_signed<std::int32_t>(*text);
    if (!number) return refuse(kUnparseableResponse);
    return Value(*number);
  }
  if (type == "boolean") {
    auto number = util::parse_signed<std::int32_t>(*text);
    if (!number) return refuse(kUnparseableResponse);
    // Nonzero integers all count as true: "1" and "-3" give true, "0" gives false.
    return Value(*number != 0);
  }
  if (type == "string") return Value(std::move(*text));
  if (type == "double") {
    auto number = util::parse_signed<double>(*text);
    if (!number) return refuse(kBadDouble);
    return Value(*number);
  }
  if (type == "dateTime.iso8601") return Value(DateTime{std::move(*text)});
  if (type == "base64") {
    auto bytes = util::base64_decode(*text);
    if (!bytes) return refuse(kBadBase64);
    return Value(std::move(*bytes));
  }
  return refuse(kUnparseableResponse);
}

// Parses the rewritten body into `document` and gives its root element when the
// body holds only XML characters, the document is well-formed, has no DTD and has exactly one root element named
// `root`.
pugi::xml_node parse_document(pugi::xml_document& document, std::string_view body, std::string_view root) {
  // Has to come before parsing: afterwards the character references are already replaced by the
  // characters they name.
  if (!holds_only_xml_characters(body)) return {};
  const std::string rewritten = make_untyped_values_explicit(body);
  // pugixml's defaults: no entity expansion beyond the predefined five and character
  // references, comments and processing instructions dropped, CDATA kept. The DTD is
  // parsed only so that a document carrying one can be refused.
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  // load_buffer parses its own copy, so `rewritten` may go out of scope while the nodes stay valid
  // for as long as `document` lives.
  pugi::xml_parse_result parsed =
      document.load_buffer(rewritten.data(), rewritten.size(), options, pugi::encoding_utf8);
  if (!parsed) return {};
  pugi::xml_node element;
  for (const auto& child : document.children()) {
    // A DTD shows up as a doctype node, which is not an element and so ends here; the second test
    // catches a second root.
    if (child.type() != pugi::node_element || element) return {};
    element = child;
  }
  if (!element || !has_name(element, root)) return {};
  return element;
}

// The values of <params>: each <param> holding exactly one <value>.
Result<Array> read_params(const pugi::xml_node& params) {
  Array values;
  if (!holds_only_elements(params)) return refuse(kUnparseableResponse);
  for (const auto& param : params.children()) {
    pugi::xml_node value = only_child(param);
    if (!has_name(param, "param") || !value || !has_name(value, "value")) return refuse(kUnparseableResponse);
    auto read = read_value(value, 1);
    if (!read) return forward_error(read);
    values.push_back(std::move(*read));
  }
  return values;
}

Result<Response> read_fault(const pugi::xml_node& fault) {
  pugi::xml_node value = only_child(fault);
  if (!value || !has_name(value, "value")) return refuse(kUnparseableResponse);
  auto read = read_value(value, 1);
  if (!read) return forward_error(read);
  const Struct* members = read->get_if<Struct>();
  if (!members) return refuse(kBadFault);
  // Only an Int code and a String text pass: a code sent as "<string>1</string>" makes a bad
  // fault, while extra members are ignored.
  auto code = members->find("faultCode");
  auto text = members->find("faultString");
  if (code == members->end() || text == members->end() || !code->second.is<std::int32_t>() ||
      !text->second.is<std::string>())
    return refuse(kBadFault);
  return Fault{*code->second.get_if<std::int32_t>(), *text->second.get_if<std::string>()};
}

}  // namespace

Result<Response> read_response(std::string_view body) {
  pugi::xml_document document;
  pugi::xml_node response = parse_document(document, body, "methodResponse");
  if (!response) return refuse(kUnparseableResponse);
  pugi::xml_node content = only_child(response);
  if (!content) return refuse(kUnparseableResponse);
  if (has_name(content, "params")) {
    auto values = read_params(content);
    if (!values) return forward_error(values);
    return Response(std::move(*values));
  }
  if (has_name(content, "fault")) return read_fault(content);
  return refuse(kUnparseableResponse);
}

Result<Call> read_call(std::string_view body) {
  pugi::xml_document document;
  pugi::xml_node call = parse_document(document, body, "methodCall");
  if (!call || !holds_only_elements(call)) return refuse(kUnparseableResponse);
  pugi::xml_node name;
  pugi::xml_node params;
  for (const auto& child : call.children()) {
    // `call` itself serves as the marker for an unknown name. Otherwise `slot` refers to `name` or
    // `params`, which is empty until its element has been seen, so a filled one means a repeat.
    // The two may come in either order.
    pugi::xml_node& slot = has_name(child, "methodName") ? name : has_name(child, "params") ? params : call;
    if (slot == call || slot) return refuse(kUnparseableResponse);  // unknown or repeated
    slot = child;
  }
  if (!name) return refuse(kUnparseableResponse);
  // An empty <methodName> gives an empty method name here, not a failure.
  auto method = text_of(name);
  if (!method) return refuse(kUnparseableResponse);
  Call result{std::move(*method), {}};
  if (params) {
    auto values = read_params(params);
    if (!values) return forward_error(values);
    result.params = std::move(*values);
  }
  return result;
}

}  // namespace graph::xmlrpc
