// The header fields of a received mail: a mail split at its first empty
// line, its fields as they stand, and subject, date and from decoded with
// the header in CP932, shortened to fit its buffer by leaving out trace
// fields first. The body is left to the MIME tree (mime_tree.cpp).
#include "mime.h"
#include "mime_internal.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "charset.h"
#include "net.h"
#include "text.h"

namespace nmail::mime {
namespace {

bool importantField(const std::string& name) {
  static const char* keep[] = {"from", "to", "cc", "subject", "date", "message-id", "reply-to",
                               "sender", "mime-version", "in-reply-to", "references"};
  if (name.rfind("content-", 0) == 0) return true;
  return std::any_of(std::begin(keep), std::end(keep), [&](const char* k) { return name == k; });
}

// 8-bit text in a raw header line to CP932, ASCII left as it is.
std::string lineToCp932(std::string_view line) {
  if (charset::isAscii(line)) {
    std::string s(line);
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
  }
  return charset::guessToCp932(line);
}

bool describesBody(const std::string& name) {
  return name == "content-type" || name == "content-transfer-encoding" || name == "content-disposition";
}

// The fields of a header (adjusted: without those describing the body, and
// then the extra ones), one at a time.
template <class F>
void eachOf(std::string_view header, const std::string* extra, F&& f) {
  bool go = true;
  std::size_t seen = 0;
  eachField(header, [&](Field& x) {
    if ((++seen & 1023) == 0) net::yieldIfDue();  // (a header of megabytes: the window has its turns)
    if (extra && describesBody(x.name)) return true;
    return go = f(x);
  });
  if (extra && go) eachField(*extra, f);
}

Fields decode(std::string_view header, const std::string* extra, std::size_t headerCap) {
  Fields out;
  bool haveSubject = false, haveFrom = false, haveDate = false;
  const std::size_t room = headerCap > 0 ? headerCap - 1 : 0;
  // The fields joined as they come, as long as they fit (a header of
  // megabytes is not joined whole to find it does not), with the sizes:
  // whether the whole header fits, and what the fields that must stay take.
  std::size_t total = 0, needed = 0;
  eachOf(header, extra, [&](Field& f) {
    if (f.name == "subject" && !haveSubject) {
      out.subject = text::decodeHeader(fieldValue(f));
      haveSubject = true;
    } else if (f.name == "from" && !haveFrom) {
      out.from = text::decodeHeader(fieldValue(f));
      haveFrom = true;
    } else if (f.name == "date" && !haveDate) {
      out.date = text::decodeHeader(fieldValue(f));
      haveDate = true;
    }
    const bool important = importantField(f.name);
    // (past the buffer only what the fields that must stay take counts)
    if (headerCap > 0 && total > room && !important) return true;
    const std::string cp = lineToCp932(f.raw);
    total += cp.size() + 2;
    if (important) needed += cp.size() + 2;
    if (headerCap == 0 || total <= room) {
      out.header += cp;
      out.header += "\r\n";
    }
    return true;
  });
  if (headerCap == 0 || total <= room) return out;
  // Too long for the buffer: the fields the mail needs to be read again
  // (addresses, subject, date, the MIME fields) first, in their order;
  // trace fields only while there is room. Nothing past the buffer's end
  // is joined.
  out.header.clear();
  std::size_t used = needed;
  eachOf(header, extra, [&](Field& f) {
    bool use = importantField(f.name);
    std::string cp = lineToCp932(f.raw);
    if (!use && used + cp.size() + 2 <= room) {
      use = true;
      used += cp.size() + 2;
    }
    if (use) {
      out.header += cp;
      out.header += "\r\n";
    }
    return out.header.size() <= room;
  });
  if (out.header.size() > room) out.header.resize(text::cutCp932(out.header, room).size());
  return out;
}
}  // namespace

std::string fieldValue(const Field& f) {
  auto colon = f.raw.find(':');
  if (colon == std::string::npos) return std::string();
  return f.raw.substr(colon + 1);
}

void split(std::string_view mail, std::string_view& header, std::string_view& body) {
  std::size_t i = 0;
  while (i < mail.size()) {
    std::size_t nl = mail.find('\n', i);
    if (nl == std::string_view::npos) break;
    std::size_t len = nl - i;
    if (len == 0 || (len == 1 && mail[i] == '\r')) {
      header = mail.substr(0, i);
      body = mail.substr(nl + 1);
      return;
    }
    i = nl + 1;
  }
  header = mail;
  body = std::string_view();
}

Fields decodeFields(std::string_view header, std::size_t headerCap) { return decode(header, nullptr, headerCap); }

Fields decodeFields(const AdjustedHeader& adjusted, std::size_t headerCap) {
  return decode(adjusted.header, &adjusted.extra, headerCap);
}

}  // namespace nmail::mime
