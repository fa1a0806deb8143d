#pragma once
// Public header of the graph library (through node.hpp and the message headers).
// What the node needs to know about a message type to subscribe to it or publish it:
// the type identity sent in connection headers, the decoder of a frame's payload and
// the encoder of a whole frame. Each message type of graph::msgs specialises
// MessageTraits.

#include <string_view>

#include "graph/error/error.hpp"

namespace graph::msgs {

// The library's record of a message type (name, MD5 sum, definition); only the node
// looks inside it.
struct TypeIdentity;

template <class M>
struct MessageTraits;  // static const TypeIdentity& type() noexcept;
                       // static Result<M> decode(std::string_view payload);
                       // static Status encode(std::string& out, const M& message);
                       //   (appends uint32 length and payload; nothing on failure)

}  // namespace graph::msgs
