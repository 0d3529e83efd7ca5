// INI-style settings files: reading sections and keys, CP932 values, and
// writes that keep every other line and leave no temporary file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/profile.h"

namespace {

// Each test gets a fresh temporary directory, which is removed when the fixture is destroyed.
class Profile : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Initialised after dir because members are built in declaration order; moving this line above
  // dir would read an unbuilt directory's path.
  QString file = dir.path() + QStringLiteral("/ini.ini");

  // Writes the raw bytes given, truncating any earlier content.
  void put(const std::string& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // A file that cannot be opened reads as "<missing>", so a comparison with expected bytes fails
  // visibly.
  std::string bytes() {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }
  // Permission bits only, or 0 when stat fails.
  mode_t mode() {
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  QString get(const char* key, const QString& def = QString(), const char* section = "EXEINI") {
    return profile::GetPrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key), def, file);
  }
};

TEST_F(Profile, ReadsSectionsAndKeysWithoutRegardToCase) {
  // Section and key names match in any case, blanks and tabs around the key and value are trimmed,
  // and the same key in another section is not seen.
  put("[Other]\r\nNAME8=wrong\r\n[exeini]\r\nname8=Taro\r\n  NAME9 = \t spaced value \r\nNAME12=\r\n");
  EXPECT_EQ(get("NAME8"), u"Taro");
  EXPECT_EQ(get("NAME8", {}, "ExeIni"), u"Taro");
  EXPECT_EQ(get("NAME9"), u"spaced value");
  EXPECT_EQ(get("NAME8", {}, "other"), u"wrong");
}

TEST_F(Profile, MissingKeyGivesDefaultEmptyValueGivesEmpty) {
  put("[EXEINI]\r\nNAME10=\r\n");
  // A present but empty value gives an empty string, not the default.
  EXPECT_EQ(get("NAME10", QStringLiteral("QzvKmuTel")), QString());
  EXPECT_EQ(get("NAME8", QStringLiteral("QzvKmuTel")), u"QzvKmuTel");
  // readValue keeps the two apart: an empty value is an optional holding an empty string, while a
  // missing key or section is nullopt.
  EXPECT_EQ(profile::readValue("EXEINI", "NAME10", file), std::optional<QString>(QString()));
  EXPECT_EQ(profile::readValue("EXEINI", "NAME8", file), std::nullopt);
  EXPECT_EQ(profile::readValue("NOPE", "NAME10", file), std::nullopt);
  // A missing file reads like a file without keys.
  EXPECT_EQ(profile::GetPrivateProfileString("EXEINI", "NAME8", "dflt", dir.path() + "/none.ini"), u"dflt");
  // A missing file gives the default for integers as well.
  EXPECT_EQ(profile::GetPrivateProfileInt("EXEINI", "NUMBER7", 0, dir.path() + "/none.ini"), 0);
}

TEST_F(Profile, ValuesAreCp932AndCutTo255BytesWithoutSplittingACharacter) {
  const QString japanese = QStringLiteral("山田　太郎");
  put("[EXEINI]\r\nNAME8=" + cp932::encode(japanese) + "\r\nNAME9=" + std::string(300, 'a') + "\r\nNAME12=" +
      std::string(254, 'b') + cp932::encode(QStringLiteral("漢")) + "\r\n");
  // The CP932 value decodes back to the same text.
  EXPECT_EQ(get("NAME8"), japanese);
  // 300 single-byte characters are cut to 255.
  EXPECT_EQ(get("NAME9"), QString(255, u'a'));
  // The double-byte character at bytes 255..256 is dropped whole.
  EXPECT_EQ(get("NAME12"), QString(254, u'b'));
}

TEST_F(Profile, QuotedValuesLoseTheirQuotes) {
  // C has only an opening quote, so the quote stays in its value.
  put("[EXEINI]\r\nA=\"quoted\"\r\nB='single'\r\nC=\"open\r\n");
  EXPECT_EQ(get("A"), u"quoted");
  EXPECT_EQ(get("B"), u"single");
  EXPECT_EQ(get("C"), u"\"open");
}

TEST_F(Profile, IntegersTakeTheLeadingDigits) {
  // Leading digits are taken after trimming: "12x" gives 12, " 42 " gives 42, "abc" gives 0 rather
  // than the default, and an empty value or a missing key gives the default.
  put("[EXEINI]\r\nNUMBER16=abc\r\nNUMBER15=12x\r\nNUMBER14=2\r\nNUMBER13=-7\r\nNUMBER12=\r\nNUMBER11= 42 \r\n");
  struct Case {
    const char* key;
    int def;
    int expected;
  } cases[] = {{"NUMBER16", 0, 0}, {"NUMBER15", 0, 12}, {"NUMBER14", 0, 2},  {"NUMBER13", 0, -7},
               {"NUMBER12", 5, 5}, {"NUMBER11", 0, 42}, {"NUMBER99", 9, 9}};
  for (const Case& c : cases)
    EXPECT_EQ(profile::GetPrivateProfileInt("EXEINI", c.key, c.def, file), c.expected) << c.key;
}

TEST_F(Profile, WriteCreatesFileAndSection) {
  // Writing to a missing file creates it with the section header first, CRLF line ends and the
  // value in CP932.
  ASSERT_TRUE(profile::WritePrivateProfileString("EXEINI", "NAME8", QStringLiteral("太郎"), file));
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME8=" + cp932::encode(QStringLiteral("太郎")) + "\r\n");
  ASSERT_TRUE(profile::WritePrivateProfileString("Second", "K", "v", file));
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME8=" + cp932::encode(QStringLiteral("太郎")) + "\r\n[Second]\r\nK=v\r\n");
}

TEST_F(Profile, WriteKeepsEveryOtherLineByteForByte) {
  // Holds a comment, a spaced key, a lower-case key whose line ends in LF alone, and the same key
  // in a second section.
  const std::string before =
      "; comment\r\n[EXEINI]\r\nNAME8 = Taro  \r\nnumber7=1\n\r\n[Other]\r\nNUMBER7=5\r\nodd line\r\n";
  put(before);
  ASSERT_TRUE(profile::WritePrivateProfileString("exeini", "NUMBER7", "0", file));
  // The key is found in any case and its line is rewritten with the key spelled as asked, keeping
  // the line's own LF ending; the other section's NUMBER7 stays as it was.
  EXPECT_EQ(bytes(), "; comment\r\n[EXEINI]\r\nNAME8 = Taro  \r\nNUMBER7=0\n\r\n[Other]\r\nNUMBER7=5\r\nodd line\r\n");
  // A new key goes after the last entry of its section, before the blank line.
  ASSERT_TRUE(profile::WritePrivateProfileString("EXEINI", "NUMBER28", "3", file));
  EXPECT_EQ(bytes(),
            "; comment\r\n[EXEINI]\r\nNAME8 = Taro  \r\nNUMBER7=0\nNUMBER28=3\r\n\r\n[Other]\r\nNUMBER7=5\r\nodd line\r\n");
  EXPECT_EQ(profile::GetPrivateProfileInt("Other", "NUMBER7", 0, file), 5);
}

TEST_F(Profile, WriteToALastLineWithoutLineEnd) {
  put("[EXEINI]\r\nNAME8=a");
  // A last line without a line end gets CRLF before the new key is added after it.
  ASSERT_TRUE(profile::WritePrivateProfileString("EXEINI", "NAME9", "b", file));
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME8=a\r\nNAME9=b\r\n");
  // Rewriting the appended key changes only its value.
  ASSERT_TRUE(profile::WritePrivateProfileString("EXEINI", "NAME9", "c", file));
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME8=a\r\nNAME9=c\r\n");
}

TEST_F(Profile, EmptyAndNullValuesAreWrittenAsEmpty) {
  // A null QString is written as an empty value, which reads back as present but empty.
  ASSERT_TRUE(profile::WritePrivateProfileString("EXEINI", "NAME10", QString(), file));
  EXPECT_EQ(profile::readValue("EXEINI", "NAME10", file), std::optional<QString>(QString()));
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME10=\r\n");
}

TEST_F(Profile, LineBreaksCannotBeWritten) {
  put("[EXEINI]\r\nNAME2=old\r\n");
  struct Case {
    // Each case puts a CR or LF into the value, the key or the section name.
    const char* section;
    const char* key;
    QString value;
  } cases[] = {
      {"EXEINI", "NAME2", QStringLiteral("pass\r\nNAME3=1")},
      {"EXEINI", "NAME2", QStringLiteral("pass\n")},
      {"EXEINI", "NAME2", QStringLiteral("\rpass")},
      {"EXEINI", "NAME\n2", QStringLiteral("x")},
      {"EXE\r\nINI", "NAME2", QStringLiteral("x")},
  };
  // Every case must be refused and leave the file's bytes untouched.
  for (const Case& c : cases) {
    EXPECT_FALSE(profile::WritePrivateProfileString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                                    c.value, file))
        << c.key;
    EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME2=old\r\n") << c.key;
  }
  // The refused writes left no other file in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ini.ini")});
}

TEST_F(Profile, LeftoversOfInterruptedWritesAreRemoved) {
  put("[EXEINI]\r\nNAME2=old\r\n");
  // The expected result at the end shows that only the names ending in "~" plus digits, "-", and
  // digits for this same file are removed; "~x", "~1-" and another file's leftover stay.
  const QString names[] = {QStringLiteral("ini.ini.~123-0"), QStringLiteral("ini.ini.~9-41"),
                           QStringLiteral("ini.ini.~x"), QStringLiteral("ini.ini.~1-"), QStringLiteral("other.ini.~1-1")};
  for (const QString& n : names) {
    QFile f(dir.path() + u'/' + n);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  profile::removeLeftovers(file);
  QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, (QStringList{QStringLiteral("ini.ini"), QStringLiteral("ini.ini.~1-"), QStringLiteral("ini.ini.~x"),
                               QStringLiteral("other.ini.~1-1")}));
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME2=old\r\n");
}

TEST_F(Profile, WriteKeepsTheModeAndLeavesNoTemporaryFile) {
  put("[EXEINI]\r\n");
  // makePrivate sets the mode to 0600, and the write below must keep it.
  ASSERT_TRUE(profile::makePrivate(file));
  EXPECT_EQ(mode(), 0600u);
  ASSERT_TRUE(profile::WritePrivateProfileString("EXEINI", "NAME", "id", file));
  EXPECT_EQ(mode(), 0600u);
  // QDir::Hidden is included so a dot-named temporary file would also be caught.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ini.ini"});
}

TEST_F(Profile, WriteThatRunsOutOfRoomLeavesTheFileAsItWas) {
  // A file size limit stands in for a full disk (it binds root too).
  put("[EXEINI]\r\nNAME8=yamada\r\nNUMBER7=1\r\n");
  struct rlimit old;
  // The current limit is saved so it can be put back right after the write.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the test
  // process.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 16 bytes is less than the file already holds, so no full new copy can be written.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = profile::WritePrivateProfileString("EXEINI", "NAME9", "a longer value than the room left", file);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // The limit and handler were restored before any expectation, so a failure here cannot leave
  // them set for later tests.
  EXPECT_FALSE(ok);
  EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME8=yamada\r\nNUMBER7=1\r\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ini.ini"});
}

// A read-only file keeps its value, its bytes and its mode, as a write into
// it would; the rename beside it would otherwise replace it.
TEST_F(Profile, ReadOnlyFileIsNotReplaced) {
  // 0000 also shuts out reading, since these tests assume a user other than root.
  for (mode_t m : {0444u, 0400u, 0000u}) {
    SCOPED_TRACE(m);
    put("[EXEINI]\r\nNAME12=vip@example.jp\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), m), 0);
    EXPECT_FALSE(profile::WritePrivateProfileString("EXEINI", "NAME12", "other@example.jp", file));
    // replaceFile also refuses to replace a read-only file.
    EXPECT_FALSE(profile::replaceFile(file, "SMTP=x\r\n"));
    EXPECT_EQ(mode(), m);
    ::chmod(QFile::encodeName(file).constData(), 0600);
    // The mode was set back to 0600 just before this, so bytes() can read even the 0000 case.
    EXPECT_EQ(bytes(), "[EXEINI]\r\nNAME12=vip@example.jp\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ini.ini"});
  }
  // Writable again, it takes the value.
  EXPECT_TRUE(profile::WritePrivateProfileString("EXEINI", "NAME12", "other@example.jp", file));
  EXPECT_EQ(get("NAME12"), QStringLiteral("other@example.jp"));
}

TEST_F(Profile, UnreadableFileIsTold) {
  // A missing file, or a missing folder above it, is not reported as unreadable.
  EXPECT_EQ(profile::unreadableReason(file), std::nullopt);  // missing
  EXPECT_EQ(profile::unreadableReason(dir.path() + "/no/ini.ini"), std::nullopt);
  put("[EXEINI]\r\n");
  EXPECT_EQ(profile::unreadableReason(file), std::nullopt);
  QFile::remove(file);
  // A directory at the file's path is reported as unreadable.
  ASSERT_TRUE(QDir().mkdir(file));
  EXPECT_NE(profile::unreadableReason(file), std::nullopt);
  // It reads like a missing file and is never written.
  EXPECT_EQ(get("NAME10", QStringLiteral("def")), QStringLiteral("def"));
  // The directory stays empty: no file is created inside it.
  EXPECT_FALSE(profile::WritePrivateProfileString("EXEINI", "NAME10", "x", file));
  EXPECT_TRUE(QDir(file).isEmpty());
}

TEST_F(Profile, MakePrivateCreatesAMissingFile) {
  // makePrivate creates a missing file, empty and with mode 0600.
  ASSERT_TRUE(profile::makePrivate(file));
  EXPECT_EQ(bytes(), "");
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(Profile, FailedWriteLeavesTheFileAsItWas) {
  // A missing folder: the write fails and creates nothing.
  EXPECT_FALSE(profile::WritePrivateProfileString("EXEINI", "A", "1", dir.path() + "/missing/ini.ini"));
  EXPECT_FALSE(QFile::exists(dir.path() + "/missing"));
  // A folder that cannot be written: the file keeps its bytes.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  // The folder below becomes 0500, read and enter only, so the new copy cannot be created or
  // renamed into it.
  put("[EXEINI]\r\nA=0\r\n");
  ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
  // The folder is set back to 0700 right after this so the temporary directory can still be
  // removed.
  EXPECT_FALSE(profile::WritePrivateProfileString("EXEINI", "A", "1", file));
  ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
  EXPECT_EQ(bytes(), "[EXEINI]\r\nA=0\r\n");
}

// Writes from several threads at once (the mail check writes its total on
// a thread of its own while the window may write a setting) each read the
// file and replace it whole: none of them may be lost.
TEST_F(Profile, WritesFromManyThreadsAtOnceAreAllKept) {
  put("[EXEINI]\r\nKEEP=1\r\n");
  // 6 threads of 15 writes give 90 distinct keys, for example T3K7 holding 307.
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([this, t] {
      // t is captured by value, so each thread keeps its own number while the loop moves on.
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("T%1K%2").arg(t).arg(i),
                                                       QString::number(t * 100 + i), file));
    });
  // All writers are joined before any value is read back.
  for (std::thread& w : writers) w.join();
  // KEEP was never written, so it only survives if no writer replaced the file with a copy that
  // lacked it.
  EXPECT_EQ(get("KEEP"), QStringLiteral("1"));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(get(QStringLiteral("T%1K%2").arg(t).arg(i).toLatin1().constData()), QString::number(t * 100 + i))
          << t << " " << i;
}

}  // namespace
