// The mail check against the scripted POP3 server, answer by answer:
// pipelined and sequential conversations, refusals, bare line feeds, a
// server without TOP, answers that are not the mail asked for, sizes that
// cannot be read, and the files of mails not stored.
#include "client/mainwindow/tests/receivemail_support.h"

using namespace receivemailtest;

namespace {

// The viewer's boxes, written for every mail while the viewer is not on
// screen, show the last mail's texts when the viewer is opened after the
// check; a second check in a row (the boxes still as the first left them)
// does the same.
TEST_F(ReceiveMailScriptedTest, BoxesWrittenOffScreenShowTheirTextsWhenOpenedAfterTheCheck) {
  destroyWindows();
  race::reset();
  startup::releaseInstanceLock();
  for (const char* subject : {"first check", "second check"}) {
    SCOPED_TRACE(subject);
    ScriptedPop3 server({crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("older"), QStringLiteral("1\n"))),
                         crlf(mail(QStringLiteral("b@example.jp"), QString::fromUtf8(subject), QStringLiteral("2\n")))},
                        Pop3Script{true, {}, {}, {}, -1, nullptr});
    const bool first = !MainFormLoaded();
    writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
    forms::MainForm& m = first ? startWith(server.server(), {QStringLiteral("NUMBER28=0")}) : ::MainForm();
    PopServer = server.server();
    if (TyakuFormLoaded()) ::TyakuForm().hide();
    QTest::mouseClick(m.Label8, Qt::LeftButton);  // the check
    server.join();
    ASSERT_EQ(errorTexts(), "");
    QTest::mouseClick(m.Label7, Qt::LeftButton);  // "着信履歴"
    forms::TyakuForm& t = ::TyakuForm();
    ASSERT_TRUE(t.isVisible());
    for (QLineEdit* box : {t.Text7, t.Text8}) {
      EXPECT_EQ(box->echoMode(), QLineEdit::Normal) << box->objectName().toStdString();
      EXPECT_EQ(box->displayText(), box->text()) << box->objectName().toStdString();
    }
    EXPECT_EQ(t.Text8->text(), QStringLiteral("b@example.jp"));
  }
}

TEST_F(ReceiveMailScriptedTest, PipelinedAndSequentialConversationsComeToTheSame) {
  struct Case {
    const char* what;
    std::set<int> failTop, failRetr, failDele;
  } cases[] = {
      {"all well", {}, {}, {}},
      {"the header of mail 4 refused", {4}, {}, {}},
      {"mail 4 refused", {}, {4}, {}},
      {"mail 1 and the spam not deleted", {}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckResult one = checkWith(fiveMails(), Pop3Script{false, c.failTop, c.failRetr, c.failDele, -1, nullptr});
    EXPECT_EQ(lastEarly, 0);  // one command at a time
    CheckResult many = checkWith(fiveMails(), Pop3Script{true, c.failTop, c.failRetr, c.failDele, -1, nullptr});
    EXPECT_GT(lastEarly, 0);
    // Headers and retrievals went out ahead of the answers they follow;
    // the first retrieval ahead of the later headers, so that no later
    // header can keep mail 1 from coming.
    EXPECT_LT(indexOf("RETR 1"), indexOf("TOP 2 0"));
    EXPECT_LT(indexOf("TOP 5 0"), indexOf("RETR 3"));
    if (c.failTop.empty() && c.failRetr.empty()) {
      EXPECT_LT(indexOf("RETR 3"), indexOf("DELE 1"));
    }
    for (CheckResult* r : {&one, &many}) {
      EXPECT_FALSE(r->retrieved.count(2));  // spam is never retrieved
      EXPECT_TRUE(r->quit);
      EXPECT_EQ(r->text17, QStringLiteral("1"));
      // (Mails after a refused one may have been asked for ahead.)
      r->retrieved.clear();
    }
    EXPECT_TRUE(one == many);
    EXPECT_EQ(one.received, many.received);
    EXPECT_EQ(one.errorBoxes, many.errorBoxes);
    EXPECT_EQ(one.deleted, many.deleted);
  }
}

TEST_F(ReceiveMailScriptedTest, RefusedDeletionsAreCountedAndNamed) {
  const CheckResult r = checkWith(fiveMails(), Pop3Script{true, {}, {}, {1, 2, 5}, -1, nullptr});
  // Every mail is stored, the check is not cut short, the race shows it.
  EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("report"), QStringLiteral("five")}));
  EXPECT_EQ(subjectsOf(vip()), QStringList{QStringLiteral("from the boss")});
  EXPECT_EQ(r.total, QStringLiteral("5"));
  EXPECT_EQ(r.show, race::Show::Rain);
  EXPECT_FALSE(r.note);
  ASSERT_EQ(r.errorBoxes.size(), 1u);
  const QString box = QString::fromStdString(r.errorBoxes[0]);
  EXPECT_TRUE(box.contains(QStringLiteral("メール 1 / 5、5 / 5 は保存しましたが、サーバーが削除を断ったため、サーバーに残っています。")))
      << r.errorBoxes[0];
  EXPECT_TRUE(box.contains(QStringLiteral("次の受信で同じメールがもう一度届きます。"))) << r.errorBoxes[0];
  EXPECT_TRUE(box.contains(QStringLiteral("迷惑メール 2 / 5 をサーバーから削除できませんでした。"))) << r.errorBoxes[0];
  EXPECT_TRUE(box.contains(QStringLiteral("cannot be deleted"))) << r.errorBoxes[0];

  // One mail, refused: it is announced and counted, not "no new mail".
  const CheckResult single =
      checkWith({crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("only"), QStringLiteral("x\n")))},
                Pop3Script{false, {}, {}, {1}, -1, nullptr});
  EXPECT_FALSE(single.note);
  EXPECT_EQ(single.total, QStringLiteral("1"));
  EXPECT_EQ(single.show, race::Show::Race);
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("only")});
}

TEST_F(ReceiveMailScriptedTest, BareLineFeedsBringTheWholeMail) {
  // A server that keeps LF line ends and counts them: the mail is longer
  // with CR LF than LIST says.
  QString body;
  for (int i = 1; i <= 300; ++i) body += QStringLiteral("%1 行目の本文です。\n").arg(i);
  const QByteArray lf = mail(QStringLiteral("a@example.jp"), QStringLiteral("long"), body);
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    const CheckResult r = checkWith({lf.toStdString()}, Pop3Script{pipelining, {}, {}, {}, -1, nullptr});
    EXPECT_TRUE(r.errorBoxes.empty());
    const std::vector<Stored> recs = storedRecords(received());
    ASSERT_EQ(recs.size(), 1u);
    QString whole = body;
    whole.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(recs[0].body, field(whole, 32000));
    EXPECT_EQ(r.deleted, std::set<int>{1});
  }
}

// A server without TOP, or a header too large to take alone: the whole
// mail serves for the spam test, and every mail comes.
TEST_F(ReceiveMailScriptedTest, WithoutAHeaderAloneTheWholeMailServesTheSpamTest) {
  struct Case {
    const char* what;
    std::set<int> failTop;
    std::size_t headerLimit;
  } cases[] = {
      {"no TOP", {1, 2, 3, 4, 5}, 0},
      {"the header of mail 4 too large", {}, 300},
  };
  for (const Case& c : cases) {
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(pipelining);
      nmail::limits::setForTests(0, c.headerLimit ? c.headerLimit : 1u << 20);
      const CheckResult r = checkWith(fiveMails(), Pop3Script{pipelining, c.failTop, {}, {}, -1, nullptr});
      nmail::limits::setForTests(0, 1u << 20);
      EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
      EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("report"), QStringLiteral("five")}));
      EXPECT_EQ(subjectsOf(vip()), QStringList{QStringLiteral("from the boss")});
      EXPECT_EQ(r.text17, QStringLiteral("1"));
      EXPECT_EQ(r.show, race::Show::Rain);
      EXPECT_EQ(r.deleted, (std::set<int>{1, 2, 3, 4, 5}));
      EXPECT_EQ(r.attachments.size(), 1);
      EXPECT_TRUE(r.quit);
    }
  }
}

// A retrieval whose answer is not the mail asked for, or plainly not all
// of it, though it ends as an answer should: the answer is kept out, the
// mail stays on the server named in a box, and the others come. What the
// session cannot show is cut (a size listed a little high, a multipart
// mail whose sender left out its closing line) is taken.
TEST_F(ReceiveMailScriptedTest, AnAnswerThatIsNotTheMailIsKeptOut) {
  const std::vector<std::string> four = fourMails();
  // The first lines of a mail that make up at most part of it.
  auto firstPart = [](const std::string& m, double part) {
    return m.substr(0, m.rfind("\r\n", static_cast<std::size_t>(static_cast<double>(m.size()) * part)) + 2);
  };
  QString lines;
  for (int i = 0; i < 400; ++i) lines += QStringLiteral("%1 行目の本文です。\n").arg(i);
  const std::string withFile = crlf(mailWithFile(QStringLiteral("two"), "f.bin", QByteArray(3000, 'z')));
  const std::string unclosed = withFile.substr(0, withFile.rfind("--b1--"));
  const std::string longText = crlf(mail(QStringLiteral("b@example.jp"), QStringLiteral("two"), lines));
  struct Case {
    const char* what;
    std::string mail2;      // mail 2 as the server keeps it
    std::string retr2;      // what RETR 2 sends ("-" the mail)
    std::string list2;      // what LIST says of its size ("" its length)
    bool left;
  } cases[] = {
      {"another mail's text", four[1], four[2], "", true},
      {"an empty answer", four[1], "", "", true},
      {"cut within its header", four[1], four[1].substr(0, four[1].find("\r\n") + 2), "", true},
      {"a multipart body cut", withFile, firstPart(withFile, 0.6), "", true},
      {"far shorter than listed", longText, firstPart(longText, 0.3), "", true},
      {"a size listed a little high", longText, "-", std::to_string(longText.size() * 21 / 20), false},
      {"a multipart mail without its closing line", unclosed, "-", "", false},
  };
  for (const Case& c : cases) {
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(pipelining);
      std::vector<std::string> mails = four;
      mails[1] = c.mail2;
      Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
      if (c.retr2 != "-") script.retrText[2] = c.retr2;
      if (!c.list2.empty()) script.listText[2] = c.list2;
      ScriptedPop3 server(mails, script);
      const CheckResult r = checkOn(server);
      EXPECT_TRUE(r.quit);
      if (!c.left) {
        EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
        EXPECT_EQ(subjectsOf(received()).size(), 4);
        EXPECT_TRUE(server.left().empty());
        continue;
      }
      EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("four")}));
      EXPECT_EQ(r.deleted, (std::set<int>{1, 3, 4}));
      EXPECT_EQ(server.left(), std::vector<int>{2});
      ASSERT_EQ(r.errorBoxes.size(), 1u);
      EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).startsWith(QStringLiteral(
          "メール 2 / 4 はサーバーの答えが正しくないため受信しませんでした。件名「two」、差出人「")))
          << r.errorBoxes[0];
      EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral("このメールはサーバーに残し、後のメールの受信を続けました。")))
          << r.errorBoxes[0];
      EXPECT_EQ(r.total, QStringLiteral("3"));
      EXPECT_EQ(r.show, race::Show::Race);
    }
  }
}

// A size in the answer to LIST that cannot be read leaves that mail on the
// server with its box; the mails after it come. The box of the last mail
// says no more than the check did.
TEST_F(ReceiveMailScriptedTest, ASizeThatCannotBeReadLeavesOnlyThatMail) {
  for (const char* size : {"4294967297", "-5", "abc"}) {
    for (int no : {2, 4}) {
      for (bool pipelining : {false, true}) {
        SCOPED_TRACE(size);
        SCOPED_TRACE(no);
        SCOPED_TRACE(pipelining);
        Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
        script.listText[no] = size;
        ScriptedPop3 server(fourMails(), script);
        const CheckResult r = checkOn(server);
        EXPECT_EQ(server.left(), std::vector<int>{no});
        EXPECT_EQ(subjectsOf(received()).size(), 3);
        EXPECT_TRUE(r.quit);
        ASSERT_EQ(r.errorBoxes.size(), 1u);
        const QString box = QString::fromStdString(r.errorBoxes[0]);
        EXPECT_TRUE(box.startsWith(QStringLiteral("メール %1 / 4 はサーバーが示した大きさが読めないため受信できません。").arg(no)))
            << r.errorBoxes[0];
        EXPECT_TRUE(box.contains(no == 4 ? QStringLiteral("このメールはサーバーに残しました。\r\n")
                                         : QStringLiteral("このメールはサーバーに残し、後のメールの受信を続けました。\r\n")))
            << r.errorBoxes[0];
      }
    }
  }
}

// Mails waited that could not be stored: the box says why, and no note
// says that no mail came.
TEST_F(ReceiveMailScriptedTest, NoNoteWhileMailsWaitThatCouldNotBeStored) {
  ScriptedPop3 server(fourMails(), Pop3Script{false, {}, {}, {}, -1, nullptr});
  writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
  startWith(server.server(), {QStringLiteral("NUMBER28=0")});
  // The received list cannot be written: a folder stands in its place.
  QFile::remove(received());
  ASSERT_TRUE(QDir().mkdir(received()));
  receive();
  server.join();
  ASSERT_EQ(errorBoxes().size(), 1u);
  EXPECT_TRUE(errorBoxes()[0].prompt.contains(QStringLiteral("メール 1 / 4 を保存できませんでした。"))) << errorTexts();
  EXPECT_EQ(noteWaits, 0);
  EXPECT_EQ(server.left(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(race::current(), race::Show::None);
}

// The files of a mail that is not stored after all are taken away again:
// the mail stays on the server and brings them again.
TEST_F(ReceiveMailScriptedTest, TheFilesOfAMailNotStoredAreRemoved) {
  const std::vector<std::string> mails{crlf(mailWithFile(QStringLiteral("files"), "f.bin", "data bytes"))};
  ScriptedPop3 first(mails, Pop3Script{false, {}, {}, {}, -1, nullptr});
  writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
  startWith(first.server(), {QStringLiteral("NUMBER28=0")});
  // The received list cannot be written: a folder stands in its place.
  QFile::remove(received());
  ASSERT_TRUE(QDir().mkdir(received()));
  writeFile(attachmentFolder() + QStringLiteral("/kept.txt"), "the user's");
  receive();
  first.join();
  ASSERT_EQ(errorBoxes().size(), 1u);
  EXPECT_TRUE(errorBoxes()[0].prompt.contains(QStringLiteral("メール 1 / 1 を保存できませんでした。"))) << errorTexts();
  EXPECT_EQ(QDir(attachmentFolder()).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
  const std::vector<std::string> cmds = first.commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "DELE 1"), 0);

  // Once the list can be written the mail comes with its file, once.
  ASSERT_TRUE(QDir().rmdir(received()));
  boxes.clear();
  ScriptedPop3 again(mails, Pop3Script{false, {}, {}, {}, -1, nullptr});
  PopServer = again.server();
  receive();
  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("files")});
  EXPECT_EQ(QDir(attachmentFolder()).entryList(QDir::Files), (QStringList{QStringLiteral("f.bin"), QStringLiteral("kept.txt")}));
}

// Every name up to the 9999th copy of a file taken: the file gets the next
// one, and the mail comes whole.
TEST_F(ReceiveMailScriptedTest, AFileWhoseNamesAreAllTakenStillComes) {
  const std::vector<std::string> mails{crlf(mailWithFile(QStringLiteral("files"), "a.bin", "the data")),
                                       crlf(mail(QStringLiteral("c@example.jp"), QStringLiteral("after"), QStringLiteral("x\n")))};
  ScriptedPop3 server(mails, Pop3Script{false, {}, {}, {}, -1, nullptr});
  writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
  startWith(server.server(), {QStringLiteral("NUMBER28=0")});
  ASSERT_TRUE(QDir().mkpath(attachmentFolder()));
  for (int k = 1; k < 10000; ++k) {
    QFile f(attachmentFolder() + (k == 1 ? QStringLiteral("/a.bin") : QStringLiteral("/a(%1).bin").arg(k)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  receive();
  server.join();
  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("files"), QStringLiteral("after")}));
  EXPECT_EQ(QDir(attachmentFolder()).entryList(QDir::Files).size(), 10000);
  EXPECT_EQ(fileBytes(attachmentFolder() + QStringLiteral("/a(10000).bin")), QByteArray("the data"));
  const std::vector<std::string> cmds = server.commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "DELE 1"), 1);
}

}  // namespace
