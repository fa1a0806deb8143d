// Prints the type identities that the node sends, one line per type:
// "<type name> <md5sum> <definition as hex>", so that a process-level test can
// compare them byte for byte with what the standard tools send.

#include <cstdio>
#include <string>

#include "graph/msgs/type_identity.hpp"

int main() {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto* type : {&graph::msgs::kStdStringType, &graph::msgs::kRosoutLogType, &graph::msgs::kClockType}) {
    std::string line(type->name);
    line.append(" ").append(type->md5sum).append(" ");
    for (unsigned char c : type->definition) {
      line.push_back(kHex[c >> 4]);
      line.push_back(kHex[c & 0xF]);
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
