#pragma once
// The message type of a generic subscription (one that sends type and md5sum "*"),
// which its publishers give: the first publisher's header that is accepted fixes it
// for the rest of the subscription, and every later publisher must have the same MD5
// sum and type name. One type per subscription, as rostopic echo hears one type: its
// frames then all decode with one decoder, built from one definition.
//
// Lifetime: the subscription makes one and shares it with its connections (which admit
// headers, on loop threads) and its callback thread (which reads the type). Any
// thread; a short lock.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/header.hpp"

namespace graph::tcpros {

// The three header fields a generic subscription needs, kept as the publisher sent
// them; `identity` views them.
struct PublisherType {
  std::string name;
  std::string md5sum;
  std::string definition;
  msgs::TypeIdentity identity() const noexcept { return {name, md5sum, definition}; }
};

class PublisherTypeGate {
 public:
  PublisherTypeGate() = default;
  PublisherTypeGate(const PublisherTypeGate&) = delete;
  PublisherTypeGate& operator=(const PublisherTypeGate&) = delete;

  // A publisher's header: it must hold md5sum, type and message_definition (the
  // missing-field text of check_field otherwise). The first one admitted fixes the
  // type; a later one with another md5sum or type fails with check_field's mismatch
  // text, which names the fixed value as expected.
  Status admit(const Header& header);

  // The fixed type, or null while no publisher has been admitted. Once set it never
  // changes, so a caller may keep it.
  std::shared_ptr<const PublisherType> type() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PublisherType> type_;  // guarded by mutex_
};

}  // namespace graph::tcpros
