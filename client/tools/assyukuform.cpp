/*
 * Packs dropped folders and files into LZH archives through Module6::Unlha, or unpacks a single
 * dropped archive. Form_Load must run first: it sets ListSep, which the list file path needs,
 * checks the library and fills the two option boxes. LastHeader and LastMethod let a refused
 * warning restore the earlier choice. A drop reaches Form_OLEDragDrop through a forwarder that
 * watches every control. It decides by count and kind of item, warns about names Shift-JIS cannot
 * hold, and then builds a command. RunUnlha handles an archive that already exists. dropped_ is
 * shared with ArchiveFor, and the form unloads after each non-empty drop.
 */
#include "client/tools/assyukuform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "client/mainwindow/form1.h"
#include "client/tools/kaitoform.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/seams.h"

namespace {
// A function-local static gives the single accessor that both AssyukuForm() and
// AssyukuFormLoaded() use.
ui::Accessor<forms::AssyukuForm>& accessor() {
  static ui::Accessor<forms::AssyukuForm> a;
  return a;
}

const QString kCrLf = QStringLiteral("\r\n");
const QString kQ = QStringLiteral("\"");

// The callers' texts end in "0x", so the code's text reads as a hex code after it.
void failureBox(const QString& text, int result) {
  seams::MsgBox(text + Module6::ErrorCodeText(result), seams::vbOKOnly | seams::vbCritical, QStringLiteral("Failed"));
}

// Names in the archive are Shift-JIS: a name with a character it cannot
// hold is stored with "?" in its place, and comes back so when unpacked.
// The user is told which names that would change (the dropped items' own
// names when they go into the archive, and everything inside the dropped
// folders) and says whether to pack all the same.
bool namesMayChange(const QStringList& items, bool itemsNamed) {
  QStringList changed;
  // A name whose encode-then-decode round trip differs has lost characters. shown is the form
  // listed to the user.
  auto look = [&](const QString& name, const QString& shown) {
    if (cp932::decode(cp932::encode(name)) != name) changed << shown;
  };
  for (const QString& item : items) {
    const QFileInfo info(item);
    const QDir above = info.dir();
    if (itemsNamed) look(info.fileName(), info.fileName());
    if (!info.isDir()) continue;
    // With named items, paths inside a folder are shown relative to its parent, so they begin with
    // the folder's own name. Otherwise they are shown relative to the folder itself.
    const QDir base = itemsNamed ? above : QDir(item);
    // Hidden and system entries are walked as well, so their names are checked too.
    QDirIterator it(item, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      look(it.fileName(), base.relativeFilePath(it.filePath()));
    }
  }
  if (changed.isEmpty()) return true;
  // At most 20 names are listed. For example, 25 changed names give 20 lines and "ほか5件".
  constexpr qsizetype kShown = 20;
  QString list = QStringList(changed.mid(0, kShown)).join(kCrLf);
  if (changed.size() > kShown) list += kCrLf + QStringLiteral("ほか%1件").arg(changed.size() - kShown);
  return seams::MsgBox(QStringLiteral("次の名前にShift-JISにない文字があります。圧縮すると、その文字は「?」に置き換わり、"
                                      "解凍しても元の名前には戻りません。") +
                           kCrLf + kCrLf + list + kCrLf + kCrLf + QStringLiteral("このまま圧縮しますか？"),
                       seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) == seams::vbYes;
}
}  // namespace

forms::AssyukuForm& AssyukuForm() { return accessor()(); }
bool AssyukuFormLoaded() { return accessor().isLoaded(); }

namespace forms {

AssyukuForm::AssyukuForm() : ui::Form(QStringLiteral("AssyukuForm")) {
  setCaption(QStringLiteral("フォルダを圧縮"));
  Move(2400, 1800, 6300, 2880);
  const QFont f = ui::font(QStringLiteral("ＭＳ Ｐゴシック"), 9);
  Image1 = ui::control<QLabel>(client(), QStringLiteral("Image1"), 120, 120, 1800, 1350);
  Image1->setPixmap(Module6::ArchivePicture(true, QSize(ui::px(1800), ui::px(1350))));
  Image1->setScaledContents(true);
  Label1[2] = ui::control<QLabel>(client(), QStringLiteral("Label1_2"), 2040, 120, 4020, 600,
                                  QStringLiteral("圧縮したいフォルダをドラッグ＆ドロップして下さい。"));
  Label1[2]->setWordWrap(true);
  Label1[3] = ui::control<QLabel>(client(), QStringLiteral("Label1_3"), 2040, 840, 1200, 300,
                                  QStringLiteral("ヘッダ形式："));
  Combo1 = ui::control<QComboBox>(client(), QStringLiteral("Combo1"), 3240, 780, 2820, 330);
  Label1[4] = ui::control<QLabel>(client(), QStringLiteral("Label1_4"), 2040, 1320, 1200, 300,
                                  QStringLiteral("圧縮レベル："));
  Combo2 = ui::control<QComboBox>(client(), QStringLiteral("Combo2"), 3240, 1260, 2820, 330);
  // Label1 is filled only at 2, 3 and 4, so the loops skip null entries.
  for (QLabel* l : Label1)
    if (l) l->setFont(f);
  Combo1->setFont(f);
  Combo2->setFont(f);
  Combo1->setEditable(false);
  Combo2->setEditable(false);
  // activated is emitted only for a user's choice, not for setCurrentIndex, so reverting a choice
  // in the handlers does not call them again.
  connect(Combo1, &QComboBox::activated, this, [this](int) { Combo1_Click(); });
  connect(Combo2, &QComboBox::activated, this, [this](int) { Combo2_Click(); });

  // Every child is watched, so a drop on any control reaches Form_OLEDragDrop.
  auto* drops = new Module6::DropForwarder(this, [this](const QStringList& files) { Form_OLEDragDrop(files); });
  drops->watch(this);
  drops->watch(client());
  drops->watch(Image1);
  for (QLabel* l : Label1)
    if (l) drops->watch(l);
  drops->watch(Combo1);
  drops->watch(Combo2);
  // The controls keep their places at every size: the window is never made
  // smaller than they need.
  ui::holdControls(this);
}

void AssyukuForm::Form_Load() {
  ListSep = Module6::PathSeparator(paths::programFolder());
  Module6::CheckLibrary(QStringLiteral("UNLHA32.DLLが見つかりません!!"));
  InitCompressOptions();
}

// The position in each switch list equals the combo row, which BuildSwitches relies on. Row 2 is
// the default in both.
void AssyukuForm::InitCompressOptions() {
  HeaderSwitch = {QStringLiteral("-h0 "), QStringLiteral("-h1 "), QStringLiteral("-h2 "), QStringLiteral("-h3 ")};
  MethodSwitch = {QStringLiteral("-jm0 "), QStringLiteral("-jm1 "), QStringLiteral("-jm2 "),
                  QStringLiteral("-jm3 "), QStringLiteral("-jm4 "), QStringLiteral("-jma ")};
  Combo1->clear();
  Combo1->addItems({QStringLiteral("h0形式"), QStringLiteral("h1形式"), QStringLiteral("h2形式(既定値)"),
                    QStringLiteral("h3形式")});
  Combo1->setCurrentIndex(2);
  LastHeader = 2;
  Combo2->clear();
  Combo2->addItems({QStringLiteral("-lh0-：無圧縮"), QStringLiteral("-lh1-：LHarc互換"),
                    QStringLiteral("-lh5-：LHA 2.00互換(既定値)"), QStringLiteral("-lh6-：LHA 2.5x互換"),
                    QStringLiteral("-lh7-：LHA 2.6x互換"), QStringLiteral(" Auto：データの率により決定")});
  Combo2->setCurrentIndex(2);
  LastMethod = 2;
}

void AssyukuForm::Combo1_Click() {
  const int row = Combo1->currentIndex();
  // Rows 0–2 are taken and remembered. An accepted row 3 is not stored in LastHeader, so a later
  // refusal returns to the last row from 0–2.
  if (row >= 0 && row <= 2) {
    LastHeader = static_cast<std::int16_t>(row);
    return;
  }
  if (row != 3) return;
  const int answer = seams::MsgBox(
      QStringLiteral("このヘッダ形式は現在開発中のヘッダですので、通常の圧縮には利用しないことを推奨します。") + kCrLf +
          QStringLiteral("h3形式を利用しますか？"),
      seams::vbYesNo | seams::vbExclamation, QStringLiteral("Warning"));
  if (answer == seams::vbNo) Combo1->setCurrentIndex(LastHeader);
}

void AssyukuForm::Combo2_Click() {
  const int row = Combo2->currentIndex();
  if (row >= 0 && row <= 2) {
    LastMethod = static_cast<std::int16_t>(row);
    return;
  }
  // Indexed by row − 3 for rows 3–5.
  static const char* const kWords[] = {"lh6", "lh7", "Auto"};
  if (row < 3 || row > 5) return;
  const int answer = seams::MsgBox(
      QStringLiteral("この圧縮形式は配布が禁止されていますので、通常の圧縮には利用しないことを推奨します。") + kCrLf +
          QString::fromLatin1(kWords[row - 3]) + QStringLiteral("形式を利用しますか？"),
      seams::vbYesNo | seams::vbExclamation, QStringLiteral("Warning"));
  if (answer == seams::vbNo) Combo2->setCurrentIndex(LastMethod);
}

// For example, rows 2 and 2 give "-h2 -jm2 ", whose trailing blank separates it from the archive
// name that follows.
QString AssyukuForm::BuildSwitches(int headerRow, int methodRow) const {
  return HeaderSwitch.at(static_cast<std::size_t>(headerRow)) + MethodSwitch.at(static_cast<std::size_t>(methodRow));
}

QString AssyukuForm::ListFilePath() const { return paths::programFolder() + ListSep + QStringLiteral("rp.lst"); }

// If stem + ".lzh" is itself one of the dropped items, the archive is named after the item
// instead. For example, dropping "a.lzh" with "a.txt" first gives "a.txt.lzh".
QString AssyukuForm::ArchiveFor(const QString& stem, const QString& item) const {
  const QString archive = stem + QStringLiteral(".lzh");
  const QString real = QFileInfo(archive).absoluteFilePath();
  for (const QString& d : dropped_)
    if (QFileInfo(d).absoluteFilePath() == real) return item + QStringLiteral(".lzh");
  return archive;
}

void AssyukuForm::Form_OLEDragDrop(const QStringList& files) {
  if (files.isEmpty()) return;
  // Dropped from another program, the window need not be the active one:
  // its boxes stand over it all the same.
  const seams::BoxOwner boxOwner(this);
  // Stored before packing, because ArchiveFor reads it.
  dropped_ = files;
  const QString first = files.first();
  const int n = static_cast<int>(files.size());
  if (n == 1) {
    if (QFileInfo(first).isDir()) {
      if (namesMayChange(files, false)) CompressFolder(first);
    } else if (Module6::UnlhaCheckArchive(first, 1) != 0) {
      ExtractArchive(first);
    } else if (namesMayChange(files, true)) {
      CompressFile(first);
    }
  } else if (namesMayChange(files, true)) {
    // Several items are packed from a list file, one line each: quoted folder, quoted name, and
    // -d1 for a folder or -d0 for a file.
    const QString list = ListFilePath();
    {
      QFile f(list);
      if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QString& item : files) {
          QString base, name;
          const QString folder = Module6::SplitPath(item, base, name);
          // A folder is named whole (quoted), as a file is: its name may
          // hold dots and blanks.
          const bool isFolder = QFileInfo(item).isDir();
          const QString line = kQ + Module6::QuoteText(folder) + kQ + QStringLiteral(" ") + kQ +
                               Module6::QuoteText(name) + kQ +
                               (isFolder ? QStringLiteral(" -d1 ") : QStringLiteral(" -d0 ")) + kCrLf;
          f.write(line.toUtf8());
        }
        f.close();
      }
    }
    CompressList(first, list);
    // The list file is removed once the pack has run.
    QFile::remove(list);
  }
  Unload();
}

void AssyukuForm::ExtractArchive(const QString& archive) {
  QString base, name;
  // The archive is unpacked into the path made of its folder and base name.
  const QString folder = Module6::SplitPath(archive, base, name);
  const QString sep = Module6::PathSeparator(folder + base);
  const QString command = QStringLiteral("x -d1 -y1 ") + kQ + Module6::QuoteText(archive) + kQ + QStringLiteral(" ") +
                          kQ + Module6::QuoteText(folder + base + sep) + kQ + QStringLiteral(" *.*");
  QString output;
  const int result = Module6::Unlha(&::Form1(), command, &output, 0);
  if (result != 0) failureBox(QStringLiteral("解凍に失敗しました。Error Code:0x"), result);
}

// The archive is the folder's path plus ".lzh", beside the folder.
void AssyukuForm::CompressFolder(const QString& folder) {
  const QString sw = BuildSwitches(Combo1->currentIndex(), Combo2->currentIndex());
  const QString sep = Module6::PathSeparator(folder);
  QString command = QStringLiteral("a -d1 -y1 ") + sw + kQ + Module6::QuoteText(folder + QStringLiteral(".lzh")) + kQ +
                    QStringLiteral(" ") + kQ + Module6::QuoteText(folder + sep) + kQ + QStringLiteral(" *.*");
  RunUnlha(command, folder + QStringLiteral(".lzh"));
}

void AssyukuForm::CompressFile(const QString& file) {
  const QString sw = BuildSwitches(Combo1->currentIndex(), Combo2->currentIndex());
  const QString archive = ArchiveFor(Module6::StripExtension(file), file);
  QString command = QStringLiteral("a -y1 ") + sw + kQ + Module6::QuoteText(archive) + kQ + QStringLiteral(" ") + kQ +
                    Module6::QuoteText(file) + kQ + QStringLiteral(" ");
  RunUnlha(command, archive);
}

void AssyukuForm::CompressList(const QString& first, const QString& list) {
  const QString sw = BuildSwitches(Combo1->currentIndex(), Combo2->currentIndex());
  const QString archive = ArchiveFor(Module6::StripExtension(first), first);
  QString command = QStringLiteral("a -y1 ") + sw + kQ + Module6::QuoteText(archive) + kQ + QStringLiteral(" @") + kQ +
                    Module6::QuoteText(list) + kQ;
  RunUnlha(command, archive);
}

// The command is taken by reference because answering No turns its leading "a" into "u". Every
// compress command here starts with that letter.
void AssyukuForm::RunUnlha(QString& command, const QString& archive) {
  QString aside;
  if (QFileInfo::exists(archive)) {
    const int answer = seams::MsgBox(archive + QStringLiteral("はすでに存在しています。") + kCrLf +
                                         QStringLiteral("ファイルを上書きしますか?") + kCrLf +
                                         QStringLiteral("(はいで上書き,いいえで追加圧縮,キャンセルで圧縮中止)"),
                                     seams::vbYesNoCancel | seams::vbInformation, QStringLiteral("上書き確認"));
    if (answer == seams::vbYes) {
      // The archive the user has is set aside, not deleted, until the new
      // one is whole: a pack that fails gives it back.
      aside = AsideName(archive);
      if (!QFile::rename(archive, aside)) {
        aside.clear();
        QFile::remove(archive);
      }
    } else if (answer == seams::vbNo) {
      command[0] = QLatin1Char('u');
    } else {
      seams::MsgBox(QStringLiteral("圧縮をキャンセルしました。"), seams::vbOKOnly | seams::vbCritical,
                    QStringLiteral("Failed"));
      return;
    }
  }
  const int result = Module6::Unlha(this, command, nullptr, 0);
  // The set-aside archive is deleted when the pack succeeded or an archive stands anyway.
  // Otherwise it is renamed back.
  if (!aside.isEmpty()) {
    if (result == 0 || QFileInfo::exists(archive))
      QFile::remove(aside);
    else
      QFile::rename(aside, archive);
  }
  if (result != 0) failureBox(QStringLiteral("圧縮に失敗しました。Error Code:0x"), result);
}

// Returns the first free ".oldN" name. For example, with x.lzh.old1 present it gives x.lzh.old2.
QString AssyukuForm::AsideName(const QString& archive) {
  for (int i = 1;; ++i) {
    const QString name = archive + QStringLiteral(".old") + QString::number(i);
    if (!QFileInfo::exists(name)) return name;
  }
}

}  // namespace forms
