#pragma once
// The process's one node: recorded by init, read by every operation of node.hpp.
// The slot is read under a shared lock, so log calls on many threads never wait for
// one another here.

#include <shared_mutex>

namespace graph::node {

class Core;

// Records `core` as the process's node; false when one is already recorded.
bool record_process_node(Core& core);

// The process's node under a shared lock held as long as the view lives; null
// before init.
class ProcessNode {
 public:
  ProcessNode();
  Core* get() const noexcept { return core_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  Core* core_;
};

}  // namespace graph::node
