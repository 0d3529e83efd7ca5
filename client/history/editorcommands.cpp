/*
 * Editor commands shared by the viewer, the composer and the back form: clipboard edits, caret
 * jumps, whole-box font toggles, new, open, save-as and print, and the building of their toolbar
 * and menus. A toolbar button reports only its key to a callback, and EditorToolbarCommand turns
 * that key into one of these commands. Reading a file runs ReadEditorTextFile, then EditorFileText
 * (Shift-JIS first, whole UTF-8 as a fallback), then ReplaceAllUndoably. Saving runs
 * EditorFileBytes (Shift-JIS, or UTF-8 once the user agrees), then WriteWholeFile. The document
 * path, the dialog's chosen name and the style counters are globals shared by every window that
 * uses these commands.
 */
#include "client/history/editorcommands.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPrinter>
#include <QSaveFile>
#include <QStringDecoder>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>

#include "client/composer/backform.h"
#include "client/composer/composer.h"
#include "client/history/commondialog.h"
#include "client/history/neighbours.h"
#include "client/history/tyakuform.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "platform/ui.h"
#include "platform/vbstring.h"

// The file EditSaveFile writes to; EditNewFile points it at the new-file name, in the same folder
// or in the program folder.
QString DocumentPath;
bool DocumentModified = false;
QString AutoSaveOption;
// Parity counters read by toggle: an even value means the next press turns the style on.
std::int16_t BoldCount = 0;
std::int16_t ItalicCount = 0;
std::int16_t UnderlineCount = 0;
// Holds the dialog's chosen path only while saveAs or openInto runs; every path out of them after
// a choice clears it.
QString DialogFileName;
std::int16_t TextFileNo = 0;
// The normalized text and its last line, left behind by ReadEditorTextFile; OpenedText is also its
// return value.
QString OpenedText;
QString OpenedLine;
std::int32_t SelStartHistory[2] = {0, 0};

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kNewFileName = QStringLiteral("新規作成.TXT");

// The selected text of a box with CR LF line ends.
QString selectedText(const QTextEdit* box) {
  // QTextCursor reports line breaks as U+2029 (or U+2028), so they become CR LF for the clipboard
  // and the printer; "a" U+2029 "b" becomes "a\r\nb".
  QString s = box->textCursor().selectedText();
  s.replace(QChar(0x2029), kCrLf);
  s.replace(QChar(0x2028), kCrLf);
  return s;
}

void putOnClipboard(const QString& text) {
  QClipboard* cb = QApplication::clipboard();
  cb->clear();
  cb->setText(text);
}

void reportSaveFailure(const QString& path) {
  seams::MsgBox(QStringLiteral("ファイルを保存できませんでした。") + kCrLf + path, seams::vbExclamation);
}

void reportOpenFailure(const QString& path) {
  seams::MsgBox(QStringLiteral("ファイルを開けませんでした。") + kCrLf + path, seams::vbExclamation);
}

// The program folder with a trailing separator.
QString programFolderSlash() { return paths::programFolder() + QLatin1Char('/'); }

// Both paths are made absolute and cleaned before comparing; the added '/' keeps a sibling folder
// such as "/app2" from counting as inside "/app". An empty folder counts as outside, so the caller
// falls back to the program folder.
bool insideProgramFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString base = QDir::cleanPath(QFileInfo(paths::programFolder()).absoluteFilePath());
  const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  return f == base || f.startsWith(base + QLatin1Char('/'));
}

// Trace from 0: on, counter 0 then 1; next press: off, 1 then 2; next: on, 0 then 1. The counter
// only ever cycles between 1 and 2. The style is set on the whole box's font, not on the
// selection; with a null box only the counter moves.
void toggle(std::int16_t& counter, QTextEdit* box, void (QFont::*set)(bool)) {
  const bool on = (counter % 2) == 0;
  counter = on ? 0 : 1;
  if (box) {
    QFont f = box->font();
    (f.*set)(on);
    box->setFont(f);
  }
  counter = static_cast<std::int16_t>(counter + 1);
}

bool saveAs(ui::Form& window, QTextEdit* box, CommonDialog& dialog) {
  dialog.CancelError = true;
  dialog.Flags = 2054;
  dialog.Filter = EditorFileFilter();
  if (!dialog.ShowSave()) return false;
  DialogFileName = dialog.FileName;
  // The text is saved with a final CR LF added.
  const std::optional<std::string> bytes = EditorFileBytes(EditorText(box) + kCrLf);
  if (!bytes || !WriteWholeFile(DialogFileName, *bytes)) {
    // A refusal of UTF-8 (no bytes) is the user's own cancel, so only a failed write gets a
    // message.
    if (bytes) reportSaveFailure(DialogFileName);
    DialogFileName.clear();
    return false;
  }
  // After a save the box no longer counts as holding unsaved user text, and the caption shows the
  // saved path.
  box->document()->setModified(false);
  window.setCaption(DialogFileName);
  DialogFileName.clear();
  return true;
}

void openInto(ui::Form& target, QTextEdit* box, CommonDialog& dialog) {
  // The file takes the place of the whole text: the user's own is given up
  // only when the user says so.
  if (EditorHoldsUserText(box) &&
      seams::MsgBox(QStringLiteral("本文の変更は保存されていません。破棄してファイルを開きますか？"),
                    seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) != seams::vbYes)
    return;
  dialog.CancelError = true;
  dialog.Flags = 2050;
  dialog.Filter = EditorFileFilter();
  if (!dialog.ShowOpen()) return;
  DialogFileName = dialog.FileName;
  // The dialog gave no name: nothing is loaded and the window shows "notitle".
  if (DialogFileName.isEmpty()) {
    target.setCaption(QStringLiteral("notitle"));
    return;
  }
  bool ok = false;
  const QString text = ReadEditorTextFile(DialogFileName, &ok);
  if (!ok) {
    reportOpenFailure(DialogFileName);
    DialogFileName.clear();
    return;
  }
  target.setCaption(DialogFileName);
  // One edit: Undo brings back what the box held.
  ReplaceAllUndoably(box, text);
  // A text loaded from a file counts as saved, so EditorHoldsUserText will not ask before
  // replacing it.
  box->document()->setModified(false);
  DialogFileName.clear();
}

// A function-local static, so it exists before first use; it stays empty until setPrintJobObserver
// sets it.
std::function<void(QPrinter&, int)>& printObserver() {
  static std::function<void(QPrinter&, int)> f;
  return f;
}

}  // namespace

void setPrintJobObserver(std::function<void(QPrinter&, int)> observer) { printObserver() = std::move(observer); }

// A description and its patterns separated by '|', as the dialog's Filter expects.
QString EditorFileFilter() { return QStringLiteral("txtファイル(*.txt,*.ini)|*.txt;*.ini"); }

void EditUndo(QTextEdit* rtfEd) { rtfEd->undo(); }

// The box is hidden while it changes and then focused again. With no selection the clipboard
// receives an empty text and nothing is removed.
void EditCut(QTextEdit* rtfEd) {
  rtfEd->hide();
  putOnClipboard(selectedText(rtfEd));
  QTextCursor c = rtfEd->textCursor();
  c.removeSelectedText();
  rtfEd->setTextCursor(c);
  rtfEd->show();
  rtfEd->setFocus();
}

void EditCopy(QTextEdit* rtfEd) {
  rtfEd->hide();
  QTextCursor c = rtfEd->textCursor();
  // The selection collapses to its end; with no selection the caret goes to the start of the text.
  const int end = c.hasSelection() ? c.selectionEnd() : 0;
  putOnClipboard(selectedText(rtfEd));
  c.clearSelection();
  c.setPosition(end);
  rtfEd->setTextCursor(c);
  rtfEd->show();
  rtfEd->setFocus();
}

void EditPaste(QTextEdit* rtfEd) {
  rtfEd->setFocus();
  rtfEd->hide();
  // CR LF must be replaced before a lone CR: in the other order "a\r\nb" would become "a\n\nb",
  // one blank line too many.
  QString text = vb::Trim(QApplication::clipboard()->text());
  text.replace(kCrLf, QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QTextCursor c = rtfEd->textCursor();
  c.insertText(text);
  rtfEd->setTextCursor(c);
  rtfEd->show();
  rtfEd->setFocus();
}

void EditSelectAll(QTextEdit* rtfEd) {
  QTextCursor c = rtfEd->textCursor();
  c.setPosition(0);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  rtfEd->setTextCursor(c);
}

void EditJumpTop(QTextEdit* rtfEd) {
  QTextCursor c = rtfEd->textCursor();
  c.setPosition(0);
  rtfEd->setTextCursor(c);
  rtfEd->setFocus();
}

void EditJumpEnd(QTextEdit* rtfEd) {
  QTextCursor c = rtfEd->textCursor();
  c.movePosition(QTextCursor::End);
  rtfEd->setTextCursor(c);
  rtfEd->setFocus();
}

// Returns Shift-JIS bytes when every character fits. Otherwise it lists the characters that do not
// fit and asks; Yes gives UTF-8, No gives nullopt, which callers take as a cancel.
std::optional<std::string> EditorFileBytes(const QString& text) {
  const QString lacking = composer::charactersCp932Lacks(text);
  if (lacking.isEmpty()) return cp932::encode(text);
  if (seams::MsgBox(QStringLiteral("本文に、Shift-JISで保存できない文字があります。\r\n\r\n") + lacking +
                        QStringLiteral("\r\n\r\nUTF-8で保存すると、全ての文字がそのまま保存されます。UTF-8で保存しますか？"
                                       "\r\n（「いいえ」で保存を中止します）"),
                    seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) != seams::vbYes)
    return std::nullopt;
  // QString::toStdString yields UTF-8, written without a byte-order mark.
  return text.toStdString();
}

// An empty DocumentPath makes WriteWholeFile fail, so the user is told the save failed. The
// modified flags are cleared only after a successful write.
bool EditSaveFile(QTextEdit* rtfEd) {
  const std::optional<std::string> bytes = EditorFileBytes(EditorText(rtfEd));
  if (!bytes) return false;
  if (!WriteWholeFile(DocumentPath, *bytes)) {
    reportSaveFailure(DocumentPath);
    return false;
  }
  DocumentModified = false;
  rtfEd->document()->setModified(false);
  return true;
}

// Program-made loads (openInto, PutSaveAsHeader) clear or restore the modified flag, so only the
// user's own typing makes this true.
bool EditorHoldsUserText(const QTextEdit* rtfEd) { return rtfEd->document()->isModified(); }

// Line ends become LF as QTextEdit holds them. An identical text is left alone, so no empty undo
// step is made. The single edit block lets one Undo bring back the whole old text.
void ReplaceAllUndoably(QTextEdit* rtfEd, const QString& text) {
  QString s = text;
  s.replace(kCrLf, QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (s == rtfEd->toPlainText()) return;
  QTextCursor c(rtfEd->document());
  c.beginEditBlock();
  c.select(QTextCursor::Document);
  c.insertText(s);
  c.endEditBlock();
}

// The header replaces the text without changing whether the box counts as holding user text.
void PutSaveAsHeader(QTextEdit* rtfEd, const QString& text) {
  const bool held = rtfEd->document()->isModified();
  ReplaceAllUndoably(rtfEd, text);
  rtfEd->document()->setModified(held);
}

void EditNewFile(ui::Form& window, QTextEdit* rtfEd) {
  // The document already is the new file: nothing happens.
  if (DocumentPath.contains(kNewFileName)) return;
  if (EditorHoldsUserText(rtfEd)) {
    // The user's text is saved to the document when it has one; otherwise
    // (or when that save fails) it is discarded only when the user says so.
    // A text the program put there (a mail shown, a held mail recalled) is
    // kept elsewhere and goes without a question.
    const bool saved = !DocumentPath.isEmpty() && EditSaveFile(rtfEd);
    if (!saved &&
        seams::MsgBox(QStringLiteral("本文の変更は保存されていません。破棄して新規作成しますか？"),
                      seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) != seams::vbYes)
      return;
  }
  rtfEd->clear();
  QString folder = FolderOfPath(DocumentPath);
  if (!insideProgramFolder(folder)) folder = programFolderSlash();
  DocumentPath = folder + kNewFileName;
  // The empty text is saved at once, so the new file exists on disk; the result is not checked.
  EditSaveFile(rtfEd);
  DocumentModified = false;
  window.setCaption(kNewFileName + QStringLiteral("      ") + DocumentPath);
}

// A selection is printed alone when there is one, otherwise the whole text. Copies are printed one
// by one with the printer's count fixed at 1, and a count of 0 from the dialog still prints one
// copy.
void EditPrint(ui::Form& window, QTextEdit* rtfEd, CommonDialog& dialog) {
  (void)window;
  dialog.CancelError = true;
  QPrinter printer(QPrinter::HighResolution);
  QString text;
  if (rtfEd->textCursor().hasSelection()) {
    dialog.Flags = 1;
    printer.setPrintRange(QPrinter::Selection);
    text = selectedText(rtfEd);
  } else {
    dialog.Flags = 4;
    printer.setPrintRange(QPrinter::AllPages);
    text = EditorText(rtfEd);
  }
  if (!dialog.ShowPrinter(printer)) return;
  const int copies = std::max(1, dialog.Copies);
  printer.setCopyCount(1);
  QFont f = rtfEd->font();
  QFont pf(f.family());
  // pointSizeF is -1 for a font sized in pixels, so 9 points is used then.
  pf.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() : 9);
  pf.setBold(f.bold());
  pf.setItalic(f.italic());
  QString body = text + kCrLf;
  body.replace(kCrLf, QStringLiteral("\n"));
  for (int copy = 1; copy <= copies; ++copy) {
    // The observer sees each copy before it prints, numbered from 1.
    if (printObserver()) printObserver()(printer, copy);
    // Laid out on the printer's own pages: the text alone, without the page
    // numbers an unpaged document gets.
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&printer);
    doc.setPageSize(QSizeF(printer.width(), printer.height()));
    doc.setDefaultFont(pf);
    doc.setPlainText(body);
    doc.print(&printer);
  }
}

void EditToggleBold(QTextEdit* rtfEd) { toggle(BoldCount, rtfEd, &QFont::setBold); }
void EditToggleItalic(QTextEdit* rtfEd) { toggle(ItalicCount, rtfEd, &QFont::setItalic); }
void EditToggleUnderline(QTextEdit* rtfEd) { toggle(UnderlineCount, rtfEd, &QFont::setUnderline); }

namespace {

// Our own 16-pixel pictures of the toolbar's keys, for a desktop whose icon
// theme lacks one: a page, a folder, a disk, a printer, scissors, two pages,
// a clipboard and a turning arrow.
QIcon drawnIcon(const QString& key) {
  // Used as the fallback of QIcon::fromTheme. A key not listed below gives a blank transparent
  // picture; the text-only buttons never reach it.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QPen ink(QColor(40, 40, 40), 1);
  p.setPen(ink);
  auto page = [&p](const QRectF& r) {
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The ruled lines of a page, 2.5 px apart, inset 2 px from its sides.
    for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5) p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
  };
  if (key == QLatin1String("New")) {
    page(QRectF(3.5, 1.5, 9, 13));
  } else if (key == QLatin1String("Open")) {
    p.setBrush(QColor(240, 200, 80));
    p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5), QPointF(14.5, 13.5),
                             QPointF(1.5, 13.5)}));
  } else if (key == QLatin1String("Save")) {
    p.setBrush(QColor(70, 100, 170));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2, 8, 5));
    p.drawRect(QRectF(5, 10, 6, 4.5));
  } else if (key == QLatin1String("Print")) {
    page(QRectF(4.5, 1.5, 7, 6));
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
  } else if (key == QLatin1String("Cut")) {
    p.drawLine(QPointF(4, 1.5), QPointF(10.5, 11));
    p.drawLine(QPointF(12, 1.5), QPointF(5.5, 11));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 12.5), 2.5, 2.5);
    p.drawEllipse(QPointF(11.5, 12.5), 2.5, 2.5);
  } else if (key == QLatin1String("Copy")) {
    page(QRectF(1.5, 1.5, 8, 10));
    page(QRectF(6.5, 4.5, 8, 10));
  } else if (key == QLatin1String("Paste")) {
    p.setBrush(QColor(190, 140, 80));
    p.drawRect(QRectF(2.5, 2.5, 11, 12));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(5.5, 1.5, 5, 2.5));
    page(QRectF(5.5, 6.5, 7, 7.5));
  } else if (key == QLatin1String("Undo")) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    // Angles are in sixteenths of a degree: the arc starts at the top (90°) and turns 220°
    // clockwise, the negative span.
    p.drawArc(QRectF(3, 4, 10, 9), 90 * 16, -220 * 16);
    p.setBrush(QColor(40, 40, 40));
    p.setPen(ink);
    p.drawPolygon(QPolygonF({QPointF(1, 4.5), QPointF(6.5, 1), QPointF(6.5, 8)}));
  }
  return QIcon(pm);
}

}  // namespace

// Each action carries its key as both object name and data, and a press reports that key to
// onButton. The three text buttons show their own style (bold B, italic I, underlined U).
QToolBar* BuildEditorToolbar(ui::Form& window, int widthTw, std::function<void(const QString& key)> onButton) {
  auto* bar = new QToolBar(window.client());
  bar->setObjectName(QStringLiteral("tbToolBar"));
  bar->setMovable(false);
  bar->setIconSize(QSize(16, 16));
  ui::place(bar, 0, 0, widthTw, 390);
  struct B {
    const char* key;
    const char16_t* tip;
    const char* icon;  // the icon theme's name
    const char* text;
  };
  static const B buttons[] = {
      {"New", u"新規作成", "document-new", nullptr},
      {"Open", u"開く", "document-open", nullptr},
      {"Save", u"名前を付けて保存", "document-save-as", nullptr},
      {"Print", u"印刷", "document-print", nullptr},
      {"Cut", u"切り取り", "edit-cut", nullptr},
      {"Copy", u"ｺﾋﾟｰ", "edit-copy", nullptr},
      {"Paste", u"貼り付け", "edit-paste", nullptr},
      {"Bold", u"太字", nullptr, "B"},
      {"Italic", u"斜体", nullptr, "I"},
      {"Underline", u"下線", nullptr, "U"},
      {"Undo", u"アンドウ", "edit-undo", nullptr},
  };
  for (const B& b : buttons) {
    const QString key = QString::fromLatin1(b.key);
    QAction* a = b.text ? bar->addAction(QString::fromLatin1(b.text))
                        : bar->addAction(QIcon::fromTheme(QString::fromLatin1(b.icon), drawnIcon(key)), QString());
    a->setObjectName(key);
    a->setData(key);
    a->setToolTip(QString::fromUtf16(b.tip));
    if (b.text) {
      QFont f = a->font();
      if (key == QLatin1String("Bold")) f.setBold(true);
      if (key == QLatin1String("Italic")) f.setItalic(true);
      if (key == QLatin1String("Underline")) f.setUnderline(true);
      a->setFont(f);
    }
    // The lambda holds copies of onButton and key; with window as the context, the connection ends
    // when the window is destroyed.
    QObject::connect(a, &QAction::triggered, &window, [onButton, key] { onButton(key); });
  }
  return bar;
}

void EditorToolbarCommand(ui::Form& window, QTextEdit* rtfEd, CommonDialog& dialog, const QString& key,
                          const std::function<void()>& open, const std::function<void()>& saveAs) {
  // Open and save-as come in as callbacks because the target window differs; "SaveAs" and "Save"
  // both run save-as, and an unknown key does nothing.
  if (key == QLatin1String("New")) EditNewFile(window, rtfEd);
  else if (key == QLatin1String("Open")) open();
  else if (key == QLatin1String("SaveAs") || key == QLatin1String("Save")) saveAs();
  else if (key == QLatin1String("Print")) EditPrint(window, rtfEd, dialog);
  else if (key == QLatin1String("Cut")) EditCut(rtfEd);
  else if (key == QLatin1String("Undo")) EditUndo(rtfEd);
  else if (key == QLatin1String("Copy")) EditCopy(rtfEd);
  else if (key == QLatin1String("Paste")) EditPaste(rtfEd);
  else if (key == QLatin1String("Bold")) EditToggleBold(rtfEd);
  else if (key == QLatin1String("Italic")) EditToggleItalic(rtfEd);
  else if (key == QLatin1String("Underline")) EditToggleUnderline(rtfEd);
}

QMenu* AddNamedMenu(ui::Form& window, const char* name, const QString& caption) {
  QMenu* m = window.menuBar()->addMenu(caption);
  m->setObjectName(QString::fromLatin1(name));
  return m;
}

QAction* AddNamedItem(QMenu* menu, const char* name, const QString& caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

void AddNamedLine(QMenu* menu, const char* name) {
  QAction* line = menu->addSeparator();
  // A null name leaves the separator unnamed.
  if (name) line->setObjectName(QString::fromLatin1(name));
}

EditorMenus BuildEditorMenus(ui::Form& window, QTextEdit* rtfEd, CommonDialog& dialog, const EditorMenuLook& look) {
  // Value-initialised, so mfind and mfindnext stay null when look.find is off.
  EditorMenus m{};
  m.file = AddNamedMenu(window, look.fileMenu, QStringLiteral("ファイル(&F)"));
  m.mnew = AddNamedItem(m.file, "mnew", QStringLiteral("新規作成"));
  m.mopen = AddNamedItem(m.file, "mopen", QStringLiteral("開く"));
  m.msave = AddNamedItem(m.file, "msave", QStringLiteral("名前を付けて保存"));
  m.mprint = AddNamedItem(m.file, "mprint", QStringLiteral("印刷"));
  AddNamedLine(m.file, look.fileLine);
  m.mend = AddNamedItem(m.file, "mend", QStringLiteral("終了"));

  m.edit = AddNamedMenu(window, look.editMenu, look.editCaption);
  m.mall = AddNamedItem(m.edit, "mall", QStringLiteral("全て選択"));
  m.matamajump = AddNamedItem(m.edit, "matamajump", QStringLiteral("文頭へジャンプ"));
  m.mbunmatujump = AddNamedItem(m.edit, "mbunmatujump", QStringLiteral("文末へジャンプ"));
  AddNamedLine(m.edit, look.editLine);
  if (look.find) {
    m.mfind = AddNamedItem(m.edit, "mfind", QStringLiteral("検索"));
    m.mfindnext = AddNamedItem(m.edit, "mfindnext", QStringLiteral("次を検索"));
    AddNamedLine(m.edit);
  }
  m.mcut = AddNamedItem(m.edit, "mcut", QStringLiteral("切り取り"));
  m.mcopy = AddNamedItem(m.edit, "mcopy", QStringLiteral("コピー"));
  m.mpaste = AddNamedItem(m.edit, "mpaste", look.pasteCaption);

  // The lambdas keep raw pointers, so rtfEd and dialog must live as long as the window. mopen,
  // msave, mend and the find items are returned unconnected, for the caller to wire.
  ui::Form* w = &window;
  CommonDialog* d = &dialog;
  QObject::connect(m.mnew, &QAction::triggered, w, [w, rtfEd] { EditNewFile(*w, rtfEd); });
  QObject::connect(m.mprint, &QAction::triggered, w, [w, rtfEd, d] { EditPrint(*w, rtfEd, *d); });
  QObject::connect(m.mall, &QAction::triggered, w, [rtfEd] { EditSelectAll(rtfEd); });
  QObject::connect(m.matamajump, &QAction::triggered, w, [rtfEd] { EditJumpTop(rtfEd); });
  QObject::connect(m.mbunmatujump, &QAction::triggered, w, [rtfEd] { EditJumpEnd(rtfEd); });
  QObject::connect(m.mcut, &QAction::triggered, w, [rtfEd] { EditCut(rtfEd); });
  QObject::connect(m.mcopy, &QAction::triggered, w, [rtfEd] { EditCopy(rtfEd); });
  QObject::connect(m.mpaste, &QAction::triggered, w, [rtfEd] { EditPaste(rtfEd); });
  return m;
}

bool SaveTyakuTextAs() {
  auto& f = ::TyakuForm();
  return saveAs(f, f.rtfEd, f.CommonDialog1);
}

// False when the composer or its body box is missing. The composer's own dialog is used when it
// has one, otherwise a temporary one owned by the composer window.
bool SaveWriteTextAs() {
  ui::Form* w = neighbours::writeForm();
  QTextEdit* box = neighbours::writeFormBody();
  if (!w || !box) return false;
  if (CommonDialog* own = neighbours::writeFormDialog()) return saveAs(*w, box, *own);
  CommonDialog dialog(w);
  return saveAs(*w, box, dialog);
}

bool SaveBackTextAs() {
  auto& f = ::BackForm();
  return saveAs(f, f.rtfEd, f.CommonDialog1);
}

void OpenTyakuText() {
  auto& f = ::TyakuForm();
  openInto(f, f.rtfEd, f.CommonDialog1);
}

void OpenWriteText() {
  auto& viewer = ::TyakuForm();
  ui::Form* w = neighbours::writeForm();
  QTextEdit* box = neighbours::writeFormBody();
  if (!w || !box) return;
  // The composer has no dialog used here; the viewer's dialog picks the file.
  openInto(*w, box, viewer.CommonDialog1);
}

void OpenBackText() {
  auto& f = ::BackForm();
  openInto(f, f.rtfEd, f.CommonDialog1);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves the old file as it was. inPlaceWhenNoRoom lets it write straight into the
// target when no temporary file can be made beside it.
bool WriteWholeFile(const QString& path, const std::string& bytes, bool inPlaceWhenNoRoom) {
  if (path.isEmpty()) return false;
  QSaveFile f(path);
  f.setDirectWriteFallback(inPlaceWhenNoRoom);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}


// Shift-JIS is tried first; a U+FFFD in the result means some bytes did not decode. If UTF-8 also
// has errors, the Shift-JIS text is kept with its replacement characters. A leading byte-order
// mark is dropped.
QString EditorFileText(const QByteArray& bytes) {
  const QString sjis = cp932::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!sjis.contains(QChar(0xFFFD))) return sjis;
  // Not Shift-JIS: a file that is whole UTF-8 (as the programs of this
  // system write it) is read as such.
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) return sjis;
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

// ok becomes false for an empty path, a failed open or a read error, and an empty text is returned
// then.
QString ReadEditorTextFile(const QString& path, bool* ok) {
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
    if (ok) *ok = false;
    return QString();
  }
  const QByteArray bytes = f.readAll();
  const bool readOk = f.error() == QFileDevice::NoError;
  f.close();
  if (ok) *ok = readOk;
  if (!readOk) return QString();
  const QString text = EditorFileText(bytes);
  // Lines end at CR LF or a lone CR; a lone LF stays inside its line.
  OpenedText.clear();
  OpenedLine.clear();
  const int n = static_cast<int>(text.size());
  int i = 0;
  while (i < n) {
    OpenedLine.clear();
    while (i < n && text[i] != QLatin1Char('\r')) OpenedLine += text[i++];
    if (i < n) {
      ++i;
      if (i < n && text[i] == QLatin1Char('\n')) ++i;
    }
    // Every line gets CR LF, the last one too: "a\r\nb\rc\nd" gives "a\r\nb\r\nc\nd\r\n". An empty
    // file gives an empty text.
    OpenedText += OpenedLine + kCrLf;
  }
  return OpenedText;
}

namespace {
// Both '\\' and '/' count as separators; -1 when the path has neither.
int lastSeparator(const QString& path) {
  return std::max(static_cast<int>(path.lastIndexOf(QLatin1Char('\\'))),
                  static_cast<int>(path.lastIndexOf(QLatin1Char('/'))));
}
}  // namespace

QString FileNameOfPath(const QString& path) {
  const int i = lastSeparator(path);
  return i < 0 ? path : path.mid(i + 1);
}

// The separator is kept: "C:\\a\\b.txt" gives "C:\\a\\", so a file name can be appended directly.
QString FolderOfPath(const QString& path) {
  const int i = lastSeparator(path);
  return i < 0 ? path : path.left(i + 1);
}
