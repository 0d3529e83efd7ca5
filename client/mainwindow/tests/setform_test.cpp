// The settings window through real input: what it reads and writes of
// ini.ini, iniIdPass.ini and xqmail.ini, the switches that exclude each
// other, and the copies of its values that the main window follows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "client/mainwindow/gekitaiform.h"
#include "client/mainwindow/globals.h"
#include "client/mainwindow/mainform.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/settings.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/seams.h"
#include "platform/testing/seam_recorder.h"

namespace {

// Message boxes of one test: recorded and answered with the first button.
struct Boxes {
  // Each message box raised while this object lives is appended here; tests clear it between steps
  // so that its size counts the boxes of one action only.
  std::vector<seams::MsgBoxCall> calls;
  // Routes every message box into calls and answers it at once, so no box waits for a click and
  // stalls the test.
  Boxes() {
    seamtest::recordMsgBoxes(calls, seamtest::alwaysOk);
  }
  // Runs when the test's Boxes leaves scope, so recording lasts exactly as long as the object and
  // calls is not written after it is gone.
  ~Boxes() {
    seamtest::answerMsgBoxes();
  }
};

using seamtest::fileBytes;

// Writes the bytes exactly as given, replacing any earlier content; a failed open makes
// ASSERT_TRUE return from this helper only, and the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

using seamtest::sjis;

// Each test runs in its own temporary program folder, with the shared server and account variables
// emptied, so no file or value carries over from another test.
class SetFormTest : public ::testing::Test {
 protected:
  // Its folder and every file the test writes in it are removed when the fixture is destroyed.
  QTemporaryDir dir;
  // Absolute paths of the three settings files; they are resolved only after the program folder is
  // set, since resolve works relative to it.
  QString ini, idPass, server;

  // The order matters: the folder must exist and be set as the program folder before the paths are
  // resolved and before any window is loaded.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // ★MailData is created up front so that files the tests write under it can be opened.
    QDir(dir.path()).mkpath(QStringLiteral("★MailData"));
    paths::setProgramFolder(dir.path());
    ini = paths::resolve(settings::kIniFile);
    idPass = paths::resolve(settings::kIdPassFile);
    server = paths::resolve(settings::kServerFile);
    // These module variables are what the window's server and account boxes start from (see the
    // first test), so they are reset to empty for each test.
    SmtpServer = PopServer = FromAddress = OwnAddress = UserId = UserPassword = QString();
    UseApop = 0;
  }
  // Unloads the keyword window before the settings window, then delivers the deferred deletions
  // those unloads queued, because no event loop runs between tests to do it.
  void TearDown() override {
    if (GekitaiFormLoaded()) GekitaiForm().Unload();
    if (SetFormLoaded()) SetForm().Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    paths::setProgramFolder(QString());
  }
  QString iniValue(const char* key) {
    return profile::readValue(settings::kSection, QString::fromLatin1(key), ini).value_or(QStringLiteral("<none>"));
  }
  QString idValue(const char* key) {
    return profile::readValue(settings::kSection, QString::fromLatin1(key), idPass).value_or(QStringLiteral("<none>"));
  }
};

TEST_F(SetFormTest, LoadFillsTheControlsAndUnloadWritesItsSixKeysOnly) {
  // NUMBER14=1 and NUMBER18=1 tick Check1 and Check4; NAME8, NUMBER7 and the [OTHER] section are
  // values the window must leave untouched when it closes.
  writeBytes(ini, sjis(QStringLiteral("[EXEINI]\r\nNAME8=太郎\r\nNAME9=山田\r\nNAME12=vip@example.jp\r\n"
                                      "NUMBER14=1\r\nNUMBER15=0\r\nNUMBER16=0\r\nNUMBER18=1\r\nNUMBER7=1\r\n"
                                      "[OTHER]\r\nNAME9=keep\r\n")));
  writeBytes(idPass, QByteArray("[EXEINI]\r\nNAME=user1\r\nNAME2=secret\r\nNAME3=1\r\n"));
  // The server boxes are filled from these variables, not from a file; UseApop 1 ticks ApopCheck.
  SmtpServer = QStringLiteral("smtp.example.jp");
  PopServer = QStringLiteral("pop.example.jp");
  OwnAddress = QStringLiteral("me@example.jp");
  UseApop = 1;

  // Made before loading so that any box raised while loading or closing is counted; none is
  // expected.
  Boxes boxes;
  forms::SetForm& f = SetForm();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.Caption(), QStringLiteral("設定"));
  EXPECT_EQ(f.IdText->text(), QStringLiteral("user1"));
  EXPECT_EQ(f.PassText->text(), QStringLiteral("secret"));
  EXPECT_EQ(f.PassText->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("山田"));
  EXPECT_EQ(f.SmtpText->text(), QStringLiteral("smtp.example.jp"));
  EXPECT_EQ(f.Pop3Text->text(), QStringLiteral("pop.example.jp"));
  EXPECT_EQ(f.MailText->text(), QStringLiteral("me@example.jp"));
  EXPECT_TRUE(f.ApopCheck->isChecked());
  EXPECT_EQ(f.Text3->text(), QStringLiteral("vip@example.jp"));
  EXPECT_TRUE(f.Check1->isChecked());
  EXPECT_FALSE(f.Check2->isChecked());
  // Filled from NUMBER16=0 in the file.
  EXPECT_EQ(f.Text6->text(), QStringLiteral("0"));
  EXPECT_TRUE(f.Check4->isChecked());
  ASSERT_EQ(f.SSTab1->count(), 3);
  EXPECT_EQ(f.SSTab1->tabText(0), QStringLiteral("迷惑"));
  EXPECT_EQ(f.SSTab1->tabText(1), QStringLiteral("サーバー設定"));
  EXPECT_EQ(f.SSTab1->tabText(2), QStringLiteral("ID,PASS"));

  f.Text2->setText(QStringLiteral("山田　花子"));
  f.Text3->setText(QStringLiteral("boss@example.jp"));
  f.Check1->setChecked(false);
  // Written to NUMBER16 exactly as typed, yet read back on the next load as "12" only.
  f.Text6->setText(QStringLiteral("12a"));  // kept as typed
  f.Check4->setChecked(false);
  f.SmtpText->setText(QStringLiteral("other.example.jp"));
  f.IdText->setText(QStringLiteral("someone"));
  // Closing writes the six keys NAME9, NAME12, NUMBER14, NUMBER15, NUMBER16 and NUMBER18; the
  // edits to SmtpText and IdText are dropped, so the server file is never created and the account
  // file keeps its bytes.
  f.Command5->click();  // "Cansel"
  EXPECT_FALSE(SetFormLoaded());

  EXPECT_EQ(iniValue("NAME9"), QStringLiteral("山田　花子"));
  EXPECT_EQ(iniValue("NAME12"), QStringLiteral("boss@example.jp"));
  EXPECT_EQ(iniValue("NUMBER14"), QStringLiteral("0"));
  EXPECT_EQ(iniValue("NUMBER15"), QStringLiteral("0"));
  EXPECT_EQ(iniValue("NUMBER16"), QStringLiteral("12a"));
  EXPECT_EQ(iniValue("NUMBER18"), QStringLiteral("0"));
  // Other keys and sections, the server file and the account stay as they were.
  EXPECT_EQ(iniValue("NAME8"), QStringLiteral("太郎"));
  EXPECT_EQ(iniValue("NUMBER7"), QStringLiteral("1"));
  EXPECT_EQ(profile::readValue(QStringLiteral("OTHER"), QStringLiteral("NAME9"), ini).value_or(QString()),
            QStringLiteral("keep"));
  EXPECT_FALSE(QFile::exists(server));
  EXPECT_EQ(SmtpServer, QStringLiteral("smtp.example.jp"));
  EXPECT_EQ(fileBytes(idPass), QByteArray("[EXEINI]\r\nNAME=user1\r\nNAME2=secret\r\nNAME3=1\r\n"));
  EXPECT_TRUE(boxes.calls.empty());

  // Loaded again, the window reads what its closing wrote; the dropped
  // server edit comes back from the module variable.
  EXPECT_EQ(SetForm().Text6->text(), QStringLiteral("12"));
  EXPECT_EQ(SetForm().SmtpText->text(), QStringLiteral("smtp.example.jp"));
  EXPECT_EQ(SetForm().IdText->text(), QStringLiteral("user1"));
}

// With no settings file, every box is empty or "0" and no switch is ticked; an interval of 0 and
// the hang-up off leave both Text6 and Check2 usable.
TEST_F(SetFormTest, MissingFilesGiveTheDesignDefaults) {
  forms::SetForm& f = SetForm();
  EXPECT_EQ(f.IdText->text(), QString());
  EXPECT_EQ(f.Text2->text(), QString());
  EXPECT_EQ(f.Text6->text(), QStringLiteral("0"));
  EXPECT_FALSE(f.Check1->isChecked());
  EXPECT_FALSE(f.Check2->isChecked());
  EXPECT_FALSE(f.Check4->isChecked());
  EXPECT_FALSE(f.ApopCheck->isChecked());
  EXPECT_TRUE(f.Text6->isEnabled());
  EXPECT_TRUE(f.Check2->isEnabled());
}

// Only "1" ticks a switch: "0", "2", "-1" and "abc" all leave it clear.
TEST_F(SetFormTest, SwitchKeysApplyOnlyZeroOrOne) {
  struct Case {
    const char* value;
    bool ticked;
  } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}, {"abc", false}};
  for (const Case& c : cases) {
    writeBytes(ini, QByteArray("[EXEINI]\r\nNUMBER14=") + c.value + "\r\nNUMBER18=" + c.value + "\r\n");
    forms::SetForm& f = SetForm();
    EXPECT_EQ(f.Check1->isChecked(), c.ticked) << c.value;
    EXPECT_EQ(f.Check4->isChecked(), c.ticked) << c.value;
    // Unloaded every round so that the next SetForm() loads again and reads the file just written.
    f.Unload();
  }
}

// "設定" rewrites the server file as exactly four lines in fixed order, dropping EXTRA, and puts a
// space before the APOP digit; it also updates the module variables and keeps the window open.
TEST_F(SetFormTest, SettingButtonWritesExactlyTheFourServerLines) {
  Boxes boxes;
  writeBytes(server, QByteArray("SMTP=old\r\nPOP3=old\r\nMAIL=old\r\nAPOP= 0\r\nEXTRA=1\r\n"));
  forms::SetForm& f = SetForm();
  f.SmtpText->setText(QStringLiteral("smtp.example.jp"));
  f.Pop3Text->setText(QStringLiteral("pop.example.jp"));
  f.MailText->setText(QStringLiteral("me@example.jp"));
  f.ApopCheck->setChecked(true);
  f.OkCommand->click();
  EXPECT_EQ(fileBytes(server),
            QByteArray("SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=me@example.jp\r\nAPOP= 1\r\n"));
  EXPECT_EQ(SmtpServer, QStringLiteral("smtp.example.jp"));
  EXPECT_EQ(PopServer, QStringLiteral("pop.example.jp"));
  EXPECT_EQ(FromAddress, QStringLiteral("me@example.jp"));
  EXPECT_EQ(UseApop, 1);
  EXPECT_TRUE(SetFormLoaded());  // the window stays open
  EXPECT_TRUE(boxes.calls.empty());

  // An emptied SMTP box still gives an "SMTP=" line rather than dropping it.
  f.ApopCheck->setChecked(false);
  f.SmtpText->clear();
  f.OkCommand->click();
  EXPECT_EQ(fileBytes(server), QByteArray("SMTP=\r\nPOP3=pop.example.jp\r\nMAIL=me@example.jp\r\nAPOP= 0\r\n"));
  EXPECT_EQ(UseApop, 0);
}

// "中止" throws away the server edit (file and SmtpServer stay "a"), yet the closing still writes
// the ini keys, so the VIP address is kept.
TEST_F(SetFormTest, CancelDropsServerEditsButKeepsTheVipAddress) {
  writeBytes(server, QByteArray("SMTP=a\r\nPOP3=b\r\nMAIL=c\r\nAPOP= 0\r\n"));
  SmtpServer = QStringLiteral("a");
  forms::SetForm& f = SetForm();
  f.SmtpText->setText(QStringLiteral("changed"));
  f.Text3->setText(QStringLiteral("vip@example.jp"));
  f.CancelCommand->click();  // "中止"
  EXPECT_FALSE(SetFormLoaded());
  EXPECT_EQ(fileBytes(server), QByteArray("SMTP=a\r\nPOP3=b\r\nMAIL=c\r\nAPOP= 0\r\n"));
  EXPECT_EQ(SmtpServer, QStringLiteral("a"));
  EXPECT_EQ(iniValue("NAME12"), QStringLiteral("vip@example.jp"));
}

// A 120-character SMTP name is kept whole in the box, the variable and the file, and the one
// message names the SMTP box and the 100-character limit; the POP3 name of exactly 100 is not
// named.
TEST_F(SetFormTest, ValuesLongerThanTheServerFileGivesBackAreKeptAndToldOf) {
  Boxes boxes;
  forms::SetForm& f = SetForm();
  const QString longName = QString(120, u's');
  f.SmtpText->setText(longName);
  f.Pop3Text->setText(QString(100, u'p'));  // exactly 100: read back whole
  f.OkCommand->click();
  EXPECT_EQ(f.SmtpText->text(), longName);
  EXPECT_EQ(SmtpServer, longName);
  EXPECT_TRUE(fileBytes(server).startsWith("SMTP=" + longName.toLatin1() + "\r\n"));
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_TRUE(boxes.calls[0].prompt.contains(QStringLiteral("SMTPサーバー名")));
  EXPECT_FALSE(boxes.calls[0].prompt.contains(QStringLiteral("POP3")));
  EXPECT_TRUE(boxes.calls[0].prompt.contains(QStringLiteral("100文字")));
}

// Command6 always copies the boxes into UserId and UserPassword; Check3 decides what reaches the
// file: saving writes NAME, NAME2 and NAME3=1, not saving keeps the old NAME and NAME2 but still
// records NAME3 as 0.
TEST_F(SetFormTest, OkSavesTheAccountByTheSaveSwitch) {
  struct Case {
    const char* name;
    QByteArray before;  // iniIdPass.ini before, empty: missing
    bool save;
    const char* id;  // NAME, NAME2, NAME3 afterwards ("<none>": missing)
    const char* pass;
    const char* flag;
  } cases[] = {
      {"save over old", "[EXEINI]\r\nNAME=old\r\nNAME2=oldpw\r\nNAME3=1\r\n", true, "newid", "newpw", "1"},
      {"save into missing file", "", true, "newid", "newpw", "1"},
      {"no save keeps old", "[EXEINI]\r\nNAME=old\r\nNAME2=oldpw\r\nNAME3=1\r\n", false, "old", "oldpw", "0"},
      {"no save, no file", "", false, "<none>", "<none>", "0"},
  };
  for (const Case& c : cases) {
    // Every case starts from a removed file and writes it again only when before is not empty, so
    // no case sees another case's file.
    QFile::remove(idPass);
    if (!c.before.isEmpty()) writeBytes(idPass, c.before);
    UserId = UserPassword = QString();
    forms::SetForm& f = SetForm();
    f.IdText->setText(QStringLiteral("newid"));
    f.PassText->setText(QStringLiteral("newpw"));
    f.Check3->setChecked(c.save);
    f.Command6->click();
    EXPECT_EQ(UserId, QStringLiteral("newid")) << c.name;
    EXPECT_EQ(UserPassword, QStringLiteral("newpw")) << c.name;
    EXPECT_EQ(idValue("NAME"), QString::fromLatin1(c.id)) << c.name;
    EXPECT_EQ(idValue("NAME2"), QString::fromLatin1(c.pass)) << c.name;
    EXPECT_EQ(idValue("NAME3"), QString::fromLatin1(c.flag)) << c.name;
    EXPECT_TRUE(SetFormLoaded()) << c.name;
    f.Unload();
  }
}

// A ticked hang-up disables the interval box, and an interval that runs disables the hang-up.
TEST_F(SetFormTest, IntervalAndHangUpExcludeEachOther) {
  forms::SetForm& f = SetForm();
  f.Check2->setChecked(true);
  EXPECT_FALSE(f.Text6->isEnabled());
  f.Check2->setChecked(false);
  EXPECT_TRUE(f.Text6->isEnabled());

  struct Step {
    const char* text;
    const char* shown;  // the box's text afterwards
    bool hangUpEnabled;
  } steps[] = {
      {"5", "5", false},  {"", "0", true},     {"10", "10", false}, {"-3", "-3", false},
      {"abc", "abc", false}, {"0", "0", true}, {"-3", "-3", true},  {"x", "x", true},
  };
  for (const Step& s : steps) {
    f.Text6->setText(QString::fromLatin1(s.text));
    EXPECT_EQ(f.Text6->text(), QString::fromLatin1(s.shown)) << s.text;
    EXPECT_EQ(f.Check2->isEnabled(), s.hangUpEnabled) << s.text;
  }
}

// With both switched on in the file, the ticked hang-up wins: Text6 is disabled and Check2 stays
// usable, so the user can still clear it.
TEST_F(SetFormTest, BothSwitchedOnInTheFileLeavesOneControlUsable) {
  writeBytes(ini, QByteArray("[EXEINI]\r\nNUMBER15=1\r\nNUMBER16=10\r\n"));
  forms::SetForm& f = SetForm();
  EXPECT_TRUE(f.Check2->isChecked());
  EXPECT_EQ(f.Text6->text(), QStringLiteral("10"));
  EXPECT_FALSE(f.Text6->isEnabled());
  EXPECT_TRUE(f.Check2->isEnabled());
  // Clearing the hang-up frees the interval, which then locks the hang-up.
  f.Check2->setChecked(false);
  EXPECT_TRUE(f.Text6->isEnabled());
  EXPECT_FALSE(f.Check2->isEnabled());
  f.Text6->setText(QStringLiteral("0"));
  EXPECT_TRUE(f.Check2->isEnabled());
}

// Loading applies the same rule as typing: NUMBER16=7 with the hang-up off locks Check2, and
// NUMBER15=1 with interval 0 disables Text6.
TEST_F(SetFormTest, LoadLocksTheHangUpWhileAnIntervalRuns) {
  writeBytes(ini, QByteArray("[EXEINI]\r\nNUMBER15=0\r\nNUMBER16=7\r\n"));
  forms::SetForm& f = SetForm();
  EXPECT_EQ(f.Text6->text(), QStringLiteral("7"));
  EXPECT_TRUE(f.Text6->isEnabled());
  EXPECT_FALSE(f.Check2->isEnabled());
  f.Unload();
  writeBytes(ini, QByteArray("[EXEINI]\r\nNUMBER15=1\r\nNUMBER16=0\r\n"));
  forms::SetForm& g = SetForm();
  EXPECT_FALSE(g.Text6->isEnabled());
  EXPECT_TRUE(g.Check2->isEnabled());
}

TEST_F(SetFormTest, SpamButtonShowsTheKeywordWindow) {
  forms::SetForm& f = SetForm();
  f.Command4->click();
  ASSERT_TRUE(GekitaiFormLoaded());
  EXPECT_TRUE(GekitaiForm().isVisible());
}

// With the main window up (as whenever the client runs): the sender display
// text is copied live, "設定" refreshes the own address, and the keyword
// window places its help box by the main window's help switch. The main
// window stays loaded to the end of the process (closing it ends the
// program).
TEST_F(SetFormTest, WithTheMainWindowTheLiveCopiesFollow) {
  // Skipped when a main window is already loaded, because it stays up until the process ends and
  // this test needs one that loads from its own files.
  if (MainFormLoaded()) GTEST_SKIP() << "the main window of an earlier test is still up";
  writeBytes(ini, sjis(QStringLiteral("[EXEINI]\r\nNAME9=山田\r\nNAME10=\r\nNUMBER7=1\r\n")));
  writeBytes(server, QByteArray("SMTP=s\r\nPOP3=p\r\nMAIL=old@example.jp\r\nAPOP= 0\r\n"));
  Boxes boxes;
  // Any end of the program the main window triggers is turned into a thrown EndCalled instead of
  // ending the test process.
  ui::setEndHook([](int code) { throw ui::EndCalled{code}; });
  forms::MainForm& m = MainForm();
  forms::SetForm& f = SetForm();
  // Text7 starts as NAME9 from the ini file, and Text8 as the MAIL line of the server file.
  EXPECT_EQ(m.Text7->text(), QStringLiteral("山田"));
  EXPECT_EQ(m.Text8->text(), QStringLiteral("old@example.jp"));
  EXPECT_EQ(f.MailText->text(), QStringLiteral("old@example.jp"));

  // Every edit to Text2 reaches Text7 at once, character by character, without any button.
  f.Text2->clear();
  EXPECT_EQ(m.Text7->text(), QString());
  f.Text2->insert(QStringLiteral("花"));
  EXPECT_EQ(m.Text7->text(), QStringLiteral("花"));
  f.Text2->insert(QStringLiteral("子"));
  EXPECT_EQ(m.Text7->text(), QStringLiteral("花子"));

  f.MailText->setText(QStringLiteral("new@example.jp"));
  f.OkCommand->click();
  EXPECT_EQ(m.Text8->text(), QStringLiteral("new@example.jp"));
  EXPECT_EQ(FromAddress, QStringLiteral("new@example.jp"));

  // NUMBER7=1 ticks the main window's help switch, and the keyword window then places Text2 at
  // ui::px(3480); unloaded and loaded again after unticking, it puts Text2 above the top edge.
  ASSERT_TRUE(m.Check1->isChecked());
  EXPECT_EQ(GekitaiForm().Text2->y(), ui::px(3480));
  GekitaiForm().Unload();
  m.Check1->setChecked(false);
  EXPECT_LT(GekitaiForm().Text2->geometry().bottom(), 0);
  EXPECT_TRUE(boxes.calls.empty());
}

// Every box whose text goes into a settings file refuses, with a message, a
// pasted or typed text that one line of the file cannot hold; what the box
// held stays, and every file gets back exactly what the boxes show.
TEST_F(SetFormTest, BoxesWrittenToSettingsFilesRefuseLineBreaksAndUnstorableCharacters) {
  // Known starting values, so that each box ends as its value plus the one clean "7" pasted later,
  // as the file checks at the end expect.
  writeBytes(ini, sjis(QStringLiteral("[EXEINI]\r\nNAME9=山田\r\nNAME12=vip@example.jp\r\nNUMBER16=5\r\n")));
  writeBytes(idPass, QByteArray("[EXEINI]\r\nNAME=user1\r\nNAME2=secret\r\nNAME3=1\r\n"));
  SmtpServer = QStringLiteral("smtp.example.jp");
  PopServer = QStringLiteral("pop.example.jp");
  OwnAddress = QStringLiteral("me@example.jp");
  Boxes boxes;
  forms::SetForm& f = SetForm();
  f.Show();
  struct Pasted {
    QString text;
    QString told;  // what the message says
  } pasted[] = {
      {QStringLiteral("evil.example.jp\r\nPOP3=evil.example.jp"), QStringLiteral("改行を入力できません")},
      {QStringLiteral("x\n"), QStringLiteral("改行を入力できません")},
      {QStringLiteral("\r"), QStringLiteral("改行を入力できません")},
      {QStringLiteral("caf\u00e9"), QStringLiteral("「\u00e9」はShift-JISで保存できない文字")},
      {QStringLiteral("a\U0001F600"), QStringLiteral("「\U0001F600」はShift-JISで保存できない文字")},
  };
  // The eight boxes whose text is written to a settings file; each is tried on its own tab.
  QLineEdit* const stored[] = {f.Text3, f.Text2, f.Text6, f.SmtpText, f.Pop3Text, f.MailText, f.IdText, f.PassText};
  for (QLineEdit* box : stored) {
    // The box's grandparent is the tab page holding it; switching to that page lets the box take
    // focus and the pasted keys.
    f.SSTab1->setCurrentWidget(box->parentWidget()->parentWidget());
    const QString before = box->text();
    for (const Pasted& p : pasted) {
      SCOPED_TRACE(box->objectName().toStdString() + " " + p.text.toStdString());
      boxes.calls.clear();
      box->setFocus();
      // The cursor goes to the end, so the clean paste below appends and gives before + "7".
      box->end(false);
      QApplication::clipboard()->setText(p.text);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
      // Lets anything the paste queued, such as the message box, run before the checks.
      QCoreApplication::processEvents();
      EXPECT_EQ(box->text(), before);
      ASSERT_EQ(boxes.calls.size(), 1u);
      EXPECT_TRUE(boxes.calls[0].prompt.contains(p.told)) << boxes.calls[0].prompt.toStdString();
      EXPECT_EQ(boxes.calls[0].buttons & seams::vbExclamation, seams::vbExclamation);
    }
    // A clean paste goes in as it stands, without a word.
    boxes.calls.clear();
    QApplication::clipboard()->setText(QStringLiteral("7"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(box->text(), before + u'7') << box->objectName().toStdString();
    EXPECT_TRUE(boxes.calls.empty());
  }
  // Check3 ticked makes Command6 write the account file; then "設定" writes the server file and
  // closing writes the ini keys, all with no message since every value is clean.
  f.Check3->setChecked(true);
  QTest::mouseClick(f.Command6, Qt::LeftButton);
  QTest::mouseClick(f.OkCommand, Qt::LeftButton);
  QTest::mouseClick(f.Command5, Qt::LeftButton);
  ASSERT_FALSE(SetFormLoaded());
  EXPECT_TRUE(boxes.calls.empty());
  EXPECT_EQ(fileBytes(server),
            QByteArray("SMTP=smtp.example.jp7\r\nPOP3=pop.example.jp7\r\nMAIL=me@example.jp7\r\nAPOP= 0\r\n"));
  EXPECT_EQ(fileBytes(idPass), QByteArray("[EXEINI]\r\nNAME=user17\r\nNAME2=secret7\r\nNAME3=1\r\n"));
  EXPECT_EQ(iniValue("NAME12"), QStringLiteral("vip@example.jp7"));
  EXPECT_EQ(iniValue("NAME9"), QStringLiteral("山田7"));
  // "5" with the pasted "7" appended.
  EXPECT_EQ(iniValue("NUMBER16"), QStringLiteral("57"));
}

// "設定" takes no value that one line of the server file cannot hold, even
// one the program put into a box: the file and the servers stay as they
// were and the message names the box.
TEST_F(SetFormTest, SettingButtonRefusesAValueWithALineBreak) {
  const QByteArray before("SMTP=s\r\nPOP3=p\r\nMAIL=m\r\nAPOP= 0\r\n");
  writeBytes(server, before);
  SmtpServer = QStringLiteral("s");
  PopServer = QStringLiteral("p");
  OwnAddress = QStringLiteral("m");
  Boxes boxes;
  forms::SetForm& f = SetForm();
  // Put in by the program, not typed, so the input filter never sees it; "設定" must refuse it on
  // its own.
  f.Pop3Text->setText(QStringLiteral("p\r\nPOP3=evil.example.jp"));
  f.OkCommand->click();
  EXPECT_EQ(fileBytes(server), before);
  EXPECT_EQ(PopServer, QStringLiteral("p"));
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_TRUE(boxes.calls[0].prompt.startsWith(QStringLiteral("POP3サーバー名："))) << boxes.calls[0].prompt.toStdString();
  EXPECT_TRUE(boxes.calls[0].prompt.contains(QStringLiteral("保存していません")));
  // The server file itself takes no line break from any caller.
  PopServer = QStringLiteral("p\nPOP3=evil");
  EXPECT_FALSE(settings::saveServerSettings());
  EXPECT_EQ(fileBytes(server), before);
}

// Settings files made read-only keep what they hold: closing the window and
// "設定" leave them byte for byte (and read-only), and "設定" says so.
TEST_F(SetFormTest, ReadOnlySettingsFilesAreLeftAsTheyAre) {
  // Both files are made read-only; every save attempt must leave them byte for byte as written
  // here.
  const QByteArray iniBefore = sjis(QStringLiteral("[EXEINI]\r\nNAME9=山田\r\nNAME12=vip@example.jp\r\n"));
  const QByteArray serverBefore("SMTP=s\r\nPOP3=p\r\nMAIL=m\r\nAPOP= 0\r\n");
  writeBytes(ini, iniBefore);
  writeBytes(server, serverBefore);
  const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  ASSERT_TRUE(QFile::setPermissions(ini, readOnly));
  ASSERT_TRUE(QFile::setPermissions(server, readOnly));
  Boxes boxes;
  forms::SetForm& f = SetForm();
  f.Show();
  // Index 1 is the "サーバー設定" tab, per the tab titles checked in the first test.
  f.SSTab1->setCurrentIndex(1);
  f.Pop3Text->selectAll();
  QTest::keyClicks(f.Pop3Text, QStringLiteral("other.example.jp"));
  // "設定" cannot write the server file and tells so in the first message.
  QTest::mouseClick(f.OkCommand, Qt::LeftButton);
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_TRUE(boxes.calls[0].prompt.startsWith(QStringLiteral("サーバー設定を保存できませんでした。")));
  f.SSTab1->setCurrentIndex(2);
  f.Text3->selectAll();
  QTest::keyClicks(f.Text3, QStringLiteral("boss@example.jp"));
  QTest::mouseClick(f.Command5, Qt::LeftButton);
  ASSERT_FALSE(SetFormLoaded());
  // Closing tells which changed values were not kept; the unchanged ones
  // the file holds already.
  ASSERT_EQ(boxes.calls.size(), 2u);
  EXPECT_TRUE(boxes.calls[1].prompt.startsWith(QStringLiteral("次の設定を保存できませんでした。（ini.ini）")));
  EXPECT_TRUE(boxes.calls[1].prompt.contains(QStringLiteral("VIP設定")));
  for (const char* kept : {"From欄の表示", "送信履歴", "電話回線", "間隔", "メイン画面"})
    EXPECT_FALSE(boxes.calls[1].prompt.contains(QString::fromUtf8(kept))) << boxes.calls[1].prompt.toStdString();
  EXPECT_EQ(fileBytes(ini), iniBefore);
  EXPECT_EQ(fileBytes(server), serverBefore);
  const auto writable = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  // Neither file has gained a write permission from the failed saves.
  EXPECT_FALSE(QFile::permissions(ini) & writable);
  EXPECT_FALSE(QFile::permissions(server) & writable);
}

}  // namespace
