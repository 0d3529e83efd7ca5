// The reply composer's window: load, size, closing, attachments, the pane
// buttons, the editor pane's save-as header and the exit entry.
#include "client/composer/tests/backform_fixture.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPointer>
#include <QStatusBar>
#include <QTextCursor>
#include <QTest>
#include <QToolBar>

#include "client/composer/kaoform.h"

using namespace backtest;

namespace {

// The height goes through the same ui::tw call the tests use for widths, so it compares with the
// numbers given to setHeight.
int twipsHeight(const QWidget* w) { return ui::tw(w->height()); }

}  // namespace

TEST_F(BackFormTest, LoadTakesTheKeptSizeAndFontAndPassesTheEmptyBodyThroughTheClipboard) {
  // The settings are written before the first ::BackForm() call, because the load reads them.
  settings::writeNumber(settings::key::BackFontSize, 14);
  settings::writeNumber(settings::key::BackWidth, 9000);
  settings::writeNumber(settings::key::BackHeight, 7500);
  // The clipboard is filled beforehand to show that loading an empty body replaces its content.
  QApplication::clipboard()->setText(QStringLiteral("前からの内容"));
  auto& b = ::BackForm();
  EXPECT_EQ(b.Caption(), QStringLiteral("返事を書く"));
  EXPECT_EQ(b.Width(), 9000);
  EXPECT_EQ(b.Height(), 7500);
  EXPECT_EQ(b.Text10->text(), QStringLiteral("14"));
  EXPECT_EQ(b.HScroll1->value(), 14);
  for (QWidget* w : std::initializer_list<QWidget*>{b.ToText, b.SubjectText, b.rtfEd}) EXPECT_EQ(w->font().pointSize(), 14);
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
  EXPECT_TRUE(EditorText(b.rtfEd).isEmpty());
  EXPECT_FALSE(b.Text3->isVisibleTo(&b));
  EXPECT_FALSE(b.Picture5->isVisibleTo(&b));
  EXPECT_TRUE(b.Picture3->isVisibleTo(&b));
  EXPECT_FALSE(b.List2->isVisibleTo(&b));
  EXPECT_EQ(b.Label3->text(), QStringLiteral("ここに「保留」のメールリストが表示されます"));
  for (QPushButton* p : {b.AttachCommand, b.Command9, b.Command10, b.Command6}) EXPECT_TRUE(p->isEnabled());
  EXPECT_EQ(b.StatusPanel->text(), QStringLiteral("返事を書くでは、送信履歴を残しません。"));
  EXPECT_EQ(b.StatusPanel->toolTip(), b.StatusPanel->text());
  // Building the form does not show it; reply() or an explicit Show is needed for that.
  EXPECT_FALSE(b.isVisible());  // loaded hidden until shown
}

TEST_F(BackFormTest, KeptFontSizeAtTheBarsStartValueChangesNoFont) {
  // 8 is the bar's start value: no change, the fonts keep their design sizes.
  settings::writeNumber(settings::key::BackFontSize, 8);
  auto& b = ::BackForm();
  EXPECT_EQ(b.Text10->text(), QStringLiteral("8"));
  EXPECT_DOUBLE_EQ(b.rtfEd->font().pointSizeF(), 11.25);
  // Unload before each new setting, so that the next ::BackForm() builds a new form that reads it.
  b.Unload();
  // Nothing kept (0) and a size beyond the bar are brought into its range.
  for (auto [kept, shown] : {std::pair{0, "8"}, std::pair{40, "24"}}) {
    settings::writeNumber(settings::key::BackFontSize, kept);
    auto& again = ::BackForm();
    EXPECT_EQ(again.Text10->text(), QString::fromLatin1(shown)) << kept;
    EXPECT_EQ(again.HScroll1->value(), QString::fromLatin1(shown).toInt());
    again.Unload();
  }
  // The bar's change sets the three fonts and the box.
  auto& c = ::BackForm();
  c.HScroll1->setValue(20);
  EXPECT_EQ(c.Text10->text(), QStringLiteral("20"));
  EXPECT_EQ(c.SubjectText->font().pointSize(), 20);
  EXPECT_EQ(c.rtfEd->font().pointSize(), 20);
}

TEST_F(BackFormTest, ClosingEmptiesTheBodyAndKeepsSizeAndFontSize) {
  struct Case {
    const char* how;
    void (*close)(forms::BackForm&);
  };
  const Case cases[] = {
      {"stop button", [](forms::BackForm& b) { b.Command3_Click(); }},
      {"stop menu", [](forms::BackForm& b) { b.mstop->trigger(); }},
      {"close box", [](forms::BackForm& b) { b.close(); }},
  };
  for (const Case& c : cases) {
    auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("本文"));
    b.HScroll1->setValue(16);
    b.setWidth(9300);
    b.setHeight(6990);
    // A QPointer shows whether the editor survives the close; deletion is deferred, so it still
    // exists when the test reads it.
    QPointer<QTextEdit> body = b.rtfEd;
    c.close(b);
    EXPECT_FALSE(BackFormLoaded()) << c.how;
    ASSERT_TRUE(body) << c.how;
    EXPECT_TRUE(body->toPlainText().isEmpty()) << c.how;
    EXPECT_EQ(settings::readNumber(settings::key::BackFontSize), 16) << c.how;
    EXPECT_EQ(settings::readNumber(settings::key::BackWidth), 9300) << c.how;
    EXPECT_EQ(settings::readNumber(settings::key::BackHeight), 6990) << c.how;
    // The pending deferred deletions run here, so the next ::BackForm() call builds a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The next touch builds the window afresh with the kept size.
    EXPECT_EQ(::BackForm().Width(), 9300) << c.how;
    EXPECT_TRUE(::BackForm().SubjectText->text().isEmpty()) << c.how;
    ::BackForm().Unload();
  }
  // None of the closes asks anything: text filled in by reply() does not count as typed.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BackFormTest, ExitEndsTheProgramAtOnceWithoutWritingSettings) {
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("本文"));
  b.HScroll1->setValue(18);
  // mend ends the program by throwing ui::EndCalled, with ends counting each call.
  EXPECT_THROW(b.mend->trigger(), ui::EndCalled);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(QFile::exists(ini()));
  // The end is abrupt, so the form is still loaded and no close handler wrote the ini.
  EXPECT_TRUE(BackFormLoaded());
}

TEST_F(BackFormTest, ResizeFollowsTheWindowAndLeavesBodyAndPaneAtLowHeights) {
  auto& b = reply(QString(), QString(), QString());
  b.setWidth(10000);
  b.setHeight(8000);
  // At width 10000 the editor is 10000 - 130 = 9870 and the address box a fixed 6000.
  EXPECT_EQ(ui::tw(b.rtfEd->width()), 10000 - 130);
  EXPECT_EQ(ui::tw(b.ToText->width()), 6000);
  // (W x 0.35 would run the row's last button under the held-reply pane:
  // the box ends where the buttons still end before it)
  EXPECT_EQ(ui::tw(b.AttachText->width()), 3210);
  EXPECT_LE(b.Command6->x() + b.Command6->width(), b.Picture5->x());
  // The attachment row is chained left to right: box, AttachCommand, Command9, Command10,
  // Command6, each starting where the one before it ends.
  EXPECT_EQ(b.AttachText->x(), b.Picture2[2]->x() + b.Picture2[2]->width());
  EXPECT_EQ(b.AttachCommand->x(), b.AttachText->x() + b.AttachText->width());
  EXPECT_EQ(b.Command9->x(), b.AttachCommand->x() + b.AttachCommand->width());
  EXPECT_EQ(b.Command10->x(), b.Command9->x() + b.Command9->width());
  EXPECT_EQ(b.Command6->x(), b.Command10->x() + b.Command10->width());
  const int bars = twipsHeight(b.tbToolBar) + twipsHeight(b.ToText) + twipsHeight(b.SubjectText) +
                   twipsHeight(b.AttachText);
  // At height 8000 the editor gets what is left after the four bars and a 2000 margin; Picture5
  // gets 8000 - 1200 = 6800, and List1 is 1100 shorter than that.
  EXPECT_NEAR(twipsHeight(b.rtfEd), 8000 - bars - 2000, 15);
  EXPECT_NEAR(twipsHeight(b.Picture5), 8000 - 1200, 15);
  EXPECT_NEAR(twipsHeight(b.List1), twipsHeight(b.Picture5) - 1100, 15);
  // The pane sits 420 plus the list's width in from the right edge of the form.
  EXPECT_NEAR(ui::tw(b.Picture5->x()), 10000 - ui::tw(b.List1->width()) - 420, 15);
  EXPECT_EQ(b.Picture3->x(), b.Picture5->x());

  const int bodyHeight = b.rtfEd->height();
  const int paneHeight = b.Picture5->height();
  const int paneLeft = b.Picture5->x();
  // At 3500 the heights and the pane's position stay as they were at 8000; only the widths follow,
  // so the editor becomes 9000 - 130 = 8870.
  b.setHeight(3500);
  b.setWidth(9000);
  EXPECT_EQ(b.rtfEd->height(), bodyHeight);
  EXPECT_EQ(b.Picture5->height(), paneHeight);
  EXPECT_EQ(b.Picture5->x(), paneLeft);
  EXPECT_NEAR(ui::tw(b.rtfEd->width()), 9000 - 130, 15);  // widths follow at every height
}

TEST_F(BackFormTest, PaneButtonsAndMenuEntries) {
  auto& b = reply(QString(), QString(), QString());
  // Command16 hides the pane and shows Picture3 in its place; mnusyou shows the pane again at its
  // small height of 1750.
  b.Command16_Click();
  EXPECT_FALSE(b.Picture5->isVisible());
  EXPECT_TRUE(b.Picture3->isVisible());
  b.mnusyou->trigger();
  EXPECT_TRUE(b.Picture5->isVisible());
  EXPECT_FALSE(b.Picture3->isVisible());
  EXPECT_NEAR(twipsHeight(b.Picture5), 1750, 15);
  // Command18 and mnudai both give the large height of 6200; mnukesu hides the pane.
  b.Command18_Click();
  EXPECT_NEAR(twipsHeight(b.Picture5), 6200, 15);
  b.mnukesu->trigger();
  EXPECT_FALSE(b.Picture5->isVisible());
  b.mnudai->trigger();
  EXPECT_TRUE(b.Picture5->isVisible());
  EXPECT_NEAR(twipsHeight(b.Picture5), 6200, 15);
  b.Command17_Click();
  EXPECT_NEAR(twipsHeight(b.Picture5), 1750, 15);
  // A resize replaces any chosen pane height with 7000 - 1200 = 5800.
  b.setHeight(7000);  // a resize replaces the pane height
  EXPECT_NEAR(twipsHeight(b.Picture5), 7000 - 1200, 15);
}

TEST_F(BackFormTest, AttachmentButtons) {
  const QString first = dir.filePath(QStringLiteral("見積書.pdf"));
  const QString second = dir.filePath(QStringLiteral("a,b.txt"));
  auto& b = reply(QString(), QString(), QString());

  // Cancelling the first dialog attaches nothing but still takes the button away.
  b.AttachCommand_Click();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, seams::FileDialogCall::Open);
  // The open dialog is recorded with flags 4 and an empty filter.
  EXPECT_EQ(dialogs[0].flags, 4);
  EXPECT_TRUE(dialogs[0].filter.isEmpty());
  EXPECT_TRUE(b.AttachText->text().isEmpty());
  // Even though the first dialog was cancelled, AttachCommand is disabled and Command9 takes over.
  EXPECT_FALSE(b.AttachCommand->isEnabled());
  EXPECT_TRUE(b.Command9->isEnabled());
  // "追加" with nothing attached only shows the (empty) list.
  b.Command9_Click();
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(b.List2->isVisible());
  EXPECT_EQ(b.List2->count(), 0);

  // "取り消し" brings the first-file button back, alone.
  b.Command10_Click();
  EXPECT_TRUE(b.AttachCommand->isEnabled());
  EXPECT_FALSE(b.Command9->isEnabled());
  EXPECT_FALSE(b.Command10->isEnabled());
  EXPECT_FALSE(b.List2->isVisible());

  // The answers are used in order: AttachCommand takes first, then the three Command9 clicks take
  // second, a cancel, and first again.
  chosen = {first, second, std::nullopt, first};
  b.AttachCommand_Click();
  EXPECT_EQ(b.AttachText->text(), first);
  EXPECT_FALSE(b.List2->isVisible());  // the first file does not show the list
  b.Command9_Click();
  b.Command9_Click();  // cancelled: nothing added
  b.Command9_Click();  // the same file twice stands twice
  // Paths are joined with commas, even though one name contains a comma itself; the list shows
  // bare file names.
  EXPECT_EQ(b.AttachText->text(), first + u',' + second + u',' + first);
  ASSERT_EQ(b.List2->count(), 3);
  EXPECT_EQ(b.List2->item(0)->text(), QStringLiteral("見積書.pdf"));
  EXPECT_EQ(b.List2->item(1)->text(), QStringLiteral("a,b.txt"));
  EXPECT_EQ(b.List2->item(2)->text(), QStringLiteral("見積書.pdf"));
  EXPECT_TRUE(b.List2->isVisible());
}

TEST_F(BackFormTest, ListButtonAlternatesByAProgramWideCount) {
  auto& b = reply(QString(), QString(), QString());
  b.List2->show();
  // BackAttachListToggleCount is program-wide and earlier tests may have changed it, so its parity
  // decides what the first click does.
  const bool hidesFirst = BackAttachListToggleCount % 2 == 0;
  b.Command6_Click();
  EXPECT_EQ(b.Command6->text(), hidesFirst ? QStringLiteral("非表示") : QStringLiteral("表示"));
  EXPECT_EQ(b.List2->isVisible(), !hidesFirst);
  // Yellow goes with the list hidden and gray with it shown.
  EXPECT_EQ(b.Command6->property("backColor").value<QColor>(),
            hidesFirst ? QColor(255, 255, 0) : QColor(192, 192, 192));
  b.Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The count carries over into the next reply window.
  auto& c = reply(QString(), QString(), QString());
  // A new window starts with the label リスト again, but the count carries on, so its first click
  // does the opposite of the earlier one.
  EXPECT_EQ(c.Command6->text(), QStringLiteral("リスト"));
  c.Command6_Click();
  EXPECT_EQ(c.Command6->text(), hidesFirst ? QStringLiteral("表示") : QStringLiteral("非表示"));
  EXPECT_EQ(c.List2->isVisible(), hidesFirst);
}

TEST_F(BackFormTest, SaveAsPutsTheHeaderIntoTheBodyAndWritesIt) {
  const QString path = dir.filePath(QStringLiteral("返事.txt"));
  auto& b = reply(QStringLiteral("Re:  ご案内"), QStringLiteral("x@example.jp"), QStringLiteral("一行目\r\n二行目"));
  // The first save gets path and the second gets nullopt, a cancelled dialog.
  chosen = {path, std::nullopt};
  b.tbToolBar_ButtonClick(QStringLiteral("Save"));
  const QString date = seams::dateTimeText(seams::now()).left(10);
  const QString text = EditorText(b.rtfEd);
  // The header is Subject, To and Date, with two spaces after each colon; only the date part of
  // the stamp is compared.
  EXPECT_TRUE(text.startsWith(QStringLiteral("Subject:  Re:  ご案内\r\nTo:  x@example.jp\r\nDate:  ") + date)) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nBody:  一行目\r\n二行目")));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, seams::FileDialogCall::Save);
  // The save dialog's flags are 2054; the file holds the body in Shift-JIS plus a closing CRLF,
  // and the caption becomes the path.
  EXPECT_EQ(dialogs[0].flags, 2054);
  EXPECT_EQ(fileBytes(path), sjis(text + QStringLiteral("\r\n")));
  EXPECT_EQ(b.Caption(), path);
  // The menu's word is "to:"; a cancelled dialog keeps the second header in the body.
  b.ToText->clear();
  b.msave->trigger();
  const QString twice = EditorText(b.rtfEd);
  EXPECT_TRUE(twice.startsWith(QStringLiteral("Subject:  Re:  ご案内\r\nto:  \r\nDate:  "))) << twice.toStdString();
  // The second header is put in front of the whole previous text, saved header included, as a new
  // Body; the cancelled dialog leaves the file as it was.
  EXPECT_TRUE(twice.endsWith(QStringLiteral("Body:  ") + text));
  EXPECT_EQ(fileBytes(path), sjis(text + QStringLiteral("\r\n")));
}

TEST_F(BackFormTest, ToolbarKeysRunTheEditorCommandsOnTheReply) {
  auto& b = reply(QString(), QString(), QStringLiteral("本文"));
  b.tbToolBar_ButtonClick(QStringLiteral("Bold"));
  EXPECT_TRUE(b.rtfEd->font().bold());
  EXPECT_EQ(BoldCount, 1);
  b.tbToolBar_ButtonClick(QStringLiteral("Bold"));
  EXPECT_FALSE(b.rtfEd->font().bold());
  b.tbToolBar_ButtonClick(QStringLiteral("Underline"));
  EXPECT_TRUE(b.rtfEd->font().underline());
  QApplication::clipboard()->setText(QStringLiteral("  貼る  "));
  // mbunmatujump places the caret after 本文, and the paste drops the spaces around the clipboard
  // text.
  b.mbunmatujump->trigger();
  b.mpaste->trigger();
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文貼る"));
  b.tbToolBar_ButtonClick(QStringLiteral("bold"));  // keys compare exactly
  // The two Bold presses made the count 2; the lower-case key adds nothing.
  EXPECT_EQ(BoldCount, 2);
  // New: the first New of the program creates "新規作成.TXT" and empties the body.
  b.tbToolBar_ButtonClick(QStringLiteral("New"));
  EXPECT_TRUE(EditorText(b.rtfEd).isEmpty());
  // The caption starts with the new file's name followed by six spaces.
  EXPECT_TRUE(b.Caption().startsWith(QStringLiteral("新規作成.TXT      ")));
  ASSERT_EQ(b.tbToolBar->actions().size(), 11);
  EXPECT_EQ(b.tbToolBar->actions()[5]->toolTip(), QStringLiteral("ｺﾋﾟｰ"));
}

TEST_F(BackFormTest, HoverShowsTheHelpTextAndTheBodyHidesIt) {
  auto& b = reply(QString(), QString(), QString());
  b.hover(b.Command2);
  EXPECT_TRUE(b.Text3->isVisible());
  EXPECT_EQ(b.Text3->toPlainText(), QStringLiteral("送信して来た相手にメールを返信します。"));
  b.hover(b.Command1);
  EXPECT_TRUE(b.Text3->toPlainText().startsWith(QStringLiteral("顔・絵文字の本文への挿入を行います。\n\n使用方法：")));
  // The help text for Command1 runs to seven lines, that is six newlines.
  EXPECT_EQ(b.Text3->toPlainText().count(QLatin1Char('\n')), 6);
  // Command10 has no help text, so the box keeps the text and visibility it had.
  b.hover(b.Command10);  // no text of its own: the box stays as it is
  EXPECT_TRUE(b.Text3->isVisible());
  b.hover(b.rtfEd);
  EXPECT_FALSE(b.Text3->isVisible());
  b.hover(b.Command6);
  EXPECT_TRUE(b.Text3->toPlainText().endsWith(QStringLiteral("クリアする場合は「取り消し」か「クリア」をクリックして下さい。")));
  // Hovering over the editor or the bare client area hides the box.
  b.hover(b.client());
  EXPECT_FALSE(b.Text3->isVisible());
}

TEST_F(BackFormTest, HelpButtonShowsTheHelpWindow) {
  auto& b = reply(QString(), QString(), QString());
  b.Command12_Click();
  ASSERT_TRUE(HelpFormLoaded());
  EXPECT_TRUE(::HelpForm().isVisible());
}

TEST_F(BackFormTest, FaceMarkButtonShowsTheChooserWhichInsertsAtTheCaret) {
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("前後"));
  b.mnukao->trigger();
  ASSERT_TRUE(KaoFormLoaded());
  auto& k = ::KaoForm();
  EXPECT_TRUE(k.isVisible());
  QTextCursor caret = b.rtfEd->textCursor();
  // The caret is put between the two body characters; the face text must go in there, not at the
  // end.
  caret.setPosition(1);
  b.rtfEd->setTextCursor(caret);
  k.box(0)->setPlainText(QStringLiteral("(^_^)"));
  QTextCursor all = k.box(0)->textCursor();
  // The whole face box is selected, because InsertIntoReply inserts its selection.
  all.select(QTextCursor::Document);
  k.box(0)->setTextCursor(all);
  k.InsertIntoReply(0);
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("前(^_^)後"));
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
}

TEST_F(BackFormTest, OpenAndPrintRunOnTheReplysOwnDialogs) {
  const QString path = dir.filePath(QStringLiteral("下書き.txt"));
  writeFile(path, sjis(QStringLiteral("一行目\r\n二行目")));
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("受信本文"));
  chosen = {path};
  b.mopen->trigger();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, seams::FileDialogCall::Open);
  // The open dialog's flags are 2050; the opened text is given a trailing CRLF, and the caption
  // becomes the path.
  EXPECT_EQ(dialogs[0].flags, 2050);
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("一行目\r\n二行目\r\n"));
  EXPECT_EQ(b.Caption(), path);
  b.tbToolBar_ButtonClick(QStringLiteral("Open"));  // cancelled: nothing changes
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("一行目\r\n二行目\r\n"));

  int printDialogs = 0;
  // The handler returns false, as if printing were cancelled, and checks that each print dialog
  // has the reply as its parent.
  seams::setPrintDialogHandler([&](QPrinter&, QWidget* parent) {
    ++printDialogs;
    EXPECT_EQ(parent, &b);
    return false;
  });
  b.mprint->trigger();
  b.tbToolBar_ButtonClick(QStringLiteral("Print"));
  EXPECT_EQ(printDialogs, 2);
  // With no selection, CommonDialog1's Flags stay at 4 and the whole reply is printed.
  EXPECT_EQ(b.CommonDialog1.Flags, 4);  // nothing selected: the whole reply
  EXPECT_TRUE(boxes.empty());
}

namespace {
QWidget* toolButton(forms::BackForm& b, const char* key) {
  // The action is found by its object name and its toolbar widget is returned, so real mouse
  // clicks can be sent to it.
  return b.tbToolBar->widgetForAction(b.tbToolBar->findChild<QAction*>(QString::fromLatin1(key)));
}
}  // namespace

// "開く" asks before a file replaces typed text (and Undo brings the text
// back); a UTF-8 file is read as UTF-8, and a text Shift-JIS cannot hold is
// saved whole in UTF-8 only when the user says so.
TEST_F(BackFormTest, OpenAsksBeforeItReplacesTypedTextAndUtf8TextStaysWhole) {
  const QString path = dir.filePath(QStringLiteral("utf8.txt"));
  const QString text = QStringLiteral("絵文字\U0001F600と\U00020BB7\r\n二行目\r\n");
  writeFile(path, text.toUtf8());
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("受信本文"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  b.rtfEd->setFocus();
  b.rtfEd->moveCursor(QTextCursor::End);
  // The body now holds real typing, which makes Open ask before it replaces the text.
  QTest::keyClicks(b.rtfEd, QStringLiteral(" more"));
  const QString typed = EditorText(b.rtfEd);

  chosen = {path};
  answers = {seams::vbNo};
  QTest::mouseClick(toolButton(b, "Open"), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("本文の変更は保存されていません。破棄してファイルを開きますか？"));
  // The question comes before the dialog, so No opens no dialog and the queued path stays unused
  // for the next attempt.
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(EditorText(b.rtfEd), typed);

  answers = {seams::vbYes};
  QTest::mouseClick(toolButton(b, "Open"), Qt::LeftButton);
  // Yes takes the still-queued path, and the UTF-8 file comes in unchanged, emoji and the
  // character outside the BMP included.
  EXPECT_EQ(EditorText(b.rtfEd), text);

  // Saved: No to UTF-8 writes nothing; Yes writes every character.
  const QString out = dir.filePath(QStringLiteral("out.txt"));
  // No is tried first, while out does not yet exist, so the file's existence shows whether
  // anything was written.
  for (int answer : {seams::vbNo, seams::vbYes}) {
    boxes.clear();
    chosen = {out};
    answers = {answer};
    QTest::mouseClick(toolButton(b, "Save"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("UTF-8で保存しますか"))) << boxes[0].prompt.toStdString();
    // The question lists the characters Shift-JIS cannot hold.
    EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("\U0001F600\U00020BB7")));
    EXPECT_EQ(QFile::exists(out), answer == seams::vbYes);
  }
  const QByteArray saved = fileBytes(out);
  EXPECT_TRUE(saved.endsWith((QStringLiteral("Body:  ") + text + QStringLiteral("\r\n")).toUtf8()));
  // Opened again, the saved file comes back as it was written.
  b.rtfEd->document()->setModified(false);
  chosen = {out};
  QTest::mouseClick(toolButton(b, "Open"), Qt::LeftButton);
  EXPECT_EQ(EditorText(b.rtfEd).toUtf8(), saved);

  // Undo steps back over the opened files to the typed text.
  for (int i = 0; i < 10 && EditorText(b.rtfEd) != typed; ++i) QTest::keyClick(b.rtfEd, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(EditorText(b.rtfEd), typed);
}

// Closing the reply composer, its "終了" or the main window's "終了" while
// it holds a typed reply asks first; the program then ends at once.
TEST_F(BackFormTest, ClosingWithATypedReplyAsksFirst) {
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("受信本文"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  // Nothing typed: closing asks nothing.
  b.close();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(BackFormLoaded());
  // The quiet close wrote the settings; removing them lets the final check show that the ending
  // writes none.
  QFile::remove(ini());  // the settings the close wrote

  auto& again = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("受信本文"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  // One typed character in the subject is enough to make closing and ending ask.
  QTest::keyClicks(again.SubjectText, QStringLiteral("!"));
  // Both No answers refuse: the close keeps the window and the first mend does not end the
  // program.
  answers = {seams::vbNo, seams::vbNo};
  again.close();
  again.mend->trigger();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("作成中のメールは、送信も保留も保存もされていません。破棄して閉じますか？"));
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("作成中のメールは、送信も保留も保存もされていません。破棄して終了しますか？"));
  EXPECT_EQ(boxes[1].title, QStringLiteral("確認"));
  EXPECT_TRUE(BackFormLoaded());
  EXPECT_EQ(ends, 0);
  answers = {seams::vbYes};
  // Yes to the question lets mend end the program by throwing, with no settings written.
  EXPECT_THROW(again.mend->trigger(), ui::EndCalled);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(QFile::exists(ini()));  // at once: no window wrote its settings
}
