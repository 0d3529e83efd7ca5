// Sending a reply through the mail library against the test SMTP server,
// and reading back what the server received.
#include "client/composer/tests/backform_fixture.h"
#include "client/composer/tests/dropping_smtp.h"

#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QTest>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "nmail/nmail.h"
#include "nmail/tests/servers/servers.h"

using namespace backtest;

namespace {

// Each call gives a new recipient from the tag, the process id and a serial that only grows, so
// mails left in the shared inbox by earlier runs or tests never match a later lookup.
QString uniqueAddress(const char* tag) {
  static int serial = 0;
  return QStringLiteral("reply-%1-%2-%3@example.jp").arg(QString::fromLatin1(tag)).arg(getpid()).arg(++serial);
}

// The file the SMTP server wrote for the mail to rcpt (empty when none came).
QByteArray receivedFor(const QString& rcpt) {
  // The recipient is matched with its angle brackets, so an address that only ends with rcpt does
  // not count as a hit.
  const QByteArray needle = "<" + rcpt.toLatin1() + ">";
  // The inbox is polled up to 50 times with 100 ms between scans, about 5 seconds in all, because
  // the server may write the file some time after the send returns.
  for (int i = 0; i < 50; ++i) {
    QDirIterator it(QString::fromStdString(testservers::smtpInbox()), QDir::Files);
    while (it.hasNext()) {
      const QByteArray data = fileBytes(it.next());
      const qsizetype to = data.indexOf("X-Envelope-To:");
      // A file without an envelope-to line is skipped, not treated as a mismatch that stops the
      // scan.
      if (to < 0) continue;
      // Only the envelope-to line is searched, from its name up to its CRLF; when no CRLF follows,
      // the length is negative and mid takes the rest of the file.
      if (data.mid(to, data.indexOf("\r\n", to) - to).contains(needle)) return data;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

QByteArray envelopeFrom(const QByteArray& data) {
  const qsizetype p = data.indexOf("X-Envelope-From:");
  // Gives the whole envelope-from line without its CRLF, or an empty array when the file has no
  // such line.
  return p < 0 ? QByteArray() : data.mid(p, data.indexOf("\r\n", p) - p);
}

QByteArray withoutEnvelope(const QByteArray& data) {
  const qsizetype to = data.indexOf("X-Envelope-To:");
  // Drops everything up to and including the CRLF that ends the envelope-to line, so what remains
  // is the mail as the library should parse it.
  return data.mid(data.indexOf("\r\n", to) + 2);
}

// A received mail unpacked with the library: subject, sender, body; the
// attachments land in folder.
struct Unpacked {
  QString subject, from, body;
  int result = 0;
};
Unpacked unpack(const QByteArray& mail, const QString& folder) {
  // Each header buffer is 8192 bytes; the body buffer gets one byte more than the raw mail, so
  // text no longer than the mail still has room for its terminator.
  std::vector<char> s(8192), d(8192), f(8192), h(8192), body(static_cast<std::size_t>(mail.size()) + 1);
  Unpacked u;
  // The library takes narrow strings, so the folder path is handed over as CP932 bytes.
  const std::string dirBytes = cp932::encode(folder);
  u.result = NMailAttachmentFileFirst(0, s.data(), d.data(), f.data(), h.data(), body.data(), dirBytes.c_str(), "",
                                      mail.constData(), 0);
  // The attachment handle is closed whether or not the first call succeeded; the caller checks
  // result afterwards.
  NMailAttachmentFileClose(0);
  u.subject = cp932::decode(s.data());
  u.from = cp932::decode(f.data());
  u.body = cp932::decode(body.data());
  return u;
}

class BackFormSendTest : public BackFormTest {
 protected:
  QString savedSmtp, savedFrom;
  void SetUp() override {
    BackFormTest::SetUp();
    NMailInitializeWinSock();
    NMailSetOption(NMAIL_OPTION_TIMEOUT, 10000);
    // The global server and sender are saved here and put back in TearDown so that the next test
    // sees them unchanged, even after a test overwrites them itself.
    savedSmtp = SmtpServer;
    savedFrom = FromAddress;
    SmtpServer = QString::fromLatin1(testservers::kSmtpServer);
    // The display name is given without a space before the bracket; the send test expects the
    // library to return it with one.
    FromAddress = QStringLiteral("返信 花子<hanako@example.jp>");
  }
  void TearDown() override {
    SmtpServer = savedSmtp;
    FromAddress = savedFrom;
    BackFormTest::TearDown();
  }
  // The history viewer open, with its auto-close switch as given.
  static void openViewer(bool autoClose) {
    ::TyakuForm().Check1->setChecked(autoClose);
    ::TyakuForm().Show();
  }
};

}  // namespace

TEST_F(BackFormSendTest, ReplyArrivesWithSenderSubjectBodyAndAttachmentsAndBothWindowsClose) {
  const QString a1 = dir.filePath(QStringLiteral("見積書.txt"));
  // The CP932 name is expected to arrive as it was; this one must arrive under some other single
  // name with its bytes intact.
  const QString a2 = dir.filePath(QStringLiteral("résumé.bin"));  // a name CP932 cannot hold
  writeFile(a1, sjis(QStringLiteral("見積の内容\r\n")));
  QByteArray binary;
  // Because 7 and 256 share no factor, any 256 steps of i * 7 wrapped into a char take every byte
  // value, so the 5000 bytes include 0, CR and LF.
  for (int i = 0; i < 5000; ++i) binary.append(static_cast<char>(i * 7));
  writeFile(a2, binary);
  openViewer(true);
  const QString rcpt = uniqueAddress("e2e");
  auto& b = reply(QStringLiteral("Re:  お見積りの件"), rcpt, QStringLiteral("お世話になります。\r\n承知しました。"));
  // The dialog answers are taken in order: AttachCommand takes a1 and Command9 takes a2.
  chosen = {a1, a2};
  b.AttachCommand_Click();
  b.Command9_Click();
  b.Command2_Click();
  // Google Test builds the streamed message only when the expectation fails, that is when boxes is
  // not empty, so boxes[0] exists whenever it is read.
  EXPECT_TRUE(boxes.empty()) << boxes[0].prompt.toStdString();
  EXPECT_FALSE(BackFormLoaded());
  EXPECT_FALSE(TyakuFormLoaded());  // the viewer's switch is ticked
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("お世話になります。\r\n承知しました。"));

  const QByteArray data = receivedFor(rcpt);
  ASSERT_FALSE(data.isEmpty());
  EXPECT_EQ(envelopeFrom(data), QByteArray("X-Envelope-From: <hanako@example.jp>"));
  QTemporaryDir out;
  const Unpacked u = unpack(withoutEnvelope(data), out.path());
  ASSERT_EQ(u.result, NMAIL_SUCCESS);
  EXPECT_EQ(u.subject, QStringLiteral("Re:  お見積りの件"));
  EXPECT_EQ(u.from, QStringLiteral("返信 花子 <hanako@example.jp>"));
  EXPECT_EQ(u.body, QStringLiteral("お世話になります。\r\n承知しました。"));
  EXPECT_EQ(fileBytes(QDir(out.path()).filePath(QStringLiteral("見積書.txt"))), sjis(QStringLiteral("見積の内容\r\n")));
  QStringList names = QDir(out.path()).entryList(QDir::Files);
  names.removeAll(QStringLiteral("見積書.txt"));
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(fileBytes(QDir(out.path()).filePath(names[0])), binary);
  // No record of a sent reply.
  EXPECT_FALSE(QFile::exists(real(records::kSentFile)) && QFileInfo(real(records::kSentFile)).size() > 0);
}

TEST_F(BackFormSendTest, MenuSendWithABareSenderLeavesAnUntickedViewerOpen) {
  FromAddress = QStringLiteral("taro@example.jp");
  openViewer(false);
  const QString rcpt = uniqueAddress("menu");
  auto& b = reply(QStringLiteral("Re:  "), rcpt, QString());
  b.msoshin->trigger();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(BackFormLoaded());
  EXPECT_TRUE(TyakuFormLoaded());
  EXPECT_TRUE(::TyakuForm().isVisible());
  const QByteArray data = receivedFor(rcpt);
  ASSERT_FALSE(data.isEmpty());
  EXPECT_EQ(envelopeFrom(data), QByteArray("X-Envelope-From: <taro@example.jp>"));
  // The Subject header may be the first line after the envelope or follow another header; either
  // placement counts.
  EXPECT_TRUE(withoutEnvelope(data).contains("\r\nSubject: Re:  \r\n") || withoutEnvelope(data).startsWith("Subject: Re:  \r\n"))
      << withoutEnvelope(data).left(400).toStdString();
}

TEST_F(BackFormSendTest, FailedSendShowsTheLibraryTextAndKeepsTheReply) {
  struct Case {
    const char* what;
    QString server;
    QString to;
  };
  // The first case fails while connecting and the second is refused at the recipient; both must
  // leave the same kind of error box.
  const Case cases[] = {
      {"no server", QStringLiteral("127.0.0.1:1"), QStringLiteral("a@example.jp")},
      {"empty recipient", QString::fromLatin1(testservers::kSmtpServer), QString()},
  };
  for (const Case& c : cases) {
    // Boxes are cleared for each case because the ASSERT below counts exactly one box per failed
    // send.
    boxes.clear();
    SmtpServer = c.server;
    openViewer(true);
    auto& b = reply(QStringLiteral("Re:  件名"), c.to, QStringLiteral("書きかけの返事"));
    b.Command2_Click();
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].title, QStringLiteral("送信エラー")) << c.what;
    EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly) << c.what;
    EXPECT_FALSE(boxes[0].prompt.isEmpty()) << c.what;
    // The library's message must reach the box without any embedded NUL characters.
    EXPECT_FALSE(boxes[0].prompt.contains(QChar(0))) << c.what;
    // The reply is still there to be sent again or held; the viewer stays.
    ASSERT_TRUE(BackFormLoaded()) << c.what;
    EXPECT_EQ(EditorText(::BackForm().rtfEd), QStringLiteral("書きかけの返事")) << c.what;
    EXPECT_EQ(::BackForm().ToText->text(), c.to) << c.what;
    EXPECT_TRUE(TyakuFormLoaded()) << c.what;
  }
  // Sent again once the server is right, it goes and the windows close.
  SmtpServer = QString::fromLatin1(testservers::kSmtpServer);
  const QString rcpt = uniqueAddress("retry");
  ::BackForm().ToText->setText(rcpt);
  ::BackForm().Command2_Click();
  // Boxes are not cleared after the loop, so the one box is the last case's error; the successful
  // retry adds none.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(BackFormLoaded());
  EXPECT_FALSE(TyakuFormLoaded());
  EXPECT_FALSE(receivedFor(rcpt).isEmpty());
}

TEST_F(BackFormSendTest, AddressesShiftJisLacksAreRefusedAndTheTextIsAskedAbout) {
  const QString rcpt = uniqueAddress("emoji");
  auto& b = reply(QStringLiteral("Re:  件名"), QString(), QStringLiteral("本文"));
  // Keyboard and mouse events need a shown window, so the test waits until the form is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  QApplication::clipboard()->setText(QStringLiteral("😀@example.jp"));
  b.ToText->setFocus();
  // The address is pasted with a real Ctrl+V so that it passes through the edit's own paste path.
  QTest::keyClick(b.ToText, Qt::Key_V, Qt::ControlModifier);
  QTest::mouseClick(b.Command2, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("😀")));
  ASSERT_TRUE(BackFormLoaded());
  EXPECT_EQ(b.ToText->text(), QStringLiteral("😀@example.jp"));

  b.ToText->setText(rcpt);
  QApplication::clipboard()->setText(QStringLiteral("🍣"));
  b.rtfEd->setFocus();
  QTest::keyClick(b.rtfEd, Qt::Key_V, Qt::ControlModifier);
  // The body's character only leads to a question, and No keeps the reply open without sending.
  answers = {seams::vbNo};
  QTest::mouseClick(b.Command2, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, QStringLiteral("確認"));
  EXPECT_TRUE(boxes[1].prompt.contains(QStringLiteral("🍣")));
  ASSERT_TRUE(BackFormLoaded());
  EXPECT_TRUE(EditorText(b.rtfEd).contains(QStringLiteral("🍣")));
}

TEST_F(BackFormSendTest, ACancelledSaveAsKeepsTheTypedReplyMarkedUnsaved) {
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("x@example.jp"), QString());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  QTest::keyClicks(b.rtfEd, QStringLiteral("my reply"));
  // A nullopt answer cancels the save-as dialog; the header the save put into the body must stay
  // there anyway.
  chosen = {std::nullopt};
  b.msave->trigger();
  EXPECT_TRUE(EditorText(b.rtfEd).endsWith(QStringLiteral("Body:  my reply")));
  // mnew asks because the body counts as unsaved; No keeps the typed reply.
  answers = {seams::vbNo};
  b.mnew->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_TRUE(EditorText(b.rtfEd).endsWith(QStringLiteral("Body:  my reply")));
}

// The server took the whole reply and broke the line before its answer: the
// user is told that it may have been delivered and sends it again or takes
// it as sent (the window closes as after a send).
TEST_F(BackFormSendTest, AReplyWhoseAnswerWasLostIsSentAgainOnlyWhenTheUserSaysSo) {
  struct Case {
    int answer;
    int mails;  // the server got
  } cases[] = {{seams::vbYes, 2}, {seams::vbNo, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == seams::vbYes ? "send again" : "taken as sent");
    // A new server for each case, so its count of received mails starts again from zero.
    composertest::DroppingSmtp server;
    SmtpServer = server.server();
    auto& b = reply(QStringLiteral("Re:  lost"), QStringLiteral("lost@example.jp"), QStringLiteral("body"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    // Boxes are cleared after the reply is opened, so only the box from this send is counted.
    boxes.clear();
    answers = {c.answer};
    QTest::mouseClick(b.Command2, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("送信エラー"));
    EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("既にメールを配信した可能性があります")))
        << boxes[0].prompt.toStdString();
    // Yes sends again, so the server holds 2 mails; No takes the first as sent and it holds 1.
    EXPECT_EQ(server.mails(), c.mails);
    EXPECT_FALSE(BackFormLoaded());
  }
}
