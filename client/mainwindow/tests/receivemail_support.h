#pragma once
// Support of the mail check's tests: the flushes to disk seen and held,
// the test POP3 server's maildrops, mails and the records they become, a
// small scripted POP3 server for the conversations Dovecot cannot show,
// and the fixtures against either server.
#include <iconv.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/history/tyakuform.h"
#include "client/mainwindow/msgform.h"
#include "client/mainwindow/receivemail.h"
#include "client/records/flushbatch.h"
#include "client/records/recordfile.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/tests/mainform_fixture.h"
#include "client/mainwindow/tests/pop3_account.h"
#include "nmail/nmail.h"
#include "nmail/src/pop3_limits.h"
#include "nmail/tests/servers/servers.h"
#include "platform/dialup.h"
#include "platform/testing/peak_memory.h"

// Every flush to disk of this program is noted (the file or folder it
// flushed), so that a test can see what was on disk when the server heard
// QUIT; a flush of a whole file system (many files at once) is counted,
// and a test may make it fail as a disk that reports a write error does.
namespace flushed {
std::vector<std::string> taken();
void clear();
extern std::atomic<int> wholeSystems;
extern std::atomic<bool> wholeSystemsFail;
extern std::atomic<bool> dataFail;  // every fdatasync of a mail check's batch fails (EIO)
}  // namespace flushed

// A flush that a test holds until the window has had its turn (or two
// seconds passed): the flush of a file whose name ends in "slow.bin" while
// held is set.
namespace slowflush {
extern std::atomic<bool> held, inFlush, released, waitedOut;
}  // namespace slowflush

namespace receivemailtest {

using namespace mainformtest;

// ---- Maildrops of the test POP3 server ----

inline QString maildrop(const std::string& user) { return QString::fromStdString(testservers::maildrop(user)); }

inline void clearMaildrop(const std::string& user) {
  for (const char* sub : {"new", "cur", "tmp"}) {
    QDir d(maildrop(user) + u'/' + QLatin1String(sub));
    for (const QString& f : d.entryList(QDir::Files)) d.remove(f);
  }
}

inline int countMaildrop(const std::string& user) {
  int n = 0;
  for (const char* sub : {"new", "cur"}) n += QDir(maildrop(user) + u'/' + QLatin1String(sub)).entryList(QDir::Files).size();
  return n;
}

// Puts one mail into the maildrop; mails are served in the order of their numbers.
inline void dropMail(const std::string& user, int number, const QByteArray& mail) {
  static int serial = 0;
  const QString name = QStringLiteral("%1.M%2P%3.mailcheck").arg(1000000000 + number).arg(++serial).arg(::getpid());
  const QString tmp = maildrop(user) + QStringLiteral("/tmp/") + name;
  writeFile(tmp, mail);
  ASSERT_EQ(::chown(QFile::encodeName(tmp).constData(), 65534, 65534), 0);
  ASSERT_TRUE(QFile::rename(tmp, maildrop(user) + QStringLiteral("/new/") + name));
}

// ---- Mails ----

inline const QByteArray kDate = "Wed, 2 Dec 2026 11:00:00 +0900";

inline QByteArray encodedWord(const QString& text) {
  return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// A single-part text mail in UTF-8 (LF line ends, as mail files are kept).
inline QByteArray mail(const QString& from, const QString& subject, const QString& body) {
  QByteArray m;
  m += "From: " + (from.toUtf8() == from.toLatin1() ? from.toLatin1() : encodedWord(from)) + "\n";
  m += "To: me@example.jp\n";
  m += "Subject: " + encodedWord(subject) + "\n";
  m += "Date: " + kDate + "\n";
  m += "MIME-Version: 1.0\n";
  m += "Content-Type: text/plain; charset=UTF-8\n";
  m += "Content-Transfer-Encoding: 8bit\n\n";
  QByteArray b = body.toUtf8();
  b.replace("\r\n", "\n");
  m += b;
  if (!m.endsWith('\n')) m += '\n';
  return m;
}

// Text in ISO-2022-JP, as most Japanese mail is sent.
inline QByteArray iso2022jp(const QString& text) {
  const QByteArray in = text.toUtf8();
  iconv_t cd = iconv_open("ISO-2022-JP", "UTF-8");
  QByteArray out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.constData());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  iconv_close(cd);
  out.truncate(out.size() - static_cast<qsizetype>(dstLeft));
  return out;
}

// The server's own account of the last session of a user: "top=3/..,
// retr=2/.., del=3/3" from its log. The server writes it after the client
// has gone, so the log is read again until every login has its logout line
// (for at most five seconds).
inline QString lastSessionOf(const std::string& user) {
  const QByteArray tag = "pop3(" + QByteArray::fromStdString(user) + ")";
  const QByteArray login = "Login: user=<" + QByteArray::fromStdString(user) + ">";
  QString last;
  for (int tries = 0; tries < 100; ++tries) {
    const QByteArray log = fileBytes(QString::fromStdString(testservers::rootDir()) + QStringLiteral("/pop3/log/dovecot.log"));
    int logins = 0, logouts = 0;
    last.clear();
    for (const QByteArray& line : log.split('\n')) {
      if (line.contains(login)) ++logins;
      if (line.contains(tag) && line.contains("Logged out")) {
        ++logouts;
        last = QString::fromUtf8(line.mid(line.indexOf("Logged out")));
      }
    }
    if (logins > 0 && logouts >= logins) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return last;
}

// ---- Records ----

struct Stored {
  QByteArray subject, date, from, body, lineEnd, live;
};

inline std::vector<Stored> storedRecords(const QString& path) {
  const QByteArray all = fileBytes(path);
  std::vector<Stored> out;
  for (qsizetype at = 0; at + 32284 <= all.size(); at += 32284) {
    Stored s;
    s.subject = all.mid(at, 100);
    s.date = all.mid(at + 100, 90);
    s.from = all.mid(at + 190, 90);
    s.body = all.mid(at + 280, 32000);
    s.lineEnd = all.mid(at + 32280, 2);
    s.live = all.mid(at + 32282, 2);
    out.push_back(s);
  }
  return out;
}

inline QByteArray field(const QString& text, std::size_t width) {
  const std::string f = cp932::field(text, width);
  return QByteArray(f.data(), static_cast<qsizetype>(f.size()));
}

inline QString trimmedField(const QByteArray& f) { return vb::Trim(cp932::decode(std::string_view(f.data(), f.size()))); }

inline QStringList subjectsOf(const QString& path) {
  QStringList out;
  for (const Stored& s : storedRecords(path)) out << trimmedField(s.subject);
  return out;
}

// ---- A scripted POP3 server for the conversations Dovecot cannot show ----

// How the scripted server behaves.
struct Pop3Script {
  bool pipelining = false;               // CAPA lists PIPELINING
  std::set<int> failTop{}, failRetr{}, failDele{};  // refused with -ERR
  long long dropAfter = -1;              // answer bytes after the login, then the line goes dead
  std::function<void()> atQuit{};        // runs when QUIT comes, before its answer
  long long listSize = -1;               // the size LIST claims for every mail, when not -1
  std::set<int> endlessTop{}, endlessRetr{};  // answers that never end (until the client goes)
  bool quitLost = false;                 // the line goes dead when the first session's QUIT comes, unanswered
  bool uidl = false;                     // UIDL gives each mail's unique id ("uid-" and its first number)
  bool uidlPerSession = false;           // ... a new one in every session ("uid-", the session, "-", its first number)
  bool endlessUidl = false;              // the answer to UIDL never ends
  std::set<int> refuseLogin{};           // the sessions (1, 2, …) whose PASS is refused
  std::map<int, std::string> retrText{}; // what RETR sends of a mail in place of its text (lines, CR LF)
  std::map<int, std::string> listText{}; // what LIST says of a mail's size in place of its length
};

class ScriptedPop3 {
 public:
  // mails: the whole mails as the server sends them (and counts them in LIST).
  ScriptedPop3(std::vector<std::string> mails, std::set<int> failRetr = {})
      : ScriptedPop3(std::move(mails), Pop3Script{false, {}, std::move(failRetr), {}, -1, nullptr}) {}
  // The server takes one connection after another; the mails deleted in
  // a session that ends with QUIT are gone from the next one, and the
  // numbers of those left close up (the faults of the script go with the
  // mails, dropAfter with the first session only).
  ScriptedPop3(std::vector<std::string> mails, Pop3Script script);
  ~ScriptedPop3();
  // Sessions so far.
  int sessions() {
    std::lock_guard<std::mutex> l(mutex_);
    return sessions_;
  }
  // The mails on the server now, by their first numbers.
  std::vector<int> left() {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<int> out;
    for (const Mail& m : mails_) out.push_back(m.first);
    return out;
  }
  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> l(mutex_);
    return commands_;
  }
  // Commands that came before the answer of the one ahead of them had gone
  // out: the client did not wait for it.
  int early() {
    std::lock_guard<std::mutex> l(mutex_);
    return early_;
  }
  // Where each answer after the login began, in bytes, and their end.
  std::vector<long long> answerStarts() {
    std::lock_guard<std::mutex> l(mutex_);
    return starts_;
  }
  // Waits until the session under way is over (the client has gone); a
  // client that holds on to the connection ten seconds after its check is
  // a failure.
  void join() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> l(mutex_);
        if (!inSession_) return;
      }
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the client still holds its connection to the server";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  void serve(int fd);

  using Mail = std::pair<int, std::string>;  // the first number and the mail
  std::vector<Mail> mails_;
  Pop3Script script_;
  int sessions_ = 0;
  bool inSession_ = false;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  int early_ = 0;
  std::vector<long long> starts_;
};

inline std::string crlf(const QByteArray& lf) {
  QByteArray m = lf;
  m.replace("\n", "\r\n");
  return m.toStdString();
}

// ---- The fixture ----

class ReceiveMailTest : public MainFormTest {
 protected:
  std::optional<testaccounts::ClientAccount> account;
  std::string user;
  std::int64_t fakeTick = 0;
  // Seen while the check held its note on screen.
  int noteWaits = 0;
  QString noteCaption, noteText;
  bool noteOnTop = false;
  std::function<void()> duringNote;

  void SetUp() override {
    MainFormTest::SetUp();
    // Each test an account of its own, so that tests can run side by side.
    account.emplace();
    user = account->user();
    clearMaildrop(user);
    // A fast clock: the note's three seconds pass at once; what the note
    // shows meanwhile is noted.
    seams::setTickCount([this] {
      if (MsgFormLoaded() && ::MsgForm().isVisible()) {
        if (noteWaits++ == 0) {
          noteCaption = ::MsgForm().Caption();
          noteText = ::MsgForm().Text1->text();
          noteOnTop = ::MsgForm().windowFlags().testFlag(Qt::WindowStaysOnTopHint);
          if (duringNote) duringNote();
        }
      }
      return fakeTick += 5000;
    });
    NMailSetOption(NMAIL_OPTION_TIMEOUT, 10000);
    writeSilentRaceSound();
  }

  void TearDown() override {
    setStartPasswordPending(nullptr);
    NMailSetOption(NMAIL_OPTION_TIMEOUT, 30000);
    MainFormTest::TearDown();
    account.reset();
  }

  void writeAccount(const QString& id, const QString& password) {
    writeFile(dir.path() + QStringLiteral("/★MailData/iniIdPass.ini"),
              sjis(QStringLiteral("[EXEINI]\r\nNAME=%1\r\nNAME2=%2\r\nNAME3=1\r\n").arg(id, password)));
  }

  // Starts the program against the given POP3 server with this test's account.
  forms::MainForm& startWith(const QString& pop3, const QStringList& extraIni = {}, bool apop = false) {
    writeFile(dir.path() + QStringLiteral("/xqmail.ini"),
              sjis(QStringLiteral("SMTP=127.0.0.1:21025\r\nPOP3=%1\r\nMAIL=me@example.jp\r\nAPOP= %2\r\n")
                       .arg(pop3, apop ? QStringLiteral("1") : QStringLiteral("0"))));
    if (!QFile::exists(dir.path() + QStringLiteral("/★MailData/iniIdPass.ini")))
      writeAccount(QString::fromStdString(user), QString::fromStdString(testservers::password(user)));
    return start(extraIni);
  }
  forms::MainForm& startDovecot(const QStringList& extraIni = {}) {
    return startWith(QString::fromLatin1(testservers::kPop3Server), extraIni);
  }

  void writeKeywords(const QStringList& keywords) {
    records::SpamKeywordFile f(records::kSpamKeywordFile);
    for (const QString& k : keywords) {
      records::SpamKeywordRecord r;
      r.Keyword = k;
      ASSERT_GT(f.append(r), 0);
    }
  }

  void receive() { MainForm().Label8_Click(); }

  std::vector<seams::MsgBoxCall> errorBoxes() const {
    std::vector<seams::MsgBoxCall> out;
    for (const auto& b : boxes)
      if (b.title == QStringLiteral("エラー")) out.push_back(b);
    return out;
  }

  // The prompts of the check's "エラー" boxes, one a line.
  std::string errorTexts() const {
    QStringList out;
    for (const auto& b : errorBoxes()) out << b.prompt;
    return out.join(u'\n').toStdString();
  }

  QString received() const { return path(records::kReceivedFile); }
  QString vip() const { return path(records::kVipFile); }
  QString attachmentFolder() const { return path(QStringLiteral("\\添付フォルダ")); }
};

// Everything a check leaves behind that the user can see or that is kept.
struct CheckResult {
  QByteArray received, vip;
  QStringList attachments;  // name and bytes
  std::vector<std::string> errorBoxes;
  QString text16, text17, total;
  bool check3 = false;
  race::Show show = race::Show::None;
  bool note = false;
  std::set<int> deleted;  // DELE sent
  std::set<int> retrieved;
  bool quit = false;
  bool operator==(const CheckResult&) const = default;
};

// The memory a stretch of the program takes at its peak, beyond what it
// held at the start. Large blocks come from the system and go back to it
// at once, so that the peak is that of the blocks themselves.
class PeakMemory : public testing_memory::PeakMemory {
 public:
  PeakMemory() : testing_memory::PeakMemory(true) {}
};

class ReceiveMailScriptedTest : public ReceiveMailTest {
 protected:
  // Five mails: a plain one, spam, one for the VIP room, one with a file, a plain one.
  std::vector<std::string> fiveMails() {
    const QByteArray withFile =
        "From: d@example.jp\nSubject: report\nDate: " + kDate +
        "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
        "--b1\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" +
        QStringLiteral("報告書です。\n").toUtf8() +
        "--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"r.bin\"\n"
        "Content-Transfer-Encoding: base64\n\n" + QByteArray("report bytes\x01\x02").toBase64() + "\n--b1--\n";
    return {crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
            crlf(mail(QStringLiteral("shop@example.com"), QStringLiteral("本日限り激安セール"), QStringLiteral("buy\n"))),
            crlf(mail(QStringLiteral("Boss <boss@example.jp>"), QStringLiteral("from the boss"), QStringLiteral("3\n"))),
            crlf(withFile),
            crlf(mail(QStringLiteral("e@example.jp"), QStringLiteral("five"), QStringLiteral("5\n")))};
  }

  // The subjects of fiveMails(), in order.
  static QStringList fiveSubjects() {
    return {QStringLiteral("one"), QStringLiteral("本日限り激安セール"), QStringLiteral("from the boss"),
            QStringLiteral("report"), QStringLiteral("five")};
  }
  // Those of them the lists hold once every mail came (the spam deleted), sorted.
  static QStringList everyMailButTheSpam() {
    const QStringList s = fiveSubjects();
    QStringList kept{s[0], s[2], s[3], s[4]};
    kept.sort();
    return kept;
  }
  // The subjects in the received list and the VIP room, sorted.
  QStringList storedSorted() const {
    QStringList all = subjectsOf(received()) + subjectsOf(vip());
    all.sort();
    return all;
  }

  // One check against a scripted server from a fresh start of the program.
  CheckResult checkWith(const std::vector<std::string>& mails, Pop3Script script) {
    ScriptedPop3 server(mails, std::move(script));
    return checkOn(server);
  }

  // One check against the given server from a fresh start of the program;
  // with again, the lists and files of the check before are kept.
  CheckResult checkOn(ScriptedPop3& server, bool again = false) {
    destroyWindows();
    race::reset();
    startup::releaseInstanceLock();
    boxes.clear();
    noteWaits = 0;
    if (!again) {
      QFile::remove(received());
      QFile::remove(vip());
      QDir(attachmentFolder()).removeRecursively();
    }
    QFile::remove(path(records::kSpamKeywordFile));
    const std::size_t commandsBefore = server.commands().size();
    writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
    forms::MainForm& m = startWith(server.server(), {QStringLiteral("NUMBER28=0"), QStringLiteral("NAME12=boss@example.jp")});
    writeKeywords({QStringLiteral("激安")});
    {
      PeakMemory peak;
      receive();
      lastPeak = peak.grown();
    }
    CheckResult r;
    r.received = fileBytes(received());
    r.vip = fileBytes(vip());
    QDir files(attachmentFolder());
    for (const QString& f : files.entryList(QDir::Files, QDir::Name)) r.attachments << f + u'=' + QString::fromLatin1(fileBytes(files.filePath(f)).toHex());
    // (The server's port differs from run to run.)
    for (const auto& b : errorBoxes())
      r.errorBoxes.push_back(QString(b.prompt).replace(server.server(), QStringLiteral("SERVER")).toStdString());
    r.text16 = m.Text16->text();
    r.text17 = m.Text17->text();
    r.total = iniValue(settings::key::MailTotal);
    r.check3 = m.Check3->isChecked();
    r.show = race::current();
    r.note = noteWaits > 0;
    server.join();
    lastCommands = server.commands();
    lastCommands.erase(lastCommands.begin(), lastCommands.begin() + static_cast<std::ptrdiff_t>(commandsBefore));
    for (const std::string& c : lastCommands) {
      if (c.rfind("DELE ", 0) == 0) r.deleted.insert(std::atoi(c.c_str() + 5));
      if (c.rfind("RETR ", 0) == 0) r.retrieved.insert(std::atoi(c.c_str() + 5));
      if (c == "QUIT") r.quit = true;
    }
    lastEarly = server.early();
    lastAnswerStarts = server.answerStarts();
    return r;
  }

  std::vector<std::string> lastCommands;
  long long lastPeak = 0;  // the memory the check took at its peak
  int lastEarly = 0;
  std::vector<long long> lastAnswerStarts;

  int indexOf(const std::string& command) const {
    auto it = std::find(lastCommands.begin(), lastCommands.end(), command);
    return it == lastCommands.end() ? -1 : static_cast<int>(it - lastCommands.begin());
  }
};

// Four mails, a to d.
std::vector<std::string> fourMails();

// A mail with a file of the given size.
QByteArray mailWithFile(const QString& subject, const QByteArray& name, const QByteArray& data);
// Bytes in base64, lines of 76 characters (LF).
QByteArray base64Lines(const QByteArray& data);

}  // namespace receivemailtest
