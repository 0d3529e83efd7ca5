#pragma once
// An account of the test POP3 server ("client01" .. "client30") held by one
// test alone while it runs, so that tests side by side (ctest -j) never
// share a maildrop: each account has a lock file under the servers'
// folder, and a test takes the first one free, looking from the account its
// own name points at.
#include <string>

namespace testaccounts {

class ClientAccount {
 public:
  // Claims an account for the test that runs now (by its GoogleTest name);
  // waits while every account is held by another test.
  ClientAccount();
  const std::string& user() const { return user_; }
  // Lets the account go (the lock is not handed on: no copies).
  ~ClientAccount();
  ClientAccount(const ClientAccount&) = delete;
  void operator=(const ClientAccount&) = delete;

 private:
  int lock_ = -1;
  std::string user_;
};

}  // namespace testaccounts
