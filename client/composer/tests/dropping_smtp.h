#pragma once
// A scripted SMTP server on loopback that takes the whole of its first mail
// and then closes the connection without answering it; later mails it
// takes. Also the SMTP talk of the other scripted servers of these tests.
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "nmail/tests/servers/servers.h"

namespace composertest {

// Talks SMTP on fd until QUIT or the client's close: every command gets
// 250 (DATA 354); at the end of each mail's data atEnd() runs, and its
// false ends the talk with that mail unanswered.
inline void talkSmtp(int fd, const std::string& greeting, const std::function<bool()>& atEnd) {
  auto send = [&](const std::string& s) { (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
  send("220 " + greeting + "\r\n");
  std::string pending;
  char buf[4096];
  bool inData = false;
  for (;;) {
    std::size_t eol;
    while ((eol = pending.find("\r\n")) == std::string::npos) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r <= 0) return;
      pending.append(buf, static_cast<std::size_t>(r));
    }
    const std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 2);
    if (inData) {
      if (line != ".") continue;
      inData = false;
      if (!atEnd()) return;
      send("250 taken\r\n");
    } else if (line == "DATA") {
      inData = true;
      send("354 go on\r\n");
    } else if (line == "QUIT") {
      send("221 bye\r\n");
      return;
    } else {
      send("250 ok\r\n");
    }
  }
}

class DroppingSmtp {
 public:
  DroppingSmtp() {
    listen_ = testservers::listenOnLoopback(8, port_);
    acceptor_ = std::thread([this] {
      for (int n = 0;; ++n) {
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        serve(fd, n == 0);
        ::close(fd);
      }
    });
  }
  ~DroppingSmtp() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    acceptor_.join();
  }
  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  int mails() const { return mails_; }

 private:
  void serve(int fd, bool drop) {
    // (the whole mail came; the answer never goes)
    talkSmtp(fd, "dropping", [&] {
      ++mails_;
      return !drop;
    });
  }

  int listen_ = -1, port_ = 0;
  std::thread acceptor_;
  std::atomic<int> mails_{0};
};

}  // namespace composertest
