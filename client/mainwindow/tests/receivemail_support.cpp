#include "client/mainwindow/tests/receivemail_support.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "client/records/flushbatch.h"

// Every flush to disk of this program is noted (the file or folder it
// flushed), so that a test can see what was on disk when the server heard
// QUIT.
namespace flushed {
std::mutex mutex;
std::vector<std::string> paths;
void note(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return;
  std::lock_guard<std::mutex> l(mutex);
  paths.emplace_back(target, static_cast<std::size_t>(n));
}
std::vector<std::string> taken() {
  std::lock_guard<std::mutex> l(mutex);
  return paths;
}
void clear() {
  std::lock_guard<std::mutex> l(mutex);
  paths.clear();
}
}  // namespace flushed

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  const int r = real(fd);
  if (r == 0) flushed::note(fd);
  return r;
}

// A flush that a test holds until the window has had its turn (or two
// seconds passed): the flush of a file whose name ends in "slow.bin" while
// held is set.
namespace slowflush {
std::atomic<bool> held{false}, inFlush{false}, released{false}, waitedOut{false};
bool isSlow(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 8 && std::string_view(target, static_cast<std::size_t>(n)).ends_with("slow.bin");
}
void wait(int fd) {
  if (!held || !isSlow(fd)) return;
  inFlush = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!released && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waitedOut = !released;
  inFlush = false;
}
}  // namespace slowflush

// A test may make the flushes of a mail check's batch fail, as a disk that
// reports a write error does.
namespace flushed {
std::atomic<bool> dataFail{false};
}  // namespace flushed

extern "C" int fdatasync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  if (flushed::dataFail && records::FlushBatch::active()) {
    errno = EIO;
    return -1;
  }
  slowflush::wait(fd);
  const int r = real(fd);
  if (r == 0) flushed::note(fd);
  return r;
}

// A flush of a whole file system (many files at once) is counted.
// A test may make it fail as a disk that reports a write error does.
namespace flushed {
std::atomic<int> wholeSystems{0};
std::atomic<bool> wholeSystemsFail{false};
}  // namespace flushed

extern "C" int syncfs(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "syncfs"));
  if (flushed::wholeSystemsFail) {
    errno = EIO;
    return -1;
  }
  const int r = real(fd);
  if (r == 0) ++flushed::wholeSystems;
  return r;
}

namespace receivemailtest {

// The server takes one connection after another; the mails deleted in
// a session that ends with QUIT are gone from the next one, and the
// numbers of those left close up (the faults of the script go with the
// mails, dropAfter with the first session only).
ScriptedPop3::ScriptedPop3(std::vector<std::string> mails, Pop3Script script) : script_(std::move(script)) {
  for (std::size_t i = 0; i < mails.size(); ++i) mails_.push_back({static_cast<int>(i + 1), std::move(mails[i])});
  listen_ = testservers::listenOnLoopback(4, port_);
  thread_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      {
        std::lock_guard<std::mutex> l(mutex_);
        ++sessions_;
        inSession_ = true;
      }
      serve(fd);
      std::lock_guard<std::mutex> l(mutex_);
      inSession_ = false;
    }
  });
}

ScriptedPop3::~ScriptedPop3() {
  ::shutdown(listen_, SHUT_RDWR);
  ::close(listen_);
  if (thread_.joinable()) thread_.join();
}

void ScriptedPop3::serve(const int fd) {
  const int session = sessions();
  const long long dropAfter = session == 1 ? script_.dropAfter : -1;
  std::set<int> deleted;  // numbers of this session
  bool loggedIn = false, dead = false;
  long long sent = 0;
  // One answer, written in parts as they are (a large mail is not copied).
  auto sendParts = [&](std::initializer_list<std::string_view> parts) {
    if (dead) return;
    if (loggedIn) {
      std::lock_guard<std::mutex> l(mutex_);
      starts_.push_back(sent);
    }
    for (std::string_view out : parts) {
      if (dead) break;
      if (loggedIn) {
        if (dropAfter >= 0 && sent + static_cast<long long>(out.size()) > dropAfter) {
          out = out.substr(0, static_cast<std::size_t>(dropAfter - sent));
          dead = true;
        }
        sent += static_cast<long long>(out.size());
      }
      while (!out.empty()) {
        const ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (w <= 0) break;
        out.remove_prefix(static_cast<std::size_t>(w));
      }
    }
    if (dead) ::shutdown(fd, SHUT_RDWR);
  };
  auto send = [&](const std::string& s) { sendParts({s}); };
  // An answer that never ends: lines until the client goes away.
  auto endless = [&](const std::string& status) {
    send(status);
    const std::string junk = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    while (::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(fd);
  };
  auto listed = [&](std::size_t i) {
    const auto text = script_.listText.find(mails_[i].first);
    if (text != script_.listText.end()) return text->second;
    return std::to_string(script_.listSize >= 0 ? script_.listSize : static_cast<long long>(mails_[i].second.size()));
  };
  send("+OK scripted\r\n");
  std::string pending;
  char buf[4096];
  for (;;) {
    std::size_t eol;
    while ((eol = pending.find("\r\n")) == std::string::npos) {
      const ssize_t r = dead ? 0 : ::read(fd, buf, sizeof buf);
      if (r <= 0) {
        ::close(fd);
        return;
      }
      pending.append(buf, static_cast<std::size_t>(r));
    }
    const std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 2);
    {
      std::lock_guard<std::mutex> l(mutex_);
      commands_.push_back(line);
      // Another command already waiting behind this one was sent early.
      if (pending.find("\r\n") != std::string::npos) ++early_;
    }
    const std::string verb = line.substr(0, line.find(' '));
    const int no = line.size() > verb.size() ? std::atoi(line.c_str() + verb.size() + 1) : 0;
    const bool valid = no >= 1 && no <= static_cast<int>(mails_.size());
    // The faults of the script name the mails by their first numbers.
    const int first = valid ? mails_[static_cast<std::size_t>(no - 1)].first : 0;
    if (verb == "PASS" && script_.refuseLogin.count(session)) {
      send("-ERR [AUTH] not now\r\n");
    } else if (verb == "USER" || verb == "PASS") {
      send("+OK\r\n");
    } else if (line == "UIDL" && script_.endlessUidl) {
      endless("+OK\r\n");
      return;
    } else if (verb == "UIDL" && line == "UIDL" && script_.uidl) {
      std::string all = "+OK\r\n";
      for (std::size_t i = 0; i < mails_.size(); ++i)
        all += std::to_string(i + 1) + " uid-" + (script_.uidlPerSession ? std::to_string(session) + "-" : "") +
               std::to_string(mails_[i].first) + "\r\n";
      send(all + ".\r\n");
    } else if (verb == "CAPA" && script_.pipelining) {
      send("+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.\r\n");
    } else if (verb == "STAT") {
      send("+OK " + std::to_string(mails_.size()) + " 0\r\n");
      loggedIn = true;
    } else if (verb == "LIST" && line == "LIST") {
      std::string all = "+OK\r\n";
      for (std::size_t i = 0; i < mails_.size(); ++i) all += std::to_string(i + 1) + " " + listed(i) + "\r\n";
      send(all + ".\r\n");
    } else if (verb == "LIST" && valid) {
      send("+OK " + std::to_string(no) + " " + listed(no - 1) + "\r\n");
    } else if (valid && ((verb == "TOP" && script_.endlessTop.count(first)) ||
                         (verb == "RETR" && script_.endlessRetr.count(first)))) {
      endless("+OK\r\n");
      return;
    } else if (verb == "TOP" && valid && !script_.failTop.count(first)) {
      const std::string& m = mails_[no - 1].second;
      std::size_t end = m.find("\r\n\r\n");
      end = end == std::string::npos ? m.find("\n\n") + 2 : end + 4;
      send("+OK\r\n" + m.substr(0, end) + ".\r\n");
    } else if (verb == "RETR" && valid && script_.retrText.count(first)) {
      sendParts({"+OK\r\n", script_.retrText.at(first), ".\r\n"});
    } else if (verb == "RETR" && valid && !script_.failRetr.count(first)) {
      sendParts({"+OK\r\n", mails_[no - 1].second, ".\r\n"});
    } else if (verb == "RETR" || verb == "TOP") {
      send("-ERR mail " + std::to_string(no) + " is locked\r\n");
    } else if (verb == "DELE" && valid && !script_.failDele.count(first) && !deleted.count(no)) {
      deleted.insert(no);
      send("+OK\r\n");
    } else if (verb == "DELE") {
      send("-ERR mail " + std::to_string(no) + " cannot be deleted\r\n");
    } else if (verb == "QUIT") {
      if (script_.atQuit) script_.atQuit();
      if (script_.quitLost && session == 1) {
        ::close(fd);
        return;
      }
      send("+OK bye\r\n");
      ::close(fd);
      // The session ends: the mails marked deleted go.
      std::lock_guard<std::mutex> l(mutex_);
      for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) mails_.erase(mails_.begin() + (*it - 1));
      return;
    } else {
      send("-ERR what\r\n");
    }
  }
}

// Four mails, a to d.
std::vector<std::string> fourMails() {
  std::vector<std::string> out;
  const char* names[] = {"one", "two", "three", "four"};
  for (int i = 0; i < 4; ++i)
    out.push_back(crlf(mail(QStringLiteral("%1@example.jp").arg(QChar(u'a' + i)), QString::fromLatin1(names[i]),
                            QStringLiteral("%1\n").arg(i + 1))));
  return out;
}

// A mail with a file of the given size.
QByteArray base64Lines(const QByteArray& data) {
  const QByteArray b64 = data.toBase64();
  QByteArray lines;
  lines.reserve(b64.size() + b64.size() / 76 * 2 + 2);
  for (qsizetype at = 0; at < b64.size(); at += 76) lines += b64.mid(at, 76) + "\n";
  return lines;
}

QByteArray mailWithFile(const QString& subject, const QByteArray& name, const QByteArray& data) {
  const QByteArray lines = base64Lines(data);
  return "From: a@example.jp\nSubject: " + subject.toUtf8() + "\nDate: " + kDate +
         "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
         "--b1\nContent-Type: text/plain; charset=UTF-8\n\nsee the file\n"
         "--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"" +
         name + "\"\nContent-Transfer-Encoding: base64\n\n" + lines + "--b1--\n";
}

}  // namespace receivemailtest
