// The settings files: ini.ini keys, the account file and xqmail.ini.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "client/mainwindow/globals.h"
#include "client/mainwindow/settings.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace {

// Fixture that points the program folder at a fresh temporary directory holding an empty ★MailData
// folder, so every settings read and write in a test lands there; TearDown clears the program
// folder so later tests do not see the deleted directory.
class SettingsFolder : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    paths::setProgramFolder(tmp.path());
    QDir(tmp.path()).mkpath(QStringLiteral("★MailData"));
    // These server globals are shared by all tests, so they are reset here to keep one test's
    // saved or loaded values out of the next.
    SmtpServer = PopServer = FromAddress = OwnAddress = QString();
    UseApop = 0;
  }
  void TearDown() override { paths::setProgramFolder(QString()); }
  // Builds a path under the temporary folder, e.g. at("xqmail.ini") gives "<tmp>/xqmail.ini".
  QString at(const QString& rel) { return tmp.path() + u'/' + rel; }
  // Writes the bytes unchanged, so a test controls the line endings and the cp932 encoding
  // exactly.
  void put(const QString& rel, const std::string& b) {
    QFile f(at(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b.data(), static_cast<qint64>(b.size()));
  }
  // Gives "<missing>" for an absent file, so a missing file never compares equal to an empty one.
  std::string bytes(const QString& rel) {
    QFile f(at(rel));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }
  // Keeps only the permission bits (07777), so the result compares directly with 0600 or 0640; 0
  // means stat failed.
  unsigned mode(const QString& rel) {
    struct stat st;
    if (::stat(QFile::encodeName(at(rel)).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  // Each ini.ini body gets the [EXEINI] section line with CRLF, since the keys are read from under
  // it.
  void ini(const std::string& body) { put("★MailData/ini.ini", "[EXEINI]\r\n" + body); }
};

// An absent UserName or StartPassword reads as the default text; an empty NAME8= still gives the
// default, but an empty NAME10= gives an empty password. VipAddress and SenderDisplayText default
// to empty.
TEST_F(SettingsFolder, TextKeysAndTheSecretDefault) {
  struct Case {
    const char* file;  // ini.ini body, nullptr: no file
    const char* key;
    QString expected;
  } cases[] = {
      {nullptr, settings::key::UserName, "QzvKmuTel"},
      {"", settings::key::UserName, "QzvKmuTel"},
      {"NAME8=\r\n", settings::key::UserName, "QzvKmuTel"},
      {"NAME8=Hanako\r\n", settings::key::UserName, "Hanako"},
      {"", settings::key::StartPassword, "QzvKmuTel"},
      {"NAME10=\r\n", settings::key::StartPassword, ""},
      {"NAME10=secret\r\n", settings::key::StartPassword, "secret"},
      {"", settings::key::VipAddress, ""},
      {"NAME12=vip@example.jp\r\n", settings::key::VipAddress, "vip@example.jp"},
      {"", settings::key::SenderDisplayText, ""},
  };
  for (const Case& c : cases) {
    // Removing the file first keeps the cases independent; a nullptr body leaves ini.ini absent.
    QFile::remove(at("★MailData/ini.ini"));
    if (c.file) ini(c.file);
    EXPECT_EQ(settings::readText(c.key), c.expected) << c.key << " in " << (c.file ? c.file : "(no file)");
  }
}

TEST_F(SettingsFolder, NumberKeysAndSwitches) {
  // Numbers take their leading digits ("12x" gives 12) and read as 0 when non-numeric or missing.
  // readSwitch's second argument is the current state: a stored 2 returns it unchanged, while 1
  // and 0 override it.
  ini("NUMBER16=abc\r\nNUMBER15=12x\r\nNUMBER14=2\r\nNUMBER7=1\r\nNUMBER29=0\r\n");
  EXPECT_EQ(settings::readNumber(settings::key::CheckInterval), 0);
  EXPECT_EQ(settings::readNumber(settings::key::HangUpAfterCheck), 12);
  EXPECT_EQ(settings::readNumber(settings::key::MailTotal), 0);  // missing
  EXPECT_EQ(settings::readSwitch(settings::key::NoSentHistory, 1), 1);  // 2 keeps the state
  EXPECT_EQ(settings::readSwitch(settings::key::NoSentHistory, 0), 0);
  EXPECT_EQ(settings::readSwitch(settings::key::HoverHelp, 0), 1);
  EXPECT_EQ(settings::readSwitch(settings::key::AutoCloseAfterReply, 1), 0);
  // One key for two windows: the attachment window's height read as the Cc switch.
  EXPECT_STREQ(settings::key::TenpFoldHeight, settings::key::CcHelpSwitch);
  // Because both windows share the key, writing a height of 4500 changes what the Cc switch reads;
  // with a prior state of 1 it reads 1.
  ASSERT_TRUE(settings::writeNumber(settings::key::TenpFoldHeight, 4500));
  EXPECT_EQ(settings::readSwitch(settings::key::CcHelpSwitch, 1), 1);
}

// A first write creates ini.ini with mode 0600. New keys follow [EXEINI] in the order they were
// written, and text is stored as cp932. The account file uses NAME, NAME2 and NAME3, and an
// unwritten account key reads as a null QString.
TEST_F(SettingsFolder, WritesCreatePrivateFilesAndKeepOtherKeys) {
  ASSERT_TRUE(settings::writeText(settings::key::UserName, QStringLiteral("山田")));
  ASSERT_TRUE(settings::writeNumber(settings::key::HoverHelp, 1));
  EXPECT_EQ(bytes("★MailData/ini.ini"), "[EXEINI]\r\nNAME8=" + cp932::encode(QStringLiteral("山田")) + "\r\nNUMBER7=1\r\n");
  EXPECT_EQ(mode("★MailData/ini.ini"), 0600u);
  EXPECT_EQ(settings::readText(settings::key::UserName), u"山田");

  ASSERT_TRUE(settings::writeAccountText(settings::idkey::UserId, QStringLiteral("user")));
  ASSERT_TRUE(settings::writeAccountText(settings::idkey::Password, QStringLiteral("pass")));
  ASSERT_TRUE(settings::writeAccountText(settings::idkey::SaveFlag, QStringLiteral("1")));
  EXPECT_EQ(bytes("★MailData/iniIdPass.ini"), "[EXEINI]\r\nNAME=user\r\nNAME2=pass\r\nNAME3=1\r\n");
  EXPECT_EQ(mode("★MailData/iniIdPass.ini"), 0600u);
  EXPECT_EQ(settings::readAccountText(settings::idkey::Password), u"pass");
  EXPECT_EQ(settings::readAccountText("NAME4"), QString());

  // A file that exists keeps its mode.
  ::chmod(QFile::encodeName(at("★MailData/ini.ini")).constData(), 0640);
  // After the chmod to 0640, this write must keep 0640. This separates the mode used on creation
  // from the mode an existing file keeps.
  ASSERT_TRUE(settings::writeNumber(settings::key::MailTotal, 0));
  EXPECT_EQ(mode("★MailData/ini.ini"), 0640u);
}

// The folder, file, section and key names all match regardless of case. The write appends to the
// upper-case file, keeps its lower-case lines as they are, and creates no second ★MailData folder.
TEST_F(SettingsFolder, SettingsFilesResolveWithoutRegardToCase) {
  QDir(tmp.path()).rename(QStringLiteral("★MailData"), QStringLiteral("★MAILDATA"));
  put("★MAILDATA/INI.INI", "[exeini]\r\nname8=Jiro\r\n");
  EXPECT_EQ(settings::readText(settings::key::UserName), u"Jiro");
  ASSERT_TRUE(settings::writeNumber(settings::key::HoverHelp, 0));
  EXPECT_EQ(bytes("★MAILDATA/INI.INI"), "[exeini]\r\nname8=Jiro\r\nNUMBER7=0\r\n");
  EXPECT_FALSE(QFile::exists(at("★MailData")));
}

TEST_F(SettingsFolder, WriteWithoutTheDataFolderFails) {
  QDir(at("★MailData")).removeRecursively();
  // Without ★MailData the write fails rather than creating the folder, and the read falls back to
  // the default.
  EXPECT_FALSE(settings::writeText(settings::key::UserName, "x"));
  EXPECT_EQ(settings::readText(settings::key::UserName), u"QzvKmuTel");
}

// parseServerFile gives an optional per tag. An absent tag is empty, while "SMTP=" gives a present
// but empty string. Tags match case-sensitively, and the last duplicate wins. Values are cut to
// 100 characters, and MAIL is decoded from cp932. Lines may end in LF, CR or nothing. For APOP,
// leading spaces are allowed and text reads as 0. "2.5" rounds half to even, giving 2. 99999 does
// not fit 16 bits, so APOP stays unset.
TEST(ServerFile, ParsingTable) {
  struct Case {
    std::string file;
    std::optional<QString> smtp, pop3, mail;
    std::optional<std::int16_t> apop;
  } cases[] = {
      {"SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=me@example.jp\r\nAPOP= 1\r\n", "smtp.example.jp",
       "pop.example.jp", "me@example.jp", 1},
      {"APOP=1\r\n", {}, {}, {}, 1},
      {"APOP= 0\r\n", {}, {}, {}, 0},
      {"apop= 1\r\nSmtp=x\r\n", {}, {}, {}, {}},  // the tags compare case-sensitively
      {"APOP=abc\r\n", {}, {}, {}, 0},
      {"APOP=  2.5\r\n", {}, {}, {}, 2},           // half to even
      {"APOP=99999\r\n", {}, {}, {}, {}},          // beyond 16 bits: ignored
      {"SMTP=first\r\nSMTP=last\r\n", "last", {}, {}, {}},
      {"SMTP=" + std::string(120, 's') + "\r\n", QString(100, u's'), {}, {}, {}},
      {"MAIL=" + cp932::encode(QStringLiteral("山田 <y@example.jp>")) + "\r\n", {}, {}, QStringLiteral("山田 <y@example.jp>"), {}},
      {"SMTP=a\nPOP3=b\rMAIL=c", "a", "b", "c", {}},
      {"SMTP=\r\n", QString(), {}, {}, {}},
      {"", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const settings::ServerFileValues v = settings::parseServerFile(c.file);
    EXPECT_EQ(v.smtp, c.smtp) << c.file;
    EXPECT_EQ(v.pop3, c.pop3) << c.file;
    EXPECT_EQ(v.mail, c.mail) << c.file;
    EXPECT_EQ(v.apop, c.apop) << c.file;
  }
}

// There are always four CRLF lines in a fixed order. APOP is right-aligned to width two, so 1
// becomes " 1" and -1 becomes "-1".
TEST(ServerFile, FormatWritesFourLines) {
  EXPECT_EQ(settings::formatServerFile("smtp.x", "pop.x", "me@x", 1), "SMTP=smtp.x\r\nPOP3=pop.x\r\nMAIL=me@x\r\nAPOP= 1\r\n");
  EXPECT_EQ(settings::formatServerFile("", "", "", 0), "SMTP=\r\nPOP3=\r\nMAIL=\r\nAPOP= 0\r\n");
  EXPECT_EQ(settings::formatServerFile("", "", "", -1), "SMTP=\r\nPOP3=\r\nMAIL=\r\nAPOP=-1\r\n");
  // A long server name is written whole and read back to 100 characters.
  const std::string f = settings::formatServerFile(QString(120, u'n'), "p", "m", 0);
  // The size is worked out as "SMTP=" (5) + 120 + CRLF (2), then "POP3=p\r\n" (8), "MAIL=m\r\n"
  // (8) and "APOP= 0\r\n" (9), for 152 bytes.
  EXPECT_EQ(f.size(), 5 + 120 + 2 + 8 + 8 + 9u);
  EXPECT_EQ(settings::parseServerFile(f).smtp, std::optional<QString>(QString(100, u'n')));
  EXPECT_EQ(settings::parseServerFile(f).apop, std::optional<std::int16_t>(0));
}

// xqmail.ini is saved to and loaded from the program folder, never the current directory. The
// directory is restored before ASSERT_TRUE, which would return early, so a failure does not leave
// the process elsewhere. Loading puts MAIL into FromAddress, not OwnAddress.
TEST_F(SettingsFolder, ServerFileLivesInTheProgramFolderWhateverTheCurrentDirectory) {
  QTemporaryDir elsewhere;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(QFile::encodeName(elsewhere.path()).constData()), 0);
  SmtpServer = QStringLiteral("smtp.example.jp");
  PopServer = QStringLiteral("pop.example.jp");
  OwnAddress = QStringLiteral("me@example.jp");
  UseApop = 1;
  const bool saved = settings::saveServerSettings();
  EXPECT_EQ(::chdir(old), 0);
  ASSERT_TRUE(saved);
  EXPECT_EQ(bytes("xqmail.ini"), "SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=me@example.jp\r\nAPOP= 1\r\n");
  EXPECT_FALSE(QFile::exists(elsewhere.path() + "/xqmail.ini"));

  SmtpServer = PopServer = FromAddress = OwnAddress = QString();
  UseApop = 0;
  const settings::ServerFileValues v = settings::loadServerSettings();
  EXPECT_EQ(SmtpServer, u"smtp.example.jp");
  EXPECT_EQ(PopServer, u"pop.example.jp");
  EXPECT_EQ(FromAddress, u"me@example.jp");
  EXPECT_EQ(UseApop, 1);
  EXPECT_EQ(v.mail, std::optional<QString>(QStringLiteral("me@example.jp")));
}

// A tag missing from the file leaves its global untouched. With no file at all, every returned
// optional is empty and the globals keep their values.
TEST_F(SettingsFolder, MissingTagsLeaveTheVariablesAsTheyWere) {
  put("xqmail.ini", "POP3=pop.only\r\n");
  SmtpServer = QStringLiteral("kept");
  UseApop = 1;
  settings::loadServerSettings();
  EXPECT_EQ(SmtpServer, u"kept");
  EXPECT_EQ(PopServer, u"pop.only");
  EXPECT_EQ(UseApop, 1);
  QFile::remove(at("xqmail.ini"));
  SmtpServer = QString();
  const settings::ServerFileValues v = settings::loadServerSettings();
  EXPECT_FALSE(v.smtp || v.pop3 || v.mail || v.apop);
  EXPECT_EQ(SmtpServer, QString());
}

}  // namespace
