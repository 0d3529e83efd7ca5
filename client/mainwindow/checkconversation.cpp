// The conversation of the mail check with the server, in phases (class
// Conversation; next() picks the phase after each): the login, the list
// (unique ids; the ids remembered from check to check in xqmuidl.txt), the
// mails in order (each stored by storemail.cpp, with the look-ahead of a
// pipelining server), the session's end (the records on disk, QUIT, the
// deletions' answers), and after a break the new connection that asks
// again for the deletions the broken one took with it and goes on with the
// mails left.
#include "client/mainwindow/mailcheck.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <strings.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/mainwindow/globals.h"
#include "client/mainwindow/mailwait.h"
#include "client/records/flushbatch.h"
#include "client/records/recordfile.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/settings.h"
#include "nmail/nmail.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/vbstring.h"

namespace mailcheck {

int Outcome::stored() const {
  return static_cast<int>(std::count_if(taken.begin(), taken.end(), [](const Taken& t) { return !t.spam; }));
}

std::set<std::string> Outcome::leftIds() const {
  std::set<std::string> ids;
  for (const Known& k : leftKnown)
    if (!k.id.empty()) ids.insert(k.id);
  return ids;
}

void lineBroke(Outcome& out, const QString& what) {
  out.broken = true;
  if (!what.isEmpty()) out.breakWhat = what;
  out.breakMessage = libraryMessage();
}

namespace {

// What the user has to know when the conversation broke: the mails stored
// so far are on the server still (no session end reached it); those whose
// unique ids are remembered are deleted unfetched at the next check, the
// others come again.
QString brokenNote(const Outcome& out) {
  const auto remembered = std::count_if(out.taken.begin(), out.taken.end(),
                                        [](const Outcome::Taken& t) { return !t.spam && !t.id.empty(); });
  const int stored = out.stored();
  if (remembered == stored)
    return QStringLiteral("サーバーとの接続が切れたため、受信したメール %1 通はまだサーバーから削除されていません。"
                          "次の受信で、受信し直さずにサーバーから削除します。")
        .arg(stored);
  return QStringLiteral("サーバーとの接続が切れたため、受信したメール %1 通もサーバーから削除されていません。"
                        "次の受信で同じメールがもう一度届きます。")
      .arg(stored);
}

// The unique ids of the mails stored in an earlier check whose deletion
// never reached the server, and of those left on the server as too large
// to take with a box that said so, kept from check to check in a small
// file (the server and the account on its first line, then one id a line,
// those left after a tab; replaced whole, never written in place). A
// session deletes the first unfetched and passes the others over.
const QString kStoredIdsFile = QStringLiteral("\\★MailData\\xqmuidl.txt");

struct StoredIds {
  QByteArray key;  // server and account
  std::set<std::string> ids, told;

  explicit StoredIds(const QString& server, const QString& user) : key((server + u'\t' + user).toUtf8()) {
    QFile f(paths::resolve(kStoredIdsFile));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines[0] != key) return;  // (another server's or account's)
    for (qsizetype k = 1; k < lines.size(); ++k) {
      if (lines[k].startsWith('\t')) told.insert(lines[k].mid(1).toStdString());
      else if (!lines[k].isEmpty()) ids.insert(lines[k].toStdString());
    }
  }
  // Written when they changed; false when the file could not be written.
  bool save(const std::set<std::string>& nowIds, const std::set<std::string>& nowTold) const {
    if (nowIds == ids && nowTold == told) return true;
    const QString path = paths::resolve(kStoredIdsFile);
    if (nowIds.empty() && nowTold.empty()) return !QFile::exists(path) || QFile::remove(path);
    std::string text = key.toStdString() + "\n";
    for (const std::string& id : nowIds) text += id + "\n";
    for (const std::string& id : nowTold) text += "\t" + id + "\n";
    return profile::replaceFile(path, text);
  }
};

// Sends the deletions of the session's mails stored in an earlier check,
// and passes over those told of before; the session takes neither. False
// when the conversation broke.
bool passKnownBefore(int handle, const std::vector<std::string>& ids, std::vector<char>& take,
                     const StoredIds& before, Outcome& out) {
  if (before.ids.empty() && before.told.empty()) return true;
  for (std::size_t j = 0; j < ids.size(); ++j) {
    const bool stored = before.ids.count(ids[j]) > 0;
    if (ids[j].empty() || (!stored && !before.told.count(ids[j]))) continue;
    take[j] = 0;
    out.leftKnown.push_back({-1, std::string(), ids[j]});  // (no later session takes it either)
    if (!stored) continue;
    const int no = static_cast<int>(j + 1);
    const int r = NMailPop3DeleteAhead(handle, no);
    if (r == NMAIL_ERR_IO) {
      lineBroke(out);
      return false;
    }
    if (r == NMAIL_SUCCESS) out.deleted.push_back({no, 0, false});
  }
  return true;
}

// The mails after the current one, tested for spam ahead (their headers
// come in one go) so that the retrievals of those that are kept are on
// their way before they are needed. Spam is never asked for. Only with a
// server that takes pipelined commands.
constexpr int kLookAhead = 100;

struct LookAhead {
  bool on = false;
  int next = 1;  // the next mail to test
  const std::vector<char>* take = nullptr;  // [no - 1]: 1 for the mails the session takes
  Buffers scratch;

  void upTo(int handle, int i, int n, Keywords& keywords) {
    const int last = static_cast<int>(std::min<long long>(n, static_cast<long long>(i) + kLookAhead - 1));
    while (on && next <= last) {
      const int j = next++;
      if (take && !(*take)[static_cast<std::size_t>(j - 1)]) continue;
      scratch.clear();
      // A failure here is met again in order, where it stops the check.
      if (NMailPop3GetMailStatus(handle, j, scratch.subject.data(), scratch.date.data(), scratch.from.data(),
                                 scratch.header.data(), 0) < 0) {
        on = false;
        break;
      }
      if (keywords.hit(bufferText(scratch.subject), bufferText(scratch.from))) continue;
      if (NMailPop3FetchAhead(handle, j) < 0) on = false;
    }
  }
};

// The server's answers to the deletions: a refused one leaves its mail on
// the server (a stored mail comes again at the next check), a broken
// conversation all of them.
void readDeletions(int handle, Outcome& out) {
  QStringList kept, keptKnown, spamKept;  // (keptKnown: by unique id, deleted unfetched at the next check)
  QString reason;
  for (const Outcome::Deleted& d : out.deleted) {
    const int r = NMailPop3GetDeleteResult(handle, d.no);
    if (r == NMAIL_SUCCESS) continue;
    if (r == NMAIL_ERR_IO) {
      lineBroke(out);
      return;
    }
    out.refusedNos.insert(d.no);
    if (d.shown == 0) continue;  // (stored in an earlier check: asked for again at the next)
    if (reason.isEmpty()) reason = libraryMessage();
    bool known = false;
    for (Outcome::Taken& t : out.taken)
      if (t.shown == d.shown) {
        t.refused = true;
        known = !t.id.empty();
      }
    (d.spam ? spamKept : known ? keptKnown : kept) << mailNo(d.shown, out.total);
  }
  QStringList lines;
  if (!kept.isEmpty())
    lines << QStringLiteral("メール %1 は保存しましたが、サーバーが削除を断ったため、サーバーに残っています。"
                            "次の受信で同じメールがもう一度届きます。")
                 .arg(kept.join(QStringLiteral("、")));
  if (!keptKnown.isEmpty())
    lines << QStringLiteral("メール %1 は保存しましたが、サーバーが削除を断ったため、サーバーに残っています。"
                            "次の受信で、受信し直さずにもう一度サーバーから削除します。")
                 .arg(keptKnown.join(QStringLiteral("、")));
  if (!spamKept.isEmpty())
    lines << QStringLiteral("迷惑メール %1 をサーバーから削除できませんでした。").arg(spamKept.join(QStringLiteral("、")));
  if (!lines.isEmpty()) out.errors << lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + reason;
}

// New connections one check makes at most after its conversation broke.
constexpr int kMaxReconnects = 3;

// Logs in with the check's account (APOP as set): the mails waiting, or < 0.
int login(int handle) {
  return NMailPop3Authenticate(handle, cp932::encode(UserId).c_str(), cp932::encode(UserPassword).c_str(),
                               UseApop != 0 ? -1 : 0);
}

// What one session takes: its mails, named by their unique ids when the
// server gives them, and the numbers the boxes show.
struct Plan {
  int count = 0;
  std::vector<std::string> ids;  // [no - 1]; empty when the server names none
  std::vector<char> take;        // [no - 1]: 1 for a mail the session takes
  std::vector<int> shown;        // [no - 1]

  void all(int n) {
    count = std::max(n, 0);
    ids.clear();
    take.assign(static_cast<std::size_t>(count), 1);
    shown.resize(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) shown[static_cast<std::size_t>(j)] = j + 1;
  }
  std::string idOf(int no) const { return ids.empty() ? std::string() : ids[static_cast<std::size_t>(no - 1)]; }
};

// The unique ids of the session's mails (UIDL, one listing). NMAIL_SUCCESS,
// NMAIL_ERR_PROTOCOL when the server gives none, NMAIL_ERR_IO when the
// conversation broke.
int uniqueIds(int handle, Plan& plan) {
  plan.ids.assign(static_cast<std::size_t>(plan.count), std::string());
  std::vector<char> id(128);
  for (int j = 1; j <= plan.count; ++j) {
    const int r = NMailPop3GetUidl(handle, j, id.data(), static_cast<int>(id.size()));
    if (r > 0) {
      plan.ids[static_cast<std::size_t>(j - 1)] = id.data();
    } else if (r == NMAIL_ERR_PROTOCOL || r == NMAIL_ERR_IO) {
      plan.ids.clear();
      return r;
    }
  }
  return NMAIL_SUCCESS;
}

// The mails of a session after a break that are mails known from before
// (taken or left) under new unique ids, found by their size and header.
class SameMail {
 public:
  SameMail(int handle, const Plan& plan, const std::set<std::string>& takenIds, const std::set<std::string>& leftIds)
      : handle_(handle), plan_(plan), takenIds_(takenIds), leftIds_(leftIds),
        claim_(static_cast<std::size_t>(plan.count), 0), maybe_(static_cast<std::size_t>(plan.count), 0),
        seen_(static_cast<std::size_t>(plan.count)) {}

  // The number of the mail that is known: > 0 found (and claimed), 0 none
  // is (it is gone from the server), -1 some may be it but cannot be told
  // apart (they are claimed all the same). broken: the conversation broke.
  int find(const Outcome::Known& k) {
    // Known by no header: every mail not named by a known id may be it,
    // those another such mail may be as well.
    if (k.header.empty()) {
      bool any = false;
      for (int j = 1; j <= plan_.count; ++j) {
        if (namedKnown(j) || (claimed(j) && !maybe_[static_cast<std::size_t>(j - 1)])) continue;
        any = true;
        claim_[static_cast<std::size_t>(j - 1)] = 1;
        maybe_[static_cast<std::size_t>(j - 1)] = 1;
      }
      return any ? -1 : 0;
    }
    std::vector<int> maybe;
    for (int j = 1; j <= plan_.count && !broken; ++j) {
      if (claimed(j) || namedKnown(j)) continue;
      long long size = -1;
      if (k.size >= 0) {
        const int listed = NMailPop3GetMailSize(handle_, j);
        if (listed < 0) {
          if (listed == NMAIL_ERR_IO) broken = true;
          else maybe.push_back(j);
          continue;
        }
        size = listed;
        // (a server may add a short status line to a mail it has sent)
        if (std::llabs(size - k.size) > 1024) continue;
      }
      Seen& s = seen(j);
      if (s.result < 0) {
        if (s.result == NMAIL_ERR_IO) broken = true;
        else maybe.push_back(j);
        continue;
      }
      if (sameHeader(s.header, size, k)) {
        claim_[static_cast<std::size_t>(j - 1)] = 1;
        return j;
      }
    }
    if (broken) return 0;
    for (int j : maybe) claim_[static_cast<std::size_t>(j - 1)] = maybe_[static_cast<std::size_t>(j - 1)] = 1;
    return maybe.empty() ? 0 : -1;
  }
  bool claimed(int j) const { return claim_[static_cast<std::size_t>(j - 1)] != 0; }
  // Whether mail j's unique id names a mail taken or left before.
  bool namedKnown(int j) const {
    const std::string id = plan_.idOf(j);
    return !id.empty() && (takenIds_.count(id) || leftIds_.count(id));
  }
  // The mails that may be known ones but cannot be told apart.
  int unsure() const { return static_cast<int>(std::count(maybe_.begin(), maybe_.end(), 1)); }
  bool broken = false;

 private:
  struct Seen {
    bool asked = false;
    int result = 0;
    std::string header;
  };
  Seen& seen(int j) {
    Seen& s = seen_[static_cast<std::size_t>(j - 1)];
    if (s.asked) return s;
    s.asked = true;
    Buffers b;
    s.result = NMailPop3GetMailStatus(handle_, j, b.subject.data(), b.date.data(), b.from.data(), b.header.data(), 0);
    if (s.result >= 0) s.header = bufferBytes(b.header);
    return s;
  }
  // The header without the lines a server writes of its own into a mail it
  // keeps (its read status, its id), unfolded lines kept as they are.
  static std::string steady(std::string_view h) {
    static const char* const kOwn[] = {"status:", "x-status:", "x-uidl:", "x-keywords:", "x-mozilla-status:",
                                       "x-mozilla-status2:"};
    std::string out;
    bool skipping = false;
    for (std::size_t at = 0; at < h.size();) {
      std::size_t end = h.find('\n', at);
      end = end == std::string_view::npos ? h.size() : end + 1;
      const std::string_view line = h.substr(at, end - at);
      at = end;
      const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
      if (!folded) {
        skipping = false;
        for (const char* own : kOwn) {
          const std::size_t n = std::strlen(own);
          if (line.size() >= n && ::strncasecmp(line.data(), own, n) == 0) skipping = true;
        }
      }
      if (!skipping) out += line;
    }
    return out;
  }
  static bool sameHeader(const std::string& header, long long size, const Outcome::Known& k) {
    if (steady(header) != steady(k.header)) return false;
    // The rest of the mail is as long as it was, unless a header was cut
    // to its buffer.
    if (size < 0 || k.size < 0) return true;  // (a mail not fetched is known by its header alone)
    const bool cut = header.size() + 1 >= static_cast<std::size_t>(kTextBuffer) ||
                     k.header.size() + 1 >= static_cast<std::size_t>(kTextBuffer);
    return cut || size - static_cast<long long>(header.size()) == k.size - static_cast<long long>(k.header.size());
  }

  int handle_;
  const Plan& plan_;
  const std::set<std::string>& takenIds_;
  const std::set<std::string>& leftIds_;
  std::vector<char> claim_;
  std::vector<char> maybe_;
  std::vector<Seen> seen_;
};

// The session after a break on a server that names no mail: no mail taken
// before can be named (they stay on the server), and the session takes the
// mails from number resume on, as the broken one numbered them.
void planByNumber(Plan& plan, Outcome& out, int resume, bool more) {
  for (Outcome::Taken& t : out.taken) t.stranded = !t.refused;
  for (int j = std::max(resume, 1); more && j <= plan.count; ++j) {
    plan.take[static_cast<std::size_t>(j - 1)] = !out.leftNos.count(j);
    plan.shown[static_cast<std::size_t>(j - 1)] = j;
  }
  out.total = std::max(out.total, plan.count);
}

// The mails known from before, found in the session after a break by their
// unique ids (noOf) or else by size and header: foundAt[k] is the number of
// out.taken[k] (0: gone, not to be named, or refused before); the mails
// left before are claimed so that the session does not take them. False
// when the conversation broke.
bool findKnown(const std::map<std::string, int>& noOf, SameMail& same, Outcome& out, std::vector<int>& foundAt) {
  for (std::size_t k = 0; k < out.taken.size(); ++k) {
    Outcome::Taken& t = out.taken[k];
    if (t.stranded || t.refused) continue;
    if (t.id.empty()) {
      t.stranded = true;
      continue;
    }
    const auto it = noOf.find(t.id);
    if (it != noOf.end()) {
      foundAt[k] = it->second;
      continue;
    }
    const int j = same.find(t.known);
    if (same.broken) {
      lineBroke(out);
      return false;
    }
    if (j > 0) {
      foundAt[k] = j;
    } else if (j < 0) {
      t.stranded = true;
      t.unsure = true;
    }
  }
  for (const Outcome::Known& left : out.leftKnown) {
    // (a mail still under its id is known; one of unknown header is not looked for)
    if (left.header.empty() || left.id.empty() || noOf.count(left.id)) continue;
    same.find(left);
    if (same.broken) {
      lineBroke(out);
      return false;
    }
  }
  return true;
}

// The deletions of the mails taken before (found at foundAt), sent again.
// False when the conversation broke.
bool deleteAgain(int handle, const std::vector<int>& foundAt, Outcome& out) {
  for (std::size_t k = 0; k < out.taken.size(); ++k) {
    const Outcome::Taken& t = out.taken[k];
    if (foundAt[k] == 0) continue;
    const int r = NMailPop3DeleteAhead(handle, foundAt[k]);
    if (r == NMAIL_ERR_IO) {
      lineBroke(out);
      return false;
    }
    if (r == NMAIL_SUCCESS) out.deleted.push_back({foundAt[k], t.shown, t.spam});
  }
  return true;
}

// The session after a break: the deletions the broken one took with it are
// asked for again, each mail found by its unique id (a mail gone from the
// server meanwhile is passed over), and the session takes the mails not
// yet taken nor left. Without unique ids: planByNumber.
void planAgain(int handle, Plan& plan, Outcome& out, std::map<std::string, int>& shownOf, int resume, bool more) {
  out.unsureLeft = 0;
  plan.take.assign(static_cast<std::size_t>(plan.count), 0);
  plan.shown.assign(static_cast<std::size_t>(plan.count), 0);
  if (plan.count == 0) return;  // the mails taken are gone from the server
  if (plan.ids.empty()) return planByNumber(plan, out, resume, more);
  std::map<std::string, int> noOf;
  for (int j = 1; j <= plan.count; ++j)
    if (!plan.idOf(j).empty()) noOf.emplace(plan.idOf(j), j);
  std::set<std::string> takenIds;
  for (const Outcome::Taken& t : out.taken)
    if (!t.id.empty()) takenIds.insert(t.id);
  // A server may name its mails anew in every session. A mail taken or left
  // before whose id is not found again is looked for by its size and header
  // among the mails whose ids name none known; one that may be it but cannot
  // be told apart (its header does not come) is not taken either.
  const std::set<std::string> leftIds = out.leftIds();
  SameMail same(handle, plan, takenIds, leftIds);
  std::vector<int> foundAt(out.taken.size(), 0);
  if (!findKnown(noOf, same, out, foundAt) || !deleteAgain(handle, foundAt, out)) return;
  for (int j = 1; more && j <= plan.count; ++j) {
    if (same.namedKnown(j) || same.claimed(j)) continue;  // (counted below when it cannot be told apart)
    const std::string id = plan.idOf(j);
    plan.take[static_cast<std::size_t>(j - 1)] = 1;
    // A mail that came meanwhile goes on from the last number shown.
    int& shown = plan.shown[static_cast<std::size_t>(j - 1)];
    const auto known = id.empty() ? shownOf.end() : shownOf.find(id);
    if (known != shownOf.end()) {
      shown = known->second;
    } else {
      shown = ++out.total;
      if (!id.empty()) shownOf.emplace(id, shown);
    }
  }
  if (more) out.unsureLeft = same.unsure();
}

// "件名「…」、差出人「…」。" of mail no when its header came before the break.
QString namedBy(int handle, int no) {
  Buffers b;
  if (no < 1 || NMailPop3GetMailStatus(handle, no, b.subject.data(), b.date.data(), b.from.data(), b.header.data(), 0) !=
                    NMAIL_SUCCESS)
    return QString();
  return QStringLiteral("件名「%1」、差出人「%2」。").arg(vb::Trim(bufferText(b.subject)), vb::Trim(bufferText(b.from)));
}

// Mails taken before a break that no later session could name (the
// server gives no unique ids, or named them anew and not to be told
// apart) stay on the server: one box says how many.
void noteStranded(Outcome& out) {
  int stranded = 0, strandedSpam = 0, unsure = 0;
  for (const Outcome::Taken& t : out.taken)
    if (t.stranded && t.unsure) ++unsure;
    else if (t.stranded) ++(t.spam ? strandedSpam : stranded);
  QString text;
  if (unsure > 0)
    text += QStringLiteral("サーバーが接続し直した後のメールを別の UIDL で示したため、接続が切れる前に受信したメール %1 通を"
                           "サーバーで見分けられず、削除できませんでした。次の受信で同じメールがもう一度届くことがあります。")
                .arg(unsure);
  if (stranded > 0)
    text += QStringLiteral("サーバーがメールの UIDL を示さないため、接続が切れる前に受信したメール %1 通はサーバーから削除できませんでした。"
                           "次の受信で同じメールがもう一度届きます。")
                .arg(stranded);
  if (strandedSpam > 0) text += QStringLiteral("迷惑メール %1 通もサーバーに残っています。").arg(strandedSpam);
  if (out.unsureLeft > 0)
    text += QStringLiteral("接続し直した後のサーバーのメール %1 通は、接続が切れる前に受信したメールと見分けられないため、"
                           "受信せずにサーバーに残してあります。次の受信で届きます。")
                .arg(out.unsureLeft);
  if (!text.isEmpty()) out.errors << text;
}

// The unique ids the check keeps for the next one: those of the file, and
// what this check's sessions listed and saw deleted.
struct IdBook {
  StoredIds before;
  std::set<std::string> gone;    // ids whose deletion a confirmed session end took
  std::set<int> goneShown;       // the same, by the numbers shown
  std::set<std::string> listed;  // the ids the server listed in the check's sessions
  bool listedAny = false;

  IdBook(const QString& server, const QString& user) : before(server, user) {}

  // The ids of the mails stored whose deletion no confirmed session end
  // took are remembered for the next check; those it took are forgotten.
  void save(Outcome& out) const {
    std::set<std::string> now;
    // (one the server no longer lists is gone from it)
    for (const std::string& stored : before.ids)
      if (!gone.count(stored) && (!listedAny || listed.count(stored))) now.insert(stored);
    for (const Outcome::Taken& t : out.taken)
      if (!t.id.empty() && !gone.count(t.id) && !goneShown.count(t.shown)) now.insert(t.id);
    std::set<std::string> told = out.told;
    for (const std::string& left : before.told)
      if (!listedAny || listed.count(left)) told.insert(left);
    if (!before.save(now, told))
      out.errors << QStringLiteral("受信したメールの UIDL を「%1」に書き込めませんでした。次の受信で同じメールがもう一度届くことがあります。")
                        .arg(paths::resolve(kStoredIdsFile));
  }
};

// What a session that broke leaves to the sessions after it.
struct Resumption {
  int reconnects = 0;   // new connections made in this check
  bool uidl = true;     // the server names its mails, as far as is known
  bool more = true;     // the mails not yet taken are to come (no mail stopped the check)
  int from = 1;         // the first mail not yet taken, as the broken session numbered them
  int at = 0;           // the mail under way when the conversation broke (past the last: every one behind)
  bool atDone = false;  // that mail was taken
  int culpritBox = -1;  // the box of the mail that broke the session before, in out.errors
  std::map<std::string, int> shownOf;  // unique id -> the number shown
};

// What the mails of the check's sessions share while they are taken.
struct Taking {
  Keywords keywords;
  // The lists' paths are resolved once for the whole check.
  records::PathMemo listPaths;
  // The stored mails reach the disk together, before the session's end
  // lets the server delete them.
  records::FlushBatch flush;
  Session session;
};

// The phases of a check's conversation. A session lists its mails, takes
// them and ends; one that broke is followed by a new connection, whose
// session lists again.
enum class Phase {
  LogIn,      // the account, the options and the first session's login
  List,       // the session's mails named and numbered, and which it takes
  Take,       // the mails in order, each stored by handleMail
  End,        // the records on disk, QUIT, the deletions' answers, the close
  Reconnect,  // after a break: the mail that broke it left, and a new session
  Over,       // the check's last box and its remembered ids
  Abandoned,  // the records could not reach the disk: ended without QUIT
};

class Conversation {
 public:
  Conversation(std::string server, int handle, const std::function<void(const Outcome&)>& onceTaken)
      : server_(std::move(server)), handle_(handle), onceTaken_(onceTaken) {}

  Outcome run() {
    for (Phase phase = Phase::LogIn;; phase = next(phase)) {
      switch (phase) {
        case Phase::LogIn: logIn(); break;
        case Phase::List: list(); break;
        case Phase::Take: take(); break;
        case Phase::End: end(); break;
        case Phase::Reconnect: reconnect(); break;
        case Phase::Over: over(); return std::move(out_);
        case Phase::Abandoned: return std::move(out_);
      }
    }
  }

 private:
  // The phase after the one done.
  Phase next(Phase done) const {
    if (abandoned_) return Phase::Abandoned;
    switch (done) {
      case Phase::LogIn: return taking_ ? Phase::List : Phase::Over;  // (no account: no login)
      case Phase::List: return out_.broken ? Phase::Reconnect : Phase::Take;
      case Phase::Take: return out_.broken ? Phase::Reconnect : Phase::End;
      case Phase::End: return out_.broken && !out_.brokenNoted ? Phase::Reconnect : Phase::Over;
      case Phase::Reconnect: return handle_ == -1 ? Phase::Over : Phase::List;
      default: return Phase::Over;
    }
  }

  void logIn() {
    // The account, read afresh at every check.
    const QString id = settings::readAccountText(settings::idkey::UserId);
    const QString password = settings::readAccountText(settings::idkey::Password);
    forms::SetForm& s = ::SetForm();
    s.IdText->setText(id);
    s.PassText->setText(password);
    UserId = id;
    UserPassword = password;
    ids_.emplace(PopServer, id);
    if (id.isEmpty() || password.isEmpty()) {
      s.Show();
      return;
    }
    // The buffers hold kTextBuffer bytes; the library fills no more.
    NMailSetOption(NMAIL_OPTION_BUFFER_SIZE, kTextBuffer);
    NMailSetOption(NMAIL_OPTION_UNPACKED_BODY_SIZE, kUnpackedBody);
    NMailSetOption(NMAIL_OPTION_TEXT_FILE_ABOVE, kTextInRecord);
    // The unique ids, the sizes and the first header are wanted of a
    // session that has mails: with a pipelining server they go with the
    // first login. (Not with the logins after a break: the listing or the
    // header that broke the conversation would break the new one too.)
    NMailSetOption(NMAIL_OPTION_LISTS_WITH_LOGIN, 1);
    out_.waiting = login(handle_);
    if (out_.waiting < 0) out_.errors << libraryMessage();
    out_.total = std::max(out_.waiting, 0);
    taking_.emplace();
    plan_.all(out_.waiting);
  }

  void list() {
    again_.at = 0;
    again_.atDone = false;
    if (again_.uidl && plan_.count > 0) {
      const int r = uniqueIds(handle_, plan_);
      // (A listing that broke the conversation is not asked for again:
      // the sessions after go by number.)
      if (r == NMAIL_ERR_PROTOCOL || r == NMAIL_ERR_IO) again_.uidl = false;
      if (r == NMAIL_ERR_IO) lineBroke(out_);
    }
    // Nothing taken or left yet (the first session, or one that broke
    // before its first mail): the mails are numbered as they are here.
    const bool fresh = out_.taken.empty() && out_.leftNos.empty();
    if (!out_.broken && fresh) {
      again_.shownOf.clear();
      out_.total = plan_.count;
      for (int j = 1; j <= plan_.count; ++j)
        if (!plan_.idOf(j).empty()) again_.shownOf.emplace(plan_.idOf(j), j);
    } else if (!out_.broken && !listAgain()) {
      return;
    }
    if (!plan_.ids.empty()) {
      ids_->listed.insert(plan_.ids.begin(), plan_.ids.end());
      ids_->listedAny = true;
    }
    if (!out_.broken && !plan_.ids.empty()) passKnownBefore(handle_, plan_.ids, plan_.take, ids_->before, out_);
  }

  // The list of a session after a break (planAgain); false when the
  // records taken so far could not reach the disk.
  bool listAgain() {
    // The records taken so far are on disk before their deletions go out again.
    if (!out_.taken.empty() && !taking_->flush.commit(&mailwait::turnIfDue)) {
      abandon();
      return false;
    }
    planAgain(handle_, plan_, out_, again_.shownOf, again_.from, again_.more);
    // The box of the mail that broke the session before says whether
    // the new one goes on with any mail.
    if (again_.culpritBox >= 0 && std::find(plan_.take.begin(), plan_.take.end(), 1) == plan_.take.end())
      out_.errors[again_.culpritBox].replace(QStringLiteral("接続し直して後のメールの受信を続けました。"),
                                             QStringLiteral("接続し直しましたが、後のメールは受信していません。"));
    again_.culpritBox = -1;
    return true;
  }

  void take() {
    LookAhead ahead;
    ahead.on = NMailPop3CanPipeline(handle_) == 1;
    ahead.take = &plan_.take;
    for (int i = 1; i <= plan_.count; ++i) {
      if (!plan_.take[static_cast<std::size_t>(i - 1)]) continue;
      ahead.upTo(handle_, i, plan_.count, taking_->keywords);
      const int before = out_.handled();
      const bool go = handleMail(handle_, i, plan_.shown[static_cast<std::size_t>(i - 1)], plan_.idOf(i), out_,
                                 taking_->keywords, taking_->session);
      if (out_.broken) {
        again_.at = i;
        again_.atDone = out_.handled() > before;
        return;
      }
      if (!go) {
        out_.stopped = true;
        again_.more = false;
        return;
      }
    }
  }

  // The end of the session. The records are on disk first: QUIT goes out
  // only then. While the disk works, the deletions' answers are read (a
  // deletion only marks a mail; the server deletes nothing before QUIT).
  void end() {
    bool deletionsRead = false;
    const auto between = [&] {
      mailwait::turnIfDue();
      if (deletionsRead) return;
      deletionsRead = true;
      readDeletions(handle_, out_);
    };
    if (!taking_->flush.commit(between)) {
      abandon();
      return;
    }
    // The caller's work goes on a thread of its own while the server
    // ends the session. (Not while the flush works: a file flushed then
    // waits for the whole flush, a large mail's included.)
    if (onceTaken_) onceTaken_(out_);
    if (!out_.broken) NMailPop3SendQuit(handle_);
    if (!deletionsRead) readDeletions(handle_, out_);
    again_.at = plan_.count + 1;  // every mail of the session is behind
    if (!out_.broken) close();
  }

  // Ends the session; the deletions take effect. A session end the server
  // did not confirm may have deleted nothing: a new session finds out by
  // the unique ids, or the box says so.
  void close() {
    const bool confirmed = NMailPop3Close(handle_) >= 0 || out_.deleted.empty();
    handle_ = -1;
    if (confirmed) {
      for (const Outcome::Deleted& d : out_.deleted) {
        if (out_.refusedNos.count(d.no)) continue;
        if (!plan_.idOf(d.no).empty()) ids_->gone.insert(plan_.idOf(d.no));
        ids_->goneShown.insert(d.shown);
      }
      return;
    }
    lineBroke(out_);
    if (again_.uidl) return;
    const int spamDeleted = static_cast<int>(
        std::count_if(out_.deleted.begin(), out_.deleted.end(), [](const Outcome::Deleted& d) { return d.spam; }));
    QString text = QStringLiteral("サーバーが受信の終わりを確かめなかったため、削除はサーバーに伝わっていません。");
    if (out_.stored() > 0)
      text += QStringLiteral("受信したメール %1 通は保存しましたが、サーバーに残っています。次の受信で同じメールがもう一度届きます。")
                  .arg(out_.stored());
    if (spamDeleted > 0) text += QStringLiteral("迷惑メール %1 通もサーバーに残っています。").arg(spamDeleted);
    out_.errors << text + QStringLiteral("\r\n") + out_.breakMessage;
    out_.brokenNoted = true;
  }

  // Ended without QUIT (the server deletes nothing): the records could not
  // reach the disk. The connection goes too (the server holds the maildrop
  // locked while it lasts).
  void abandon() {
    out_.errors << QStringLiteral("受信したメールをディスクに書き込めませんでした。サーバーのメールは削除していません。\r\n") +
                       taking_->flush.errorText();
    if (handle_ != -1) NMailPop3Abort(handle_);
    handle_ = -1;
    abandoned_ = true;
  }

  // The conversation broke: the mail whose answer broke off stays on the
  // server; a new connection takes the rest.
  void reconnect() {
    if (out_.breakMessage.isEmpty()) out_.breakMessage = libraryMessage();
    const int broken = handle_ == -1 ? 0 : NMailPop3GetBrokenMail(handle_);
    const int culprit = broken >= 1 && broken <= plan_.count ? broken : 0;  // 0: none named
    const QString culpritText =
        culprit > 0 ? QStringLiteral("メール %1 を最後まで受信できませんでした。%2")
                          .arg(mailNo(plan_.shown[static_cast<std::size_t>(culprit - 1)], out_.total),
                               namedBy(handle_, culprit))
                    : QString();
    if (culprit > 0) leaveCulprit(culprit);
    again_.from = firstNotTaken(culprit);
    if (handle_ != -1) NMailPop3Close(handle_);  // (broken: without QUIT)
    handle_ = -1;
    // A new connection has something to do: deletions to ask for again
    // by unique id, or mails still to come.
    const bool worth = again_.uidl || again_.from <= plan_.count;
    QString why;
    const int waiting = worth ? connectAgain(why) : -1;
    if (handle_ == -1) {
      sayWhatStayed(culprit, culpritText, worth, why);
      return;
    }
    if (culprit > 0) {
      out_.errors << culpritText +
                         QStringLiteral("このメールはサーバーに残し、接続し直して後のメールの受信を続けました。\r\n") +
                         out_.breakMessage;
      again_.culpritBox = static_cast<int>(out_.errors.size()) - 1;
    }
    out_.broken = false;
    out_.breakWhat.clear();
    out_.breakMessage.clear();
    out_.deleted.clear();
    out_.refusedNos.clear();
    plan_.all(waiting);
  }

  // The mail whose answer broke off is left on the server, known by its
  // unique id and its header.
  void leaveCulprit(int culprit) {
    out_.leftNos.insert(culprit);
    Outcome::Known known;
    Buffers b;
    if (NMailPop3GetMailStatus(handle_, culprit, b.subject.data(), b.date.data(), b.from.data(), b.header.data(), 0) ==
        NMAIL_SUCCESS) {
      known.header = bufferBytes(b.header);
    }
    known.id = plan_.idOf(culprit);
    out_.leftKnown.push_back(std::move(known));
  }

  // The first mail of the broken session not yet taken (past the last: none).
  int firstNotTaken(int culprit) const {
    for (int j = std::max(again_.at, 1); again_.more && j <= plan_.count; ++j)
      if (plan_.take[static_cast<std::size_t>(j - 1)] && !(j == again_.at && again_.atDone) && j != culprit) return j;
    return plan_.count + 1;
  }

  // A new connection and its login: the mails waiting; < 0 (why says
  // why) when there is none.
  int connectAgain(QString& why) {
    if (again_.reconnects >= kMaxReconnects) {
      why = QStringLiteral("1 回の受信で接続し直すのは %1 回までです。").arg(kMaxReconnects);
      return -1;
    }
    ++again_.reconnects;
    NMailSetOption(NMAIL_OPTION_LISTS_WITH_LOGIN, 0);
    handle_ = NMailPop3Connect(server_.c_str());
    if (handle_ == -1) {
      why = libraryMessage();
      return -1;
    }
    const int waiting = login(handle_);
    if (waiting < 0) {
      why = libraryMessage();
      NMailPop3Close(handle_);
      handle_ = -1;
    }
    return waiting;
  }

  // No new connection: what stayed on the server is said exactly.
  void sayWhatStayed(int culprit, const QString& culpritText, bool worth, const QString& why) {
    QStringList lines;
    if (culprit > 0) lines << culpritText;
    else if (!out_.breakWhat.isEmpty()) lines << out_.breakWhat;
    const int firstLeft = culprit > 0 ? std::min(culprit, again_.from) : again_.from;
    if (firstLeft <= plan_.count && (culprit > 0 || out_.breakWhat.isEmpty()))
      lines << QStringLiteral("メール %1 から後はサーバーに残してあります。")
                   .arg(mailNo(plan_.shown[static_cast<std::size_t>(firstLeft - 1)], out_.total));
    const int stored = out_.stored();
    if (stored > 0) lines << brokenNote(out_);
    lines << out_.breakMessage;
    if (worth) lines << QStringLiteral("接続し直せませんでした: ") + why;
    if (lines.size() > 1 || culprit > 0 || !out_.breakWhat.isEmpty() || stored > 0)
      out_.errors << lines.join(QStringLiteral("\r\n"));
    out_.brokenNoted = true;
  }

  void over() {
    taking_.reset();
    // (A check without login ends its session here.)
    if (handle_ != -1) NMailPop3Close(handle_);
    if (!out_.broken) noteStranded(out_);
    if (out_.waiting >= 0) ids_->save(out_);
  }

  const std::string server_;
  int handle_;
  const std::function<void(const Outcome&)>& onceTaken_;
  Outcome out_;
  std::optional<IdBook> ids_;
  std::optional<Taking> taking_;  // from the login on, while mails are taken
  // What one session takes. A conversation that breaks in a mail's answer
  // (one that never ends, comes too slowly, or is cut) costs neither the
  // mails before it nor those after: the check connects again, asks again
  // for the deletions the broken session took with it (matched by unique
  // id), leaves that mail on the server with a box, and goes on with the
  // others.
  Plan plan_;
  Resumption again_;
  bool abandoned_ = false;
};

}  // namespace

Outcome converse(const std::function<void(const Outcome&)>& onceTaken) {
  if (PopServer.isEmpty()) return Outcome();
  std::string server = cp932::encode(PopServer);
  const int handle = NMailPop3Connect(server.c_str());
  if (handle == -1) return Outcome();
  return Conversation(std::move(server), handle, onceTaken).run();
}

}  // namespace mailcheck
