#pragma once
// A payload of any type decoded into a value tree, by its layout.

#include <memory>
#include <string_view>

#include "graph/dynamic/layout.hpp"
#include "graph/dynamic/value.hpp"
#include "graph/error/error.hpp"

namespace graph::dynamic {

// The message that `payload` (the bytes after a frame's 4 length bytes) carries.
// Bytes after the last field are ignored, as the String decoder does. Every count is
// checked against the bytes left before anything is allocated for it, so a count
// beyond the payload fails instead of allocating. Fails (ErrorKind::protocol) with
// the texts of the String decoder: "failed to fill whole buffer" when the payload
// ends early (or an array count promises more elements than bytes are left), and the
// UTF-8 reason for a string that is not UTF-8. Nesting is bounded by the layout,
// whose types cannot contain themselves. The values made are bounded too: at most one
// per payload byte plus kMaxZeroValues (messages of no bytes, fixed arrays), beyond
// which it fails with kTooManyValues before allocating them. Pure; any thread.
inline constexpr std::string_view kTooManyValues = "payload holds more values than its size allows";

Result<Message> decode(const std::shared_ptr<const MessageLayout>& layout, std::string_view payload);

}  // namespace graph::dynamic
