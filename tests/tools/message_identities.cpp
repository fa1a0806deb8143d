// Prints the type identity compiled into every generated type of the shipped message
// packages (the list that tests/CMakeLists.txt makes from the packages' files): for
// each, a line "<type> <md5sum> <byte count>", then the full definition text and a line
// feed, from the traits' constants (kTypeName, kMd5Sum, definition()).
// tests/messages/reference_identities.py compares them with Debian's Python message
// modules. The identity that the node sends, type(), must hold the same three: a type
// where it does not ends the run with status 1 and the type on standard error.
// Standard output is binary on Windows too, so that the counts hold there.
#include <iostream>
#include <string_view>

#include "graph/msgs/type_identity.hpp"
#include "shipped_messages.hpp"
#include "tests/support/binary_stdout.hpp"

namespace {

template <class M>
bool print() {
  using Traits = graph::msgs::MessageTraits<M>;
  const std::string_view name = Traits::kTypeName, md5sum = Traits::kMd5Sum, definition = Traits::definition();
  std::cout << name << ' ' << md5sum << ' ' << definition.size() << '\n' << definition << '\n';
  const graph::msgs::TypeIdentity& type = Traits::type();
  if (type.name == name && type.md5sum == md5sum && type.definition == definition) return true;
  std::cerr << name << ": type() is not the traits' own name, MD5 sum and definition\n";
  return false;
}

template <class... M>
bool print_all(shipped_messages::List<M...>) {
  static_assert(sizeof...(M) == shipped_messages::kCount);
  return (print<M>() & ...);
}

}  // namespace

int main() {
  if (!graph::test::binary_stdout()) {
    std::cerr << "standard output cannot be made binary\n";
    return 1;
  }
  const bool same = print_all(shipped_messages::Every{});
  std::cout.flush();
  return same && std::cout ? 0 : 1;
}
