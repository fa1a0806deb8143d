// Reads a subscriber's standard output (on its own standard input) as it comes,
// timestamps every read with the monotonic clock that the publisher stamps its texts
// with, and parses each line "...Received: <seq> <send ns>[padding]". It keeps the
// counts and the one-way latencies in memory and prints:
//   "progress <lines delivered> <ns of the last arrival>" at most every 100 ms while lines come,
//   "result <JSON>" once, at the end of its input.
// Lines without "Received: " (start-up lines, anything else) are counted as other lines.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One set of totals for the whole run: take_line fills it, main reads delivered and last_ns for
// progress, and print_result turns it into the JSON.
struct Counts {
  std::uint64_t delivered = 0;
  std::uint64_t other_lines = 0;
  std::uint64_t unparsed = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t out_of_order = 0;
  // -1 means no message yet, so the loop in print_result does not run and the missing count comes
  // out as -1 + 1 - 0 = 0.
  std::int64_t max_seq = -1;
  std::int64_t first_ns = 0;
  std::int64_t last_ns = 0;
  // Indexed by sequence number and always longer than max_seq, which lets print_result index it
  // without a check.
  std::vector<bool> seen;
  std::vector<std::int64_t> latencies;
  std::vector<std::string> other_samples;
};

// Each line raises exactly one of other_lines, unparsed and delivered; only a delivered line
// touches the sequence and latency data.
void take_line(Counts& c, std::string_view line, std::int64_t arrival) {
  constexpr std::string_view kMarker = "Received: ";
  auto at = line.find(kMarker);
  if (at == std::string_view::npos) {
    ++c.other_lines;
    if (c.other_samples.size() < 5) c.other_samples.emplace_back(line.substr(0, 200));
    return;
  }
  auto text = line.substr(at + kMarker.size());
  std::uint64_t seq = 0;
  std::int64_t sent = 0;
  auto [p, e1] = std::from_chars(text.data(), text.data() + text.size(), seq);
  // A sequence number beyond any run's length is not one of the publisher's texts.
  constexpr std::uint64_t kMaxSeq = 1u << 30;
  // The test for the end of the text must come before *p is read. The cap must hold before seen is
  // resized, since one huge number would otherwise demand a huge vector.
  if (e1 != std::errc{} || seq >= kMaxSeq || p == text.data() + text.size() || *p != ' ') {
    ++c.unparsed;
    return;
  }
  // Parsing stops at the first character that is not a digit, so padding after the send time is
  // ignored.
  auto [q, e2] = std::from_chars(p + 1, text.data() + text.size(), sent);
  if (e2 != std::errc{}) {
    ++c.unparsed;
    return;
  }
  if (c.delivered == 0) c.first_ns = arrival;
  c.last_ns = arrival;
  ++c.delivered;
  // Doubling keeps the cost of growth low for rising numbers: at size 4, seq 4 gives max(5, 8) =
  // 8, while a jump to seq 20 gives 21.
  if (seq >= c.seen.size()) c.seen.resize(std::max<std::size_t>(seq + 1, c.seen.size() * 2));
  if (c.seen[seq]) ++c.duplicates;
  c.seen[seq] = true;
  // Compared with the highest number before this line: 0, 2, 1 counts one out of order. A repeat
  // of the highest is only a duplicate, a repeat of a lower one counts as both.
  if (static_cast<std::int64_t>(seq) < c.max_seq) ++c.out_of_order;
  c.max_seq = std::max(c.max_seq, static_cast<std::int64_t>(seq));
  c.latencies.push_back(arrival - sent);
}

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// Sorts the latencies in place, so their arrival order is gone afterwards. Missing is max_seq + 1
// - unique: with 0, 1 and 4 received it is 5 - 3 = 2. Messages lost after the highest one received
// cannot show here.
void print_result(Counts& c) {
  std::uint64_t unique = 0;
  std::string missing = "[";  // the first sequence numbers that never came, for diagnosis
  int listed = 0;
  for (std::int64_t i = 0; i <= c.max_seq; ++i) {
    bool seen = c.seen[static_cast<std::size_t>(i)];
    unique += seen;
    if (!seen && listed++ < 20) {
      if (missing.size() > 1) missing += ',';
      missing += std::to_string(i);
    }
  }
  missing += "]";
  auto& l = c.latencies;
  std::sort(l.begin(), l.end());
  // Picks by rank without interpolation: of 4 values, q = 0.5 takes index 2. The min keeps the
  // index inside the vector, and -1 stands for no latencies.
  auto pick = [&](double q) -> std::int64_t {
    if (l.empty()) return -1;
    return l[std::min(l.size() - 1, static_cast<std::size_t>(q * static_cast<double>(l.size())))];
  };
  std::string samples = "[";
  for (const auto& s : c.other_samples) {
    if (samples.size() > 1) samples += ',';
    samples += json_text(s);
  }
  samples += "]";
  std::printf(
      "result {\"delivered\": %llu, \"unique\": %llu, \"max_seq\": %lld, \"missing\": %lld, \"duplicates\": %llu, "
      "\"out_of_order\": %llu, \"other_lines\": %llu, \"unparsed\": %llu, \"first_ns\": %lld, \"last_ns\": %lld, "
      "\"latency_p50_ns\": %lld, \"latency_p99_ns\": %lld, \"latency_max_ns\": %lld, \"other_samples\": %s, "
      "\"missing_samples\": %s}\n",
      static_cast<unsigned long long>(c.delivered), static_cast<unsigned long long>(unique),
      static_cast<long long>(c.max_seq), static_cast<long long>(c.max_seq + 1 - static_cast<std::int64_t>(unique)),
      static_cast<unsigned long long>(c.duplicates), static_cast<unsigned long long>(c.out_of_order),
      static_cast<unsigned long long>(c.other_lines), static_cast<unsigned long long>(c.unparsed),
      static_cast<long long>(c.first_ns), static_cast<long long>(c.last_ns), static_cast<long long>(pick(0.5)),
      static_cast<long long>(pick(0.99)), static_cast<long long>(l.empty() ? -1 : l.back()), samples.c_str(),
      missing.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  Counts counts;
  counts.latencies.reserve(1 << 20);
  std::vector<char> buffer(1 << 16);
  std::string partial;
  std::int64_t last_progress = 0;
  std::uint64_t reported = 0;
  while (true) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // The timeout lets the progress check below run even when input pauses, so the last lines
    // before a pause are still reported.
    int ready = ::poll(&in, 1, 100);
    if (ready > 0) {
      auto n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n == 0 || (n < 0 && errno != EINTR)) break;
      if (n < 0) continue;
      // One stamp serves every line completed by this read, taken before parsing so that parsing
      // time does not count as latency.
      const auto arrival = now_ns();
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      while (!chunk.empty()) {
        auto end = chunk.find('\n');
        if (end == std::string_view::npos) {
          partial.append(chunk);
          break;
        }
        // A line that lies whole in the chunk is parsed in place; only one split across reads is
        // copied through partial.
        if (partial.empty()) {
          take_line(counts, chunk.substr(0, end), arrival);
        } else {
          partial.append(chunk.substr(0, end));
          take_line(counts, partial, arrival);
          partial.clear();
        }
        chunk.remove_prefix(end + 1);
      }
    }
    auto now = now_ns();
    // Both conditions matter: no new lines means no output, and a burst is reported at most once
    // per interval.
    if (counts.delivered != reported && now - last_progress >= 100'000'000) {
      std::printf("progress %llu %lld\n", static_cast<unsigned long long>(counts.delivered),
                  static_cast<long long>(counts.last_ns));
      std::fflush(stdout);
      reported = counts.delivered;
      last_progress = now;
    }
  }
  // A last line without a line feed is still counted, stamped at the end of input.
  if (!partial.empty()) take_line(counts, partial, now_ns());
  print_result(counts);
  return 0;
}
