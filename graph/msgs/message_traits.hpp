#pragma once
// What the node needs to know about a message type to subscribe to it: the type
// identity sent in connection headers, and the decoder of a frame's payload. Each
// message type of graph::msgs specialises MessageTraits.

#include <string_view>

#include "graph/error/error.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::msgs {

template <class M>
struct MessageTraits;  // static const tcpros::TypeIdentity& type();
                       // static Result<M> decode(std::string_view payload);

}  // namespace graph::msgs
