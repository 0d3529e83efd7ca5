// The folder compression window: its two lists and their warnings, the
// command line of each kind of drop, the list file, the overwrite question,
// the result boxes, the archiver check at load, and real packing through the
// archiver layer.
#include <QFile>
#include <QFileInfo>

#include "client/tools/tests/lha_fixture.h"
#include "unlha/unlha.h"

using namespace lhatest;

namespace {

// Adds helpers on top of LhaTest. folder() and file() create an entry below the test folder and
// return its absolute path. q() wraps a string in double quotes, the way the expected command
// lines quote each path. q() escapes nothing, so a name that already holds a quote is wrapped as
// it stands.
class AssyukuFormTest : public LhaTest {
 protected:
  // A folder or file below the test folder (created).
  QString folder(const QString& rel) {
    // mkpath creates every missing parent, so a nested rel such as "a/photos" works in one call.
    // The same absolute path is then returned for building expected command lines.
    QDir().mkpath(path(rel));
    return path(rel);
  }
  QString file(const QString& rel, const QByteArray& content = "x") {
    writeFile(rel, content);
    return path(rel);
  }
  static QString q(const QString& s) { return QStringLiteral("\"") + s + QStringLiteral("\""); }
};

// Both lists open on row 2, and LastHeader and LastMethod start there too, so a risky row the user
// refuses has an accepted row to fall back to. BuildSwitches turns the two row numbers into
// switches with a trailing space. Header row n gives -hn. Method rows 0 to 4 give their digit, and
// row 5 gives the letter a: (0, 5) gives "-h0 -jma ".
TEST_F(AssyukuFormTest, ListsAsTheyLoad) {
  forms::AssyukuForm& a = AssyukuForm();
  EXPECT_EQ(a.Caption(), QStringLiteral("フォルダを圧縮"));
  EXPECT_EQ(a.Label1[2]->text(), QStringLiteral("圧縮したいフォルダをドラッグ＆ドロップして下さい。"));
  EXPECT_EQ(a.Label1[3]->text(), QStringLiteral("ヘッダ形式："));
  EXPECT_EQ(a.Label1[4]->text(), QStringLiteral("圧縮レベル："));
  const QStringList headers = {QStringLiteral("h0形式"), QStringLiteral("h1形式"), QStringLiteral("h2形式(既定値)"),
                               QStringLiteral("h3形式")};
  const QStringList methods = {QStringLiteral("-lh0-：無圧縮"), QStringLiteral("-lh1-：LHarc互換"),
                               QStringLiteral("-lh5-：LHA 2.00互換(既定値)"), QStringLiteral("-lh6-：LHA 2.5x互換"),
                               QStringLiteral("-lh7-：LHA 2.6x互換"), QStringLiteral(" Auto：データの率により決定")};
  ASSERT_EQ(a.Combo1->count(), 4);
  ASSERT_EQ(a.Combo2->count(), 6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Combo1->itemText(i), headers[i]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.Combo2->itemText(i), methods[i]);
  EXPECT_FALSE(a.Combo1->isEditable());
  EXPECT_EQ(a.Combo1->currentIndex(), 2);
  EXPECT_EQ(a.Combo2->currentIndex(), 2);
  EXPECT_EQ(a.LastHeader, 2);
  EXPECT_EQ(a.LastMethod, 2);
  EXPECT_EQ(a.ListSep, QStringLiteral("/"));
  // The list file used for drops of several items lives in the test folder, under a fixed name.
  EXPECT_EQ(a.ListFilePath(), path(QStringLiteral("rp.lst")));
  EXPECT_EQ(a.BuildSwitches(2, 2), QStringLiteral("-h2 -jm2 "));
  EXPECT_EQ(a.BuildSwitches(0, 5), QStringLiteral("-h0 -jma "));
  EXPECT_EQ(a.BuildSwitches(3, 4), QStringLiteral("-h3 -jm4 "));
}

// A library search that finds no name makes the load show one critical box and then call End. The
// seam raises End as ui::EndCalled, so the form accessor throws instead of returning a window.
TEST_F(AssyukuFormTest, MissingArchiverEndsTheProgram) {
  Module6::setLibrarySearch([](const QString&) { return false; });
  EXPECT_THROW(AssyukuForm(), ui::EndCalled);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("UNLHA32.DLLが見つかりません!!"));
  EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly | seams::vbCritical);
  EXPECT_EQ(ends, 1);
}

// Header row 3 and method rows 3 to 5 each ask Yes/No before being taken. No puts the combo back
// on the last accepted row. Yes keeps the risky row but does not record it as the last row.
TEST_F(AssyukuFormTest, RiskyRowsAskFirst) {
  forms::AssyukuForm& a = AssyukuForm();
  const QString h3 = QStringLiteral("このヘッダ形式は現在開発中のヘッダですので、通常の圧縮には利用しないことを推奨します。\r\nh3形式を利用しますか？");
  // Row 0 is not risky: it is taken silently and recorded, so it becomes the fallback for the next
  // refusal.
  a.Combo1->setCurrentIndex(0);
  a.Combo1_Click();
  EXPECT_EQ(a.LastHeader, 0);
  EXPECT_TRUE(boxes.empty());
  // Each queued answer replies to the next question box, in order.
  answers = {seams::vbNo};
  a.Combo1->setCurrentIndex(3);
  a.Combo1_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, h3);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Warning"));
  EXPECT_EQ(boxes[0].buttons, seams::vbYesNo | seams::vbExclamation);
  EXPECT_EQ(a.Combo1->currentIndex(), 0);  // back on the last row taken
  answers = {seams::vbYes};
  a.Combo1->setCurrentIndex(3);
  a.Combo1_Click();
  EXPECT_EQ(a.Combo1->currentIndex(), 3);
  // LastHeader still reads 0 after Yes, so clicking row 3 again asks again. That is why the box
  // count reaches 3: one question for No, one for Yes, and one for the repeat click.
  EXPECT_EQ(a.LastHeader, 0);
  a.Combo1_Click();  // chosen again: asked again
  EXPECT_EQ(boxes.size(), 3u);

  // The prompt names the method by these words, taken in row order 3, 4, 5.
  const char* words[] = {"lh6", "lh7", "Auto"};
  for (int row = 3; row <= 5; ++row) {
    // Boxes are cleared on each pass so index 0 is this row's question. After No the combo returns
    // to row 2, because LastMethod has not moved from its load value.
    boxes.clear();
    answers = {seams::vbNo};
    a.Combo2->setCurrentIndex(row);
    a.Combo2_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt,
              QStringLiteral("この圧縮形式は配布が禁止されていますので、通常の圧縮には利用しないことを推奨します。\r\n") +
                  QString::fromLatin1(words[row - 3]) + QStringLiteral("形式を利用しますか？"));
    EXPECT_EQ(a.Combo2->currentIndex(), 2);
  }
  // Row 1 is not risky and becomes LastMethod. Yes on row 4 then keeps row 4 on screen while
  // LastMethod stays 1.
  a.Combo2->setCurrentIndex(1);
  a.Combo2_Click();
  EXPECT_EQ(a.LastMethod, 1);
  answers = {seams::vbYes};
  a.Combo2->setCurrentIndex(4);
  a.Combo2_Click();
  EXPECT_EQ(a.Combo2->currentIndex(), 4);
  EXPECT_EQ(a.LastMethod, 1);
}

// With calls recorded, each drop's single archiver call is checked for its exact command line,
// owner and output buffer.
TEST_F(AssyukuFormTest, CommandLineOfEachSingleDrop) {
  recordCalls();
  const QString photos = folder(QStringLiteral("a/photos"));
  const QString notes = file(QStringLiteral("a/notes.txt"));
  const QString readme = file(QStringLiteral("my.dir/readme"));
  struct Case {
    QString item;
    int header, method;
    QString command;
  };
  // A folder gets -d1, its path with "/" and "*.*", and an archive named by appending .lzh to the
  // folder. A file loses only its last extension (notes.txt becomes notes.lzh) and is followed by
  // a bare space. Header and method rows feed -h and -jm. The "my.dir" case checks that the dot in
  // the folder name is not taken for an extension.
  const Case cases[] = {
      {photos, 2, 2, "a -d1 -y1 -h2 -jm2 " + q(photos + ".lzh") + " " + q(photos + "/") + " *.*"},
      {notes, 2, 2, "a -y1 -h2 -jm2 " + q(path("a/notes.lzh")) + " " + q(notes) + " "},
      {notes, 0, 0, "a -y1 -h0 -jm0 " + q(path("a/notes.lzh")) + " " + q(notes) + " "},
      // The archive of a file without extension in a dotted folder stays beside it.
      {readme, 1, 2, "a -y1 -h1 -jm2 " + q(readme + ".lzh") + " " + q(readme) + " "},
  };
  for (const Case& c : cases) {
    calls.clear();
    // A fresh form is taken on every pass because each drop unloads the window.
    forms::AssyukuForm* a = &AssyukuForm();
    a->Combo1->setCurrentIndex(c.header);
    a->Combo2->setCurrentIndex(c.method);
    a->Form_OLEDragDrop({c.item});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].commandLine, c.command);
    // Packing calls are owned by the form itself, and no output buffer is passed (null, size 0).
    EXPECT_EQ(calls[0].owner, a);
    EXPECT_TRUE(calls[0].nullOutput);
    EXPECT_EQ(calls[0].outputSize, 0);
    EXPECT_FALSE(AssyukuFormLoaded());  // every drop closes the window
  }
  EXPECT_TRUE(boxes.empty());
}

// CheckArchive is consulted with mode 1. Only the path of old counts as an archive here, so a drop
// of old alone turns into an extraction.
TEST_F(AssyukuFormTest, AnArchiveAloneIsExtractedWithTheMascotAsOwner) {
  recordCalls();
  const QString old = file(QStringLiteral("a/old.lzh"));
  Module6::setCheckArchiveHandler([&](const QString& p, int mode) {
    EXPECT_EQ(mode, 1);
    return p == old ? 1 : 0;
  });
  AssyukuForm().Form_OLEDragDrop({old});
  ASSERT_EQ(calls.size(), 1u);
  // Extraction targets a folder named like the archive without its extension, with "/" inside the
  // quotes. The call is owned by Form1, which is loaded for it, and unlike packing it passes an
  // output buffer.
  EXPECT_EQ(calls[0].commandLine, "x -d1 -y1 " + q(old) + " " + q(path("a/old/")) + " *.*");
  ASSERT_TRUE(Form1Loaded());
  EXPECT_EQ(calls[0].owner, &::Form1());
  EXPECT_FALSE(calls[0].nullOutput);
  EXPECT_FALSE(AssyukuFormLoaded());

  // Together with another item it is packed, into an archive of its own
  // name: the dropped archive is no candidate for overwriting.
  calls.clear();
  const QString other = file(QStringLiteral("a/other.txt"));
  // With two items nothing is extracted. The archive is named after the first item with .lzh
  // appended (old.lzh.lzh), so the dropped archive never meets the overwrite question and stays on
  // disk.
  AssyukuForm().Form_OLEDragDrop({old, other});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].commandLine, "a -y1 -h2 -jm2 " + q(old + ".lzh") + " @" + q(path("rp.lst")));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(QFileInfo::exists(old));

  // So is a file named like an archive that is none.
  calls.clear();
  // Here no path is an archive, so old.lzh alone is packed like any file, again into old.lzh.lzh.
  Module6::setCheckArchiveHandler([](const QString&, int) { return 0; });
  AssyukuForm().Form_OLEDragDrop({old});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].commandLine, "a -y1 -h2 -jm2 " + q(old + ".lzh") + " " + q(old) + " ");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(QFileInfo::exists(old));
  // The handler from the start of the test is restored, so old counts as an archive again for the
  // failing extraction below.
  Module6::setCheckArchiveHandler([&](const QString& p, int) { return p == old ? 1 : 0; });

  // A failed extraction: its box, and the window closes all the same.
  calls.clear();
  // The archiver's return values are queued. A nonzero one yields a Failed box with the code in
  // hexadecimal, and the window still closes.
  results = {0x8003};
  AssyukuForm().Form_OLEDragDrop({old});
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().prompt, QStringLiteral("解凍に失敗しました。Error Code:0x8003"));
  EXPECT_EQ(boxes.back().title, QStringLiteral("Failed"));
  EXPECT_EQ(boxes.back().buttons, seams::vbOKOnly | seams::vbCritical);
  EXPECT_FALSE(AssyukuFormLoaded());
}

// The list file must be read during the call, because it is deleted afterwards. Each line holds
// the quoted folder with "/", the quoted name, then -d1 for a folder or -d0 for a file, ending in
// a space and CRLF. The archive is named after the first item with its last extension stripped,
// even for a folder: photos.old gives photos.lzh.
TEST_F(AssyukuFormTest, SeveralItemsGoThroughTheListFile) {
  recordCalls();
  const QString photos = folder(QStringLiteral("a/photos.old"));
  const QString memo = file(QStringLiteral("a/my memo.txt"));
  const QString list = path(QStringLiteral("rp.lst"));
  QByteArray listed;
  duringCall = [&](const Module6::UnlhaCall&) { listed = readFile(list); };
  AssyukuForm().Form_OLEDragDrop({photos, memo});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].commandLine, "a -y1 -h2 -jm2 " + q(path("a/photos.lzh")) + " @" + q(list));
  EXPECT_EQ(QString::fromUtf8(listed), q(path("a/")) + " " + q("photos.old") + " -d1 \r\n" + q(path("a/")) + " " +
                                           q("my memo.txt") + " -d0 \r\n");
  EXPECT_FALSE(QFileInfo::exists(list));
  EXPECT_FALSE(AssyukuFormLoaded());
}

// The answer to the overwrite question chooses the path. Yes deletes the old archive before the
// call. No switches the command from a to u, which updates the archive. Cancel makes no call,
// shows a cancel box, leaves the archive as it was and still closes the window.
TEST_F(AssyukuFormTest, ExistingArchiveIsOverwrittenUpdatedOrLeftAlone) {
  recordCalls();
  const QString notes = file(QStringLiteral("notes.txt"));
  const QString arc = file(QStringLiteral("notes.lzh"), "old archive");
  const QString question = arc + QStringLiteral("はすでに存在しています。\r\nファイルを上書きしますか?\r\n(はいで上書き,いいえで追加圧縮,キャンセルで圧縮中止)");

  bool existedDuringCall = true;
  // Records whether the old archive is still present while the archiver runs, to prove Yes removes
  // it first.
  duringCall = [&](const Module6::UnlhaCall&) { existedDuringCall = QFileInfo::exists(arc); };
  answers = {seams::vbYes};
  AssyukuForm().Form_OLEDragDrop({notes});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, question);
  EXPECT_EQ(boxes[0].title, QStringLiteral("上書き確認"));
  EXPECT_EQ(boxes[0].buttons, seams::vbYesNoCancel | seams::vbInformation);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(existedDuringCall);

  // Yes removed the archive, so it is written again for the No case.
  file(QStringLiteral("notes.lzh"), "old archive");
  boxes.clear();
  calls.clear();
  answers = {seams::vbNo};
  AssyukuForm().Form_OLEDragDrop({notes});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].commandLine, "u -y1 -h2 -jm2 " + q(arc) + " " + q(notes) + " ");

  boxes.clear();
  calls.clear();
  answers = {seams::vbCancel};
  AssyukuForm().Form_OLEDragDrop({notes});
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("圧縮をキャンセルしました。"));
  EXPECT_EQ(boxes[1].title, QStringLiteral("Failed"));
  EXPECT_EQ(boxes[1].buttons, seams::vbOKOnly | seams::vbCritical);
  EXPECT_EQ(readFile(arc), QByteArray("old archive"));
  EXPECT_FALSE(AssyukuFormLoaded());
}

// When packing fails after Yes, the old archive comes back with its content. The folder listing
// matches the one taken before the drop, so no side copy is left either way.
TEST_F(AssyukuFormTest, AnOverwriteThatFailsGivesTheArchiveBack) {
  recordCalls();
  const QString notes = file(QStringLiteral("notes.txt"));
  const QString arc = file(QStringLiteral("notes.lzh"), "old archive");
  const QStringList before = QDir(dir.path()).entryList(QDir::Files);
  results = {0x8006};
  answers = {seams::vbYes};
  AssyukuForm().Form_OLEDragDrop({notes});
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("圧縮に失敗しました。Error Code:0x8006"));
  EXPECT_EQ(readFile(arc), QByteArray("old archive"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);

  // A pack that succeeds leaves nothing of the old archive behind.
  boxes.clear();
  answers = {seams::vbYes};
  // Stands in for the archiver writing a new archive during the call, so the success path can be
  // checked against the same listing.
  duringCall = [&](const Module6::UnlhaCall&) { writeFile(QStringLiteral("notes.lzh"), "new archive"); };
  AssyukuForm().Form_OLEDragDrop({notes});
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(readFile(arc), QByteArray("new archive"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

// A new folder has no archive yet, so the failure box is the only box.
TEST_F(AssyukuFormTest, FailedPackingShowsTheCode) {
  recordCalls();
  results = {0x8004};
  AssyukuForm().Form_OLEDragDrop({folder(QStringLiteral("empty"))});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("圧縮に失敗しました。Error Code:0x8004"));
  EXPECT_EQ(boxes[0].title, QStringLiteral("Failed"));
  EXPECT_FALSE(AssyukuFormLoaded());
}

// Through the archiver layer itself.
TEST_F(AssyukuFormTest, RealPackingAndUnpacking) {
  // A nested folder with non-ASCII names and a larger file goes through the real archiver, with no
  // recording.
  const QString photos = folder(QStringLiteral("写真"));
  writeFile(QStringLiteral("写真/海.txt"), "sea");
  writeFile(QStringLiteral("写真/旅行/山.bin"), QByteArray(20000, 'm'));
  AssyukuForm().Form_OLEDragDrop({photos});
  EXPECT_TRUE(boxes.empty());
  const QString arc = path(QStringLiteral("写真.lzh"));
  // A nonzero result from UnlhaCheckArchive in mode 1 means the file is read as a valid archive.
  ASSERT_NE(unlha::UnlhaCheckArchive(arc.toStdString(), 1), 0);

  // The archive dropped alone is extracted beside it.
  QDir(photos).removeRecursively();
  // The folder is removed first, so extraction meets no existing file and asks nothing.
  AssyukuForm().Form_OLEDragDrop({arc});
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(readFile(path(QStringLiteral("写真/海.txt"))), QByteArray("sea"));
  EXPECT_EQ(readFile(path(QStringLiteral("写真/旅行/山.bin"))), QByteArray(20000, 'm'));

  // Several items: one archive named after the first.
  const QString memo = file(QStringLiteral("メモ 1.txt"), "memo");
  // This is a second item in a dotted folder. The archive is named after the first item, so "メモ
  // 1.txt" gives "メモ 1.lzh".
  const QString dotted = folder(QStringLiteral("v1.2"));
  writeFile(QStringLiteral("v1.2/readme"), "read me");
  AssyukuForm().Form_OLEDragDrop({memo, dotted});
  EXPECT_TRUE(boxes.empty());
  const QString both = path(QStringLiteral("メモ 1.lzh"));
  const QString out = path(QStringLiteral("out"));
  // The archive is extracted straight through the layer, where 0 means success, to check both
  // items came in with their relative paths.
  ASSERT_EQ(unlha::Unlha(0, ("x -d1 -y1 \"" + both + "\" \"" + out + "/\" *.*").toStdString()), 0);
  EXPECT_EQ(readFile(out + QStringLiteral("/メモ 1.txt")), QByteArray("memo"));
  EXPECT_EQ(readFile(out + QStringLiteral("/v1.2/readme")), QByteArray("read me"));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("rp.lst"))));

  // A real archive dropped with another file is packed with it and kept.
  const QByteArray photosArchive = readFile(arc);
  // The real archive dropped with memo is packed into arc + ".lzh". The archive itself is stored
  // byte for byte and left unchanged.
  AssyukuForm().Form_OLEDragDrop({arc, memo});
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(readFile(arc), photosArchive);
  QDir(out).removeRecursively();
  ASSERT_EQ(unlha::Unlha(0, ("x -d1 -y1 \"" + arc + ".lzh\" \"" + out + "/\" *.*").toStdString()), 0);
  EXPECT_EQ(readFile(out + QStringLiteral("/写真.lzh")), photosArchive);
  EXPECT_EQ(readFile(out + QStringLiteral("/メモ 1.txt")), QByteArray("memo"));

  // Every header level and method the lists offer packs a folder that
  // unpacks as it was, over the archive of the row before.
  const QString mixed = folder(QStringLiteral("混在"));
  writeFile(QStringLiteral("混在/表.txt"), QByteArray(30000, 't') + "end");
  writeFile(QStringLiteral("混在/空.dat"), "");
  writeFile(QStringLiteral("混在/下/零.bin"), QByteArray(300000, '\0'));
  QDir().mkpath(path(QStringLiteral("混在/何もない")));
  const QString mixedArc = path(QStringLiteral("混在.lzh"));
  for (int header = 0; header <= 3; ++header) {
    for (int method = 0; method <= 5; ++method) {
      SCOPED_TRACE(header * 10 + method);
      forms::AssyukuForm& a = AssyukuForm();
      a.Combo1->setCurrentIndex(header);
      // Warnings from risky rows are cleared afterwards, so only the drop's own boxes are counted.
      a.Combo1_Click();
      a.Combo2->setCurrentIndex(method);
      a.Combo2_Click();
      boxes.clear();
      // The first pass finds no archive and asks nothing. Every later pass meets the previous
      // archive and asks the overwrite question once.
      const std::size_t questions = QFileInfo::exists(mixedArc) ? 1 : 0;  // the overwrite question alone
      a.Form_OLEDragDrop({mixed});
      EXPECT_EQ(boxes.size(), questions);
      QDir(out).removeRecursively();
      ASSERT_EQ(unlha::Unlha(0, ("x -d1 -y1 \"" + mixedArc + "\" \"" + out + "/\" *.*").toStdString()), 0);
      EXPECT_EQ(readFile(out + QStringLiteral("/表.txt")), QByteArray(30000, 't') + "end");
      EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/空.dat")));
      EXPECT_EQ(readFile(out + QStringLiteral("/下/零.bin")), QByteArray(300000, '\0'));
      EXPECT_TRUE(QFileInfo(out + QStringLiteral("/何もない")).isDir());
    }
  }
  boxes.clear();
  // The last of them (header level 3) dropped alone is an archive to extract.
  QDir(mixed).removeRecursively();
  AssyukuForm().Form_OLEDragDrop({mixedArc});
  EXPECT_TRUE(boxes.empty());
  // The archive dropped alone is extracted, not packed, so no .lzh.lzh appears.
  EXPECT_FALSE(QFileInfo::exists(mixedArc + QStringLiteral(".lzh")));
  EXPECT_EQ(readFile(path(QStringLiteral("混在/下/零.bin"))), QByteArray(300000, '\0'));

  // Answering No adds to the archive.
  const QString more = file(QStringLiteral("more.txt"), "more");
  // No turns the pack into an update, so the archive keeps v1.2/readme from before and gains
  // more.txt.
  answers = {seams::vbNo};
  AssyukuForm().Form_OLEDragDrop({memo, more});
  ASSERT_EQ(boxes.size(), 1u);
  QDir(out).removeRecursively();
  ASSERT_EQ(unlha::Unlha(0, ("x -d1 -y1 \"" + both + "\" \"" + out + "/\" *.*").toStdString()), 0);
  EXPECT_EQ(readFile(out + QStringLiteral("/more.txt")), QByteArray("more"));
  EXPECT_EQ(readFile(out + QStringLiteral("/v1.2/readme")), QByteArray("read me"));
}

// Names with characters Shift-JIS lacks would be stored with "?" (twins
// then told apart by "_2"): the user is told which before anything is
// packed, and No packs nothing.
TEST_F(AssyukuFormTest, NamesShiftJisCannotHoldAreNamedBeforePacking) {
  const QString pics = folder(QStringLiteral("絵😀"));
  writeFile(QStringLiteral("絵😀/a😀.txt"), "smile");
  writeFile(QStringLiteral("絵😀/a😁.txt"), "grin");
  writeFile(QStringLiteral("絵😀/下/𠮷野家.txt"), "beef");
  writeFile(QStringLiteral("絵😀/普通.txt"), "plain");
  const QString lone = file(QStringLiteral("𠮷.txt"), "lone");
  struct Case {
    const char* what;
    QStringList dropped;
    QStringList named;   // the names the question lists
    QString archive;     // the archive made on Yes
  } cases[] = {
      {"a folder: what lies inside it", {pics},
       {QStringLiteral("a😀.txt"), QStringLiteral("a😁.txt"), QStringLiteral("下/𠮷野家.txt")}, pics + QStringLiteral(".lzh")},
      {"a file alone", {lone}, {QStringLiteral("𠮷.txt")}, path(QStringLiteral("𠮷.lzh"))},
      {"several items: their own names too", {lone, pics},
       {QStringLiteral("𠮷.txt"), QStringLiteral("絵😀"), QStringLiteral("絵😀/a😀.txt"), QStringLiteral("絵😀/a😁.txt"),
        QStringLiteral("絵😀/下/𠮷野家.txt")},
       path(QStringLiteral("𠮷.lzh"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The archive is removed first so that exists() reflects only this case.
    QFile::remove(c.archive);
    // No comes first and must leave no archive behind; Yes then must create it.
    for (const int answer : {int(seams::vbNo), int(seams::vbYes)}) {
      boxes.clear();
      answers = {answer};
      dropOn(&AssyukuForm(), c.dropped);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
      EXPECT_EQ(boxes[0].buttons, seams::vbYesNo | seams::vbQuestion);
      const QString prompt = boxes[0].prompt;
      EXPECT_TRUE(prompt.contains(QStringLiteral("「?」に置き換わり"))) << prompt.toStdString();
      QStringList listed;
      for (const QString& line : prompt.split(QStringLiteral("\r\n")))
        if (!line.isEmpty() && !line.contains(u'。') && !line.contains(u'？')) listed << line;
      listed.sort();
      QStringList named = c.named;
      named.sort();
      EXPECT_EQ(listed, named);
      EXPECT_FALSE(AssyukuFormLoaded());
      EXPECT_EQ(QFileInfo::exists(c.archive), answer == seams::vbYes);
    }
  }
}

// The archive is built directly through the layer. The user then writes a different file at the
// place extraction will use. The question offers Yes/No/All. No keeps the user's content, and Yes,
// asked again on a drop onto a label, replaces it.
TEST_F(AssyukuFormTest, ALoneArchiveAsksBeforeReplacingTheUsersFile) {
  writeFile(QStringLiteral("src/note.txt"), "from the archive");
  const QString arc = path(QStringLiteral("note.lzh"));
  ASSERT_EQ(unlha::Unlha(0, ("a -d1 \"" + arc + "\" \"" + path(QStringLiteral("src")) + "/\" *.*").toStdString()), 0);
  writeFile(QStringLiteral("note/note.txt"), "the user's own");
  answers = {seams::vbNo};
  dropOn(&AssyukuForm(), {arc});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_EQ(boxes[0].buttons, seams::vbYesNoAll | seams::vbQuestion);
  EXPECT_TRUE(boxes[0].prompt.startsWith(path(QStringLiteral("note/note.txt")) + QStringLiteral("はすでに存在しています。")));
  EXPECT_EQ(readFile(path(QStringLiteral("note/note.txt"))), QByteArray("the user's own"));
  boxes.clear();
  answers = {seams::vbYes};
  dropOn(AssyukuForm().Label1[2], {arc});
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(readFile(path(QStringLiteral("note/note.txt"))), QByteArray("from the archive"));
}

// A link inside the folder that points within it is packed as its target's content. A link that
// points outside is left out and named in one warning box, and it does not appear on extraction.
TEST_F(AssyukuFormTest, LinksInTheFolderArePackedAndWhatIsLeftOutIsNamed) {
  const QString photos = folder(QStringLiteral("photos"));
  writeFile(QStringLiteral("photos/sea.txt"), "sea");
  writeFile(QStringLiteral("elsewhere.txt"), "elsewhere");
  ASSERT_TRUE(QFile::link(QStringLiteral("sea.txt"), path(QStringLiteral("photos/also sea.txt"))));
  ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere.txt")), path(QStringLiteral("photos/away.txt"))));
  dropOn(&AssyukuForm(), {photos});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Warning"));
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly | seams::vbExclamation);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("次のものは圧縮しませんでした。\r\n") + path(QStringLiteral("photos/away.txt")) +
                                 QStringLiteral("（フォルダの外を指すリンク）"));
  const QString out = path(QStringLiteral("out"));
  ASSERT_EQ(unlha::Unlha(0, ("x -d1 -y1 \"" + path(QStringLiteral("photos.lzh")) + "\" \"" + out + "/\" *.*").toStdString()), 0);
  EXPECT_EQ(readFile(out + QStringLiteral("/sea.txt")), QByteArray("sea"));
  EXPECT_EQ(readFile(out + QStringLiteral("/also sea.txt")), QByteArray("sea"));
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/away.txt")));
}

// Names with a quote before a blank pack and extract without any box. The two-item drop is named
// after the first item, so it meets the first archive and asks the overwrite question.
TEST_F(AssyukuFormTest, NamesWithAQuoteBeforeABlankPackAndUnpack) {
  const QString odd = file(QStringLiteral("say \"hi\" there.txt"), "quoted");
  const QString oddFolder = folder(QStringLiteral("a \" b"));
  writeFile(QStringLiteral("a \" b/in \"x\" y.txt"), "inside");
  dropOn(&AssyukuForm(), {odd});
  dropOn(&AssyukuForm(), {oddFolder});
  EXPECT_TRUE(boxes.empty());
  dropOn(&AssyukuForm(), {odd, oddFolder});  // through the list file, over the first archive
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("上書き確認"));
  boxes.clear();
  const QString out = path(QStringLiteral("out"));
  // Each archive dropped alone extracts beside it.
  for (const QString& arc : {path(QStringLiteral("say \"hi\" there.lzh")), oddFolder + QStringLiteral(".lzh")})
    ASSERT_NE(unlha::UnlhaCheckArchive(arc.toStdString(), 1), 0) << arc.toStdString();
  // The originals are removed so extraction beside each archive meets no existing file and asks
  // nothing.
  QFile::remove(odd);
  QDir(oddFolder).removeRecursively();
  dropOn(&AssyukuForm(), {oddFolder + QStringLiteral(".lzh")});
  EXPECT_EQ(readFile(oddFolder + QStringLiteral("/in \"x\" y.txt")), QByteArray("inside"));
  dropOn(&AssyukuForm(), {path(QStringLiteral("say \"hi\" there.lzh"))});
  // The two-item archive replaced the single-file one, so both items come out of it.
  EXPECT_EQ(readFile(path(QStringLiteral("say \"hi\" there/say \"hi\" there.txt"))), QByteArray("quoted"));
  EXPECT_EQ(readFile(path(QStringLiteral("say \"hi\" there/a \" b/in \"x\" y.txt"))), QByteArray("inside"));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
