// The records of the mail check on disk: flushed before the server hears
// QUIT, the flush batch of many files, and large texts and texts a record
// cannot hold kept whole in a file.
#include "client/mainwindow/tests/receivemail_support.h"

using namespace receivemailtest;

namespace {

TEST_F(ReceiveMailScriptedTest, NoQuitBeforeTheRecordsAreOnDisk) {
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    qint64 atQuit = -1;
    QStringList filesAtQuit;
    std::vector<std::string> flushedAtQuit;
    flushed::clear();
    checkWith(fiveMails(), Pop3Script{pipelining, {}, {}, {}, -1, [&] {
                atQuit = QFileInfo(received()).size();
                filesAtQuit = QDir(attachmentFolder()).entryList(QDir::Files);
                flushedAtQuit = flushed::taken();
              }});
    EXPECT_EQ(atQuit, 3 * 32284);
    EXPECT_EQ(filesAtQuit, QStringList{QStringLiteral("r.bin")});
    EXPECT_EQ(lastCommands.back(), "QUIT");
    // Flushed to disk, not only written: both lists, the file and the
    // folder that names it.
    auto real = [](const QString& p) { return QFileInfo(p).canonicalFilePath().toStdString(); };
    for (const std::string& p : {real(received()), real(vip()), real(attachmentFolder() + QStringLiteral("/r.bin")),
                                 real(attachmentFolder())})
      EXPECT_NE(std::find(flushedAtQuit.begin(), flushedAtQuit.end(), p), flushedAtQuit.end()) << p;
  }
}

// A check whose records cannot reach the disk says so, leaves every mail
// on the server (no QUIT) and lets go of the connection: a server holds
// the maildrop locked while it lasts (the check returns only once the
// server has seen the client go).
TEST_F(ReceiveMailScriptedTest, RecordsThatCannotReachTheDiskLeaveEveryMailAndLetTheServerGo) {
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    ScriptedPop3 server(fiveMails(), Pop3Script{pipelining, {}, {}, {}, -1, nullptr});
    flushed::dataFail = true;
    flushed::wholeSystemsFail = true;
    const CheckResult r = checkOn(server);
    flushed::dataFail = false;
    flushed::wholeSystemsFail = false;
    EXPECT_FALSE(r.quit);
    EXPECT_EQ(server.left().size(), 5u);
    ASSERT_EQ(r.errorBoxes.size(), 1u);
    EXPECT_NE(r.errorBoxes[0].find("ディスクに書き込めませんでした"), std::string::npos) << r.errorBoxes[0];
  }
}

// A batch of many files (the attachments of a long check) flushes every
// one of them, gives the window its turns while the disk works (also while
// one file is slow to get there), names a file it could not flush, and
// keeps what was written meanwhile for the next commit.
TEST(FlushBatch, ManyFilesFlushedWithTurnsBetween) {
  QTemporaryDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 150; ++i) {
    const std::string f = QFileInfo(dir.filePath(QStringLiteral("f%1.bin").arg(i))).absoluteFilePath().toStdString();
    std::ofstream(f) << "bytes " << i;
    files.push_back(f);
  }
  const std::string gone = dir.filePath(QStringLiteral("gone.bin")).toStdString();
  const std::string late = dir.filePath(QStringLiteral("late.bin")).toStdString();
  records::FlushBatch batch;
  ASSERT_TRUE(records::FlushBatch::active());
  for (const std::string& f : files) EXPECT_TRUE(records::FlushBatch::defer(f));
  EXPECT_TRUE(records::FlushBatch::defer(dir.path().toStdString()));
  EXPECT_TRUE(records::FlushBatch::defer(gone));
  flushed::clear();
  // One of them is slow to reach the disk: the window has its turns while
  // it is under way (the flush waits on a thread of its own).
  const std::string slow = dir.filePath(QStringLiteral("slow.bin")).toStdString();
  std::ofstream(slow) << "slow bytes";
  EXPECT_TRUE(records::FlushBatch::defer(slow));
  files.push_back(slow);
  int turns = 0, turnsWhileSlow = 0;
  slowflush::released = false;
  slowflush::held = true;
  EXPECT_FALSE(batch.commit([&] {
    if (turns++ == 0) {
      std::ofstream(late) << "written meanwhile";
      records::FlushBatch::defer(late);
    }
    if (slowflush::inFlush) {
      ++turnsWhileSlow;
      slowflush::released = true;
    }
  }));
  slowflush::held = false;
  EXPECT_TRUE(batch.errorText().contains(QStringLiteral("gone.bin"))) << batch.errorText().toStdString();
  EXPECT_GE(turns, 1);
  EXPECT_GE(turnsWhileSlow, 1);
  EXPECT_FALSE(slowflush::waitedOut);
  const std::vector<std::string> done = flushed::taken();
  for (const std::string& f : files) EXPECT_NE(std::find(done.begin(), done.end(), f), done.end()) << f;
  EXPECT_EQ(std::find(done.begin(), done.end(), late), done.end());
  flushed::clear();
  EXPECT_TRUE(batch.commit());
  EXPECT_EQ(flushed::taken(), std::vector<std::string>{late});
}

// Many files (the attachments of a long check) reach the disk by their
// file system flushed whole, one wait for the disk; a few go one by one;
// and when the flush of the whole file system fails, every file is
// flushed on its own (so that a failure names its file).
TEST(FlushBatch, ManyFilesAreFlushedByTheirFileSystemAtOnce) {
  QTemporaryDir dir;
  auto make = [&](int n, const QString& prefix) {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      const std::string f = dir.filePath(QStringLiteral("%1%2.bin").arg(prefix).arg(i)).toStdString();
      std::ofstream(f) << "bytes " << i;
      files.push_back(f);
    }
    return files;
  };
  records::FlushBatch batch;
  for (const std::string& f : make(40, QStringLiteral("many"))) EXPECT_TRUE(records::FlushBatch::defer(f));
  flushed::clear();
  flushed::wholeSystems = 0;
  int turns = 0;
  EXPECT_TRUE(batch.commit([&] { ++turns; })) << batch.errorText().toStdString();
  EXPECT_EQ(flushed::wholeSystems, 1);
  EXPECT_TRUE(flushed::taken().empty());
  EXPECT_GE(turns, 1);
  const std::vector<std::string> few = make(3, QStringLiteral("few"));
  for (const std::string& f : few) EXPECT_TRUE(records::FlushBatch::defer(f));
  EXPECT_TRUE(batch.commit());
  EXPECT_EQ(flushed::wholeSystems, 1);
  std::vector<std::string> done = flushed::taken();
  std::sort(done.begin(), done.end());
  std::vector<std::string> want;
  for (const std::string& f : few) want.push_back(QFileInfo(QString::fromStdString(f)).canonicalFilePath().toStdString());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(done, want);

  const std::vector<std::string> failing = make(40, QStringLiteral("again"));
  for (const std::string& f : failing) EXPECT_TRUE(records::FlushBatch::defer(f));
  flushed::clear();
  flushed::wholeSystemsFail = true;
  EXPECT_TRUE(batch.commit([] {})) << batch.errorText().toStdString();
  flushed::wholeSystemsFail = false;
  done = flushed::taken();
  EXPECT_EQ(done.size(), failing.size());
  for (const std::string& f : failing)
    EXPECT_NE(std::find(done.begin(), done.end(), QFileInfo(QString::fromStdString(f)).canonicalFilePath().toStdString()),
              done.end())
        << f;
}

// ---- Large texts ----


// Bytes of text in another charset (iconv; every character given fits).
QByteArray encodedAs(const QString& text, const char* charset) {
  if (QByteArray(charset) == "ISO-2022-JP") return iso2022jp(text);
  const QByteArray in = text.toUtf8();
  if (QByteArray(charset) == "UTF-8") return in;
  iconv_t cd = iconv_open(charset, "UTF-8");
  QByteArray out(in.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(in.constData());
  std::size_t srcLeft = static_cast<std::size_t>(in.size());
  char* dst = out.data();
  std::size_t dstLeft = static_cast<std::size_t>(out.size());
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  out.truncate(out.size() - static_cast<qsizetype>(dstLeft));
  return out;
}

// Quoted-printable, lines of at most 76 characters (soft breaks).
QByteArray quotedPrintable(const QByteArray& data) {
  QByteArray out;
  out.reserve(data.size() * 3);
  int column = 0;
  for (char ch : data) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += '\n';
      column = 0;
      continue;
    }
    const bool plain = c >= 0x21 && c <= 0x7E && c != '=';
    const int width = plain ? 1 : 3;
    if (column + width > 75) {
      out += "=\n";
      column = 0;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    column += width;
  }
  return out;
}

// uuencode from its begin line to its end line (data a multiple of 45
// bytes long, so that no line starts with a dot).
QByteArray uuencoded(const QByteArray& data, const QByteArray& name) {
  QByteArray out = "begin 644 " + name + "\n";
  auto ch = [](int v) { return static_cast<char>(v == 0 ? '`' : v + 0x20); };
  for (qsizetype at = 0; at < data.size(); at += 45) {
    const QByteArray line = data.mid(at, 45);
    out += ch(static_cast<int>(line.size()));
    for (qsizetype k = 0; k < line.size(); k += 3) {
      const auto b0 = static_cast<unsigned char>(line[k]);
      const auto b1 = k + 1 < line.size() ? static_cast<unsigned char>(line[k + 1]) : 0;
      const auto b2 = k + 2 < line.size() ? static_cast<unsigned char>(line[k + 2]) : 0;
      out += ch(b0 >> 2);
      out += ch(((b0 << 4) | (b1 >> 4)) & 0x3F);
      out += ch(((b1 << 2) | (b2 >> 6)) & 0x3F);
      out += ch(b2 & 0x3F);
    }
    out += '\n';
  }
  return out + "`\nend\n";
}

// A long text (Japanese, or ASCII only) of lines numbered from 1 to 1000
// over and over, its last line "おしまい" (or "THE END").
QString longText(int lines, bool ascii) {
  QString block;
  for (int i = 1; i <= 1000; ++i)
    block += ascii ? QStringLiteral("Line %1 of a long report, with nothing but ASCII in it\n").arg(i)
                   : QStringLiteral("%1 行目：長い報告書の本文です。ABC と１２３、漢字とかな。\n").arg(i);
  return block.repeated(lines / 1000) + (ascii ? QStringLiteral("THE END\n") : QStringLiteral("おしまい\n"));
}

QByteArray headerOf(const QString& subject, const QByteArray& contentType) {
  return "From: a@example.jp\nTo: me@example.jp\nSubject: " + subject.toUtf8() + "\nDate: " + kDate +
         "\nMIME-Version: 1.0\n" + (contentType.isEmpty() ? QByteArray() : contentType + "\n");
}

QByteArray textPart(const QString& text, const char* charset, const char* encoding, const QByteArray& type = "text/plain") {
  const QByteArray bytes = encodedAs(text, charset);
  QByteArray body = QByteArray(encoding) == "base64"             ? base64Lines(bytes)
                    : QByteArray(encoding) == "quoted-printable" ? quotedPrintable(bytes)
                                                                 : bytes;
  return "Content-Type: " + type + "; charset=" + charset + "\nContent-Transfer-Encoding: " + encoding + "\n\n" + body;
}

// The check holds less than twice a mail at its peak when what is large is
// its text, however it is encoded; the record keeps the beginning of the
// text and says where the whole text is, and the file holds it all.
TEST_F(ReceiveMailScriptedTest, PeakMemoryStaysUnderTwiceALargeText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory for a while";
#endif
  constexpr int kLines = 150000;  // mails of 9 to 45 MB
  const QString jp = longText(kLines, false), ascii = longText(kLines, true);
  QString rows;
  for (int i = 1; i <= 1000; ++i)
    rows += QStringLiteral("<p>%1 行目：<b>長い</b>報告書の本文です。<a href=\"https://example.jp/%1\">リンク</a></p>\n").arg(i);
  const QString html = QStringLiteral("<html><head><style>p {color: red}</style></head><body>\n") +
                       rows.repeated(kLines / 1000) + QStringLiteral("<p>おしまい</p></body></html>\n");
  QByteArray uuData = encodedAs(jp, "CP932");
  uuData.append(QByteArray(45 - uuData.size() % 45, '\n'));
  struct Case {
    const char* what;
    QByteArray mail;
    QString first;     // the first line of the text stored
    QString lastLine;  // the last line of the whole text
    bool mixed = false;
  } cases[] = {
      {"7bit ASCII", headerOf(QStringLiteral("ascii"), "") + textPart(ascii, "US-ASCII", "7bit"),
       QStringLiteral("Line 1 of a long report"), QStringLiteral("THE END")},
      {"7bit ISO-2022-JP", headerOf(QStringLiteral("jis"), "") + textPart(jp, "ISO-2022-JP", "7bit"),
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"8bit UTF-8", headerOf(QStringLiteral("utf8"), "") + textPart(jp, "UTF-8", "8bit"), QStringLiteral("1 行目："),
       QStringLiteral("おしまい")},
      {"8bit Shift_JIS", headerOf(QStringLiteral("sjis"), "") + textPart(jp, "CP932", "8bit"),
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"quoted-printable UTF-8", headerOf(QStringLiteral("qp"), "") + textPart(jp, "UTF-8", "quoted-printable"),
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"quoted-printable ASCII", headerOf(QStringLiteral("qp ascii"), "") + textPart(ascii, "UTF-8", "quoted-printable"),
       QStringLiteral("Line 1 of a long report"), QStringLiteral("THE END")},
      {"base64 ISO-2022-JP", headerOf(QStringLiteral("b64 jis"), "") + textPart(jp, "ISO-2022-JP", "base64"),
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"base64 UTF-8", headerOf(QStringLiteral("b64 utf8"), "") + textPart(ascii, "UTF-8", "base64"),
       QStringLiteral("Line 1 of a long report"), QStringLiteral("THE END")},
      {"base64 Shift_JIS", headerOf(QStringLiteral("b64 sjis"), "") + textPart(jp, "CP932", "base64"),
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"HTML only", headerOf(QStringLiteral("html"), "") + textPart(html, "UTF-8", "8bit", "text/html"),
       QStringLiteral("1 行目：長い報告書の本文です。リンク <https://example.jp/1>"), QStringLiteral("おしまい")},
      {"uuencoded text", headerOf(QStringLiteral("uu"), "") + "Content-Type: text/plain; charset=Shift_JIS\n"
                          "Content-Transfer-Encoding: x-uuencode\n\n" + uuencoded(uuData, "text.txt"),
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"alternative", headerOf(QStringLiteral("alternative"), "Content-Type: multipart/alternative; boundary=\"b1\"") +
                          "\n--b1\n" + textPart(jp, "ISO-2022-JP", "7bit") + "--b1\n" +
                          textPart(html, "UTF-8", "quoted-printable", "text/html") + "--b1--\n",
       QStringLiteral("1 行目："), QStringLiteral("おしまい")},
      {"mixed", headerOf(QStringLiteral("mixed"), "Content-Type: multipart/mixed; boundary=\"b1\"") + "\n--b1\n" +
                    textPart(jp.left(jp.size() / 3), "UTF-8", "8bit") + "--b1\n" +
                    textPart(jp.left(jp.size() / 3), "ISO-2022-JP", "7bit") + "--b1\n" +
                    textPart(jp.left(jp.size() / 3), "CP932", "base64") + "--b1--\n",
       QStringLiteral("1 行目："), QString(), true},
  };
  // What a check takes whatever its mails (the windows, the race) is taken once before.
  checkWith({crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("before"), QStringLiteral("x\n")))},
            Pop3Script{false, {}, {}, {}, -1, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> mails{crlf(c.mail)};
    const long long size = static_cast<long long>(mails[0].size());
    const CheckResult r = checkWith(mails, Pop3Script{true, {}, {}, {}, -1, nullptr});
    EXPECT_LT(lastPeak, 2 * size) << lastPeak << " bytes for a mail of " << size;
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(r.deleted, (std::set<int>{1}));
    const std::vector<Stored> recs = storedRecords(received());
    ASSERT_EQ(recs.size(), 1u);
    const QString body = trimmedField(recs[0].body);
    EXPECT_TRUE(body.startsWith(c.first)) << body.left(200).toStdString();
    // The record says where the whole text is; the file holds it all.
    const QString note = QStringLiteral("（本文が長いため、全文を添付フォルダの「本文.txt」に UTF-8 で保存しました。）");
    EXPECT_TRUE(body.endsWith(note)) << body.right(200).toStdString();
    const QByteArray whole = fileBytes(attachmentFolder() + QStringLiteral("/本文.txt"));
    const QString text = QString::fromUtf8(whole);
    EXPECT_TRUE(text.startsWith(body.left(body.size() - note.size()).trimmed())) << text.left(200).toStdString();
    EXPECT_TRUE(text.trimmed().endsWith(c.lastLine)) << text.right(200).toStdString();
    EXPECT_GE(text.count(u'\n'), c.mixed ? kLines * 2 / 3 : kLines);
  }
}

// A text a little longer than a record holds: the record keeps its
// beginning and says where the whole text is, the file holds all of it,
// and a short text is stored as ever, with no file.
TEST_F(ReceiveMailScriptedTest, ATextLongerThanARecordIsKeptWholeInAFile) {
  // (with characters CP932 lacks: the file keeps them, in UTF-8)
  const QString text = QStringLiteral("😀 𠮷野家 안녕하세요\n") + longText(1000, false);
  const std::vector<std::string> mails{crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("long"), text)),
                                       crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("short"), QStringLiteral("短い\n")))};
  const CheckResult r = checkWith(mails, Pop3Script{false, {}, {}, {}, -1, nullptr});
  EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
  EXPECT_EQ(r.deleted, (std::set<int>{1, 2}));
  const std::vector<Stored> recs = storedRecords(received());
  ASSERT_EQ(recs.size(), 2u);
  const QString body = trimmedField(recs[0].body);
  const QString note = QStringLiteral("\r\n（本文が長いため、全文を添付フォルダの「本文.txt」に UTF-8 で保存しました。）");
  ASSERT_TRUE(body.endsWith(note)) << body.right(200).toStdString();
  QString whole = text;
  whole.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const QString first = QStringLiteral("😀 𠮷野家 안녕하세요\r\n"), firstStored = QStringLiteral("? ?野家 ?????\r\n");
  EXPECT_TRUE(body.startsWith(firstStored)) << body.left(40).toStdString();
  EXPECT_TRUE(whole.mid(first.size()).startsWith(body.mid(firstStored.size(), body.size() - note.size() - firstStored.size())));
  EXPECT_GT(body.size(), 10000);
  const QByteArray file = fileBytes(attachmentFolder() + QStringLiteral("/本文.txt"));
  EXPECT_EQ(QString::fromUtf8(file), whole);
  EXPECT_EQ(r.attachments.size(), 1);
  EXPECT_EQ(trimmedField(recs[1].body), QStringLiteral("短い\r\n"));
}

// A short mail whose text the record cannot hold faithfully (Korean, an
// emoji, 𠮷) keeps its "?" in the record, and the whole text (with the
// subject and sender as they came, when the record lost some of them) goes
// into a file of the attachment folder in UTF-8; the record says where. A
// mail CP932 holds whole (a wave dash, characters a reader shows as nothing,
// question marks) writes no file.
TEST_F(ReceiveMailScriptedTest, ATextTheRecordCannotHoldIsKeptWholeInAFile) {
  const QString note = QStringLiteral("\r\n（Shift-JIS にない文字があるため、全文を添付フォルダの「本文.txt」に UTF-8 で保存しました。）");
  struct Case {
    QString from, subject, body;
    QString storedSubject, storedFrom, storedBody;
    QString file;  // empty: none
  } cases[] = {
      {QStringLiteral("김민수 <kim@example.kr>"), QStringLiteral("안녕하세요 😀"), QStringLiteral("안녕하세요\n잘 지내요?\n"),
       QStringLiteral("????? ?"), QStringLiteral("??? <kim@example.kr>"), QStringLiteral("?????\r\n? ????\r\n") + note,
       QStringLiteral("Subject: 안녕하세요 😀\r\nFrom: 김민수 <kim@example.kr>\r\n\r\n안녕하세요\r\n잘 지내요?\r\n")},
      {QStringLiteral("𠮷野家 <info@example.jp>"), QStringLiteral("ご予約"), QStringLiteral("ありがとうございます。\n"),
       QStringLiteral("ご予約"), QStringLiteral("?野家 <info@example.jp>"), QStringLiteral("ありがとうございます。\r\n") + note,
       QStringLiteral("Subject: ご予約\r\nFrom: 𠮷野家 <info@example.jp>\r\n\r\nありがとうございます。\r\n")},
      {QStringLiteral("a@example.jp"), QStringLiteral("絵文字"), QStringLiteral("今日は 😀 です\n"), QStringLiteral("絵文字"),
       QStringLiteral("a@example.jp"), QStringLiteral("今日は ? です\r\n") + note, QStringLiteral("今日は 😀 です\r\n")},
      {QStringLiteral("a@example.jp"), QStringLiteral("10〜20 の件"), QStringLiteral("メ\u200Bルカリ\uFEFF 〜\n"),
       QStringLiteral("10～20 の件"), QStringLiteral("a@example.jp"), QStringLiteral("メルカリ ～\r\n"), QString()},
      {QStringLiteral("a@example.jp"), QStringLiteral("How are you?"), QStringLiteral("Fine???\n"), QStringLiteral("How are you?"),
       QStringLiteral("a@example.jp"), QStringLiteral("Fine???\r\n"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject.toStdString());
    const CheckResult r = checkWith({crlf(mail(c.from, c.subject, c.body))}, Pop3Script{false, {}, {}, {}, -1, nullptr});
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(r.deleted, (std::set<int>{1}));
    const std::vector<Stored> recs = storedRecords(received());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(trimmedField(recs[0].subject), c.storedSubject);
    EXPECT_EQ(trimmedField(recs[0].from), c.storedFrom);
    EXPECT_EQ(trimmedField(recs[0].body), c.storedBody);
    if (c.file.isEmpty()) {
      EXPECT_EQ(r.attachments, QStringList{});
      continue;
    }
    ASSERT_EQ(r.attachments.size(), 1);
    EXPECT_EQ(QString::fromUtf8(fileBytes(attachmentFolder() + QStringLiteral("/本文.txt"))), c.file);
  }
}

}  // namespace
