#include "client/mainwindow/tests/pop3_account.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "nmail/tests/servers/servers.h"

namespace testaccounts {

namespace {
constexpr int kAccounts = 30;

std::string accountName(std::uint32_t n) {
  char name[16];
  std::snprintf(name, sizeof name, "client%02u", static_cast<unsigned>(n % kAccounts + 1));
  return name;
}
}  // namespace

ClientAccount::ClientAccount() {
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // FNV-1a of the test's name: the account it looks from.
  std::uint32_t from = 2166136261u;
  for (const unsigned char c : test) from = (from ^ c) * 16777619u;
  const std::string folder = testservers::rootDir() + "/claims";
  ::mkdir(folder.c_str(), 0755);
  for (;;) {
    bool anyOpened = false;
    for (std::uint32_t i = 0; i < kAccounts; ++i) {
      const std::string name = accountName(from % kAccounts + i);
      const int fd = ::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      anyOpened = true;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock_ = fd;
        user_ = name;
        return;
      }
      ::close(fd);
    }
    // No servers' folder (the servers are not running): the test fails
    // at its first login all the same.
    if (!anyOpened) {
      user_ = accountName(from);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ClientAccount::~ClientAccount() {
  if (lock_ >= 0) ::close(lock_);
}

}  // namespace testaccounts
