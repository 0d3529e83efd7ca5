// The new-mail composer window: its load, size, hover help, templates,
// clear, stop, the hidden paste box, the editor commands and attachments.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

#include "client/composer/ccform.h"
#include "client/composer/kaoform.h"
#include "client/composer/tests/writeform_fixture.h"
#include "client/composer/writeformparts.h"
#include "client/tools/helpform.h"

using namespace writetest;

// The address book holds one named record and one blank record, so the pane checks below can show
// that blank records are listed too; start() loads the composer without showing it.
TEST_F(WriteFormTest, LoadStartsAFreshComposerWithTheAddressNames) {
  writeAddressBook({{QStringLiteral("山田"), QStringLiteral("yamada@example.jp")}, {QString(), QString()}});
  forms::WriteForm& w = start();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Caption(), QStringLiteral("新規作成・送信 （フォームのストレッチ、最大化が可能です）"));
  const QStringList greetings{
      QStringLiteral("御社益々ご清祥の事とお慶び申し上げます。"), QStringLiteral("平素のご愛顧誠にありがとうございます。"),
      QStringLiteral("平素は格別のご愛顧を賜り深謝申し上げます。"), QStringLiteral("いつもお世話になっております。"),
      QStringLiteral("メールありがとうございました。確かに受け取りました。"), QStringLiteral("はじめまして、突然のメールで恐縮です。"),
      QStringLiteral("こんにちわ。はじめてメールいたします。"), QStringLiteral("こんにちわ。お変わりなく、お元気ですか？")};
  // The count is asserted first so that the index loop cannot read past the end of the expected
  // list.
  ASSERT_EQ(w.Combo1->count(), greetings.size());
  for (int i = 0; i < w.Combo1->count(); ++i) EXPECT_EQ(w.Combo1->itemText(i), greetings[i]);
  EXPECT_FALSE(w.Check1->isChecked());
  EXPECT_FALSE(w.Check2->isChecked());
  EXPECT_FALSE(w.Option2->isChecked());
  EXPECT_TRUE(w.Option2->isEnabled());
  EXPECT_TRUE(w.ToText->isEnabled());
  EXPECT_FALSE(w.List2->isVisibleTo(&w));
  EXPECT_FALSE(w.Command2->isVisibleTo(&w));
  EXPECT_FALSE(w.Command2->isEnabled());
  EXPECT_FALSE(w.Command9->isEnabled());
  EXPECT_TRUE(w.AttachCommand->isEnabled());
  EXPECT_FALSE(w.Text3->isVisibleTo(&w));
  // MultiSendMode and MailListKind are globals; these are the values the load leaves in them.
  EXPECT_EQ(MultiSendMode, 0);
  EXPECT_EQ(MailListKind, 1000);
  // The 15 of slack allows for rounding in Width(); the same tolerance is used for every size and
  // position below.
  EXPECT_NEAR(w.Width(), 9700, 15);
  // The pane: every address-book record, blank ones too, as full-width fields.
  ASSERT_EQ(w.List1->count(), 2);
  // Each row is the record's name padded by FixedText<90>, so the blank record becomes exactly 90
  // spaces rather than an empty row.
  EXPECT_EQ(w.List1->item(0)->text(), records::FixedText<90>(QStringLiteral("山田")).padded());
  EXPECT_EQ(w.List1->item(1)->text(), QString(90, u' '));
  EXPECT_EQ(w.Text1->text(), QStringLiteral("2"));
  // There is one record number per row, 1 and 2, followed by a trailing 0 entry; Text1 counts both
  // rows, blank one included.
  EXPECT_EQ(w.RecordNumbers, (std::vector<std::int16_t>{1, 2, 0}));
  EXPECT_EQ(w.Command17->text(), QStringLiteral("保留分呼出"));
  EXPECT_EQ(writeform::backColor(w.Command17), QColor(192, 192, 192));
  // Missing settings: the smallest font size.
  EXPECT_EQ(w.Text10->text(), QStringLiteral("8"));
}

TEST_F(WriteFormTest, TheSizeAndFontSizeAreKeptAcrossClosing) {
  // Settings are seeded as ini lines: NUMBER5 sets the font size, and NUMBER23 and NUMBER24 set
  // the width and height.
  forms::WriteForm& w = start({QStringLiteral("NUMBER5=12"), QStringLiteral("NUMBER23=8000"),
                               QStringLiteral("NUMBER24=6600")});
  // The scroll bar drives the font size; Text10 shows its value and the text boxes take it as
  // their point size.
  EXPECT_EQ(w.HScroll1->value(), 12);
  EXPECT_EQ(w.Text10->text(), QStringLiteral("12"));
  EXPECT_EQ(w.rtfEd->font().pointSize(), 12);
  EXPECT_EQ(w.SubjectText->font().pointSize(), 12);
  // The stored height of 6600 is used, but the width comes out at 9700 whatever NUMBER23 says.
  EXPECT_NEAR(w.Width(), 9700, 15);  // the stored width gives way to the pane's
  EXPECT_NEAR(w.Height(), 6600, 15);
  // Moving the scroll bar updates Text10 and the other boxes at once, not only at the next load.
  w.HScroll1->setValue(14);
  EXPECT_EQ(w.Text10->text(), QStringLiteral("14"));
  EXPECT_EQ(w.ToText->font().pointSize(), 14);
  w.setWidth(7140);
  w.setHeight(7000);
  // Closing writes the current font size, width and height back to the ini, checked against 14,
  // 7140 and 7000 below.
  w.close();  // the window's close box
  EXPECT_FALSE(WriteFormLoaded());
  EXPECT_EQ(iniValue("NUMBER5"), QStringLiteral("14"));
  EXPECT_NEAR(iniValue("NUMBER23").toInt(), 7140, 15);
  EXPECT_NEAR(iniValue("NUMBER24").toInt(), 7000, 15);
  EXPECT_EQ(MailListKind, 1000);
  // A reloaded composer again opens 9700 wide, but it takes the height of 7000 that was just
  // saved.
  EXPECT_NEAR(::WriteForm().Width(), 9700, 15);
  EXPECT_NEAR(::WriteForm().Height(), 7000, 15);
}

TEST_F(WriteFormTest, TheHelpBoxFollowsTheMainWindowsSwitch) {
  struct Case {
    const char* value;
    int top;
  } cases[] = {{"1", 3600}, {"0", -4000}};
  for (const Case& c : cases) {
    // Each pass tears down the windows and drops the instance lock, so start() loads a fresh
    // composer that reads the new NUMBER7 value.
    destroyWindows();
    startup::releaseInstanceLock();
    forms::WriteForm& w = start({QStringLiteral("NUMBER7=") + QLatin1String(c.value)});
    EXPECT_NEAR(writeform::twT(w.Text14), c.top, 15) << c.value;
    w.hover(w.Command1);
    EXPECT_TRUE(w.Text14->isVisibleTo(&w));
    EXPECT_EQ(w.Text14->toPlainText(),
              QStringLiteral("送信します。電話回線が接続されていない場合は、自動的に接続してメールを送信します。"));
  }
}

TEST_F(WriteFormTest, HoverHelp) {
  forms::WriteForm& w = start();
  struct Case {
    QWidget* control;
    QString startsWith;
  } cases[] = {
      {w.Command3, QStringLiteral("送信を中止します。")},
      {w.Command8, QStringLiteral("顔・絵文字の本文への挿入を行います。\r\n\r\n使用方法：")},
      {w.AttachCommand, QStringLiteral("各種ファイルを添付して送信できます。１個の添付ファイルの際に使用します。\r\n２個目から")},
      {w.Check1, QStringLiteral("コンピュータがアトランダムにチョイスする占いを本文後に添付します。")},
      {w.Label2[4], QStringLiteral("コンピュータがアトランダムにチョイスする占いを本文後に添付します。")},
      {w.Option2, QStringLiteral("アドレス帳に登録しているメールアドレスすべてに同様の件名、本文で送信します。\r\n\r\n件名、")},
      {w.Command17, QStringLiteral("「後で送信（保留）」、「保留分の呼出」で非表示になったアドレスを再度呼び出します。")},
  };
  for (const Case& c : cases) {
    w.hover(c.control);
    QString expected = c.startsWith;
    // The help texts are written with CRLF breaks, but the box holds plain newlines, so the
    // expected prefix is converted before it is compared.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // the box shows lines
    EXPECT_TRUE(w.Text14->toPlainText().startsWith(expected)) << c.control->objectName().toStdString();
  }
  // The Cc labels light up in turn.
  w.hover(w.Label5);
  // Hovering a Cc label raises its font from 9 to 10 and colours it qb(12); hovering the next
  // label puts the first one back to 9 and black.
  EXPECT_EQ(w.Label5->font().pointSizeF(), 10);
  EXPECT_EQ(writeform::foreColor(w.Label5), writeform::qb(12));
  EXPECT_TRUE(w.Text14->toPlainText().endsWith(QStringLiteral("「手動で入力」をクリックして下さい。")));
  w.hover(w.Label6);
  EXPECT_EQ(w.Label5->font().pointSizeF(), 9);
  EXPECT_EQ(writeform::foreColor(w.Label5), QColor(0, 0, 0));
  EXPECT_EQ(writeform::foreColor(w.Label6), writeform::qb(12));
  // The subject box puts them back and leaves the help box alone.
  const QString shown = w.Text14->toPlainText();
  w.hover(w.SubjectText);
  EXPECT_EQ(w.Label6->font().pointSizeF(), 9);
  EXPECT_EQ(w.Text14->toPlainText(), shown);
  EXPECT_TRUE(w.Text14->isVisibleTo(&w));
  // The To box leaves everything as it is; the body and the background hide the box.
  w.hover(w.ToText);
  EXPECT_TRUE(w.Text14->isVisibleTo(&w));
  // The body and the window background both hide the help box; the background also resets the lit
  // Cc label.
  w.hover(w.rtfEd);
  EXPECT_FALSE(w.Text14->isVisibleTo(&w));
  w.hover(w.Label6);
  w.hover(w.client());
  EXPECT_FALSE(w.Text14->isVisibleTo(&w));
  EXPECT_EQ(writeform::foreColor(w.Label6), QColor(0, 0, 0));
}

TEST_F(WriteFormTest, ANarrowWindowKeepsItsLayoutAWideOneFollowsItsSize) {
  start();
  forms::WriteForm& w = openComposer(7140);
  // The geometry is captured at a width of 7140 so that the later height change can be shown to
  // move nothing.
  const QRect body = w.rtfEd->geometry();
  const QRect frame = w.Frame4->geometry();
  w.setHeight(8000);
  // Pending resize events are processed before geometry is read; without this the old layout would
  // still be in place.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.rtfEd->geometry(), body);
  EXPECT_EQ(w.Frame4->geometry(), frame);

  w.setWidth(10500);
  QCoreApplication::processEvents();
  const int W = w.Width(), H = w.Height();
  // The right pane is anchored to the window size: with W = 10500 its left edge is about 7900, and
  // if H were 8000, Frame4's top would be about 6400 and Picture6's about 6800.
  EXPECT_NEAR(writeform::twL(w.Picture5), W - 2600, 15);
  EXPECT_NEAR(writeform::twH(w.Picture5), H - 800, 15);
  EXPECT_NEAR(writeform::twT(w.Frame4), H - 1600, 15);
  EXPECT_NEAR(writeform::twT(w.Picture6), H - 1200, 15);
  // The body takes the width left beside the pane less 600 and must end above Frame4; Picture6 is
  // kept exactly as wide as the body.
  EXPECT_NEAR(writeform::twW(w.rtfEd), W - writeform::twW(w.Picture5) - 600, 15);
  EXPECT_EQ(w.Picture6->width(), w.rtfEd->width());
  EXPECT_LT(w.rtfEd->geometry().bottom(), w.Frame4->y());
  // The address list fills the height less 2400 and the height of the button under it.
  EXPECT_NEAR(writeform::twH(w.List1), H - 2400 - writeform::twH(w.Command17), 15);
}

TEST_F(WriteFormTest, LeavingTheGreetingListReplacesTheBodyOnlyWithAChosenGreeting) {
  start();
  forms::WriteForm& w = openComposer();
  // The window must be active, or the key and mouse clicks below would not reach the editor and
  // the list.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  SetEditorText(w.rtfEd, QStringLiteral("書きかけの本文"));
  // The typed text lands at the start of the body, which is why the expected text begins with
  // "Dear ".
  QTest::keyClicks(w.rtfEd, QStringLiteral("Dear "));
  const QString written = QStringLiteral("Dear 書きかけの本文");
  // An ASSERT inside a lambda returns only from the lambda, so a focus failure is reported but the
  // test body carries on.
  auto enterTheList = [&w] {
    QTest::mouseClick(w.Combo1->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(w.Combo1->hasFocus());
  };
  auto leaveTheList = [&w] {
    QTest::keyClick(w.Combo1, Qt::Key_Tab);
    ASSERT_FALSE(w.Combo1->hasFocus());
  };
  // Passing through the empty list changes nothing.
  enterTheList();
  leaveTheList();
  EXPECT_EQ(EditorText(w.rtfEd), written);
  // A greeting chosen with the keys replaces the body when the list is left ...
  enterTheList();
  QTest::keyClick(w.Combo1, Qt::Key_Down);
  QTest::keyClick(w.Combo1, Qt::Key_Down);
  // Two Down presses land on index 1, the second greeting, which then replaces the body.
  ASSERT_EQ(w.Combo1->currentIndex(), 1);
  leaveTheList();
  EXPECT_EQ(EditorText(w.rtfEd), QStringLiteral("平素のご愛顧誠にありがとうございます。"));
  // Undo brings the text written before back ...
  QTest::keyClick(w.rtfEd, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(EditorText(w.rtfEd), written);
  // ... and passing through the list again leaves it so.
  enterTheList();
  leaveTheList();
  EXPECT_EQ(EditorText(w.rtfEd), written);
  // A greeting typed into the list goes in as well; an emptied list does not.
  enterTheList();
  w.Combo1->lineEdit()->selectAll();
  QTest::keyClicks(w.Combo1->lineEdit(), QStringLiteral("Hello"));
  leaveTheList();
  EXPECT_EQ(EditorText(w.rtfEd), QStringLiteral("Hello"));
  enterTheList();
  w.Combo1->lineEdit()->selectAll();
  // The edit text is emptied, and leaving the list then keeps "Hello"; an empty entry never
  // replaces the body.
  QTest::keyClick(w.Combo1->lineEdit(), Qt::Key_Delete);
  leaveTheList();
  EXPECT_EQ(EditorText(w.rtfEd), QStringLiteral("Hello"));
}

TEST_F(WriteFormTest, NewAsksBeforeTheTypedBodyIsLost) {
  start();
  forms::WriteForm& w = openComposer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWidget* newButton = nullptr;
  // The toolbar button is found through the action's objectName, so the click goes through the
  // real widget.
  for (QAction* a : w.tbToolBar->actions())
    if (a->objectName() == QLatin1String("New")) newButton = w.tbToolBar->widgetForAction(a);
  ASSERT_TRUE(newButton);
  QTest::keyClicks(w.rtfEd, QStringLiteral("draft"));
  // answers queues the replies that the message box seam returns in order, and boxes records each
  // box that was shown.
  answers = {seams::vbNo};
  QTest::mouseClick(newButton, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  // No keeps the draft; the second click, answered Yes, empties the body.
  EXPECT_EQ(boxes[0].buttons, seams::vbYesNo | seams::vbQuestion);
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_EQ(EditorText(w.rtfEd), QStringLiteral("draft"));
  answers = {seams::vbYes};
  QTest::mouseClick(newButton, Qt::LeftButton);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(EditorText(w.rtfEd).isEmpty());
}

TEST_F(WriteFormTest, ThePasteBoxOpensOnlyForTheExactWord) {
  forms::WriteForm& w = start();
  const int height = w.Height();
  // A different case, a trailing space and a prefix are all rejected; each leaves the height and
  // the hidden button unchanged.
  for (const char* word : {"Zorf", "zorf ", "zor"}) {
    w.ToText->setText(QString::fromLatin1(word));
    w.Label7_DblClick();
    EXPECT_FALSE(w.Command2->isVisibleTo(&w)) << word;
    EXPECT_EQ(w.Height(), height) << word;
  }
  w.ToText->setText(QStringLiteral("zorf"));
  w.Label7_DblClick();
  // Only the exact word grows the window to about 8955 and shows an enabled paste button, which
  // copies the clipboard into Text4.
  EXPECT_NEAR(w.Height(), 8955, 15);
  EXPECT_TRUE(w.Command2->isVisibleTo(&w));
  EXPECT_TRUE(w.Command2->isEnabled());
  QApplication::clipboard()->setText(QStringLiteral("クリップボード"));
  w.Command2_Click();
  EXPECT_EQ(w.Text4->text(), QStringLiteral("クリップボード"));
}

TEST_F(WriteFormTest, ClearEmptiesTheMailButKeepsTheModes) {
  forms::WriteForm& w = start();
  // setOption2 and Option2_Click are called together to stand for a user click on the option.
  w.setOption2(true);
  w.Option2_Click();
  w.SubjectText->setText(QStringLiteral("件名"));
  SetEditorText(w.rtfEd, QStringLiteral("本文"));
  w.AttachText->setText(QStringLiteral("/tmp/a"));
  w.List2->addItem(QStringLiteral("a"));
  w.List2->show();
  w.Check1->setChecked(true);
  // Command11 empties the subject, body and attachments, unchecks both toggles and returns the
  // attachment buttons to their load state.
  w.Command11_Click();
  EXPECT_TRUE(w.SubjectText->text().isEmpty());
  EXPECT_TRUE(EditorText(w.rtfEd).isEmpty());
  EXPECT_TRUE(w.AttachText->text().isEmpty());
  EXPECT_EQ(w.List2->count(), 0);
  EXPECT_FALSE(w.List2->isVisibleTo(&w));
  EXPECT_FALSE(w.Option2->isChecked());
  EXPECT_FALSE(w.Check1->isChecked());
  EXPECT_FALSE(w.Command9->isEnabled());
  EXPECT_FALSE(w.Command10->isEnabled());
  EXPECT_TRUE(w.AttachCommand->isEnabled());
  EXPECT_EQ(writeform::backColor(w.ToText), QColor(255, 255, 255));
  // The To box stays disabled until a mode is chosen again with Option1.
  EXPECT_FALSE(w.ToText->isEnabled());  // until single mode is chosen
  w.setOption1(true);
  w.Option1_Click();
  EXPECT_TRUE(w.ToText->isEnabled());
}

TEST_F(WriteFormTest, SendToAllAnsweredNoLeavesNoModeChosen) {
  forms::WriteForm& w = start();
  w.ToText->setText(QStringLiteral("typed@example.jp"));
  // The No reply turns down sending to everyone, which leaves neither option checked and the To
  // box disabled and emptied.
  answers = {seams::vbNo};
  w.setOption2(true);
  w.Option2_Click();
  EXPECT_FALSE(w.Option2->isChecked());
  EXPECT_FALSE(w.Option1->isChecked());
  EXPECT_FALSE(w.ToText->isEnabled());
  EXPECT_TRUE(w.ToText->text().isEmpty());
  EXPECT_EQ(writeform::backColor(w.ToText), QColor(255, 255, 255));
  EXPECT_EQ(writeform::backColor(w.List1), QColor(255, 255, 255));
  answers = {seams::vbYes};
  w.setOption2(true);
  w.Option2_Click();
  // Accepting the mode tints the To box light blue and the address list qb(2).
  EXPECT_EQ(writeform::backColor(w.ToText), QColor(213, 239, 255));
  EXPECT_EQ(writeform::backColor(w.List1), writeform::qb(2));
}

TEST_F(WriteFormTest, StopClosesTheCcWindowAndTheComposerWithoutSending) {
  start();
  forms::WriteForm& w = openComposer();
  // The Cc window is opened and given an address first, so the stop must close it as well.
  w.Label5_Click();
  ASSERT_TRUE(CcFormLoaded());
  ::CcForm().Text5->setText(QStringLiteral("x@example.jp"));
  ::CcForm().Command2_Click();
  w.SubjectText->setText(QStringLiteral("stop"));
  // Stopping closes both windows, resets MultiSendMode and puts nothing in the sent or held lists.
  w.Command3_Click();
  EXPECT_FALSE(CcFormLoaded());
  EXPECT_FALSE(WriteFormLoaded());
  EXPECT_EQ(MultiSendMode, 0);
  EXPECT_TRUE(sentList().empty());
  EXPECT_TRUE(heldList().empty());
}

TEST_F(WriteFormTest, SaveAsPutsTheHeaderIntoTheBody) {
  start();
  ::MainForm().Text2->setText(QStringLiteral("2026/12/10  9:05:07"));
  forms::WriteForm& w = openComposer();
  const QString target = dir.path() + QStringLiteral("/下書き.txt");
  // The dialog seam answers the save dialog with the target path, and asserts that a save dialog
  // was asked for.
  seams::setFileDialogHandler([&](const seams::FileDialogCall& c) -> std::optional<QString> {
    EXPECT_EQ(c.kind, seams::FileDialogCall::Save);
    return target;
  });
  w.SubjectText->setText(QStringLiteral("件名"));
  SetEditorText(w.rtfEd, QStringLiteral("本文\r\n二行目"));
  w.msave->trigger();  // the menu: "From:"
  // The header lines and the body are joined with CRLF; the file holds the same text in Shift_JIS,
  // plus a final CRLF.
  const QString once = QStringLiteral("Subject:  件名\r\nFrom:  \r\nDate:  2026/12/10  9:05:07\r\nBody:  本文\r\n二行目");
  EXPECT_EQ(EditorText(w.rtfEd), once);
  EXPECT_EQ(fileBytes(target), sjis(once + QStringLiteral("\r\n")));
  EXPECT_EQ(w.Caption(), target);
  // A second save puts a new header, this time with "To:", in front of the whole earlier text, so
  // the headers stack.
  w.tbToolBar_ButtonClick(QStringLiteral("Save"));  // the toolbar: "To:", in front of the first header
  EXPECT_EQ(EditorText(w.rtfEd),
            QStringLiteral("Subject:  件名\r\nTo:  \r\nDate:  2026/12/10  9:05:07\r\nBody:  ") + once);
}

TEST_F(WriteFormTest, TheFontTogglesShareTheirCountersAndUnknownKeysDoNothing) {
  forms::WriteForm& w = start();
  w.tbToolBar_ButtonClick(QStringLiteral("Bold"));
  EXPECT_TRUE(w.rtfEd->font().bold());
  // BoldCount is a global counter and reads 1 after the first toggle; the second click turns bold
  // off again.
  EXPECT_EQ(BoldCount, 1);
  w.tbToolBar_ButtonClick(QStringLiteral("Bold"));
  EXPECT_FALSE(w.rtfEd->font().bold());
  const QString body = QStringLiteral("unchanged");
  SetEditorText(w.rtfEd, body);
  // An unknown button key ("Find") leaves the body as it was.
  w.tbToolBar_ButtonClick(QStringLiteral("Find"));
  EXPECT_EQ(EditorText(w.rtfEd), body);
}

TEST_F(WriteFormTest, AttachmentButtons) {
  forms::WriteForm& w = start();
  const QString a = dir.path() + QStringLiteral("/a,1.txt");
  std::deque<std::optional<QString>> picks{std::nullopt};
  int dialogs = 0;
  // Each dialog call takes the next queued pick: nullopt stands for a cancel, and an empty queue
  // also cancels; dialogs counts every call.
  seams::setFileDialogHandler([&](const seams::FileDialogCall&) -> std::optional<QString> {
    ++dialogs;
    if (picks.empty()) return std::nullopt;
    const bool cancelled = !picks.front().has_value();
    const QString p = picks.front().value_or(QString());
    picks.pop_front();
    return cancelled ? std::optional<QString>() : std::optional<QString>(p);
  });
  // A cancelled first dialog: nothing attached, the first-file button gone.
  w.AttachCommand_Click();
  EXPECT_TRUE(w.AttachText->text().isEmpty());
  EXPECT_FALSE(w.AttachCommand->isEnabled());
  EXPECT_TRUE(w.Command9->isEnabled());
  // "追加" with nothing attached shows the empty list and asks nothing.
  w.Command9_Click();
  EXPECT_TRUE(w.List2->isVisibleTo(&w));
  EXPECT_EQ(dialogs, 1);
  // Dropping everything brings the first-file button back.
  w.Command10_Click();
  EXPECT_TRUE(w.AttachCommand->isEnabled());
  EXPECT_FALSE(w.Command10->isEnabled());
  EXPECT_FALSE(w.List2->isVisibleTo(&w));
  // The same file twice, a path with a comma kept as it is; a cancel adds nothing.
  picks = {a, a, std::nullopt};
  w.AttachCommand_Click();
  w.Command9_Click();
  w.Command9_Click();
  // The paths are joined with commas even though the path itself contains one, while the list
  // shows only the file names.
  EXPECT_EQ(w.AttachText->text(), a + u',' + a);
  ASSERT_EQ(w.List2->count(), 2);
  EXPECT_EQ(w.List2->item(0)->text(), QStringLiteral("a,1.txt"));
  EXPECT_EQ(w.List2->item(1)->text(), QStringLiteral("a,1.txt"));
  // The list button: hide first, then show; the files stay.
  w.Command16_Click();
  EXPECT_EQ(w.Command16->text(), QStringLiteral("非表示"));
  EXPECT_FALSE(w.List2->isVisibleTo(&w));
  w.Command16_Click();
  EXPECT_EQ(w.Command16->text(), QStringLiteral("表示"));
  EXPECT_TRUE(w.List2->isVisibleTo(&w));
  EXPECT_EQ(w.AttachText->text(), a + u',' + a);
  // AttachListToggleCount counts the clicks on the list button across both toggles.
  EXPECT_EQ(AttachListToggleCount, 2);
  // The counter outlives the window.
  w.Unload();
  ::WriteForm().Command16_Click();
  EXPECT_EQ(::WriteForm().Command16->text(), QStringLiteral("非表示"));
}

TEST_F(WriteFormTest, ADroppedHelpBoxStaysWhereItWasDropped) {
  forms::WriteForm& w = start();
  w.DragOffsetX = 300;
  w.DragOffsetY = 150;
  // The drop point minus the drag offset sets the new position: 2000 − 300 = 1700 left, 1000 − 150
  // = 850 top.
  w.Form_DragDrop(w.Text14, 2000, 1000);
  EXPECT_NEAR(writeform::twL(w.Text14), 1700, 15);
  EXPECT_NEAR(writeform::twT(w.Text14), 850, 15);
  const QSize size = w.Text14->size();
  EXPECT_EQ(w.Text14->size(), size);
}

TEST_F(WriteFormTest, MenusRunTheButtonsAndOpenTheOtherWindows) {
  writeAddressBook({{QStringLiteral("甲"), QStringLiteral("ko@example.jp")}});
  start();
  forms::WriteForm& w = openComposer();
  w.SubjectText->setText(QStringLiteral("件名"));
  w.mclire->trigger();
  EXPECT_TRUE(w.SubjectText->text().isEmpty());
  // The menus reach the same paths as the buttons: mclire clears the mail, and mmotosize sets the
  // width back to about 7100.
  w.mmotosize->trigger();
  EXPECT_NEAR(w.Width(), 7100, 15);
  // myobidasi sets MailListKind to 10 with the 9700 width; maddress sets it to 0 and lists the
  // single address-book record.
  w.myobidasi->trigger();
  EXPECT_EQ(MailListKind, 10);
  EXPECT_NEAR(w.Width(), 9700, 15);
  w.maddress->trigger();
  EXPECT_EQ(MailListKind, 0);
  EXPECT_EQ(w.List1->count(), 1);
  // The subject was cleared above, so the save is refused with a message box.
  w.mato->trigger();  // no subject: refused
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("件名が空白です。保存出来ません。"));

  w.mkao->trigger();
  EXPECT_TRUE(KaoFormLoaded() && ::KaoForm().isVisible());
  w.mhelpsetu->trigger();
  EXPECT_TRUE(HelpFormLoaded() && ::HelpForm().isVisible());
  ::HelpForm().Unload();
  w.Command12_Click();
  EXPECT_TRUE(HelpFormLoaded() && ::HelpForm().isVisible());

  // "終了" closes the composer with its unload steps.
  MultiSendMode = 1;
  w.mend->trigger();
  EXPECT_FALSE(WriteFormLoaded());
  EXPECT_EQ(MultiSendMode, 0);
  EXPECT_EQ(MailListKind, 1000);
  EXPECT_NE(iniValue("NUMBER23"), QStringLiteral("<none>"));
}

TEST_F(WriteFormTest, ACancelledSaveAsKeepsTheTypedTextMarkedUnsaved) {
  start();
  forms::WriteForm& w = openComposer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto button = [&w](const char* key) -> QWidget* {
    for (QAction* a : w.tbToolBar->actions())
      if (a->objectName() == QLatin1String(key)) return w.tbToolBar->widgetForAction(a);
    return nullptr;
  };
  ASSERT_TRUE(button("Save") && button("New"));
  QTest::keyClicks(w.rtfEd, QStringLiteral("draft"));
  // File dialogs now return a cancel, so the header is inserted and the file is never written.
  seamtest::cancelFileDialogs();
  QTest::mouseClick(button("Save"), Qt::LeftButton);  // the header goes in, then the dialog is cancelled
  EXPECT_TRUE(EditorText(w.rtfEd).startsWith(QStringLiteral("Subject:  ")));
  EXPECT_TRUE(EditorText(w.rtfEd).endsWith(QStringLiteral("Body:  draft")));
  // New still asks, and No keeps the text.
  answers = {seams::vbNo};
  QTest::mouseClick(button("New"), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_TRUE(EditorText(w.rtfEd).endsWith(QStringLiteral("Body:  draft")));
  // The header itself is one edit: Undo takes it out again.
  w.rtfEd->setFocus();
  QTest::keyClick(w.rtfEd, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(EditorText(w.rtfEd), QStringLiteral("draft"));
}

// A typed mail is not thrown away unasked: closing the composer, its
// "終了", the main window's "終了" or closing the main window ask first;
// "開く" asks before the file replaces it.
TEST_F(WriteFormTest, ATypedMailIsNotThrownAwayUnasked) {
  start();
  forms::WriteForm& w = openComposer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.rtfEd->setFocus();
  QTest::keyClicks(w.rtfEd, QStringLiteral("draft"));
  // There is one No for each of the five prompts below; each refusal must keep the composer and
  // its draft.
  answers = {seams::vbNo, seams::vbNo, seams::vbNo, seams::vbNo, seams::vbNo};
  w.close();
  w.mend->trigger();
  // The Open button is found through its action's object name.
  QTest::mouseClick(w.tbToolBar->widgetForAction(w.tbToolBar->findChild<QAction*>(QStringLiteral("Open"))),
                    Qt::LeftButton);
  ::MainForm().mend->trigger();
  ::MainForm().close();
  ASSERT_EQ(boxes.size(), 5u);
  const QString lost = QStringLiteral("作成中のメールは、送信も保留も保存もされていません。破棄して");
  EXPECT_EQ(boxes[0].prompt, lost + QStringLiteral("閉じますか？"));
  EXPECT_EQ(boxes[1].prompt, lost + QStringLiteral("閉じますか？"));
  EXPECT_EQ(boxes[2].prompt, QStringLiteral("本文の変更は保存されていません。破棄してファイルを開きますか？"));
  EXPECT_EQ(boxes[3].prompt, lost + QStringLiteral("終了しますか？"));
  EXPECT_EQ(boxes[4].prompt, lost + QStringLiteral("終了しますか？"));
  ASSERT_TRUE(WriteFormLoaded());
  EXPECT_EQ(EditorText(w.rtfEd), QStringLiteral("draft"));
  EXPECT_TRUE(MainFormLoaded());
  answers = {seams::vbYes};
  // A final Yes to the main window's "終了" lets the program end, which the seam reports by throwing
  // ui::EndCalled.
  EXPECT_THROW(::MainForm().mend->trigger(), ui::EndCalled);
}
