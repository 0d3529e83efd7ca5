#pragma once
// What the POP3 client (pop3.cpp) and the SMTP client (smtp.cpp) share: the
// table that gives each of their sessions a handle and keeps the sessions
// it retires (every one when the library ends during a call, an SMTP
// session when it is closed) until the outermost call is over, since the
// yield hook may end a session under a call that still uses it; and the
// search of the capabilities a server lists (POP3 CAPA, SMTP EHLO).
#include <cstddef>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "library.h"

namespace nmail::lib {

// Whether a line of lines (CR LF between them), past its first skip
// characters, is the word keyword (upper case; any case matches) alone or
// followed by a blank and more.
bool listsCapability(std::string_view lines, std::size_t skip, std::string_view keyword);

// The sessions of one protocol by handle.
template <class Session>
class SessionTable {
 public:
  // How handles are given: the lowest one free, from 0; or one more than
  // the last, from 1, never given twice.
  enum class Handles { LowestFree, Ascending };
  explicit SessionTable(Handles handles) : handles_(handles) {}

  // Takes s into the table; its handle.
  int add(std::unique_ptr<Session> s) {
    int handle = 0;
    if (handles_ == Handles::Ascending) {
      handle = next_++;
    } else {
      for (auto it = sessions_.begin(); it != sessions_.end() && it->first == handle; ++it) ++handle;
    }
    sessions_[handle] = std::move(s);
    return handle;
  }

  // The session of handle; null when there is none.
  Session* find(int handle) const {
    auto it = sessions_.find(handle);
    return it == sessions_.end() ? nullptr : it->second.get();
  }

  // Frees the session of handle now, if it is still s.
  void erase(int handle, const Session* s) {
    auto it = sessions_.find(handle);
    if (it != sessions_.end() && it->second.get() == s) sessions_.erase(it);
  }

  // Takes the session of handle out of the table after end(session): it
  // is kept until the outermost call is over.
  template <class End>
  void retire(int handle, End end) {
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return;
    end(*it->second);
    retired_.push_back(std::move(it->second));
    sessions_.erase(it);
  }

  // Takes every session out of the table after end(session): kept until
  // the outermost call is over when a call runs, else freed at once.
  template <class End>
  void retireAll(End end) {
    for (auto& entry : sessions_) {
      end(*entry.second);
      retired_.push_back(std::move(entry.second));
    }
    sessions_.clear();
    if (gDepth == 0) retired_.clear();
  }

  // Frees the sessions kept since they were ended (the outermost call is over).
  void clearRetired() { retired_.clear(); }

 private:
  Handles handles_;
  int next_ = 1;
  std::map<int, std::unique_ptr<Session>> sessions_;
  std::vector<std::unique_ptr<Session>> retired_;
};

}  // namespace nmail::lib
