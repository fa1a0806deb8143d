/*
 * Turns the first complete publisher header into one immutable shared object, then checks later
 * headers against it while readers share that same object.
 */
#include "graph/tcpros/subscription_publisher_type.hpp"

#include "graph/tcpros/field_check.hpp"

namespace graph::tcpros {

namespace {

constexpr std::string_view kMd5sum = "md5sum";
constexpr std::string_view kType = "type";
constexpr std::string_view kDefinition = "message_definition";

// The value of a field that must be there.
Result<std::string> required(const Header& header, std::string_view field) {
  if (auto it = header.find(field); it != header.end()) return it->second;
  Status missing = check_field(header, field, {});  // gives the missing-field text
  return forward_error(missing);
}

}  // namespace

Status PublisherTypeGate::admit(const Header& header) {
  // Copied before locking: an incomplete header fails even once the type is fixed, and leaves
  // type_ untouched.
  auto md5sum = required(header, kMd5sum);
  if (!md5sum) return forward_error(md5sum);
  auto name = required(header, kType);
  if (!name) return forward_error(name);
  auto definition = required(header, kDefinition);
  if (!definition) return forward_error(definition);
  std::lock_guard lock(mutex_);
  if (!type_) {
    type_ = std::make_shared<const PublisherType>(
        PublisherType{std::move(*name), std::move(*md5sum), std::move(*definition)});
    return {};
  }
  // If both differ, the md5sum mismatch is the one reported. The definition is not compared, so
  // the first publisher's text stays in use.
  if (Status same = check_field(header, kMd5sum, type_->md5sum); !same) return same;
  return check_field(header, kType, type_->name);
}

std::shared_ptr<const PublisherType> PublisherTypeGate::type() const {
  // The lock covers only copying the pointer; the const object is then read without it.
  std::lock_guard lock(mutex_);
  return type_;
}

}  // namespace graph::tcpros
