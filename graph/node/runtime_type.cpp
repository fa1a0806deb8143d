/*
 * Builds a message type from its definitions while the program runs, and makes and publishes
 * frames of it. find gathers the definitions, derives the MD5 sum, full text and field layout from
 * them, and puts all of it in one shared State that is constant from then on. frame_from_yaml uses
 * the layout; advertise and publish use the identity. Copies of a RuntimeType and the publications
 * advertised with it share that State.
 */
#include "graph/node/runtime_type.hpp"

#include <utility>

#include "graph/dynamic/encode.hpp"
#include "graph/dynamic/layout.hpp"
#include "graph/dynamic/yaml_reader.hpp"
#include "graph/msgs/definition_loader.hpp"
#include "graph/msgs/definition_parser.hpp"
#include "graph/msgs/definition_set.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/node/node.hpp"
#include "graph/util/concat.hpp"

namespace graph::node {

// Must stay where it was made: `identity` points into the strings beside it, so a copied or moved
// State would have views of the old one's texts. It is therefore only handled through a
// shared_ptr.
struct RuntimeType::State {
  std::string name;
  std::string md5sum;
  std::string definition;
  bool carried = false;
  msgs::TypeIdentity identity;  // views of the three texts above
  std::shared_ptr<const dynamic::MessageLayout> layout;
};

namespace {

// Errors of a carried text name it as the .msg file it was built from.
std::string carried_source(std::string_view type) {
  // "std_msgs/String" gives "std_msgs/msg/String.msg". Without a slash, npos + 1 wraps to 0 and
  // the whole name stands in both places.
  const auto slash = type.find('/');
  return util::concat(type.substr(0, slash), "/msg/", type.substr(slash + 1), ".msg");
}

// Adds every carried entry, whether the wanted type uses it or not, so one text that does not
// parse fails the lookup. The first failure ends it.
Status add_carried(msgs::DefinitionSet& set, std::span<const DefinitionText> carried) {
  for (const DefinitionText& entry : carried) {
    const std::string source = carried_source(entry.type);
    auto definition = msgs::parse_definition(entry.type, entry.text, {source});
    if (!definition) return forward_error(definition);
    if (Status added = set.add(std::move(*definition)); !added) return added;
  }
  return {};
}

bool holds(std::span<const DefinitionText> carried, std::string_view type) {
  for (const DefinitionText& entry : carried)
    if (entry.type == type) return true;
  return false;
}

}  // namespace

RuntimeType::RuntimeType(std::shared_ptr<const State> state) : state_(std::move(state)) {}

Result<RuntimeType> RuntimeType::find(std::string_view type, std::span<const DefinitionText> carried) {
  auto state = std::make_shared<State>();
  msgs::DefinitionSet set;
  Status loaded = msgs::load_type(set, type, msgs::default_definition_roots());
  if (!loaded) {
    // The loader's error is the one reported, since it tells where the files were looked for.
    if (!holds(carried, type)) return forward_error(loaded);
    // Starts again from an empty set, so that definitions loaded before the failure are not mixed
    // with carried ones.
    set = msgs::DefinitionSet();
    if (Status added = add_carried(set, carried); !added) return forward_error(added);
    if (Status checked = set.check(type); !checked) return forward_error(checked);
    state->carried = true;
  }
  auto md5sum = set.md5sum(type);
  if (!md5sum) return forward_error(md5sum);
  auto definition = set.full_text(type);
  if (!definition) return forward_error(definition);
  auto layout = dynamic::layout_from_definitions(set, type);
  if (!layout) return forward_error(layout);
  state->name = std::string(type);
  state->md5sum = std::move(*md5sum);
  state->definition = std::move(*definition);
  // Only now are the three strings in their final place; views taken before the moves could
  // dangle.
  state->identity = {state->name, state->md5sum, state->definition};
  state->layout = std::move(*layout);
  return RuntimeType(std::move(state));
}

std::string_view RuntimeType::name() const noexcept { return state_->name; }
std::string_view RuntimeType::md5sum() const noexcept { return state_->md5sum; }
std::string_view RuntimeType::definition() const noexcept { return state_->definition; }
bool RuntimeType::carried() const noexcept { return state_->carried; }

Result<std::string> RuntimeType::frame_from_yaml(std::span<const std::string> arguments) const {
  auto message = dynamic::from_yaml_arguments(state_->layout, arguments);
  if (!message) return forward_error(message);
  std::string frame;
  if (Status appended = dynamic::append_frame(frame, *message); !appended) return forward_error(appended);
  return frame;
}

Status RuntimeType::publish(Publication& publication, std::string_view frame) const {
  // The frame already holds its length and payload, so the writer only appends the bytes and
  // encodes nothing.
  return publication.publish_frame(state_->identity, [frame](std::string& out) {
    out.append(frame);
    return Status{};
  });
}

// The pointer made here shares ownership of the State but holds the address of its identity.
// RuntimeType::publish passes that same address, so publish_frame accepts it without comparing
// texts.
Result<Publication> advertise(std::string_view topic, const RuntimeType& type, std::size_t queue_size, bool latch) {
  // The publication shares the type's state: its identity lives as long as either.
  std::shared_ptr<const msgs::TypeIdentity> identity(type.state_, &type.state_->identity);
  return detail::advertise_type(topic, std::move(identity), queue_size, latch);
}

}  // namespace graph::node
