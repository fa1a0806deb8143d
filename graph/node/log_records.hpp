#pragma once
// The log call's road to /rosout: the node's handle on the log-topic publication and
// the record each thread reuses for its log calls.
//
// Lock: the publication's lock guards the handle and its topic; a record is handed to
// the publication under it, so that once take_publication has returned no log call is
// inside publish any more. The published topics each record carries are copied from
// the topic tables under their own lock, which is let go first, and only when the
// tables have changed since the thread's last call.
//
// Threads: any thread may log; the handle is set by initialisation and taken by the
// shutdown hook. It holds no thread.
//
// Lifetime: a member of the node core, which is never torn down in a process (tests
// destroy it with their core). The identity and the tables it reads must outlive it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "graph/names/identity.hpp"
#include "graph/node/topic_tables.hpp"
#include "graph/tcpros/publication.hpp"
#include "graph/time/clock.hpp"

namespace graph::node {

class LogRecords {
 public:
  LogRecords(const names::Identity& identity, TopicTables& tables) : identity_(identity), tables_(tables) {}
  LogRecords(const LogRecords&) = delete;
  LogRecords& operator=(const LogRecords&) = delete;

  // Hands records to `publication`, which publishes on `topic`, from now on. Records
  // that wait with their thread's console lines are stamped from `clock` at the first
  // log call of their batch (when given; else the publication stamps them as they go).
  void set_publication(std::shared_ptr<tcpros::Publication> publication, std::string topic,
                       std::shared_ptr<time::Clock> clock = nullptr);
  // Takes the handle back: records are dropped from now on. Null when it was already
  // taken (or never set); releasing it is the caller's.
  struct Taken {
    std::shared_ptr<tcpros::Publication> publication;
    std::string topic;
  };
  Taken take_publication();

  // The record of one log call (see Core::publish_log_record), or nothing once the
  // handle is taken. A failed publish is the diagnostic "Logging error: <error>".
  // While the calling thread holds its console lines (a run of callbacks, see
  // log/callback_lines.hpp), the record waits with them and goes with them, the run's
  // records together, at most kMaxHeldRecords at once; when the handle is taken
  // meanwhile, they are dropped like the records of later calls.
  void publish(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
               std::uint32_t line);
  // Half the log topic's queue, so that a batch never pushes a waiting record out.
  static constexpr std::size_t kMaxHeldRecords = tcpros::kLogQueueSize / 2;

 private:
  // Publishes the records this thread holds, through the LogRecords that holds them.
  static void publish_held() noexcept;
  void publish_now(std::span<const msgs::LogRecord> records);

  const names::Identity& identity_;
  TopicTables& tables_;

  std::mutex log_publication_mutex_;
  std::shared_ptr<tcpros::Publication> log_publication_;
  std::string log_topic_;               // set with log_publication_, under its lock
  std::shared_ptr<time::Clock> clock_;  // set with log_publication_, under its lock
};

}  // namespace graph::node
