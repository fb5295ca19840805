#pragma once
// Runs one test again as an ordinary user, so that a run as root (as the machines that run the
// suite are) also covers what binds ordinary users only: permissions, protected folders.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// The user the unprivileged runs take: nobody.
inline constexpr uid_t OrdinaryUid = 65534;
inline constexpr gid_t OrdinaryGid = 65534;

// As root: runs the current test in a child process as an ordinary user and expects it to pass
// (not skip); answers true, and the caller returns. As anyone else: false, and the caller goes on
// with the unprivileged part.
inline bool RanAsOrdinaryUser()
{
  if (::geteuid() != 0) return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // The program through a descriptor: the folders above it need not be open to that user.
  const int self = ::open("/proc/self/exe", O_RDONLY);
  EXPECT_GE(self, 0);
  const std::string program = "/proc/self/fd/" + std::to_string(self);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (::setgroups(0, nullptr) == 0 && ::setgid(OrdinaryGid) == 0 && ::setuid(OrdinaryUid) == 0)
      ::execl(program.c_str(), program.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  QByteArray output;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0)
      output.append(buf, n);
    else if (errno != EINTR)
      break;
  }
  ::close(out[0]);
  ::close(self);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.constData();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
  EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.constData();
  return true;
}

} // namespace TestSupport
