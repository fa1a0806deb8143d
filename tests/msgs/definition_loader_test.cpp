/*
 * Checks how message definitions are read from folders laid out as <root>/<package>/msg into a
 * DefinitionSet. Each test writes small packages below a temporary DefinitionRoot, runs a loader
 * on them, and compares the types in the set or the error chain. load_package takes one package,
 * load_type also follows fields into other packages, and load_definition_file reads a single file.
 * The DefinitionRoot must stay alive during the loads, because its destructor deletes the files.
 */
#include "graph/msgs/definition_loader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace graph::msgs {
namespace {

namespace fs = std::filesystem;

// A folder of packages of its own, removed at the end.
class DefinitionRoot {
 public:
  // Named after the running test, so tests do not share files. It must be built inside a test,
  // since current_test_info() is null elsewhere, and only once per test, since a second one would
  // wipe the first one's folder.
  DefinitionRoot()
      : root_(fs::temp_directory_path() /
              ("graph-definitions-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
    // Clears what a run that ended before its destructor may have left behind.
    fs::remove_all(root_);
  }
  ~DefinitionRoot() {
    // The overload with an error code does not throw on file system errors. An exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  DefinitionRoot(const DefinitionRoot&) = delete;
  DefinitionRoot& operator=(const DefinitionRoot&) = delete;

  // Writes <root>/<package>/msg/<file>.
  fs::path write(const std::string& package, const std::string& file, const std::string& text) {
    const fs::path folder = root_ / package / "msg";
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // loader opens it. Binary mode keeps line ends exactly as given.
    std::ofstream(folder / file, std::ios::binary) << text;
    return folder / file;
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

std::vector<std::string> types_of(const DefinitionSet& set) {
  std::vector<std::string> out;
  for (const auto& definition : set.definitions()) out.push_back(definition.type);
  return out;
}

TEST(DefinitionLoader, APackageInTheOrderOfItsFiles) {
  DefinitionRoot root;
  // B is written before A, yet A is expected first: the order comes from the file names. A may
  // also use B before B has been added.
  root.write("p", "B.msg", "int8 y\n");
  root.write("p", "A.msg", "B b\n");
  // Would not parse as a definition, so the load succeeds only if files without the .msg ending
  // are passed over.
  root.write("p", "notes.txt", "not a definition");
  DefinitionSet set;
  // The first root has no such folder, so the search has to move on to the second.
  const fs::path roots[] = {root.path() / "missing", root.path()};
  ASSERT_TRUE(load_package(set, "p", roots).has_value());
  EXPECT_EQ(types_of(set), (std::vector<std::string>{"p/A", "p/B"}));
  EXPECT_EQ(set.find("p/A")->source, (root.path() / "p" / "msg" / "A.msg").generic_string());
}

TEST(DefinitionLoader, ATypeWithThePackagesItUses) {
  DefinitionRoot root;
  // One field names its package and the other is the bare Header, which stands for
  // std_msgs/Header. Both packages have to be pulled in, while "unused" stays out.
  root.write("p", "A.msg", "q/C c\nHeader h\n");
  root.write("q", "C.msg", "int8 y\n");
  root.write("std_msgs", "Header.msg", "uint32 seq\n");
  root.write("unused", "U.msg", "int8 u\n");
  DefinitionSet set;
  const fs::path roots[] = {root.path()};
  ASSERT_TRUE(load_type(set, "p/A", roots).has_value());
  EXPECT_EQ(types_of(set), (std::vector<std::string>{"p/A", "q/C", "std_msgs/Header"}));
  // Packages in the set already are not read again.
  ASSERT_TRUE(load_type(set, "q/C", roots).has_value());
  // Reading q again would also fail outright, as adding a type twice is an error.
  EXPECT_EQ(set.definitions().size(), 3u);
}

TEST(DefinitionLoader, Errors) {
  DefinitionRoot root;
  const fs::path file = root.write("p", "A.msg", "int32 x\nq/C c\n");
  root.write("bad", "A.msg", "int32 x y\n");
  root.write("s", "A.msg", "B b\n");
  const fs::path roots[] = {root.path()};
  const std::string msg = (root.path() / "p" / "msg").generic_string();
  struct Case {
    // Each case gets a fresh set, so types from one cannot affect the next. The lambdas capture by
    // reference and rely on root, roots and file living until the end of the test.
    std::function<Status(DefinitionSet&)> load;
    ErrorKind kind;
    std::string error;
  } cases[] = {
      {[&](DefinitionSet& set) { return load_package(set, "none", roots); }, ErrorKind::definition,
       "no message package 'none' (looked in " + (root.path() / "none" / "msg").generic_string() + ")"},
      {[&](DefinitionSet& set) { return load_package(set, "../p", roots); }, ErrorKind::definition,
       "bad package name '../p'"},
      {[&](DefinitionSet& set) { return load_package(set, "bad", roots); }, ErrorKind::definition,
       (root.path() / "bad" / "msg" / "A.msg").generic_string() + ":1: unexpected text after field 'x': 'y'"},
      {[&](DefinitionSet& set) { return load_type(set, "p/A", roots); }, ErrorKind::definition,
       "no message package 'q' (looked in " + (root.path() / "q" / "msg").generic_string() + ")"},
      {[&](DefinitionSet& set) { return load_type(set, "s/A", roots); }, ErrorKind::definition,
       (root.path() / "s" / "msg" / "A.msg").generic_string() + ":1: unknown message type 's/B' (field 'b' of s/A)"},
      {[&](DefinitionSet& set) { return load_type(set, "sA", roots); }, ErrorKind::definition,
       "bad message type name 'sA'"},
      {[&](DefinitionSet& set) { return load_definition_file(set, root.path() / "x.msg", "p"); }, ErrorKind::io, ""},
      {[&](DefinitionSet& set) {
         // An error from the first load is passed on, so it would show as a wrong message and not
         // pass for the expected duplicate.
         Status first = load_definition_file(set, file, "p");
         if (!first) return first;
         return load_definition_file(set, file, "p");
       },
       ErrorKind::definition, msg + "/A.msg: message type 'p/A' is defined already"},
  };
  for (const auto& c : cases) {
    DefinitionSet set;
    const Status loaded = c.load(set);
    ASSERT_FALSE(loaded.has_value()) << c.error;
    EXPECT_EQ(loaded.error().kind(), c.kind) << loaded.error().chain();
    // An empty error marks the unreadable file. Only the start of its message is compared, as the
    // rest may depend on the system.
    if (!c.error.empty()) {
      EXPECT_EQ(loaded.error().chain(), c.error);
    } else {
      EXPECT_TRUE(loaded.error().chain().starts_with("cannot read '")) << loaded.error().chain();
    }
  }
}

TEST(DefinitionLoader, ATooLargeFileIsRefused) {
  DefinitionRoot root;
  // One byte over the limit, and all of it a comment that would parse, so size is the only reason
  // left to refuse it.
  const fs::path file = root.write("p", "A.msg", std::string(kMaxDefinitionFileSize + 1, '#'));
  DefinitionSet set;
  const Status loaded = load_definition_file(set, file, "p");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().chain(), "cannot read '" + file.generic_string() + "': larger than " +
                                        std::to_string(kMaxDefinitionFileSize) + " bytes");
}

}  // namespace
}  // namespace graph::msgs
