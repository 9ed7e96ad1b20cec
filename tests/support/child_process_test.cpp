// The test support's own promises, which the tests that use it cannot see.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace support {
namespace {

// Descriptors of this process that a program it starts would inherit.
std::set<int> Inheritable() {
  std::set<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) found.insert(fd);
  }
  return found;
}

// The child's program holds what this process would hand down anyway (its
// standard descriptors, and whatever the runner passed) and the descriptor of
// the folder it lists; none of the files that take its output.
TEST(ChildProcessTest, TheProgramInheritsNoDescriptorOfItsOwn) {
  std::set<int> expected = Inheritable();
  expected.insert({0, 1, 2});
  ChildProcess child("/bin/ls", {"/proc/self/fd"});
  ASSERT_EQ(child.WaitForExit(), 0) << child.Stderr();
  int listing = 0;  // the lowest free number, as open(2) gives it
  while (expected.count(listing)) ++listing;
  expected.insert(listing);
  std::set<int> listed;
  std::istringstream lines(child.Stdout());
  for (int fd = 0; lines >> fd;) listed.insert(fd);
  EXPECT_EQ(listed, expected);
}

TEST(ChildProcessTest, TheEnvironmentGetsTheAddedSettings) {
  ChildProcess child("/bin/sh", {"-c", "echo \"$DOSEBRIDGE_PROBE|$HOME\""},
                     {"DOSEBRIDGE_PROBE=a=b", "HOME=/nowhere"});
  ASSERT_EQ(child.WaitForExit(), 0) << child.Stderr();
  EXPECT_EQ(child.Stdout(), "a=b|/nowhere\n");
}

}  // namespace
}  // namespace support
