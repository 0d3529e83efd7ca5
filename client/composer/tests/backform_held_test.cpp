// Held replies: hold, the list, inserting a held text and deleting one.
#include "client/composer/tests/backform_fixture.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QTest>

using namespace backtest;

namespace {
// The refusal text shared by a delete with no confirmed insert and by an insert click that finds
// no row selected; the two boxes differ only in their button flags.
const QString kNotSelected = QStringLiteral("データが選択されていません");
}

// With an empty subject the hold shows only the information box, with no question first, and the
// held list pane stays open; the later menu hold reaches the question because a subject is set.
TEST_F(BackFormTest, HoldRefusesAnEmptySubjectAndNoHidesThePaneAgain) {
  auto& b = reply(QString(), QStringLiteral("a@example.jp"), QStringLiteral("本文"));
  b.Command13_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("件名が空白です。保存出来ません。"));
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly | seams::vbInformation);
  EXPECT_TRUE(b.Picture5->isVisible());  // stays shown
  EXPECT_TRUE(heldRecords().empty());

  b.SubjectText->setText(QStringLiteral("Re:  件名"));
  // Answers are used in turn, so this No answers the hold question; after that the fixture answers
  // with the first button.
  answers = {seams::vbNo};
  b.mnuato->trigger();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("作成したメールを保留し（保存）後で送信しますか？ 保存後、内容をクリアします。"));
  EXPECT_EQ(boxes[1].buttons, seams::vbYesNo | seams::vbQuestion);
  EXPECT_EQ(boxes[1].title, QStringLiteral("確認"));
  // No closes the held list pane and brings Picture3 back, writes nothing, and leaves the subject
  // with its inner double blank.
  EXPECT_FALSE(b.Picture5->isVisible());
  EXPECT_TRUE(b.Picture3->isVisible());
  EXPECT_TRUE(heldRecords().empty());
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
}

// A record is 32284 bytes: 100 of subject, 90 of date, 90 of recipient and 32000 of body make
// 32280, then CR LF at 32280 and two more bytes at 32282.
TEST_F(BackFormTest, HoldWritesARecordListsItAndEmptiesTheReply) {
  const QString attached = dir.filePath(QStringLiteral("f.txt"));
  auto& b = reply(QStringLiteral("  Re:  お知らせ  "), QStringLiteral(" x@example.jp "),
                  QStringLiteral("  お返事です。\r\n二行目  "));
  chosen = {attached};
  b.AttachCommand_Click();
  ASSERT_EQ(b.List2->count(), 1);
  b.Text2->setText(QStringLiteral("1"));
  b.Command13_Click();
  EXPECT_EQ(CurrentRecordNo, 1);
  // The record as it stands on file.
  const QByteArray bytes = fileBytes(heldFile());
  ASSERT_EQ(bytes.size(), 32284);
  // The subject is trimmed at both ends before being padded with spaces, so "  Re:  お知らせ  " keeps
  // only its inner double blank.
  EXPECT_EQ(bytes.left(100), sjis(QStringLiteral("Re:  お知らせ")).leftJustified(100, ' '));
  EXPECT_EQ(bytes.mid(190, 90), QByteArray("x@example.jp").leftJustified(90, ' '));
  // The body is trimmed at its ends but keeps its inner CR LF, and its Shift-JIS bytes are padded
  // to 32000.
  EXPECT_EQ(bytes.mid(280, 32000), sjis(QStringLiteral("お返事です。\r\n二行目")).leftJustified(32000, ' '));
  EXPECT_EQ(bytes.mid(32280, 2), QByteArray("\r\n"));
  EXPECT_EQ(bytes.mid(32282, 2), QByteArray("\x01\x00", 2));
  // The date field is not the hold's to fill: zero bytes.
  EXPECT_EQ(bytes.mid(100, 90), QByteArray(90, '\0'));
  // The list shows the subject with its padding to 100 characters.
  ASSERT_EQ(b.List1->count(), 1);
  // The list row pads the subject to 100 characters, not to 100 bytes as the file does.
  EXPECT_EQ(b.List1->item(0)->text(), QStringLiteral("Re:  お知らせ").leftJustified(100, u' '));
  EXPECT_EQ(b.Text1->text(), QStringLiteral("1"));
  // RecordNumbers holds one record number per listed row plus a closing 0, so one held reply gives
  // {1, 0}.
  EXPECT_EQ(b.RecordNumbers, (std::vector<std::int16_t>{1, 0}));
  // The reply is emptied, all but the attachment-name list.
  EXPECT_TRUE(b.ToText->text().isEmpty());
  EXPECT_TRUE(b.SubjectText->text().isEmpty());
  EXPECT_TRUE(EditorText(b.rtfEd).isEmpty());
  // The attachment text is emptied and its button enabled again, but List2 keeps its one name.
  EXPECT_TRUE(b.AttachText->text().isEmpty());
  EXPECT_TRUE(b.AttachCommand->isEnabled());
  EXPECT_EQ(b.List2->count(), 1);
  EXPECT_TRUE(b.Text2->text().isEmpty());
  EXPECT_TRUE(b.Picture5->isVisible());
  // The clipboard keeps the held text.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("  お返事です。\r\n二行目  "));

  // A second hold is appended as record 2.
  b.SubjectText->setText(QStringLiteral("二件目"));
  // The second hold is appended rather than replacing the first, so CurrentRecordNo and Text1 both
  // move to 2.
  b.Command13_Click();
  EXPECT_EQ(CurrentRecordNo, 2);
  EXPECT_EQ(heldRecords().size(), 2u);
  EXPECT_EQ(b.Text1->text(), QStringLiteral("2"));
  EXPECT_EQ(b.RecordNumbers, (std::vector<std::int16_t>{1, 2, 0}));
}

TEST_F(BackFormTest, HoldThatCannotWriteKeepsTheReply) {
  // Without the data folder the held file cannot be created, so the hold must fail after its
  // question.
  QDir(dir.path()).rmdir(QStringLiteral("★MailData"));  // no data folder: the file cannot be made
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("a@example.jp"), QStringLiteral("大事な本文"));
  b.Command13_Click();
  ASSERT_EQ(boxes.size(), 2u);  // the question, then the failure
  // Masking with 0x70 keeps only the icon bits, so the check ignores which buttons the box has.
  EXPECT_EQ(boxes[1].buttons & 0x70, seams::vbExclamation);
  EXPECT_TRUE(boxes[1].prompt.startsWith(QStringLiteral("返事を保留できませんでした。")));
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
  EXPECT_EQ(b.ToText->text(), QStringLiteral("a@example.jp"));
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("大事な本文"));
}

// Command14 relists all three records and empties the marker Text2 that was set to "1"; Text1
// shows the count.
TEST_F(BackFormTest, RecallListsEveryHeldReplyAndTouchesNoField) {
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")},
             {QStringLiteral("二"), QStringLiteral("b@x.jp"), QStringLiteral("本文二")},
             {QStringLiteral("三"), QStringLiteral("c@x.jp"), QStringLiteral("本文三")}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  b.Command17_Click();
  b.Text2->setText(QStringLiteral("1"));
  b.Command14_Click();
  EXPECT_TRUE(b.Picture5->isVisible());
  EXPECT_FALSE(b.Picture3->isVisible());
  // The pane height is compared in twips with a tolerance of 15, which allows for rounding from
  // pixels.
  EXPECT_NEAR(ui::tw(b.Picture5->height()), 6200, 15);
  EXPECT_TRUE(b.Text2->text().isEmpty());
  ASSERT_EQ(b.List1->count(), 3);
  EXPECT_EQ(vb::Trim(b.List1->item(2)->text()), QStringLiteral("三"));
  EXPECT_EQ(b.Text1->text(), QStringLiteral("3"));
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("受信本文"));
  // Filling the list must not run the row-click handler, or the insert question would appear here.
  EXPECT_TRUE(boxes.empty());  // a refill is no click on the list
  // An empty file lists nothing.
  QFile::resize(heldFile(), 0);
  b.mnuhoryu->trigger();
  EXPECT_EQ(b.List1->count(), 0);
  EXPECT_EQ(b.Text1->text(), QStringLiteral("0"));
}

TEST_F(BackFormTest, InsertReplacesOnlyTheBodyWithTheWholeHeldText) {
  QString longText;
  // Each line is ten characters (five kanji, three digits, CR LF), so 500 lines make 5000
  // characters, well past 3200; this shows the insert does not cut the text short.
  for (int i = 0; i < 500; ++i) longText += QStringLiteral("長い保留文%1\r\n").arg(i, 3, 10, QLatin1Char('0'));
  ASSERT_GT(longText.size(), 3200);
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("  本文一  ")},
             {QStringLiteral("二"), QStringLiteral("b@x.jp"), longText}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  b.Command14_Click();

  // No to the insert question keeps the received body and leaves the marker empty.
  answers = {seams::vbNo};
  clickHeldRow(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("保留文を挿入すると、送信されて来た本文はクリアされます（メールアドレス、件名はそのまま"
                                            "残ります。）。処理を続けますか？"));
  EXPECT_EQ(boxes[0].buttons, seams::vbYesNo | seams::vbQuestion);
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("受信本文"));
  EXPECT_TRUE(b.Text2->text().isEmpty());

  // With no answers queued, the question gets the first button, Yes, so the insert runs and sets
  // the marker to "1".
  clickHeldRow(1);
  EXPECT_EQ(b.Text2->text(), QStringLiteral("1"));
  EXPECT_EQ(EditorText(b.rtfEd), longText);
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
  EXPECT_EQ(b.ToText->text(), QStringLiteral("to@example.jp"));
  clickHeldRow(0);
  // The inserted body is the held body trimmed, so "  本文一  " arrives as "本文一".
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文一"));
  EXPECT_EQ(heldRecords().size(), 2u);  // the held reply stays held

  // No row selected: the marker is set all the same.
  b.Text2->clear();
  b.List1->clearSelection();
  boxes.clear();
  // A click with no row selected asks the question, is answered Yes by default, then shows the
  // refusal; the marker is set while the body stays as it was.
  b.List1_Click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, kNotSelected);
  EXPECT_EQ(boxes[1].buttons, seams::vbOKOnly | seams::vbExclamation);
  EXPECT_EQ(b.Text2->text(), QStringLiteral("1"));
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文一"));
}

TEST_F(BackFormTest, AMouseClickOnAHeldRowInsertsItsText) {
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")},
             {QStringLiteral("二"), QStringLiteral("b@x.jp"), QStringLiteral("本文二")}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  b.Show();
  b.Command14_Click();
  // The press makes the row current before it selects it.
  const QRect rect = b.List1->visualItemRect(b.List1->item(1));
  QWidget* vp = b.List1->viewport();
  const QPoint at = rect.center();
  QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QApplication::sendEvent(vp, &release);
  // One box proves the press and the release together cause a single insert, not one for the
  // current-row change and another for the selection.
  ASSERT_EQ(boxes.size(), 1u);  // the question only
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文二"));
  EXPECT_EQ(b.Text2->text(), QStringLiteral("1"));
}

TEST_F(BackFormTest, DeleteNeedsAConfirmedInsertAndCompactsTheFile) {
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")},
             {QStringLiteral("二"), QStringLiteral("b@x.jp"), QStringLiteral("本文二")},
             {QStringLiteral("三"), QStringLiteral("c@x.jp"), QStringLiteral("本文三")}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  b.Command14_Click();

  // Without a confirmed insert since the listing: refused.
  b.Command15_Click();
  // This refusal has plain vbOKOnly with no icon, unlike the exclamation box of the list click.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, kNotSelected);
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly);
  EXPECT_EQ(heldRecords().size(), 3u);

  // No to the question empties the marker and leaves the reply as it is.
  clickHeldRow(1);
  boxes.clear();
  answers = {seams::vbNo};
  b.mnusakujyo->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("選択された（行、青色）データを削除します。よろしいですか"));
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_EQ(CurrentRecordNo, 2);
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文二"));
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
  // No to the delete question still empties the marker, so another confirmed insert is needed
  // before a delete.
  EXPECT_TRUE(b.Text2->text().isEmpty());
  EXPECT_EQ(heldRecords().size(), 3u);

  // Yes: the record goes, the rest is renumbered in its order.
  clickHeldRow(0);
  // Clicking row 0 and then row 1 confirms two inserts, leaving row 1 as the one to delete.
  clickHeldRow(1);
  // The delete, confirmed by default, removes record 2, and record 3 moves up to become record 2.
  b.Command15_Click();
  const auto left = heldRecords();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(vb::Trim(left[0].Subject), QStringLiteral("一"));
  EXPECT_EQ(vb::Trim(left[1].Subject), QStringLiteral("三"));
  EXPECT_EQ(vb::Trim(left[1].Body), QStringLiteral("本文三"));
  // The temporary file used while compacting must not remain after the delete.
  EXPECT_FALSE(QFile::exists(real(QStringLiteral("\\★MAilData\\XQMDATA11.TMP"))));
  ASSERT_EQ(b.List1->count(), 2);
  EXPECT_EQ(vb::Trim(b.List1->item(1)->text()), QStringLiteral("三"));
  EXPECT_EQ(b.RecordNumbers, (std::vector<std::int16_t>{1, 2, 0}));
  EXPECT_EQ(b.Text1->text(), QStringLiteral("2"));
  EXPECT_EQ(b.ToText->text(), QStringLiteral("to@example.jp"));
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  件名"));
  // The reply keeps the body inserted from the deleted record.
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文二"));
  EXPECT_TRUE(b.Text2->text().isEmpty());

  // A second delete needs a new insert.
  boxes.clear();
  // After a delete the marker is empty, so a second delete is refused until another insert.
  b.Command15_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, kNotSelected);
}

TEST_F(BackFormTest, DeletingTheOnlyHeldReplyLeavesAnEmptyFileAndList) {
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  b.Command14_Click();
  clickHeldRow(0);
  b.Command15_Click();
  // Deleting the last record leaves a file of zero bytes rather than removing it.
  EXPECT_EQ(fileBytes(heldFile()).size(), 0);
  EXPECT_EQ(b.List1->count(), 0);
  EXPECT_EQ(b.Text1->text(), QStringLiteral("0"));
}

TEST_F(BackFormTest, DeleteWithTheMarkerSetButNoRowSelectedDeletesNothing) {
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  b.Command14_Click();
  // The marker alone is not enough to delete: a row must also be selected, so nothing is removed
  // and the body stays as received.
  b.List1_Click();  // an insert with no row selected sets the marker
  ASSERT_EQ(b.Text2->text(), QStringLiteral("1"));
  boxes.clear();
  b.Command15_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, kNotSelected);
  EXPECT_EQ(heldRecords().size(), 1u);
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("受信本文"));
}

TEST_F(BackFormTest, AHeldReplyHasAZeroDateWhateverTheBufferHeld) {
  // A held reply whose date field holds a date: listing it puts it into the
  // record buffer.
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")}});
  QByteArray old = fileBytes(heldFile());
  // Writes text into the 90-byte date field of record 1 so that listing loads a date into the
  // record buffer.
  old.replace(100, 90, QByteArray("2026/12/10  9:05:07").leftJustified(90, ' '));
  seamtest::putFile(heldFile(), old);
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("b@x.jp"), QStringLiteral("本文二"));
  QTest::mouseClick(b.Command14, Qt::LeftButton);
  ASSERT_EQ(b.List1->count(), 1);
  QTest::mouseClick(b.Command13, Qt::LeftButton);
  const QByteArray bytes = fileBytes(heldFile());
  ASSERT_EQ(bytes.size(), 2 * 32284);
  // The new record starts at byte 32284; its date field, at offset 100, must still be all zero
  // bytes.
  EXPECT_EQ(bytes.mid(32284 + 100, 90), QByteArray(90, '\0'));
}

// Deleting a held reply leaves the reply being written as it is, whatever
// the answer: what the user typed after inserting a held text stays.
TEST_F(BackFormTest, DeletingAHeldReplyKeepsTheTypedReply) {
  writeHeld({{QStringLiteral("一"), QStringLiteral("a@x.jp"), QStringLiteral("本文一")},
             {QStringLiteral("二"), QStringLiteral("b@x.jp"), QStringLiteral("本文二")}});
  auto& b = reply(QStringLiteral("Re:  件名"), QStringLiteral("to@example.jp"), QStringLiteral("受信本文"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  QTest::mouseClick(b.Command14, Qt::LeftButton);
  ASSERT_EQ(b.List1->count(), 2);
  // The first pass answers No on row 0 and keeps both records; the second answers Yes on row 1 and
  // leaves one.
  for (int answer : {seams::vbNo, seams::vbYes}) {
    const int row = answer == seams::vbNo ? 0 : 1;
    // The first answer confirms the insert caused by the mouse click, and the second answers the
    // delete question.
    answers = {seams::vbYes, answer};  // insert the held text; delete it
    boxes.clear();
    QTest::mouseClick(b.List1->viewport(), Qt::LeftButton, {}, b.List1->visualItemRect(b.List1->item(row)).center());
    ASSERT_EQ(EditorText(b.rtfEd), row == 0 ? QStringLiteral("本文一") : QStringLiteral("本文二"));
    QTest::keyClicks(b.ToText, QStringLiteral(".jp"));
    QTest::keyClicks(b.SubjectText, QStringLiteral("!"));
    b.rtfEd->moveCursor(QTextCursor::End);
    QTest::keyClicks(b.rtfEd, QStringLiteral(" typed"));
    // Snapshots the recipient, subject and body after typing, so the delete is checked against
    // what the user added, not against the inserted text.
    const QString to = b.ToText->text(), subject = b.SubjectText->text(), body = EditorText(b.rtfEd);
    QTest::mouseClick(b.Command15, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].prompt, QStringLiteral("選択された（行、青色）データを削除します。よろしいですか"));
    EXPECT_EQ(boxes[1].title, QStringLiteral("確認"));
    EXPECT_EQ(heldRecords().size(), answer == seams::vbYes ? 1u : 2u);
    EXPECT_EQ(b.ToText->text(), to);
    EXPECT_EQ(b.SubjectText->text(), subject);
    EXPECT_EQ(EditorText(b.rtfEd), body);
  }
}

// A reply whose recipient, subject or body is longer than its field in the
// held record is not held (the window would be emptied and the reply come
// back cut): a box names the field, and the reply stays as it was.
TEST_F(BackFormTest, AReplyLongerThanItsHeldRecordIsNotHeldAndStays) {
  // Each case is one byte past its field in Shift-JIS: 91 ASCII bytes against 90; 50 double-byte
  // kanji plus "x" make 101 against 100; 16000 double-byte kana plus "x" make 32001 against 32000.
  struct Case {
    const char* what;
    QString to, subject, body, field;
  } cases[] = {
      {"a recipient of 91 bytes", QString(91, u'a'), QStringLiteral("Re:  件名"), QStringLiteral("本文"),
       QStringLiteral("宛先")},
      {"a subject of 101 bytes", QStringLiteral("a@example.jp"), QString(50, u'件') + u'x', QStringLiteral("本文"),
       QStringLiteral("件名")},
      {"a body of 32,001 bytes", QStringLiteral("a@example.jp"), QStringLiteral("Re:  件名"),
       QString(16000, u'あ') + u'x', QStringLiteral("本文")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& b = reply(c.subject, c.to, c.body);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    boxes.clear();
    // Yes passes the hold question, so the refusal that names the field is the second box.
    answers = {seams::vbYes};
    QTest::mouseClick(b.Command13, Qt::LeftButton);
    EXPECT_TRUE(heldRecords().empty());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].prompt.startsWith(c.field + QStringLiteral("が長すぎるため保存できません")))
        << boxes[1].prompt.toStdString();
    // The window must still show the reply exactly as it was given, so nothing is lost when the
    // hold is refused.
    EXPECT_EQ(b.ToText->text(), c.to);
    EXPECT_EQ(b.SubjectText->text(), c.subject);
    EXPECT_EQ(EditorText(b.rtfEd), c.body);
  }
}
