// The mail check against the scripted POP3 server when the conversation
// breaks: cut lines, endless answers, new connections that are refused,
// unique ids that change, unconfirmed ends; nothing is lost and nothing
// comes twice.
#include "client/mainwindow/tests/receivemail_support.h"

using namespace receivemailtest;

namespace {

// The line goes dead at every point of the conversation after the login:
// every mail is stored or stays on the server, nothing unstored is deleted,
// and the box says that stored mails come again.
TEST_F(ReceiveMailScriptedTest, ABrokenConversationLosesNothing) {
  for (bool pipelining : {true, false}) {
    SCOPED_TRACE(pipelining);
    checkWith(fiveMails(), Pop3Script{pipelining, {}, {}, {}, -1, nullptr});
    const std::vector<long long> starts = lastAnswerStarts;
    ASSERT_GT(starts.size(), 5u);
    std::vector<long long> cuts;
    for (std::size_t k = 1; k < starts.size(); ++k) {
      cuts.push_back(starts[k]);
      if (k + 1 < starts.size()) cuts.push_back((starts[k] + starts[k + 1]) / 2);
    }
    for (long long cut : cuts) {
      SCOPED_TRACE(cut);
      const CheckResult r = checkWith(fiveMails(), Pop3Script{pipelining, {}, {}, {}, cut, nullptr});
      const QStringList stored = subjectsOf(received()) + subjectsOf(vip());
      const QStringList subjects = fiveSubjects();
      for (int no : r.deleted) {
        // Deleted (if ever) only once stored, spam aside.
        if (no != 2) {
          EXPECT_TRUE(stored.contains(subjects[no - 1])) << no;
        }
      }
      if (!stored.isEmpty() && !r.quit) {
        ASSERT_FALSE(r.errorBoxes.empty());
        EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(
            QStringLiteral("受信したメール %1 通もサーバーから削除されていません。次の受信で同じメールがもう一度届きます。")
                .arg(stored.size())))
            << r.errorBoxes[0];
      }
      // Stored mails are announced.
      EXPECT_EQ(r.show != race::Show::None, !stored.isEmpty() || r.text17 == QStringLiteral("1"));
    }
  }
}

// The same cuts against a server that names its mails: the check takes
// the conversation up again on a new connection. Every mail is then stored
// once and gone from the server, or (the one whose answer was cut) left
// there with a box; the next check brings what was left, and nothing twice.
TEST_F(ReceiveMailScriptedTest, ACutConversationIsTakenUpAgainAndNothingComesTwice) {
  const QStringList subjects = fiveSubjects();
  for (bool pipelining : {true, false}) {
    SCOPED_TRACE(pipelining);
    Pop3Script whole{pipelining, {}, {}, {}, -1, nullptr};
    whole.uidl = true;
    checkWith(fiveMails(), whole);
    const std::vector<long long> starts = lastAnswerStarts;
    ASSERT_GT(starts.size(), 5u);
    std::vector<long long> cuts;
    for (std::size_t k = 1; k < starts.size(); ++k) {
      cuts.push_back(starts[k]);
      if (k + 1 < starts.size()) cuts.push_back((starts[k] + starts[k + 1]) / 2);
    }
    for (long long cut : cuts) {
      SCOPED_TRACE(cut);
      Pop3Script script = whole;
      script.dropAfter = cut;
      ScriptedPop3 server(fiveMails(), script);
      const CheckResult r = checkOn(server);
      const QStringList stored = subjectsOf(received()) + subjectsOf(vip());
      const std::vector<int> left = server.left();
      EXPECT_LE(left.size(), 1u);
      for (int no : {1, 3, 4, 5}) {
        const bool kept = std::find(left.begin(), left.end(), no) != left.end();
        EXPECT_EQ(stored.count(subjects[no - 1]), kept ? 0 : 1) << no;
        if (kept) {
          ASSERT_FALSE(r.errorBoxes.empty());
          EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral("メール %1 / 5 を最後まで受信できませんでした。").arg(no)))
              << r.errorBoxes[0];
        }
      }
      const CheckResult next = checkOn(server, true);
      EXPECT_TRUE(server.left().empty());
      EXPECT_EQ(storedSorted(), everyMailButTheSpam());
    }
  }
}

// A server that names its mails anew in every session: after a break the
// mails stored before it are not found again by their unique ids. They are
// known by their size and header instead: deleted, and never stored twice,
// in this check or the next.
TEST_F(ReceiveMailScriptedTest, UniqueIdsThatChangeAfterABreakBringNoMailTwice) {
  const QStringList subjects = fiveSubjects();
  for (bool pipelining : {true, false}) {
    SCOPED_TRACE(pipelining);
    Pop3Script whole{pipelining, {}, {}, {}, -1, nullptr};
    whole.uidl = true;
    whole.uidlPerSession = true;
    checkWith(fiveMails(), whole);
    const std::vector<long long> starts = lastAnswerStarts;
    ASSERT_GT(starts.size(), 5u);
    for (std::size_t k = 1; k < starts.size(); ++k) {
      const long long cut = starts[k] + 1;
      SCOPED_TRACE(cut);
      Pop3Script script = whole;
      script.dropAfter = cut;
      ScriptedPop3 server(fiveMails(), script);
      const CheckResult r = checkOn(server);
      const QStringList stored = subjectsOf(received()) + subjectsOf(vip());
      for (int no : {1, 3, 4, 5}) EXPECT_LE(stored.count(subjects[no - 1]), 1) << no << " " << errorTexts();
      checkOn(server, true);
      EXPECT_EQ(storedSorted(), everyMailButTheSpam()) << errorTexts();
      EXPECT_TRUE(server.left().empty());
    }
  }
}

// The received list on show while a check stores into it: the new mails
// are listed at once, so that "全件削除" deletes what the list shows; with
// names that change after a break, a mail that cannot be told apart stays
// on the server with a box.
TEST_F(ReceiveMailScriptedTest, TheListOnShowGetsTheMailsACheckStores) {
  destroyWindows();
  race::reset();
  startup::releaseInstanceLock();
  boxes.clear();
  QFile::remove(received());
  ScriptedPop3 server({crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
                       crlf(mail(QStringLiteral("b@example.jp"), QStringLiteral("two"), QStringLiteral("2\n")))},
                      Pop3Script{true, {}, {}, {}, -1, nullptr});
  writeAccount(QStringLiteral("user"), QStringLiteral("pw"));
  forms::MainForm& m = startWith(server.server(), {QStringLiteral("NUMBER28=0")});
  {
    records::MailRecord old;
    old.Subject = QStringLiteral("old");
    old.FromTo = QStringLiteral("o@example.jp");
    ASSERT_GT(records::MailFile(records::kReceivedFile).append(old), 0) << records::MailFile(records::kReceivedFile).errorText().toStdString();
  }
  QTest::mouseClick(m.Label7, Qt::LeftButton);  // "着信履歴"
  auto& viewer = ::TyakuForm();
  ASSERT_TRUE(viewer.isVisible());
  ASSERT_EQ(viewer.MailListView->topLevelItemCount(), 1);
  QTest::mouseClick(m.Label8, Qt::LeftButton);  // the check
  server.join();
  EXPECT_EQ(errorTexts(), "");
  ASSERT_EQ(viewer.MailListView->topLevelItemCount(), 3);
  EXPECT_EQ(viewer.MailListView->topLevelItem(2)->text(0).trimmed(), QStringLiteral("two"));
  EXPECT_EQ(viewer.Text2->text(), QStringLiteral("3"));
  EXPECT_EQ(m.Text3->text(), QStringLiteral("3"));
  boxes.clear();
  seamtest::recordMsgBoxes(boxes, seamtest::yesOrOk);
  QTest::mouseClick(viewer.Command6, Qt::LeftButton);  // "全件削除", answered yes
  seamtest::recordMsgBoxes(boxes, seamtest::alwaysOk);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("すべてのデータを削除して良いですか？"));
  EXPECT_EQ(fileBytes(received()).size(), 0);
  EXPECT_EQ(viewer.MailListView->topLevelItemCount(), 0);

  // A server that names its mails anew, and gives no header alone: the
  // mail stored before the break cannot be told apart from the others.
  Pop3Script script{false, {1, 2, 3, 4, 5}, {}, {}, -1, nullptr};
  script.uidl = true;
  script.uidlPerSession = true;
  checkWith(fiveMails(), script);
  const std::vector<long long> starts = lastAnswerStarts;
  ASSERT_GT(starts.size(), 8u);
  int said = 0;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    SCOPED_TRACE(starts[k]);
    script.dropAfter = starts[k] + 1;
    ScriptedPop3 renaming(fiveMails(), script);
    const CheckResult r = checkOn(renaming);
    const QStringList stored = subjectsOf(received()) + subjectsOf(vip());
    for (const QString& subject : stored) EXPECT_EQ(stored.count(subject), 1) << subject.toStdString();
    for (const std::string& b : r.errorBoxes)
      if (QString::fromStdString(b).contains(QStringLiteral("別の UIDL で示したため"))) ++said;
  }
  EXPECT_GT(said, 0);
}

// A header that never ends breaks the conversation; the mail before it has
// come whole all the same and is stored, and the mail after it comes over
// a new connection. Without unique ids the mail before stays on the server,
// and the box says so.
TEST_F(ReceiveMailScriptedTest, AnEndlessHeaderDoesNotCostTheMailBefore) {
  const std::vector<std::string> mails{
      crlf(mail(QStringLiteral("a@example.jp"), QStringLiteral("one"), QStringLiteral("1\n"))),
      crlf(mail(QStringLiteral("b@example.jp"), QStringLiteral("two"), QStringLiteral("2\n"))),
      crlf(mail(QStringLiteral("c@example.jp"), QStringLiteral("three"), QStringLiteral("3\n")))};
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.endlessTop = {2};
    ScriptedPop3 server(mails, script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(server.left(), (std::vector<int>{1, 2}));
    ASSERT_EQ(r.errorBoxes.size(), 2u) << errorTexts();
    // The header never came: the mail is named by its number alone.
    EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral(
        "メール 2 / 3 を最後まで受信できませんでした。このメールはサーバーに残し、接続し直して後のメールの受信を続けました。")))
        << r.errorBoxes[0];
    EXPECT_TRUE(QString::fromStdString(r.errorBoxes[1]).contains(QStringLiteral(
        "接続が切れる前に受信したメール 1 通はサーバーから削除できませんでした。次の受信で同じメールがもう一度届きます。")))
        << r.errorBoxes[1];
    EXPECT_EQ(r.show, race::Show::Race);
    EXPECT_EQ(r.total, QStringLiteral("2"));
  }
}

// A mail whose answer never ends (its retrieval or its header) is left on
// the server, named in a box; the check connects again, deletes there the
// mail stored before it (found by its unique id) and takes those after it.
// The next check brings nothing twice.
TEST_F(ReceiveMailScriptedTest, AnEndlessMailIsLeftAndTheOthersComeOverANewConnection) {
  nmail::limits::setForTests(8 << 10, 8 << 10);
  struct Case {
    const char* what;
    bool header;
    const char* box;
  } cases[] = {
      {"endless retrieval", false,
       "メール 2 / 4 を最後まで受信できませんでした。件名「two」、差出人「b@example.jp」。"
       "このメールはサーバーに残し、接続し直して後のメールの受信を続けました。"},
      {"endless header", true,
       "メール 2 / 4 を最後まで受信できませんでした。このメールはサーバーに残し、接続し直して後のメールの受信を続けました。"},
  };
  for (const Case& c : cases) {
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(pipelining);
      Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
      (c.header ? script.endlessTop : script.endlessRetr) = {2};
      script.uidl = true;
      // The records are on disk before the session that deletes them ends.
      std::atomic<qint64> atQuit{-1};
      script.atQuit = [&] { atQuit = QFileInfo(received()).size(); };
      ScriptedPop3 server(fourMails(), script);
      const CheckResult r = checkOn(server);
      EXPECT_EQ(atQuit, 3 * 32284);
      EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("four")}));
      EXPECT_EQ(server.left(), std::vector<int>{2});
      EXPECT_EQ(server.sessions(), 2);
      ASSERT_EQ(r.errorBoxes.size(), 1u) << errorTexts();
      EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QString::fromUtf8(c.box))) << r.errorBoxes[0];
      EXPECT_TRUE(r.quit);
      EXPECT_EQ(r.total, QStringLiteral("3"));
      EXPECT_EQ(r.show, race::Show::Race);
      // Never asked for again on the new connection.
      EXPECT_EQ(std::count(lastCommands.begin(), lastCommands.end(), c.header ? "TOP 2 0" : "RETR 2"), 1);

      const CheckResult next = checkOn(server, true);
      EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("four")}));
      EXPECT_EQ(server.left(), std::vector<int>{2});
      EXPECT_TRUE(next.deleted.empty());
      ASSERT_EQ(next.errorBoxes.size(), 1u);
      EXPECT_TRUE(QString::fromStdString(next.errorBoxes[0]).contains(QStringLiteral("メール 1 / 1 を最後まで受信できませんでした。")))
          << next.errorBoxes[0];
      // A mail waited: no note says that none came.
      EXPECT_FALSE(next.note);
    }
  }
  nmail::limits::setForTests(512u << 20, 1u << 20);
}

// Without unique ids the mail stored before the endless one cannot be
// found again: it stays on the server, and a box says so; the mails after
// it come all the same.
TEST_F(ReceiveMailScriptedTest, WithoutUniqueIdsTheMailsBeforeStayAndABoxSaysSo) {
  nmail::limits::setForTests(8 << 10, 8 << 10);
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.endlessRetr = {2};
    ScriptedPop3 server(fourMails(), script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("four")}));
    EXPECT_EQ(server.left(), (std::vector<int>{1, 2}));
    ASSERT_EQ(r.errorBoxes.size(), 2u) << errorTexts();
    EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral("メール 2 / 4 を最後まで受信できませんでした。件名「two」")))
        << r.errorBoxes[0];
    EXPECT_EQ(r.errorBoxes[1],
              "サーバーがメールの UIDL を示さないため、接続が切れる前に受信したメール 1 通はサーバーから削除できませんでした。"
              "次の受信で同じメールがもう一度届きます。");
    // The new session deletes only what it stored itself.
    const auto second = std::find(lastCommands.rbegin(), lastCommands.rend(), "STAT").base();
    std::vector<std::string> deletions;
    std::copy_if(second, lastCommands.end(), std::back_inserter(deletions),
                 [](const std::string& c) { return c.rfind("DELE ", 0) == 0; });
    EXPECT_EQ(deletions, (std::vector<std::string>{"DELE 3", "DELE 4"}));
    EXPECT_EQ(lastCommands.back(), "QUIT");
    EXPECT_TRUE(r.quit);
  }
  // A listing of unique ids that never ends costs nothing: the next
  // session goes by number.
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.endlessUidl = true;
    ScriptedPop3 server(fourMails(), script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(subjectsOf(received()),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")}));
    EXPECT_TRUE(server.left().empty());
    EXPECT_EQ(server.sessions(), 2);
  }
  nmail::limits::setForTests(512u << 20, 1u << 20);
}

// The new connection is refused, or the check has connected again as often
// as it may: the box says exactly what stays on the server.
TEST_F(ReceiveMailScriptedTest, WhenNoNewConnectionCanBeHadTheBoxSaysWhatStayed) {
  nmail::limits::setForTests(8 << 10, 8 << 10);
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.endlessRetr = {2};
    script.uidl = true;
    script.refuseLogin = {2};
    ScriptedPop3 server(fourMails(), script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("one")});
    EXPECT_EQ(server.left(), (std::vector<int>{1, 2, 3, 4}));
    // Nothing is asked of the session whose login was refused but what went
    // in the same go as the login to a pipelining server (the listings and
    // the first header): no mail is fetched or deleted.
    const auto second = std::find(lastCommands.rbegin(), lastCommands.rend(), "USER user").base();
    for (auto c = second; c != lastCommands.end(); ++c)
      EXPECT_TRUE(*c == "PASS pw" || *c == "STAT" || *c == "QUIT" ||
                  (pipelining && (*c == "UIDL" || *c == "LIST" || *c == "TOP 1 0")))
          << *c;
    ASSERT_EQ(r.errorBoxes.size(), 1u) << errorTexts();
    const QString box = QString::fromStdString(r.errorBoxes[0]);
    EXPECT_TRUE(box.startsWith(QStringLiteral("メール 2 / 4 を最後まで受信できませんでした。件名「two」、差出人「b@example.jp」。\r\n"
                                              "メール 2 / 4 から後はサーバーに残してあります。\r\n"
                                              "サーバーとの接続が切れたため、受信したメール 1 通はまだサーバーから削除されていません。"
                                              "次の受信で、受信し直さずにサーバーから削除します。\r\n")))
        << r.errorBoxes[0];
    EXPECT_TRUE(box.contains(QStringLiteral("接続し直せませんでした: "))) << r.errorBoxes[0];
    EXPECT_TRUE(box.contains(QStringLiteral("not now"))) << r.errorBoxes[0];
    EXPECT_EQ(r.show, race::Show::Race);
  }
  {
    // Four endless mails of six: three new connections at most.
    std::vector<std::string> mails = fourMails();
    mails.insert(mails.end(), {mails[2], mails[3]});
    Pop3Script script{true, {}, {}, {}, -1, nullptr};
    script.endlessRetr = {2, 3, 4, 5};
    script.uidl = true;
    ScriptedPop3 server(mails, script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(server.sessions(), 4);
    EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("one")});
    EXPECT_EQ(server.left(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(r.errorBoxes.size(), 4u) << errorTexts();
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(QString::fromStdString(r.errorBoxes[k]).contains(QStringLiteral("メール %1 / 6 を最後まで受信できませんでした。").arg(k + 2)))
          << r.errorBoxes[k];
    const QString last = QString::fromStdString(r.errorBoxes[3]);
    EXPECT_TRUE(last.contains(QStringLiteral("メール 5 / 6 から後はサーバーに残してあります。"))) << r.errorBoxes[3];
    EXPECT_TRUE(last.contains(QStringLiteral("受信したメール 1 通はまだサーバーから削除されていません。"))) << r.errorBoxes[3];
    EXPECT_TRUE(last.contains(QStringLiteral("1 回の受信で接続し直すのは 3 回までです。"))) << r.errorBoxes[3];
  }
  nmail::limits::setForTests(512u << 20, 1u << 20);
}

// Mails stored whose deletions never reached the server (the conversation
// broke, and no new connection could be had; or the server refused the
// deletion) are known by their unique ids at the next check: deleted
// there without being fetched again, never stored twice.
TEST_F(ReceiveMailScriptedTest, MailsStoredButNotDeletedAreDeletedUnfetchedAtTheNextCheck) {
  nmail::limits::setForTests(8 << 10, 8 << 10);
  struct Case {
    const char* what;
    bool broken;
  } cases[] = {{"a break without a new connection", true}, {"a refused deletion", false}};
  for (const Case& c : cases) {
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(pipelining);
      Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
      script.uidl = true;
      if (c.broken) {
        script.endlessRetr = {2};
        script.refuseLogin = {2};
      } else {
        script.failDele = {1};
      }
      ScriptedPop3 server(fourMails(), script);
      const CheckResult r = checkOn(server);
      ASSERT_EQ(r.errorBoxes.size(), 1u) << errorTexts();
      EXPECT_TRUE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral("受信し直さずに"))) << r.errorBoxes[0];
      EXPECT_FALSE(QString::fromStdString(r.errorBoxes[0]).contains(QStringLiteral("もう一度届きます"))) << r.errorBoxes[0];
      const std::vector<int> before = server.left();
      ASSERT_TRUE(std::find(before.begin(), before.end(), 1) != before.end());

      const CheckResult next = checkOn(server, true);
      EXPECT_EQ(std::count(lastCommands.begin(), lastCommands.end(), "RETR 1"), 0);
      EXPECT_EQ(subjectsOf(received()).count(QStringLiteral("one")), 1);
      const std::vector<int> after = server.left();
      EXPECT_TRUE(std::find(after.begin(), after.end(), 1) == after.end() || !c.broken);
      if (!c.broken) {
        // Refused again: tried again at the check after, still unfetched.
        checkOn(server, true);
        EXPECT_EQ(std::count(lastCommands.begin(), lastCommands.end(), "RETR 1"), 0);
        EXPECT_EQ(subjectsOf(received()).count(QStringLiteral("one")), 1);
      }
    }
  }
  nmail::limits::setForTests(512u << 20, 1u << 20);
}

// A session end the server never confirms deleted nothing: the box says
// the stored mails stay on the server.
TEST_F(ReceiveMailScriptedTest, AnUnconfirmedEndSaysTheMailsStayOnTheServer) {
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.quitLost = true;
    const CheckResult r = checkWith(fiveMails(), script);
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("report"), QStringLiteral("five")}));
    ASSERT_EQ(r.errorBoxes.size(), 1u);
    const QString box = QString::fromStdString(r.errorBoxes[0]);
    EXPECT_TRUE(box.contains(QStringLiteral("削除はサーバーに伝わっていません。受信したメール 4 通は保存しましたが、サーバーに残っています。"
                                            "次の受信で同じメールがもう一度届きます。迷惑メール 1 通もサーバーに残っています。")))
        << r.errorBoxes[0];
    EXPECT_EQ(r.show, race::Show::Rain);
  }
}

// With unique ids a new session finds out what an unconfirmed end left:
// the deletions are asked for again, and nothing stays or comes twice.
TEST_F(ReceiveMailScriptedTest, AnUnconfirmedEndIsMadeGoodOverANewConnection) {
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Pop3Script script{pipelining, {}, {}, {}, -1, nullptr};
    script.quitLost = true;
    script.uidl = true;
    ScriptedPop3 server(fiveMails(), script);
    const CheckResult r = checkOn(server);
    EXPECT_EQ(r.errorBoxes, std::vector<std::string>{});
    EXPECT_EQ(server.sessions(), 2);
    EXPECT_TRUE(server.left().empty());
    EXPECT_EQ(subjectsOf(received()), (QStringList{QStringLiteral("one"), QStringLiteral("report"), QStringLiteral("five")}));
    EXPECT_EQ(r.show, race::Show::Rain);
    // The second session retrieves nothing.
    EXPECT_EQ(std::count_if(lastCommands.begin(), lastCommands.end(),
                            [](const std::string& c) { return c.rfind("RETR ", 0) == 0; }),
              4);
  }
}

}  // namespace

// A server without TOP that names its mails anew after a break: the new
// session cannot tell the mails stored before from the others and takes
// none. The boxes say so: none says the check went on with the later
// mails, and every mail left on the server unstored is accounted for.
TEST_F(ReceiveMailScriptedTest, AfterABreakTheBoxesSayWhatTheNewSessionDid) {
  Pop3Script script{false, {1, 2, 3, 4}, {}, {}, -1, nullptr};
  script.uidl = true;
  script.uidlPerSession = true;
  checkWith(fourMails(), script);
  const std::vector<long long> starts = lastAnswerStarts;
  ASSERT_GT(starts.size(), 6u);
  const QStringList subjects{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
  for (std::size_t k = 1; k < starts.size(); ++k) {
    SCOPED_TRACE(starts[k] + 1);
    script.dropAfter = starts[k] + 1;
    ScriptedPop3 renaming(fourMails(), script);
    const CheckResult r = checkOn(renaming);
    const QString boxes = QString::fromStdString(errorTexts());
    const QStringList stored = subjectsOf(received());
    // A box that says the check went on names a mail after which one came.
    for (int no = 1; no <= 4; ++no)
      if (boxes.contains(QStringLiteral("メール %1 / 4 を最後まで受信できませんでした。").arg(no)) &&
          boxes.contains(QStringLiteral("後のメールの受信を続けました"))) {
        bool later = false;
        for (int after = no + 1; after <= 4; ++after) later = later || stored.contains(subjects[after - 1]);
        EXPECT_TRUE(later) << errorTexts();
      }
    for (int no : renaming.left()) {
      if (stored.contains(subjects[no - 1])) continue;
      EXPECT_TRUE(boxes.contains(QStringLiteral("メール %1 / 4 を最後まで受信できませんでした。").arg(no)) ||
                  boxes.contains(QStringLiteral("見分けられないため、受信せずにサーバーに残してあります。")))
          << no << " " << errorTexts();
    }
  }
}
