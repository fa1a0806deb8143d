/*
 * Keeps message definitions by type name and computes what depends on how they use each other:
 * validity, dependencies, MD5 sums and the full definition text. Definitions may be added in any
 * order, since adding looks only for a duplicate name. Each later question starts with a fresh
 * `walk`, which reports missing types and cycles and yields two orders: first use for dependencies
 * and full text, users last for the sums. Nothing is cached between calls.
 */
#include "graph/msgs/definition_set.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "graph/util/concat.hpp"
#include "graph/util/md5.hpp"

namespace graph::msgs {
namespace {

using util::concat;

// The separator line of the full definition text.
const std::string kSectionRule(80, '=');

// The types reached from one type, in the two orders that the computations need.
struct Walk {
  std::vector<const MessageDefinition*> first_use;  // pre-order: the root, then each type when first met
  std::vector<const MessageDefinition*> uses_done;  // post-order: each type after all it uses
};

// The view for a fixed array points into `digits`, which the caller owns; it is valid only until
// `digits` changes or goes away.
std::string_view array_suffix(const FieldType& type, std::string& digits) {
  switch (type.array) {
    case ArrayKind::none: return {};
    case ArrayKind::variable: return "[]";
    case ArrayKind::fixed: digits = concat("[", type.length, "]"); return digits;
  }
  return {};
}

}  // namespace

// `index_` stores positions in `definitions_`, so entries must not be reordered or removed without
// rebuilding it. The name is put into the index before the move, which may leave `definition.type`
// empty.
Status DefinitionSet::add(MessageDefinition definition) {
  if (find(definition.type) != nullptr)
    return fail(ErrorKind::definition,
                concat(definition.source, ": message type '", definition.type, "' is defined already"));
  index_.emplace(definition.type, definitions_.size());
  definitions_.push_back(std::move(definition));
  return {};
}

const MessageDefinition* DefinitionSet::find(std::string_view type) const {
  const auto found = index_.find(std::string(type));
  return found == index_.end() ? nullptr : &definitions_[found->second];
}

namespace {

// A depth-first walk without recursion (a peer's definition text may nest deeply),
// which fails at the first field whose type is missing or closes a cycle.
Result<Walk> walk(const DefinitionSet& set, std::string_view type) {
  const MessageDefinition* root = set.find(type);
  if (root == nullptr) return fail(ErrorKind::definition, concat("unknown message type '", type, "'"));
  // A type absent from `states` has not been met. Meeting one that is `on_path` again closes a
  // cycle; meeting one that is `done` is ordinary sharing and is skipped.
  enum class State { on_path, done };
  std::unordered_map<const MessageDefinition*, State> states;
  struct Step {
    const MessageDefinition* definition;
    std::size_t next_field;
  };
  std::vector<Step> path{{root, 0}};
  states[root] = State::on_path;
  Walk out;
  out.first_use.push_back(root);
  // The top of `path` is the type whose fields are being read. If A uses B and C, and B uses C,
  // `first_use` becomes A, B, C and `uses_done` becomes C, B, A.
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next_field == step.definition->fields.size()) {
      states[step.definition] = State::done;
      out.uses_done.push_back(step.definition);
      path.pop_back();
      continue;
    }
    // The position advances before the descent, so that the walk goes on with the next field when
    // it comes back to this type.
    const Field& field = step.definition->fields[step.next_field++];
    if (field.type.builtin) continue;
    const MessageDefinition* used = set.find(field.type.message);
    const std::string_view where = step.definition->source;
    if (used == nullptr)
      return fail(ErrorKind::definition, concat(where, ":", field.line, ": unknown message type '", field.type.message,
                                                "' (field '", field.name, "' of ", step.definition->type, ")"));
    const auto state = states.find(used);
    if (state == states.end()) {
      states[used] = State::on_path;
      out.first_use.push_back(used);
      // This may reallocate `path` and leave `step` dangling, so `step` must not be used after it.
      path.push_back({used, 0});
    } else if (state->second == State::on_path) {
      std::string cycle;
      bool in_cycle = false;
      // The path may lead into the cycle from outside, so the types before `used` are left out:
      // with path A, B, C and a field of C that uses B, the text is "B -> C -> B".
      for (const Step& on_path : path) {
        in_cycle = in_cycle || on_path.definition == used;
        if (in_cycle) cycle += concat(on_path.definition->type, " -> ");
      }
      cycle += used->type;
      return fail(ErrorKind::definition, concat(where, ":", field.line, ": cycle of message types: ", cycle));
    }
  }
  return out;
}

}  // namespace

Status DefinitionSet::check(std::string_view type) const {
  Result<Walk> walked = walk(*this, type);
  if (!walked) return forward_error(walked);
  return {};
}

// Walks from every definition, as one walk sees only what its root reaches, and stops at the first
// failure.
Status DefinitionSet::check_all() const {
  for (const auto& definition : definitions_) {
    if (Status checked = check(definition.type); !checked) return checked;
  }
  return {};
}

Result<std::vector<std::string>> DefinitionSet::dependencies(std::string_view type) const {
  Result<Walk> walked = walk(*this, type);
  if (!walked) return forward_error(walked);
  std::vector<std::string> out;
  // Starts at 1 because entry 0 is `type` itself.
  for (std::size_t i = 1; i < walked->first_use.size(); ++i) out.push_back(walked->first_use[i]->type);
  return out;
}

namespace {

// Constants come before fields whatever their order in the text, and no newline follows the last
// line. A nested type is replaced by its sum and its array suffix is dropped, so "Pose[3] p" and
// "Pose p" give the same line. `sums` must already hold every nested type, or `at` throws.
std::string md5_text_of(const MessageDefinition& definition, const std::unordered_map<std::string, std::string>& sums) {
  std::string out;
  const auto new_line = [&out] {
    if (!out.empty()) out += '\n';
  };
  for (const Constant& constant : definition.constants) {
    new_line();
    out += concat(constant.written_type, " ", constant.name, "=", constant.text);
  }
  std::string digits;
  for (const Field& field : definition.fields) {
    new_line();
    if (field.type.builtin) out += concat(field.type.written, array_suffix(field.type, digits), " ", field.name);
    else out += concat(sums.at(field.type.message), " ", field.name);
  }
  return out;
}

// The MD5 sum of every type that `walked` reached, the ones used first.
std::unordered_map<std::string, std::string> md5_sums(const Walk& walked) {
  std::unordered_map<std::string, std::string> sums;
  // `uses_done` lists a type after all it uses, so the sums that md5_text_of looks up are there by
  // then.
  for (const MessageDefinition* definition : walked.uses_done)
    sums[definition->type] = util::md5_hex(md5_text_of(*definition, sums));
  return sums;
}

}  // namespace

Result<std::string> DefinitionSet::md5_text(std::string_view type) const {
  Result<Walk> walked = walk(*this, type);
  if (!walked) return forward_error(walked);
  // The front of `first_use` is the definition of `type`, which the walk puts in first.
  return md5_text_of(*walked->first_use.front(), md5_sums(*walked));
}

Result<std::string> DefinitionSet::md5sum(std::string_view type) const {
  Result<Walk> walked = walk(*this, type);
  if (!walked) return forward_error(walked);
  return md5_sums(*walked).at(std::string(type));
}

Result<std::string> DefinitionSet::full_text(std::string_view type) const {
  Result<Walk> walked = walk(*this, type);
  if (!walked) return forward_error(walked);
  // The root's text comes first, without a rule or a "MSG:" line.
  std::string out = walked->first_use.front()->text;
  for (std::size_t i = 1; i < walked->first_use.size(); ++i) {
    const MessageDefinition& used = *walked->first_use[i];
    // The leading newline is added even when the text before ends with one, which leaves a blank
    // line before the rule.
    out += concat("\n", kSectionRule, "\nMSG: ", used.type, "\n", used.text);
  }
  return out;
}

}  // namespace graph::msgs
