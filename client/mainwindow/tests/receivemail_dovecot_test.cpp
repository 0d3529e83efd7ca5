// The mail check end to end against the test POP3 server (Dovecot on
// loopback): spam and keyword rules, the VIP room, attachments, the notes
// and boxes of a check, logins, and mail as lists and mailers send it.
#include "client/mainwindow/tests/receivemail_support.h"

using namespace receivemailtest;

namespace {

TEST_F(ReceiveMailTest, SpamInTheSecondOfThreeMails) {
  dropMail(user, 1, mail(QStringLiteral("yamada@example.jp"), QStringLiteral("会議の件"),
                         QStringLiteral("  明日は１０時からです。\n よろしく。  \n")));
  dropMail(user, 2, mail(QStringLiteral("shop@example.com"), QStringLiteral("本日限り激安セール"),
                         QStringLiteral("buy now\n")));
  dropMail(user, 3,
           "From: Suzuki <suzuki@example.jp>\nSubject: =?ISO-2022-JP?B?" + iso2022jp(QStringLiteral("Re: 写真")).toBase64() +
               "?=\nDate: " + kDate +
               "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-2022-JP\nContent-Transfer-Encoding: 7bit\n\n" +
               iso2022jp(QStringLiteral("ありがとう\n")));
  forms::MainForm& m = startDovecot({QStringLiteral("NUMBER28=0")});
  writeKeywords({QStringLiteral("激安")});
  receive();

  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(m.Text17->text(), QStringLiteral("1"));
  EXPECT_EQ(countMaildrop(user), 0);  // the spam deleted, the others stored and deleted
  // The spam was deleted unread: three headers, two mails fetched, three deleted.
  const QString session = lastSessionOf(user);
  EXPECT_TRUE(session.contains(QStringLiteral("top=3/")) && session.contains(QStringLiteral("retr=2/")) &&
              session.contains(QStringLiteral("del=3/3")))
      << session.toStdString();
  EXPECT_EQ(race::current(), race::Show::Rain);
  EXPECT_EQ(iniValue(settings::key::MailTotal), QStringLiteral("3"));
  EXPECT_EQ(m.Text14->text(), QStringLiteral("3"));  // the total the next check adds to
  EXPECT_FALSE(MsgFormLoaded());

  const std::vector<Stored> recs = storedRecords(received());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(QFileInfo(received()).size(), 2 * 32284);
  EXPECT_EQ(recs[0].subject, field(QStringLiteral("会議の件"), 100));
  EXPECT_EQ(recs[0].date, field(QString::fromLatin1(kDate), 90));
  EXPECT_EQ(recs[0].from, field(QStringLiteral("yamada@example.jp"), 90));
  // The body as fetched, without its leading and trailing blanks.
  EXPECT_EQ(recs[0].body, field(QStringLiteral("明日は１０時からです。\r\n よろしく。  \r\n"), 32000));
  EXPECT_EQ(recs[1].subject, field(QStringLiteral("Re: 写真"), 100));
  EXPECT_EQ(trimmedField(recs[1].from), QStringLiteral("Suzuki <suzuki@example.jp>"));
  EXPECT_EQ(recs[1].body, field(QStringLiteral("ありがとう\r\n"), 32000));
  for (const Stored& r : recs) {
    EXPECT_EQ(r.lineEnd, QByteArray("\r\n"));
    EXPECT_EQ(r.live, QByteArray("\x01\x00", 2));
  }
  EXPECT_EQ(QFileInfo(vip()).size(), 0);
  EXPECT_EQ(CurrentRecordNo, 2);
  // The viewer's boxes hold the last mail fetched; the work boxes the last tested.
  EXPECT_EQ(TyakuForm().Text7->text(), QStringLiteral("Re: 写真"));
  EXPECT_EQ(TyakuForm().Text9->text(), QString::fromLatin1(kDate));
  EXPECT_EQ(m.Text9->text(), QStringLiteral("激安"));
  EXPECT_EQ(m.Text10->text(), QStringLiteral("Re: 写真"));
  // The received counter follows the file.
  EXPECT_EQ(m.Text3->text(), QStringLiteral("2"));
}


TEST_F(ReceiveMailTest, KeywordRules) {
  // Mail subject / sender, and whether the keywords below make it spam.
  struct Case {
    const char16_t* from;
    const char16_t* subject;
    bool spam;
  } cases[] = {
      {u"a@example.jp", u"abc in lower case", false},        // case counts
      {u"a@example.jp", u"ＡＢＣ in full width", false},      // width counts
      {u"a@example.jp", u"xxABCxx", true},                   // anywhere in the subject
      {u"a@example.jp", u"本日限り激安セール", true},          // the keyword without its blanks
      {u"sales@bad.example", u"hello", true},                // in the sender
      {u"a@example.jp", u"   ", false},                      // a blank keyword matches nothing
      {u"a@example.jp", u"plain", false},
  };
  int no = 0;
  for (const Case& c : cases)
    dropMail(user, ++no, mail(QString::fromUtf16(c.from), QString::fromUtf16(c.subject), QStringLiteral("ABC in the body\n")));
  forms::MainForm& m = startDovecot();
  writeKeywords({QStringLiteral("    "), QStringLiteral("ABC"), QStringLiteral("  激安 "), QStringLiteral("bad.example"),
                 QStringLiteral("zzz")});
  receive();

  QStringList kept;
  int spam = 0;
  for (const Case& c : cases) {
    if (c.spam) ++spam;
    else kept << vb::Trim(QString::fromUtf16(c.subject));
  }
  EXPECT_EQ(subjectsOf(received()), kept);
  EXPECT_EQ(m.Text17->text(), QString::number(spam));
  EXPECT_EQ(countMaildrop(user), 0);
  EXPECT_EQ(race::current(), race::Show::Rain);
  // The last mail was tested against every keyword: Text9 shows the last one.
  EXPECT_EQ(m.Text9->text(), QStringLiteral("zzz"));
}

TEST_F(ReceiveMailTest, VipRouting) {
  struct Case {
    QString vipAddress;
    bool toVip;
  } cases[] = {
      {QStringLiteral("boss@example"), true},      // a part of the sender text
      {QStringLiteral("  boss@example.jp "), true}, // taken without its blanks
      {QStringLiteral("BOSS@example.jp"), false},   // exact comparison
      {QStringLiteral("   "), false},               // only blanks: no VIP address
      {QString(), false},
  };
  forms::MainForm& m = startDovecot();
  int vipStored = 0, receivedStored = 0, no = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vipAddress.toStdString());
    race::reset();
    m.Check3->setChecked(false);
    m.Text16->setText(QStringLiteral("-"));
    SetForm().Text3->setText(c.vipAddress);
    dropMail(user, ++no, mail(QStringLiteral("Boss <boss@example.jp>"), QStringLiteral("from the boss"),
                              QStringLiteral("come\n")));
    dropMail(user, ++no, mail(QStringLiteral("friend@example.jp"), QStringLiteral("from a friend"),
                              QStringLiteral("hi\n")));
    receive();
    EXPECT_EQ(errorTexts(), "");
    EXPECT_EQ(countMaildrop(user), 0);
    vipStored += c.toVip ? 1 : 0;
    receivedStored += c.toVip ? 1 : 2;
    EXPECT_EQ(storedRecords(vip()).size(), static_cast<std::size_t>(vipStored));
    EXPECT_EQ(storedRecords(received()).size(), static_cast<std::size_t>(receivedStored));
    EXPECT_EQ(m.Check3->isChecked(), c.toVip);
    EXPECT_EQ(m.Text16->text(), c.toVip ? QStringLiteral("1") : QStringLiteral("-"));
    if (c.toVip) {
      EXPECT_EQ(storedRecords(vip()).back().subject, field(QStringLiteral("from the boss"), 100));
      EXPECT_EQ(trimmedField(storedRecords(vip()).back().from), QStringLiteral("Boss <boss@example.jp>"));
    }
    EXPECT_EQ(subjectsOf(received()).back(), QStringLiteral("from a friend"));
    EXPECT_EQ(race::current(), race::Show::Race);
  }
}

TEST_F(ReceiveMailTest, AttachmentsAreUnpackedAndNoted) {
  QByteArray photo;
  for (int i = 0; i < 5000; ++i) photo += static_cast<char>((i * 31 + i / 7) & 0xFF);
  const QByteArray zeroTxt = "an attachment that shares the work file's name\r\n";
  const QByteArray multipart =
      "From: a@example.jp\nSubject: photos\nDate: " + kDate +
      "\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
      "--b1\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" +
      QStringLiteral("写真を送ります。\n").toUtf8() +
      "--b1\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"photo.bin\"\n"
      "Content-Transfer-Encoding: base64\n\n" + photo.toBase64() + "\n"
      "--b1\nContent-Type: text/plain; name=\"0.txt\"\n"
      "Content-Disposition: attachment; filename=\"0.txt\"\n"
      "Content-Transfer-Encoding: base64\n\n" + zeroTxt.toBase64() + "\n"
      "--b1--\n";
  dropMail(user, 1, multipart);
  dropMail(user, 2, mail(QStringLiteral("b@example.jp"), QStringLiteral("no files"), QStringLiteral("  just text  \n")));
  // A mail that is one file, and a mail in two forms without any file.
  dropMail(user, 3,
           "From: c@example.jp\nSubject: one file\nDate: " + kDate +
               "\nMIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"whole.bin\"\n"
               "Content-Disposition: attachment; filename=\"whole.bin\"\nContent-Transfer-Encoding: base64\n\n" +
               photo.left(300).toBase64() + "\n");
  dropMail(user, 4,
           "From: d@example.jp\nSubject: two forms\nDate: " + kDate +
               "\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"a1\"\n\n"
               "--a1\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" +
               QStringLiteral("テキスト版です。\n").toUtf8() +
               "--a1\nContent-Type: text/html; charset=UTF-8\n\n<p>html</p>\n--a1--\n");
  startDovecot();
  // A missing attachment folder is made.
  ASSERT_TRUE(QDir(attachmentFolder()).removeRecursively());
  receive();

  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(fileBytes(attachmentFolder() + QStringLiteral("/photo.bin")), photo);
  EXPECT_EQ(fileBytes(attachmentFolder() + QStringLiteral("/0.txt")), zeroTxt);
  EXPECT_EQ(fileBytes(attachmentFolder() + QStringLiteral("/whole.bin")), photo.left(300));
  EXPECT_EQ(QDir(attachmentFolder()).entryList(QDir::Files).size(), 3);
  const std::vector<Stored> recs = storedRecords(received());
  ASSERT_EQ(recs.size(), 4u);
  // The text part of the two forms, not the parts themselves.
  EXPECT_TRUE(trimmedField(recs[3].body).startsWith(QStringLiteral("テキスト版です。"))) << trimmedField(recs[3].body).toStdString();
  EXPECT_FALSE(trimmedField(recs[3].body).contains(QStringLiteral("--a1")));
  // The text part, then CR LF and the notice.
  const QString body1 = trimmedField(recs[0].body);
  EXPECT_TRUE(body1.startsWith(QStringLiteral("写真を送ります。"))) << body1.toStdString();
  EXPECT_TRUE(body1.endsWith(QStringLiteral("\r\n") + QString::fromUtf16(kAttachmentNotice))) << body1.toStdString();
  EXPECT_FALSE(body1.contains(QStringLiteral("base64"))) << body1.toStdString();
  EXPECT_EQ(recs[1].body, field(QStringLiteral("just text  \r\n"), 32000));
  EXPECT_EQ(countMaildrop(user), 0);
}

TEST_F(ReceiveMailTest, RunningTotalAfterTwoChecks) {
  forms::MainForm& m = startDovecot({QStringLiteral("NUMBER28=10")});
  for (int i = 1; i <= 2; ++i) dropMail(user, i, mail(QStringLiteral("a@example.jp"), QStringLiteral("first %1").arg(i), QStringLiteral("x\n")));
  receive();
  EXPECT_EQ(iniValue(settings::key::MailTotal), QStringLiteral("12"));
  for (int i = 1; i <= 3; ++i) dropMail(user, i, mail(QStringLiteral("a@example.jp"), QStringLiteral("second %1").arg(i), QStringLiteral("x\n")));
  // The second check starts while the race of the first one runs.
  ASSERT_EQ(race::current(), race::Show::Race);
  receive();
  // Every mail found since the start counts: 10 + 2 + 3.
  EXPECT_EQ(iniValue(settings::key::MailTotal), QStringLiteral("15"));
  EXPECT_EQ(m.Text14->text(), QStringLiteral("15"));
  EXPECT_EQ(storedRecords(received()).size(), 5u);
  EXPECT_EQ(m.Text3->text(), QStringLiteral("5"));
}

TEST_F(ReceiveMailTest, NoMailShowsTheNote) {
  struct Case {
    const char* what;
    QString server;
  } cases[] = {
      {"an empty maildrop", QString::fromLatin1(testservers::kPop3Server)},
      {"no server set", QString()},
      {"no server listening", QStringLiteral("127.0.0.1:1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    noteWaits = 0;
    forms::MainForm& m = startWith(c.server, {QStringLiteral("NUMBER28=4")});
    m.Text16->setText(QStringLiteral("5"));
    m.Text17->setText(QStringLiteral("7"));
    // One VIP mail more than the start counted.
    records::MailRecord r;
    r.Subject = QStringLiteral("vip");
    ASSERT_GT(records::MailFile(records::kVipFile).append(r), 0);
    // A click and a tick while the note is up start no second check.
    int nested = -1;
    QString text16, text17;
    duringNote = [&] {
      text16 = m.Text16->text();
      text17 = m.Text17->text();
      m.Text16->setText(QStringLiteral("nested?"));
      m.Label8_Click();
      SetForm().Text6->setText(QStringLiteral("1"));
      for (int i = 0; i < 61; ++i) AutoCheckTick();
      nested = m.Text16->text() == QStringLiteral("nested?") ? 0 : 1;
    };
    receive();
    duringNote = nullptr;
    EXPECT_EQ(nested, 0);
    EXPECT_GT(noteWaits, 0);
    EXPECT_EQ(noteCaption, QStringLiteral("　■ ３秒で自動消去"));
    EXPECT_EQ(noteText, QStringLiteral("新着メールはありませんでした。"));
    EXPECT_TRUE(noteOnTop);
    EXPECT_FALSE(MsgFormLoaded());  // closed after its three seconds
    EXPECT_EQ(text16, QStringLiteral("0"));
    EXPECT_EQ(text17, QStringLiteral("0"));
    EXPECT_EQ(m.Text15->text(), QStringLiteral("1"));
    EXPECT_EQ(iniValue(settings::key::MailTotal), QStringLiteral("4"));
    EXPECT_EQ(race::current(), race::Show::None);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(SetForm().isVisible());
    destroyWindows();
    race::reset();
    startup::releaseInstanceLock();
    QFile::remove(vip());
  }
}

TEST_F(ReceiveMailTest, WrongPasswordStoresAndDeletesNothing) {
  for (int i = 1; i <= 2; ++i) dropMail(user, i, mail(QStringLiteral("a@example.jp"), QStringLiteral("m%1").arg(i), QStringLiteral("x\n")));
  writeAccount(QString::fromStdString(user), QStringLiteral("wrong-password"));
  forms::MainForm& m = startDovecot();
  // A click during the error box starts no second check.
  seams::setMsgBoxHandler([&](const seams::MsgBoxCall& c) {
    boxes.push_back(c);
    if (boxes.size() == 1) m.Label8_Click();
    return int(seams::vbOK);
  });
  receive();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(boxes[0].buttons, int(seams::vbOKOnly));
  EXPECT_FALSE(boxes[0].prompt.isEmpty());
  EXPECT_EQ(countMaildrop(user), 2);
  EXPECT_EQ(QFileInfo(received()).size(), 0);
  EXPECT_GT(noteWaits, 0);
  EXPECT_EQ(m.Text17->text(), QStringLiteral("0"));
  EXPECT_EQ(race::current(), race::Show::None);
  // The account read for the check is in the settings window.
  EXPECT_EQ(SetForm().PassText->text(), QStringLiteral("wrong-password"));
  EXPECT_EQ(UserId, QString::fromStdString(user));
}

TEST_F(ReceiveMailTest, EmptyAccountShowsTheSettingsWindowWithoutALogin) {
  struct Case {
    QString id, password;
  } cases[] = {{QString(), QStringLiteral("pw")}, {QStringLiteral("someone"), QString()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    noteWaits = 0;
    ScriptedPop3 server({crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("waiting"), QStringLiteral("x\n")))});
    writeAccount(c.id, c.password);
    startWith(server.server());
    receive();
    EXPECT_EQ(server.commands(), std::vector<std::string>{"QUIT"});
    EXPECT_TRUE(SetForm().isVisible());
    EXPECT_EQ(SetForm().IdText->text(), c.id);
    EXPECT_EQ(SetForm().PassText->text(), c.password);
    EXPECT_GT(noteWaits, 0);
    EXPECT_TRUE(boxes.empty());
    destroyWindows();
    startup::releaseInstanceLock();
  }
}

TEST_F(ReceiveMailTest, FetchFailureKeepsItAndWhatFollowsOnTheServer) {
  ScriptedPop3 server(
      {crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
       crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("two"), QStringLiteral("2\n"))),
       crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("three"), QStringLiteral("3\n")))},
      std::set<int>{2});
  writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
  startWith(server.server(), {QStringLiteral("NUMBER28=0")});
  receive();
  const std::vector<std::string> cmds = server.commands();
  auto sent = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) != cmds.end(); };
  EXPECT_TRUE(sent("DELE 1"));
  EXPECT_FALSE(sent("DELE 2"));
  EXPECT_FALSE(sent("DELE 3"));
  EXPECT_FALSE(sent("TOP 3 0"));
  EXPECT_EQ(cmds.back(), "QUIT");  // the deletion of mail 1 takes effect
  ASSERT_EQ(errorBoxes().size(), 1u);
  EXPECT_TRUE(errorBoxes()[0].prompt.contains(QStringLiteral("2 / 3"))) << errorBoxes()[0].prompt.toStdString();
  EXPECT_TRUE(errorBoxes()[0].prompt.contains(QStringLiteral("locked"))) << errorBoxes()[0].prompt.toStdString();
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("one")});
  // The one mail that came is announced and counted.
  EXPECT_EQ(race::current(), race::Show::Race);
  EXPECT_EQ(iniValue(settings::key::MailTotal), QStringLiteral("1"));
}

TEST_F(ReceiveMailTest, StoreFailureKeepsTheMailOnTheServer) {
  dropMail(user, 1, mail(QStringLiteral("Boss <boss@example.jp>"), QStringLiteral("to the VIP room"), QStringLiteral("v\n")));
  dropMail(user, 2, mail(QStringLiteral("a@example.jp"), QStringLiteral("to the received list"), QStringLiteral("r\n")));
  forms::MainForm& m = startDovecot({QStringLiteral("NAME12=boss@example.jp")});
  // The received list cannot be written: a folder stands in its place.
  ASSERT_TRUE(QFile::remove(received()));
  ASSERT_TRUE(QDir().mkdir(received()));
  receive();
  ASSERT_EQ(errorBoxes().size(), 1u);
  EXPECT_TRUE(errorBoxes()[0].prompt.contains(QStringLiteral("2 / 2"))) << errorBoxes()[0].prompt.toStdString();
  EXPECT_EQ(subjectsOf(vip()), QStringList{QStringLiteral("to the VIP room")});
  EXPECT_EQ(countMaildrop(user), 1);
  EXPECT_TRUE(m.Check3->isChecked());

  // Once the list can be written again the mail comes in.
  ASSERT_TRUE(QDir().rmdir(received()));
  boxes.clear();
  receive();
  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("to the received list")});
  EXPECT_EQ(countMaildrop(user), 0);
}

TEST_F(ReceiveMailTest, ApopLogin) {
  dropMail(user, 1, mail(QStringLiteral("a@example.jp"), QStringLiteral("by APOP"), QStringLiteral("x\n")));
  startWith(QString::fromLatin1(testservers::kPop3Server), {}, true);
  EXPECT_EQ(UseApop, 1);
  receive();
  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("by APOP")});
}

TEST_F(ReceiveMailTest, StartPasswordHoldsTheCheck) {
  dropMail(user, 1, mail(QStringLiteral("a@example.jp"), QStringLiteral("later"), QStringLiteral("x\n")));
  writeFile(dir.path() + QStringLiteral("/xqmail.ini"),
            sjis(QStringLiteral("POP3=%1\r\n").arg(QString::fromLatin1(testservers::kPop3Server))));
  writeAccount(QString::fromStdString(user), QString::fromStdString(testservers::password(user)));
  writeIni({QStringLiteral("NAME10=secret"), QStringLiteral("NUMBER16=1")});
  forms::MainForm& m = MainForm();
  ASSERT_TRUE(m.startHidden());
  m.Label8_Click();
  ReceiveMail();
  SetForm().Text6->setText(QStringLiteral("1"));
  for (int i = 0; i < 200; ++i) AutoCheckTick();
  EXPECT_EQ(countMaildrop(user), 1);
  EXPECT_EQ(m.timeLabel1->text(), QStringLiteral("0"));
  EXPECT_EQ(noteWaits, 0);
  EXPECT_FALSE(SetForm().isVisible());

  // The prompt's own test decides once it is installed.
  setStartPasswordPending([] { return false; });
  ReceiveMail();
  EXPECT_EQ(countMaildrop(user), 0);
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("later")});
}

TEST_F(ReceiveMailTest, HangUpAfterACheckWithoutMail) {
  // A dial-up link: a process that calls itself pppd, named in a pid file.
  QTemporaryDir run;
  dialup::setRunFolder(run.path());
  const QString exe = run.path() + QStringLiteral("/pppd");
  QFile::copy(QStringLiteral("/bin/sleep"), exe);
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess ppp;
  ppp.start(exe, {QStringLiteral("30")});
  ASSERT_TRUE(ppp.waitForStarted());
  writeFile(run.path() + QStringLiteral("/ppp0.pid"), QByteArray::number(ppp.processId()) + "\n");

  dropMail(user, 1, mail(QStringLiteral("a@example.jp"), QStringLiteral("mail"), QStringLiteral("x\n")));
  startDovecot({QStringLiteral("NUMBER15=1")});
  ASSERT_TRUE(SetForm().Check2->isChecked());
  receive();  // mail came: the race, and the line stays
  EXPECT_FALSE(ppp.waitForFinished(300));
  receive();  // no mail: the line is hung up
  // The note's wait runs the event loop, which may already have seen the
  // process end; waitForFinished() is false for a process that is gone.
  EXPECT_TRUE(ppp.state() == QProcess::NotRunning || ppp.waitForFinished(5000));
  EXPECT_GT(noteWaits, 0);
  dialup::setRunFolder(QString());
  if (ppp.state() != QProcess::NotRunning) {
    ppp.kill();
    ppp.waitForFinished();
  }
}

TEST_F(ReceiveMailTest, AttachmentsThatCannotBeWrittenKeepTheMailOnTheServer) {
  const QByteArray withFile =
      "From: a@example.jp\nSubject: files\nDate: " + kDate +
      "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
      "--b1\nContent-Type: text/plain; charset=UTF-8\n\nsee the file\n"
      "--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"f.bin\"\n"
      "Content-Transfer-Encoding: base64\n\n" + QByteArray("data").toBase64() + "\n--b1--\n";
  dropMail(user, 1, mail(QStringLiteral("a@example.jp"), QStringLiteral("first"), QStringLiteral("x\n")));
  dropMail(user, 2, withFile);
  dropMail(user, 3, mail(QStringLiteral("a@example.jp"), QStringLiteral("third"), QStringLiteral("y\n")));
  forms::MainForm& m = startDovecot({QStringLiteral("NUMBER28=0")});
  // The attachment folder cannot be made: a file stands in its place.
  ASSERT_TRUE(QDir(attachmentFolder()).removeRecursively());
  writeFile(attachmentFolder(), "not a folder");
  receive();
  ASSERT_EQ(errorBoxes().size(), 1u) << errorTexts();
  const QString box = errorBoxes()[0].prompt;
  EXPECT_TRUE(box.contains(QStringLiteral("メール 2 / 3 の添付ファイルをオープンできません。このメールから後はサーバーに残してあります。")))
      << box.toStdString();
  // No untitled box besides.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("first")});
  // Mail 1 deleted; mails 2 and 3 wait on the server, read afterwards.
  EXPECT_EQ(countMaildrop(user), 2);
  EXPECT_EQ(iniValue(settings::key::MailTotal), QStringLiteral("1"));
  EXPECT_EQ(race::current(), race::Show::Race);
  EXPECT_EQ(m.Text3->text(), QStringLiteral("1"));

  // With the folder back, they come in.
  ASSERT_TRUE(QFile::remove(attachmentFolder()));
  boxes.clear();
  receive();
  EXPECT_EQ(errorTexts(), "");
  EXPECT_EQ(subjectsOf(received()),
            (QStringList{QStringLiteral("first"), QStringLiteral("files"), QStringLiteral("third")}));
  EXPECT_EQ(fileBytes(attachmentFolder() + QStringLiteral("/f.bin")), QByteArray("data"));
  EXPECT_EQ(countMaildrop(user), 0);
}

// Mail as it is really sent: an HTML text with a mailing list's plain
// footer, a file whose base64 lacks its last padding (two bytes short when
// read carelessly), a file named in Korean. The records and the files come
// out byte for byte; the server's mailbox is empty afterwards.
TEST_F(ReceiveMailTest, MailAsListsAndMailersSendItIsStoredWhole) {
  const QByteArray html =
      "--h1\nContent-Type: text/html; charset=ISO-2022-JP\n\n" +
      iso2022jp(QStringLiteral("<html><head><title>号外</title><style>div { color: red }</style>"
                               "<script>track();</script></head><body><!-- id 123 -->\n<div>お知らせです。</div>"
                               "<p>詳細は<a href=\"https://example.jp/n\">こちら</a>&amp;添付を。<br>以上</p></body></html>\n")) +
      "--h1\nContent-Type: text/plain; charset=us-ascii\n\n--\nML: https://lists.example.jp/info\n--h1--\n";
  dropMail(user, 1,
           "From: ml@example.jp\nSubject: " + encodedWord(QStringLiteral("号外")) + "\nDate: " + kDate +
               "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"h1\"\n\n" + html);
  QByteArray data;
  for (int i = 0; i < 3 * 700 + 2; ++i) data += static_cast<char>((i * 37 + 11) & 0xFF);
  QByteArray unpadded = data.toBase64();
  ASSERT_TRUE(unpadded.endsWith('='));
  unpadded.chop(1);
  QByteArray lines;
  for (qsizetype at = 0; at < unpadded.size(); at += 76) lines += unpadded.mid(at, 76) + "\n";
  dropMail(user, 2,
           "From: b@example.jp\nSubject: data\nDate: " + kDate +
               "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
               "--b1\nContent-Type: text/plain; charset=UTF-8\n\n" + QStringLiteral("ファイルを送ります。").toUtf8() +
               "\n--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"data.bin\"\n"
               "Content-Transfer-Encoding: base64\n\n" + lines + "--b1--\n");
  const QString korean = QStringLiteral("보고서 2026.txt");
  QByteArray pct;
  for (char c : korean.toUtf8()) pct += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper();
  dropMail(user, 3,
           "From: c@example.jp\nSubject: " + encodedWord(QStringLiteral("資料 한국")) + "\nDate: " + kDate +
               "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"k1\"\n\n"
               "--k1\nContent-Type: text/plain; charset=UTF-8\n\nsee file\n"
               "--k1\nContent-Type: text/plain; charset=UTF-8\nContent-Disposition: attachment; filename*=UTF-8''" + pct +
               "\nContent-Transfer-Encoding: base64\n\n" + QStringLiteral("안녕하세요\r\n").toUtf8().toBase64() + "\n--k1--\n");
  startDovecot();
  receive();

  EXPECT_EQ(errorTexts(), "");
  const std::vector<Stored> recs = storedRecords(received());
  ASSERT_EQ(recs.size(), 3u);
  const QString notice = QStringLiteral("\r\n") + QString::fromUtf16(kAttachmentNotice);
  const struct {
    QString subject, from, body;
  } expected[] = {
      {QStringLiteral("号外"), QStringLiteral("ml@example.jp"),
       QStringLiteral("お知らせです。\r\n詳細はこちら <https://example.jp/n>&添付を。\r\n以上\r\n--\r\nML: https://lists.example.jp/info")},
      {QStringLiteral("data"), QStringLiteral("b@example.jp"), QStringLiteral("ファイルを送ります。") + notice},
      // Hangul has no CP932 form: "?" in the record, and the record says
      // where the whole text is kept with the subject as it came.
      {QStringLiteral("資料 ??"), QStringLiteral("c@example.jp"),
       QStringLiteral("see file\r\n（Shift-JIS にない文字があるため、全文を添付フォルダの「本文.txt」に UTF-8 で保存しました。）") +
           notice},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(recs[i].subject, field(expected[i].subject, 100)) << i;
    EXPECT_EQ(recs[i].date, field(QString::fromLatin1(kDate), 90)) << i;
    EXPECT_EQ(recs[i].from, field(expected[i].from, 90)) << i;
    EXPECT_EQ(recs[i].body, field(expected[i].body, 32000)) << trimmedField(recs[i].body).toStdString();
    EXPECT_EQ(recs[i].lineEnd, QByteArray("\r\n"));
    EXPECT_EQ(recs[i].live, QByteArray("\x01\x00", 2));
  }
  EXPECT_EQ(fileBytes(attachmentFolder() + QStringLiteral("/data.bin")), data);
  EXPECT_EQ(fileBytes(attachmentFolder() + u'/' + korean), QStringLiteral("안녕하세요\r\n").toUtf8());
  EXPECT_EQ(QString::fromUtf8(fileBytes(attachmentFolder() + QStringLiteral("/本文.txt"))),
            QStringLiteral("Subject: 資料 한국\r\nFrom: c@example.jp\r\n\r\nsee file"));
  EXPECT_EQ(QDir(attachmentFolder()).entryList(QDir::Files),
            (QStringList{QStringLiteral("data.bin"), QStringLiteral("本文.txt"), korean}));
  // Stored, then deleted on the server: the mailbox, read afresh, is empty.
  EXPECT_EQ(countMaildrop(user), 0);
  EXPECT_TRUE(lastSessionOf(user).contains(QStringLiteral("del=3/3"))) << lastSessionOf(user).toStdString();
}

}  // namespace
