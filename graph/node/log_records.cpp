#include "graph/node/log_records.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "graph/log/components.hpp"
#include "graph/log/console.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/node/texts.hpp"
#include "graph/os/per_thread.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::node {

namespace components = log::components;

namespace {

// The records a thread holds with its console lines; slots are reused, so that holding
// allocates only when a text outgrows what the slot has held before.
struct HeldRecords {
  LogRecords* owner = nullptr;
  // The time of the batch's first log call, which stamps them all (zero when there was
  // no clock to tell it, for the publication to stamp them as they go): a batch spans
  // at most a run of callbacks, a millisecond, and a clock reading per record would
  // cost about a third of the record.
  time::Time stamp;
  std::vector<msgs::LogRecord> slots;
  std::size_t count = 0;
};

// A thread's records: those it holds, and the one record of its log calls that are
// published at once, reused, so that a log call allocates only when a text outgrows
// what that thread has logged before.
struct ThreadRecords {
  HeldRecords held;
  msgs::LogRecord record;
  // The version of the published topics that record.topics was copied from. The table
  // changes only when the log-topic publication comes or goes, so nearly every call
  // finds its copy current and takes no lock.
  std::uint64_t topics_version = 0;
};

os::PerThread<ThreadRecords>& per_thread() {
  static os::PerThread<ThreadRecords> each;
  return each;
}

// The fields of one log call, into a record that keeps its buffers from call to call.
void fill(msgs::LogRecord& record, std::string_view caller_id, std::uint8_t level, std::string_view head,
          std::string_view tail, std::string_view file, std::uint32_t line) {
  record.level = level;
  record.name.assign(caller_id);
  record.msg.reserve(head.size() + tail.size());
  record.msg.assign(head).append(tail);
  record.file.assign(file);
  record.line = line;
}

}  // namespace

void LogRecords::set_publication(std::shared_ptr<tcpros::Publication> publication, std::string topic,
                                 std::shared_ptr<time::Clock> clock) {
  std::lock_guard lock(log_publication_mutex_);
  log_publication_ = std::move(publication);
  log_topic_ = std::move(topic);
  clock_ = std::move(clock);
}

LogRecords::Taken LogRecords::take_publication() {
  std::lock_guard lock(log_publication_mutex_);
  clock_.reset();
  return {std::move(log_publication_), std::move(log_topic_)};
}

void LogRecords::publish(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
                         std::uint32_t line) {
  ThreadRecords& mine = per_thread().get();
  HeldRecords& held = mine.held;
  msgs::LogRecord& record = mine.record;
  if (tables_.publications_version() != mine.topics_version)
    mine.topics_version = tables_.copy_published_topics(record.topics);

  if (log::console_lines_holding()) {
    if (held.count > 0 && held.owner != this) publish_held();  // another node's (tests make several)
    bool wanted = held.count > 0;
    if (!wanted) {
      // The first record of a batch: the rest follow it, whatever comes meanwhile (a
      // publication taken drops them all at the flush).
      std::lock_guard lock(log_publication_mutex_);
      if (!log_publication_) return;  // the console line is all
      // With nobody to send it to, the publication only numbers it: at once.
      wanted = log_publication_->subscriber_count() > 0;
      held.stamp = {};
      if (wanted && clock_) {
        if (auto now = clock_->now()) held.stamp = *now;
      }
    }
    if (wanted) {
      held.owner = this;
      if (held.count == held.slots.size()) held.slots.emplace_back();
      msgs::LogRecord& slot = held.slots[held.count++];
      if (slot.topics != record.topics) slot.topics = record.topics;
      slot.stamp = held.stamp;
      fill(slot, identity_.caller_id(), level, head, tail, file, line);
      log::hold_beside_lines(&LogRecords::publish_held);
      if (held.count >= kMaxHeldRecords) publish_held();
      return;
    }
  }

  if (held.count > 0) publish_held();  // they came first
  record.seq = 0;
  record.stamp = {};
  fill(record, identity_.caller_id(), level, head, tail, file, line);
  publish_now(std::span(&record, 1));
  // One huge text does not pin its memory in the thread's record for good.
  util::release_if_large(record.msg);
}

void LogRecords::publish_held() noexcept {
  ThreadRecords* mine = per_thread().find();
  if (!mine) return;
  HeldRecords& held = mine->held;
  if (held.count == 0 || !held.owner) return;
  const std::size_t count = std::exchange(held.count, 0);
  try {
    held.owner->publish_now(std::span(held.slots.data(), count));
  } catch (...) {
    // Out of memory while queuing them: the records are lost, as a log call's would be.
  }
  for (std::size_t i = 0; i < count; ++i) util::release_if_large(held.slots[i].msg);
}

void LogRecords::publish_now(std::span<const msgs::LogRecord> records) {
  std::optional<Error> failure;
  {
    std::lock_guard lock(log_publication_mutex_);
    // Once the shutdown hook has released the publication, the console line is all.
    if (log_publication_) {
      if (auto published = log_publication_->publish(records); !published) failure = std::move(published.error());
    }
  }
  if (failure) GRAPH_DIAG(error, components::kCore, texts::kLoggingError, failure->chain());
}

}  // namespace graph::node
