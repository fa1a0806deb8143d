/*
 * Builds the text that refuses an announced size; comparing it with the cap is the caller's job.
 */
#include "graph/tcpros/size_cap.hpp"

#include "graph/util/concat.hpp"

namespace graph::tcpros {

std::string too_large_text(std::string_view what, std::uint32_t size, std::uint32_t cap) {
  return util::concat(what, size, " bytes exceeds the limit of ", cap, " bytes");
}

}  // namespace graph::tcpros
