/*
 * Keeps a process-wide pointer to the first core recorded, written under the exclusive lock and
 * read under shared ones.
 */
#include "graph/node/process_node.hpp"

#include <mutex>

namespace graph::node {
namespace {
std::shared_mutex slot_mutex;
Core* slot = nullptr;
}  // namespace

bool record_process_node(Core& core) {
  std::unique_lock lock(slot_mutex);
  if (slot) return false;
  slot = &core;
  return true;
}

// lock_ is declared before core_, so the lock is held when the slot is read.
ProcessNode::ProcessNode() : lock_(slot_mutex), core_(slot) {}

}  // namespace graph::node
