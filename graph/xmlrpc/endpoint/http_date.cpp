/*
 * Turns a system-clock time into the fixed-width text of an HTTP date, in UTC. The time is split
 * once into a calendar day and a time of day, and both halves are then appended in order.
 */
#include "graph/xmlrpc/endpoint/http_date.hpp"

#include <array>

namespace graph::xmlrpc::endpoint {

namespace {
constexpr std::array<const char*, 7> kDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void two_digits(std::string& out, unsigned n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}
}  // namespace

std::string http_date(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so the time of day left over is never negative, even before
  // 1970.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  std::string out;
  out.reserve(29);
  // Sunday encodes as 0, so the table starts with "Sun"; months count from 1, so November (11)
  // reads index 10.
  out += kDayNames[weekday{day}.c_encoding()];
  out += ", ";
  two_digits(out, static_cast<unsigned>(date.day()));
  out += ' ';
  out += kMonthNames[static_cast<unsigned>(date.month()) - 1];
  out += ' ';
  out += std::to_string(static_cast<int>(date.year()));
  out += ' ';
  two_digits(out, static_cast<unsigned>(time.hours().count()));
  out += ':';
  two_digits(out, static_cast<unsigned>(time.minutes().count()));
  out += ':';
  two_digits(out, static_cast<unsigned>(time.seconds().count()));
  out += " GMT";
  return out;
}

}  // namespace graph::xmlrpc::endpoint
