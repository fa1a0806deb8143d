#include "graph/node/log_records.hpp"

#include <optional>
#include <utility>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/node/texts.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::node {

namespace components = log::components;

void LogRecords::set_publication(std::shared_ptr<tcpros::Publication> publication, std::string topic) {
  std::lock_guard lock(log_publication_mutex_);
  log_publication_ = std::move(publication);
  log_topic_ = std::move(topic);
}

LogRecords::Taken LogRecords::take_publication() {
  std::lock_guard lock(log_publication_mutex_);
  return {std::move(log_publication_), std::move(log_topic_)};
}

void LogRecords::publish(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
                         std::uint32_t line) {
  // One record per thread, reused, so that a log call allocates only when a text
  // outgrows what that thread has logged before.
  thread_local msgs::LogRecord record;
  // The version of the published topics that record.topics was copied from. The table
  // changes only when the log-topic publication comes or goes, so nearly every call
  // finds its copy current and takes no lock.
  thread_local std::uint64_t topics_version = 0;
  if (tables_.publications_version() != topics_version) topics_version = tables_.copy_published_topics(record.topics);
  record.seq = 0;
  record.stamp = {};
  record.level = level;
  record.name.assign(identity_.caller_id());
  record.msg.reserve(head.size() + tail.size());
  record.msg.assign(head).append(tail);
  record.file.assign(file);
  record.line = line;

  std::optional<Error> failure;
  {
    std::lock_guard lock(log_publication_mutex_);
    // Once the shutdown hook has released the publication, the console line is all.
    if (log_publication_) {
      if (auto published = log_publication_->publish(record); !published) failure = std::move(published.error());
    }
  }
  // One huge text does not pin its memory in the thread's record for good.
  util::release_if_large(record.msg);
  if (failure) GRAPH_DIAG(error, components::kCore, texts::kLoggingError, failure->chain());
}

}  // namespace graph::node
