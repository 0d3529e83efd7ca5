// The storing of one mail of the check: its status and spam test, its
// fetch, its attachment step (and the files it made taken away again when
// the mail is not stored after all), its record in the received list or
// the VIP room, and its deletion sent to the server. The conversation
// around it (and its reconnects) is checkconversation.cpp's.
#include "client/mainwindow/mailcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/history/tyakuform.h"
#include "client/mainwindow/globals.h"
#include "client/mainwindow/mainform.h"
#include "client/records/flushbatch.h"
#include "client/records/recordfile.h"
#include "client/mainwindow/savemail.h"
#include "client/mainwindow/setform.h"
#include "nmail/nmail.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "platform/vbstring.h"

namespace mailcheck {

namespace {

const QString kAttachmentFolder = QStringLiteral("\\添付フォルダ");
const QString kWorkFile = QStringLiteral("\\添付フォルダ\\0.txt");

// True when the attachment step has nothing to do for a mail: a single-part
// text mail (no Content-Type, or text/...) without Content-Disposition, whose
// body holds no "attachment". The step would write no file and give back
// what the fetch gave; anything else goes through it.
bool nothingToUnpack(const std::string& header, const std::string& body) {
  if (body.find("attachment") != std::string::npos) return false;
  std::string h = header;
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (h.find("content-disposition") != std::string::npos) return false;
  std::size_t at = std::string::npos;
  int fields = 0;
  for (std::size_t p = h.find("content-type:"); p != std::string::npos; p = h.find("content-type:", p + 1)) {
    if (p != 0 && h[p - 1] != '\n') continue;
    if (++fields == 1) at = p;
  }
  if (fields == 0) return true;
  if (fields > 1) return false;
  std::size_t v = at + 13;
  while (v < h.size() && (h[v] == ' ' || h[v] == '\t' || h[v] == '\r' || h[v] == '\n')) ++v;
  return h.compare(v, 5, "text/") == 0;
}

// The mail text handed to the attachment step: the header, the empty line
// and the body, taken line by line (CR LF or a lone CR ends a line), each
// line followed by CR LF. It is built in memory: nothing is written into the
// attachment folder but the attachments themselves. (No empty line is added
// after the body: the text part comes back as it was fetched.)
std::string mailTextOf(const std::string& header, const std::string& body) {
  const std::string joined = header + "\r\n" + body;
  std::string out;
  out.reserve(joined.size() + 64);
  std::size_t start = 0;
  while (start < joined.size()) {
    std::size_t cr = joined.find('\r', start);
    if (cr == std::string::npos) {
      out.append(joined, start, std::string::npos);
      out += "\r\n";
      break;
    }
    out.append(joined, start, cr - start);
    out += "\r\n";
    start = cr + 1;
    if (start < joined.size() && joined[start] == '\n') ++start;
  }
  return out;
}

// The files a mail's attachment step writes into the attachment folder
// (and its split-mail folder), as the library names them, so
// that they can be taken away again when the mail is not stored after all:
// it stays on the server and brings them again.
class NewFiles {
 public:
  // Called once the library has made the mail's files: takes their names.
  void take() {
    paths_.clear();
    std::vector<char> path(4096);
    for (int i = 0;; ++i) {
      int r = NMailAttachmentWrittenFile(0, i, path.data(), static_cast<int>(path.size()));
      if (r == NMAIL_ERR_BUFFER) {
        path.resize(path.size() * 4);
        r = NMailAttachmentWrittenFile(0, i, path.data(), static_cast<int>(path.size()));
      }
      if (r < 0) break;
      paths_ << QFile::decodeName(path.data());
    }
  }
  void removeNew() const {
    for (const QString& p : paths_) QFile::remove(p);
  }
  // The files of a stored mail, and their folders, go to disk with the
  // records of the session, before its end lets the server delete the mail.
  void flushWithTheRecords() const {
    for (const QString& p : paths_) {
      const std::string file = QFile::encodeName(p).toStdString();
      records::FlushBatch::defer(file);
      const std::size_t slash = file.rfind('/');
      if (slash != std::string::npos) records::FlushBatch::defer(file.substr(0, slash == 0 ? 1 : slash));
    }
  }

 private:
  QStringList paths_;
};

// Fetches mail i whole into the buffers and body. The body buffer holds the
// size the server gives, a modest one at most; a longer body is cut to it
// (NMAIL_CUT), and the attachment step reads the mail as it came.
int fetchMail(int handle, int i, Buffers& b, std::vector<char>& body, long long& listed) {
  int size = NMailPop3GetMailSize(handle, i);
  if (size < 0) return size;
  listed = size;
  int room = std::min(size, kFirstBody) + 1;
  int r = NMAIL_ERR_BUFFER;
  for (int tries = 0; tries < 2 && r == NMAIL_ERR_BUFFER; ++tries) {
    std::vector<char>().swap(body);
    body.assign(static_cast<std::size_t>(room), ' ');
    r = NMailPop3GetMail(handle, i, b.subject.data(), b.date.data(), b.from.data(), b.header.data(), body.data(),
                         NMAIL_FETCH_BUFFER_SIZE | NMAIL_FETCH_TEXT_HEAD, room);
    if (r != NMAIL_ERR_BUFFER) break;
    size = NMailPop3GetMailSize(handle, i);
    if (size < 0) return size;
    if (size >= 0x7FFFFFFF) return NMAIL_ERR_BUFFER;
    room = size + 1;
  }
  return r;
}

// One mail of the session on its way through its steps: status and spam
// test, fetch, attachments, the viewer's boxes, the record, the deletion.
// Each step says whether the mail goes on to the next; one that ends it
// leaves in result_ what handleMail gives back.
class OneMail {
 public:
  OneMail(int handle, int i, int shown, const std::string& id, Outcome& out, Keywords& keywords, Session& session)
      : handle_(handle), i_(i), shown_(shown), n_(out.total), id_(id), out_(out), keywords_(keywords),
        session_(session), m_(::MainForm()), b_(session.buffers) {}

  bool run() {
    b_.clear();
    session_.boxes.quiet({m_.Text9, m_.Text10, m_.Text11});
    if (!status()) return result_;
    if (isSpam(m_, keywords_)) return deleteSpam();
    if (!wholeForTest_ && !fetch()) return result_;
    if (!unpack()) return result_;
    show();
    if (!store()) return result_;
    // Deleted on the server only now that it is stored.
    return deleteOnServer(false, QStringLiteral("メール %1 は保存しましたが、サーバーから削除できませんでした。"));
  }

 private:
  // Ends the mail's steps with result.
  bool end(bool result) {
    result_ = result;
    return false;
  }

  // A failure of the library: the mail and those after it stay on the server.
  bool stop(int result, const QString& what) {
    if (result == NMAIL_ERR_IO) {
      lineBroke(out_, what);
      return false;
    }
    out_.errors << what + QStringLiteral("\r\n") + libraryMessage();
    return false;
  }
  QString notFetched() const {
    return QStringLiteral("メール %1 を受信できませんでした。このメールから後はサーバーに残してあります。").arg(mailNo(shown_, n_));
  }

  // The mail stays on the server with a box that names it; the check goes
  // on with the mails after it.
  bool leave(const QString& why, const QString& detail) {
    QString name;
    if (!named_[0].empty() || !named_[1].empty())
      name = QStringLiteral("件名「%1」、差出人「%2」。")
                 .arg(vb::Trim(records::decodeField(named_[0])), vb::Trim(records::decodeField(named_[1])));
    else if (!bufferText(b_.subject).isEmpty() || !bufferText(b_.from).isEmpty())
      name = QStringLiteral("件名「%1」、差出人「%2」。").arg(vb::Trim(bufferText(b_.subject)), vb::Trim(bufferText(b_.from)));
    const QString then = shown_ < n_ ? QStringLiteral("このメールはサーバーに残し、後のメールの受信を続けました。")
                                     : QStringLiteral("このメールはサーバーに残しました。");
    out_.errors << QStringLiteral("メール %1 ").arg(mailNo(shown_, n_)) + why + name + then + QStringLiteral("\r\n") + detail;
    ++out_.skipped;
    out_.leftNos.insert(i_);
    known_.id = id_;
    out_.leftKnown.push_back(known_);
    return true;
  }

  // A mail too large to take, one whose size the server does not say
  // readably, or one whose answer is not the mail (or not all of it) is
  // left on the server, named in a box; the check goes on with the mails
  // after it.
  bool fetchFailed(int result) {
    const bool sizeUnknown = result == NMAIL_ERR_PROTOCOL && known_.size < 0;
    if (result != NMAIL_ERR_TOO_LARGE && result != NMAIL_ERR_NOT_WHOLE && !sizeUnknown)
      return stop(result, notFetched());
    // (one too large is passed over at the later checks, without a word)
    const bool once = result == NMAIL_ERR_TOO_LARGE && !id_.empty();
    if (once) out_.told.insert(id_);
    return leave(result == NMAIL_ERR_TOO_LARGE ? QStringLiteral("は大きすぎるため受信できません。")
                 : sizeUnknown ? QStringLiteral("はサーバーが示した大きさが読めないため受信できません。")
                               : QStringLiteral("はサーバーの答えが正しくないため受信しませんでした。"),
                 libraryMessage() + (once ? QStringLiteral("\r\n次の受信からは、このメールを受信せず、お知らせもしません。") : QString()));
  }

  // Status, for the spam test. A server that gives no header alone (TOP is
  // optional), or a header too large to take: the whole mail serves for
  // the test.
  bool status() {
    int r = NMailPop3GetMailStatus(handle_, i_, b_.subject.data(), b_.date.data(), b_.from.data(), b_.header.data(), 0);
    if (r >= 0) known_.header = bufferBytes(b_.header);
    wholeForTest_ = r == NMAIL_ERR_PROTOCOL || r == NMAIL_ERR_TOO_LARGE;
    if (r < 0 && !wholeForTest_) return end(stop(r, notFetched()));
    if (wholeForTest_) {
      b_.clear();
      r = fetchMail(handle_, i_, b_, body_, known_.size);
      if (r < 0) return end(fetchFailed(r));
      cut_ = r == NMAIL_CUT;
    }
    named_[0] = bufferBytes(b_.subject);
    named_[1] = bufferBytes(b_.from);
    named_[2] = bufferBytes(b_.date);
    m_.Text10->setText(bufferText(b_.subject));
    m_.Text11->setText(bufferText(b_.from));
    return true;
  }

  // Spam is deleted on the server unfetched.
  bool deleteSpam() {
    ++out_.spam;
    m_.Text17->setText(QString::number(out_.spam));
    out_.taken.push_back({id_, shown_, true, known_});
    return deleteOnServer(true, QStringLiteral("迷惑メール %1 をサーバーから削除できませんでした。"));
  }

  // The mail's deletion sent to the server (refused: the box when it fails,
  // with the mail's name for %1). A refusal the server answers later is read
  // with the other answers at the end.
  bool deleteOnServer(bool spam, const QString& refused) {
    const int r = NMailPop3DeleteAhead(handle_, i_);
    // The conversation broke: the mails that came whole before are stored
    // all the same; the box at the end says they stay on the server.
    if (r == NMAIL_ERR_IO) {
      lineBroke(out_);
      return true;
    }
    if (r < 0) return stop(r, refused.arg(mailNo(shown_, n_)));
    out_.deleted.push_back({i_, shown_, spam});
    return true;
  }

  // Fetch. A mail longer than its size said (bare LF line ends) is taken
  // whole with the size it came with.
  bool fetch() {
    const int r = fetchMail(handle_, i_, b_, body_, known_.size);
    if (r < 0) return end(fetchFailed(r));
    cut_ = r == NMAIL_CUT;
    // The answer is another mail's, or cut in its header, when its subject,
    // sender or date is not the one the status gave for this number.
    if (bufferBytes(b_.subject) != named_[0] || bufferBytes(b_.from) != named_[1] || bufferBytes(b_.date) != named_[2])
      return end(leave(QStringLiteral("はサーバーの答えが正しくないため受信しませんでした。"),
                       QStringLiteral("サーバーの答えの件名、差出人、日付が、ヘッダーだけを求めたときの答えと違います"
                                      "（別のメールか、途中で切れた答えです）。")));
    return true;
  }

  // Attachments. A mail whose files could not be written stays on the
  // server, as one that could not be stored, and so do none of its files.
  // A text longer than a record holds goes into a file there as well, and
  // so does one the record cannot hold faithfully (a "?" may stand for a
  // character CP932 lacks, in the text, the subject or the sender).
  bool unpack() {
    fetched_ = bufferBytes(body_);
    text_ = body_.data();
    textRoom_ = body_.size();
    const auto mayHaveLost = [&] {
      return fetched_.find('?') != std::string::npos || bufferBytes(b_.subject).find('?') != std::string::npos ||
             bufferBytes(b_.from).find('?') != std::string::npos;
    };
    if (!cut_ && fetched_.size() <= static_cast<std::size_t>(kTextInRecord) &&
        nothingToUnpack(bufferBytes(b_.header), fetched_) && !mayHaveLost())
      return true;
    QString folderPath, workPath;
    session_.attachmentPaths(folderPath, workPath);
    const std::string mailText = mailTextOf(bufferBytes(b_.header), fetched_);
    const std::size_t need = std::max<std::size_t>(mailText.size() + 1, kUnpackedBody);
    if (session_.unpackedSize < need) {
      session_.unpacked.reset();
      session_.unpacked.reset(new char[need]);
      session_.unpackedSize = need;
    }
    session_.unpacked[0] = '\0';
    text_ = session_.unpacked.get();
    textRoom_ = session_.unpackedSize;
    const int r = NMailAttachmentFileFirst(0, b_.subject.data(), b_.date.data(), b_.from.data(), b_.header.data(),
                                           session_.unpacked.get(), QFile::encodeName(folderPath).constData(),
                                           QFile::encodeName(workPath).constData(), mailText.c_str(),
                                           records::FlushBatch::active() ? NMAIL_ATTACH_FLUSH_LATER : 0);
    NMailAttachmentFileClose(0);
    written_.take();
    if (r == NMAIL_ERR_FILE) {
      const bool result = stop(r, QStringLiteral("メール %1 の添付ファイルをオープンできません。このメールから後はサーバーに残してあります。")
                                     .arg(mailNo(shown_, n_)));
      written_.removeNew();
      return end(result);
    }
    if (r == NMAIL_ERR_PARTIAL) {
      seams::MsgBox(QStringLiteral("分割されたメールが全て揃っていません"), seams::vbOKOnly);
      keywords_.valid = false;  // the keyword window may have been used meanwhile
    }
    return true;
  }

  // The viewer's boxes are the record buffer.
  void show() {
    forms::TyakuForm& t = ::TyakuForm();
    session_.boxes.quiet({t.Text7, t.Text8, t.Text9});
    t.Text7->setText(bufferText(b_.subject));
    t.Text8->setText(bufferText(b_.from));
    t.Text9->setText(bufferText(b_.date));
    QString bodyText = bufferText(text_, textRoom_);
    if (fetched_.find("attachment") != std::string::npos)
      bodyText += QStringLiteral("\r\n") + QString::fromUtf16(kAttachmentNotice);
    SetEditorText(t.rtfEd, bodyText);
  }

  // Routing and the record: the VIP room when the sender holds the VIP
  // address (an address of only blanks is none), else the received list.
  bool store() {
    const QString vipAddress = vb::Trim(::SetForm().Text3->text());
    const bool toVip = !vipAddress.isEmpty() && Trimmed(m_.Text11).find(vipAddress);
    const QString& listFile = toVip ? records::kVipFile : records::kReceivedFile;
    records::MailFile list(listFile);
    const int count = list.count();
    QString error;
    bool stored = false;
    if (count < 0) {
      error = list.errorText();
    } else if (count >= records::kMaxRecords) {
      error = QStringLiteral("一覧のメールが %1 件に達しています。").arg(records::kMaxRecords);
    } else {
      const auto no = static_cast<std::int16_t>(count + 1);
      stored = toVip ? SaveVipMail(no, &error) : SaveReceivedMail(no, &error);
      if (stored) CurrentRecordNo = no;
    }
    if (!stored) {
      written_.removeNew();
      out_.errors << QStringLiteral("メール %1 を保存できませんでした。このメールから後はサーバーに残してあります。\r\n")
                             .arg(mailNo(shown_, n_)) +
                         error;
      return end(false);
    }
    written_.flushWithTheRecords();
    out_.taken.push_back({id_, shown_, false, known_});
    if (toVip) {
      ++out_.vip;
      m_.Text16->setText(QString::number(out_.vip));
      m_.Check3->setChecked(true);
    }
    return true;
  }

  const int handle_, i_, shown_, n_;
  const std::string& id_;
  Outcome& out_;
  Keywords& keywords_;
  Session& session_;
  forms::MainForm& m_;
  Buffers& b_;
  bool result_ = false;
  // What tells this mail apart should the server name it anew after a break.
  Outcome::Known known_;
  // The subject, sender and date the status gave (or the whole mail in its place).
  std::string named_[3];
  bool wholeForTest_ = false;  // the status gave no header alone: the mail was fetched for the test
  std::vector<char> body_;
  bool cut_ = false;  // the body is the beginning of the mail's
  std::string fetched_;
  // The body to store: the fetched one, or the unpacked one.
  const char* text_ = nullptr;
  std::size_t textRoom_ = 0;
  NewFiles written_;
};

}  // namespace

void Session::attachmentPaths(QString& folderPath, QString& workPath) {
  if (!folder_.isEmpty() && QFileInfo(folder_).isDir()) {
    folderPath = folder_;
    workPath = work_;
    return;
  }
  const QString folder = paths::ensureFolder(kAttachmentFolder);
  folderPath = folder.isEmpty() ? paths::resolve(kAttachmentFolder) : folder;
  workPath = paths::resolve(kWorkFile);
  folder_ = folder;  // remembered only when the folder is there
  work_ = workPath;
}

bool handleMail(int handle, int i, int shown, const std::string& id, Outcome& out, Keywords& keywords,
                Session& session) {
  return OneMail(handle, i, shown, id, out, keywords, session).run();
}

}  // namespace mailcheck
