// The mail check against the scripted POP3 server with mails of every
// size: too large for the library, far longer than listed, a header of
// ten megabytes, a size claimed too high, and the memory the check takes
// at its peak.
#include "client/mainwindow/tests/receivemail_support.h"

using namespace receivemailtest;

namespace {

// A mail too large for the library stays on the server, named in a box;
// the mails after it come all the same.
TEST_F(ReceiveMailScriptedTest, AMailTooLargeIsLeftAndTheOthersCome) {
  QString big;
  for (int i = 0; i < 400; ++i) big += QStringLiteral("%1 行目、大きなメールの本文です。\n").arg(i);
  const std::vector<std::string> mails{
      crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
      crlf(mail(QStringLiteral("huge@example.jp"), QStringLiteral("too large"), big)),
      crlf(mail(QStringLiteral("c@example.jp"), QStringLiteral("three"), QStringLiteral("3\n")))};
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    nmail::limits::setForTests(8 << 10, 0);
    const CheckResult r = checkWith(mails, Pop3Script{pipelining, {}, {}, {}, -1, nullptr});
    nmail::limits::setForTests(512u << 20, 0);
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    EXPECT_EQ(r.deleted, (std::set<int>{1, 3}));
    EXPECT_TRUE(r.quit);
    ASSERT_EQ(r.errorBoxes.size(), 1u);
    const QString box = QString::fromStdString(r.errorBoxes[0]);
    EXPECT_TRUE(box.contains(QStringLiteral("メール 2 / 3 は大きすぎるため受信できません。件名「too large」、差出人「huge@example.jp」。")))
        << r.errorBoxes[0];
    EXPECT_EQ(r.total, QStringLiteral("2"));
    EXPECT_EQ(r.show, race::Show::Race);
  }
}

// A mail past the largest the library takes, on a server that names its
// mails: the box comes once; the later checks pass the mail over without
// fetching it, and take the mails that come after it.
TEST_F(ReceiveMailScriptedTest, AMailTooLargeIsToldOfOnce) {
  QString big;
  for (int i = 0; i < 400; ++i) big += QStringLiteral("%1 行目、大きなメールの本文です。\n").arg(i);
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.uidl = true;
    ScriptedPop3 server({crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
                         crlf(mail(QStringLiteral("huge@example.jp"), QStringLiteral("too large"), big))},
                        script);
    nmail::limits::setForTests(8 << 10, 0);
    const CheckResult r = checkOn(server);
    ASSERT_EQ(r.errorBoxes.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral(
        "メール 2 / 2 は大きすぎるため受信できません。件名「too large」、差出人「huge@example.jp」。このメールはサーバーに残しました。")))
        << r.errorBoxes[0];
    EXPECT_EQ(server.left(), std::vector<int>{2});
    for (int k = 0; k < 2; ++k) {
      const CheckResult next = checkOn(server, true);
      EXPECT_EQ(next.errorBoxes, std::vector<std::string>{});
      EXPECT_EQ(std::count(lastCommands.begin(), lastCommands.end(), "RETR 1"), 0);
      EXPECT_EQ(server.left(), std::vector<int>{2});
      EXPECT_TRUE(next.note);
    }
    nmail::limits::setForTests(512u << 20, 0);
  }
}

// A mail far longer than the server said (past twice its LIST size and a
// megabyte) whose answer ends is taken all the same, held in no more
// memory than twice the mail; the mails after it come too, and nothing is
// left to come again.
TEST_F(ReceiveMailScriptedTest, AMailFarLongerThanListedIsTakenWhenItsAnswerEnds) {
  QString big;
  for (int i = 0; big.size() < (1 << 20); ++i) big += QStringLiteral("%1 行目、申告よりずっと長いメールの本文です。\n").arg(i);
  const std::vector<std::string> mails{
      crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
      crlf(mail(QStringLiteral("huge@example.jp"), QStringLiteral("longer"), big)),
      crlf(mail(QStringLiteral("c@example.jp"), QStringLiteral("three"), QStringLiteral("3\n")))};
  // What a check takes whatever its mails (the windows, the race) is taken once before.
  checkWith({mails[0]}, Pop3Script{false, {}, {}, {}, -1, nullptr});
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.listSize = 200;  // every mail, the long one too
    ScriptedPop3 server(mails, script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("longer"), QStringLiteral("three")}));
    EXPECT_EQ(r.deleted, (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(server.left().empty());
#if !defined(__SANITIZE_ADDRESS__)  // (the sanitizer keeps freed memory for a while)
    EXPECT_LT(lastPeak, 2 * static_cast<long long>(mails[1].size()));
#endif
    EXPECT_EQ(r.show, race::Show::Race);
  }
}

// A header of 10 MB that does end (its Subject first, its sender after the
// 10 MB): too large to take alone, so the whole mail serves, and the mail
// is stored with its fields, its text and its file, once. The next check
// brings nothing, and no box says the answer did not end.
TEST_F(ReceiveMailScriptedTest, AHeaderOfTenMegabytesIsStoredOnce) {
  // In lines of a thousand bytes, and as one line of two megabytes.
  for (const int fillerLength : {990, 2 * 1000 * 1000}) {
    SCOPED_TRACE(fillerLength);
    QByteArray head = "Subject: =?UTF-8?B?" + QStringLiteral("巨大なヘッダー").toUtf8().toBase64() + "?=\r\n";
    const QByteArray filler = "X-Filler: " + QByteArray(fillerLength, 'x') + "\r\n";
    while (head.size() < 10 * 1000 * 1000) head += filler;
    head += "From: big@example.jp\r\nTo: me@example.jp\r\nDate: " + kDate + "\r\nMIME-Version: 1.0\r\n";
    const QByteArray big = head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                                  "Content-Type: text/plain; charset=UTF-8\r\n\r\n" +
                           QStringLiteral("ヘッダーの後の本文です。").toUtf8() +
                           "\r\n--b\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nQklH\r\n--b--\r\n";
    const std::vector<std::string> mails{big.toStdString(),
                                         crlf(mail(QStringLiteral("c@example.jp"), QStringLiteral("after"), QStringLiteral("2\n")))};
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(pipelining);
      ScriptedPop3 server(mails, Pop3Script{pipelining, {}, {}, {}, -1, nullptr});
      const CheckResult r = checkOn(server);
      EXPECT_EQ(r.errorBoxes, std::vector<std::string>{}) << errorTexts();
      const std::vector<Stored> recs = storedRecords(received());
      ASSERT_EQ(recs.size(), 2u);
      EXPECT_EQ(trimmedField(recs[0].subject), QStringLiteral("巨大なヘッダー"));
      EXPECT_EQ(trimmedField(recs[0].from), QStringLiteral("big@example.jp"));
      EXPECT_TRUE(trimmedField(recs[0].body).startsWith(QStringLiteral("ヘッダーの後の本文です。")))
          << trimmedField(recs[0].body).toStdString();
      EXPECT_EQ(trimmedField(recs[1].subject), QStringLiteral("after"));
      EXPECT_TRUE(r.attachments.contains(QStringLiteral("big.bin=") + QString::fromLatin1(QByteArray("BIG").toHex())))
          << r.attachments.join(QStringLiteral(" | ")).toStdString();
      EXPECT_EQ(r.deleted, (std::set<int>{1, 2}));
      EXPECT_TRUE(server.left().empty());
      const CheckResult next = checkOn(server, true);
      EXPECT_EQ(next.errorBoxes, std::vector<std::string>{}) << errorTexts();
      EXPECT_EQ(storedRecords(received()).size(), 2u);
      EXPECT_TRUE(next.note);
    }
  }
}

// A server that claims a mail is 2 GiB large: the check takes the mail as
// it comes, without making room for what never comes.
TEST_F(ReceiveMailScriptedTest, ASizeClaimedTooHighTakesNoRoom) {
  const std::vector<std::string> mails{
      crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("small"), QStringLiteral("a short one\n"))),
      crlf(mail(QStringLiteral("b@example.jp"), QStringLiteral("second"), QStringLiteral("another\n")))};
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.listSize = 2147483647;
    const auto began = std::chrono::steady_clock::now();
    const CheckResult r = checkWith(mails, script);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(lastPeak, 32ll << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
#else
    // (The sanitized build takes several times as long here.)
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
#endif
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("small"), QStringLiteral("second")}));
    EXPECT_EQ(trimmedField(storedRecords(received())[0].body), QStringLiteral("a short one\r\n"));
    EXPECT_EQ(r.deleted, (std::set<int>{1, 2}));
  }
}

// The whole check (fetch, attachment, record) holds less than twice the
// largest mail at its peak, whatever size the server gives.
TEST_F(ReceiveMailScriptedTest, PeakMemoryStaysUnderTwiceTheLargestMail) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory for a while";
#endif
  QByteArray data(12 << 20, '\0');
  for (qsizetype k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 2654435761u) >> 13);
  const std::vector<std::string> mails{
      crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("before"), QStringLiteral("x\n"))),
      crlf(mailWithFile(QStringLiteral("big"), "big.bin", data))};
  const long long largest = static_cast<long long>(mails[1].size());
  // What a check takes whatever its mails (the windows, the race) is taken once before.
  checkWith({mails[0]}, Pop3Script{false, {}, {}, {}, -1, nullptr});
  struct Case {
    bool pipelining;
    long long listSize;
  } cases[] = {{false, -1}, {true, -1}, {true, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipelining);
    SCOPED_TRACE(c.listSize);
    Pop3Script script{c.pipelining, {}, {}, {}, -1, nullptr};
    script.listSize = c.listSize;
    const CheckResult r = checkWith(mails, script);
    const long long grown = lastPeak;
    EXPECT_LT(grown, 2 * largest) << grown << " bytes for a mail of " << largest;
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("before"), QStringLiteral("big")}));
    EXPECT_TRUE(fileBytes(attachmentFolder() + QStringLiteral("/big.bin")) == data);
    EXPECT_EQ(r.deleted, (std::set<int>{1, 2}));
  }
}

// A large mail holds the check under twice its size at every shape: a
// text in one line, a file in base64 without line ends, and an answer
// that never ends (a few megabytes, whatever the library's limit): that
// mail is left on the server with a box, the others come.
TEST_F(ReceiveMailScriptedTest, PeakMemoryStaysUnderTwiceTheMailAtEveryShape) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory for a while";
#endif
  QString line;
  for (int i = 0; line.size() < (6 << 20); ++i) line += QStringLiteral("第%1節 長い一行の本文です、改行はありません。 ").arg(i);
  line += QStringLiteral("おしまい");
  const QByteArray oneLine = "From: a@example.jp\nSubject: one line\nDate: " + kDate +
                             "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                             "Content-Transfer-Encoding: 8bit\n\n" + line.toUtf8() + "\n";
  QByteArray data(12 << 20, '\0');
  for (qsizetype k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 2654435761u) >> 13);
  const QByteArray flat = "From: b@example.jp\nSubject: flat\nDate: " + kDate +
                          "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
                          "--b1\nContent-Type: text/plain\n\nsee the file\n--b1\nContent-Type: application/octet-stream\n"
                          "Content-Disposition: attachment; filename=\"flat.bin\"\nContent-Transfer-Encoding: base64\n\n" +
                          data.toBase64() + "\n--b1--\n";
  const std::string small = crlf(mail(QStringLiteral("c@example.jp"), QStringLiteral("small"), QStringLiteral("x\n")));
  // What a check takes whatever its mails (the windows, the race) is taken once before.
  checkWith({small}, Pop3Script{false, {}, {}, {}, -1, nullptr});
  struct Case {
    const char* what;
    std::string mail;
    bool endless;
  } cases[] = {
      {"one line", crlf(oneLine), false},
      {"no line ends", crlf(flat), false},
      {"endless", small, true},
  };
  for (const Case& c : cases) {
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(pipelining);
      Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
      script.uidl = true;
      if (c.endless) script.endlessRetr = {1};
      const CheckResult r = checkWith({c.mail, small}, script);
      const long long size = static_cast<long long>(c.mail.size());
      if (c.endless) {
        EXPECT_LT(lastPeak, 16ll << 20) << lastPeak << " bytes for an answer that never ends";
        EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("small")});
        ASSERT_EQ(r.errorBoxes.size(), 1u);
        EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral("メール 1 / 2 を最後まで受信できませんでした。")))
            << r.errorBoxes[0];
        EXPECT_EQ(r.deleted, std::set<int>{2});
        continue;
      }
      EXPECT_LT(lastPeak, 2 * size) << lastPeak << " bytes for a mail of " << size;
      EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
      EXPECT_EQ(r.deleted, (std::set<int>{1, 2}));
      if (c.what == std::string("one line")) {
        const QByteArray whole = fileBytes(attachmentFolder() + QStringLiteral("/本文.txt"));
        // The whole text, in UTF-8.
        EXPECT_EQ(QString::fromUtf8(whole).trimmed(), line.trimmed());
      } else {
        EXPECT_TRUE(fileBytes(attachmentFolder() + QStringLiteral("/flat.bin")) == data);
      }
    }
  }
}

}  // namespace
