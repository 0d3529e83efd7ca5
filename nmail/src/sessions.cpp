// The search of the capabilities a server lists, which the POP3 and SMTP
// clients share; their table of sessions is all in sessions.h.
#include "sessions.h"

#include <cctype>

namespace nmail::lib {

bool listsCapability(std::string_view lines, std::size_t skip, std::string_view keyword) {
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t eol = lines.find("\r\n", at);
    if (eol == std::string_view::npos) eol = lines.size();
    const std::string_view line = lines.substr(at, eol - at);
    if (line.size() > skip) {
      const std::string_view rest = line.substr(skip);
      const std::string_view word = rest.substr(0, rest.find(' '));
      bool same = word.size() == keyword.size();
      for (std::size_t i = 0; same && i < word.size(); ++i)
        same = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i]))) == keyword[i];
      if (same) return true;
    }
    at = eol + 2;
  }
  return false;
}

}  // namespace nmail::lib
