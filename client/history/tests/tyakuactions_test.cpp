// The viewer's actions: deleting, the safes, passing a mail on, and the
// editor commands with their files.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "client/composer/friendform.h"
#include "client/history/mailrows.h"
#include "client/history/openmaillist.h"
#include "client/history/tests/history_fixture.h"
#include "client/composer/writeform.h"
#include "client/mainwindow/mainform.h"
#include "client/mainwindow/savemail.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/startup.h"
#include "platform/vbstring.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

using historytest::fileBytes;
using historytest::HistoryTest;
using historytest::Mail;
using historytest::sjis;

namespace {

// While it lives, this thread meets the permissions of files and folders
// as an ordinary user does, also when the tests run as root: it sets aside
// the capabilities that pass over them (they come back at its end).
class AsOrdinaryUser {
 public:
  // Reads the calling thread's capability sets into saved_ (pid 0 means the caller). Version 3
  // uses two data structs: capabilities 0 to 31 go in the first and 32 to 63 in the second. If
  // capget fails, nothing is lowered and the destructor does nothing.
  AsOrdinaryUser() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    // Only the effective set is cleared, so the permitted set keeps these bits and the
    // destructor's capset can raise them again. For example, CAP_DAC_OVERRIDE is 1, which is word
    // 0, bit 1.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    // The destructor restores the saved sets only when this capset succeeded.
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~AsOrdinaryUser() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would restore the saved sets a second time when it is destroyed.
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

// An object without a backColor property gives an invalid QColor, which compares unequal to any
// colour a test expects.
QColor backColor(const QObject* o) { return o->property("backColor").value<QColor>(); }

// The button of a toolbar key.
QWidget* toolbarButton(QToolBar* bar, const char* key) {
  // Matches actions by objectName, exactly. The result is nullptr when no action has that key.
  for (QAction* a : bar->actions())
    if (a->objectName() == QLatin1String(key)) return bar->widgetForAction(a);
  return nullptr;
}

// The bytes of one record as the list file holds it.
QByteArray recordBytes(const QString& file, int n) {
  // Records are fixed blocks of 32284 bytes, so record n (1-based) starts at (n-1)*32284. For
  // example, record 3 spans bytes 64568 to 96851. mid returns a shorter or empty array past the
  // end of the file.
  const QByteArray all = fileBytes(file);
  return all.mid((n - 1) * 32284, 32284);
}

}  // namespace

// ---- deleting ----

TEST_F(HistoryTest, DeleteTheMiddleRecord) {
  std::vector<Mail> mails = threeMails();
  // The fourth record is written with live 0. After deleting row 2 only two records remain, so the
  // compaction removes this marked record as well.
  mails.push_back({QStringLiteral("件名四"), QStringLiteral("d"), QStringLiteral("d@x"), QStringLiteral("本文四"), 0});
  writeList(records::kSentFile, mails);
  const QString file = real(records::kSentFile);
  // Captured before any change, for the byte-for-byte comparison after the compaction.
  const QByteArray first = recordBytes(file, 1), third = recordBytes(file, 3);
  // Kind 2 shows the sent list that was just written.
  OpenMailList(2);
  auto& f = ::TyakuForm();
  clickRow(2);
  f.Command3_Click();
  // No answers are queued, so the box takes its first button, Yes, and the delete goes ahead.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("選択された（行、青色）データを削除します。よろしいですか?"));
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_EQ(boxes[0].buttons, seams::vbYesNo | seams::vbQuestion);
  // Records 1 and 3 remain byte for byte; the record already marked went with the compaction.
  const QByteArray after = fileBytes(file);
  EXPECT_EQ(after.size(), 2 * 32284);
  EXPECT_EQ(after.left(32284), first);
  EXPECT_EQ(after.mid(32284), third);
  EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("\\★MAilData\\XQMDATA5.TMP"))));
  EXPECT_EQ(CurrentRecordNo, 2);
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 2);
  // Text2 shows the row count. Four records less the deleted row and the marked record leaves 2.
  EXPECT_EQ(f.Text2->text(), QStringLiteral("2"));
  // The boxes show the last listed mail as stored; the list takes the received colour.
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名三") + QString(97, QLatin1Char(' ')));
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文三"));
  EXPECT_EQ(backColor(f.MailListView), QColor(210, 250, 250));
  EXPECT_TRUE(f.Text5->text().isEmpty());
  // A second press needs a new click.
  f.Command3_Click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("データが選択されていません"));
  // The file size is unchanged, so the second press deleted nothing.
  EXPECT_EQ(fileBytes(file).size(), 2 * 32284);
}

TEST_F(HistoryTest, TheRowReachedWithTheKeysIsShownDeletedAndMoved) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  // Real mouse and key events need the window on screen, so the test waits until it is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // Clicks the centre of the row through the viewport, so the view's own mouse handling runs,
  // unlike clickRow, which calls the handler directly.
  auto clickRowWithTheMouse = [&f](int row) {
    QTreeWidgetItem* item = f.MailListView->topLevelItem(row);
    QTest::mouseClick(f.MailListView->viewport(), Qt::LeftButton, {},
                      f.MailListView->visualItemRect(item).center());
  };
  clickRowWithTheMouse(0);
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名一"));
  // Down: the highlighted mail is the one shown.
  QTest::keyClick(f.MailListView, Qt::Key_Down);
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名二"));
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文二\r\n二行目"));
  // Text5 is the marker the single-mail commands require. Moving with the keys sets it just as a
  // click does.
  EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));
  // ... and the one deleted.
  answers = {seams::vbYes};
  // The single Yes answers the delete question.
  QTest::mouseClick(f.Command3, Qt::LeftButton);
  auto received = readList(records::kReceivedFile);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Subject, QStringLiteral("件名一"));
  EXPECT_EQ(received[1].Subject, QStringLiteral("件名三"));
  // End: the last mail is shown and goes into the safe.
  clickRowWithTheMouse(0);
  QTest::keyClick(f.MailListView, Qt::Key_End);
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名三"));
  // Command7 opens the safe window. Its Command1 moves the mail into the gold safe file, as the
  // read below shows.
  QTest::mouseClick(f.Command7, Qt::LeftButton);
  ASSERT_TRUE(KinkoFormLoaded());
  answers = {seams::vbYes};
  QTest::mouseClick(::KinkoForm().Command1, Qt::LeftButton);
  const auto gold = readList(records::kGoldSafeFile);
  ASSERT_EQ(gold.size(), 1u);
  EXPECT_EQ(gold[0].Subject, QStringLiteral("件名三"));
  received = readList(records::kReceivedFile);
  ASSERT_EQ(received.size(), 1u);
  // Only the first mail is left: the second was deleted and the third was moved into the safe.
  EXPECT_EQ(received[0].Subject, QStringLiteral("件名一"));
}

TEST_F(HistoryTest, DeleteQuestionsPerKind) {
  const QString base = QStringLiteral("選択された（行、青色）データを削除します。よろしいですか");
  // Each kind from 1 to 6 has its own list file through history::listFile. Only kinds 2 and 3 end
  // the question with a question mark.
  for (int kind = 1; kind <= 6; ++kind) {
    SCOPED_TRACE(kind);
    writeList(history::listFile(kind), {threeMails()[0]});
    OpenMailList(kind);
    clickRow(1);
    // Answering No keeps every file unchanged, and clearing boxes means only this kind's box is
    // counted.
    answers = {seams::vbNo};
    boxes.clear();
    ::TyakuForm().Command3_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, (kind == 2 || kind == 3) ? base + QLatin1Char('?') : base);
  }
}

TEST_F(HistoryTest, DeleteAnsweredNoChangesNothingButTheBodyAndMarker) {
  writeList(records::kReceivedFile, threeMails());
  const QByteArray before = fileBytes(real(records::kReceivedFile));
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(1);
  answers = {seams::vbNo};
  f.Command3_Click();
  EXPECT_EQ(fileBytes(real(records::kReceivedFile)), before);
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 3);
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名一"));
  // The click had shown the body; answering No still empties the pane.
  EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
  EXPECT_TRUE(f.Text5->text().isEmpty());
}

TEST_F(HistoryTest, DeleteWithoutARowOfTheListShown) {
  writeList(records::kReceivedFile, threeMails());
  const QByteArray before = fileBytes(real(records::kReceivedFile));
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(2);
  // Command3 below finds no chosen row, even though the same file is shown again.
  OpenMailList(1);  // the list is rebuilt: the row chosen before is gone
  f.Command3_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("データが選択されていません"));
  // A marker without a selected row is no selection either.
  f.Text5->setText(QStringLiteral("1"));
  f.Command3_Click();
  // The second press also gives only the "no selection" box, and neither press touched the file.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(fileBytes(real(records::kReceivedFile)), before);
}

TEST_F(HistoryTest, DeleteAll) {
  std::vector<Mail> mails = threeMails();
  // The first record is marked with live 0. It still takes space in the file, so the size stays
  // three records after the No.
  mails[0].live = 0;
  writeList(records::kGoldSafeFile, mails);
  OpenMailList(3);
  auto& f = ::TyakuForm();
  // Answering No deletes nothing: the file keeps all three records, including the marked one.
  answers = {seams::vbNo};
  f.Command6_Click();
  EXPECT_EQ(fileBytes(real(records::kGoldSafeFile)).size(), 3 * 32284);
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 3);

  // With no answers left the first button, Yes, confirms the deletion.
  f.Command6_Click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("すべてのデータを削除して良いですか？"));
  EXPECT_EQ(boxes[1].title, QStringLiteral("確認"));
  EXPECT_TRUE(QFileInfo::exists(real(records::kGoldSafeFile)));
  // The file is kept, truncated to zero bytes rather than removed.
  EXPECT_EQ(fileBytes(real(records::kGoldSafeFile)).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("\\★MAilData\\XQMDATA6.TMP"))));
  EXPECT_EQ(CurrentRecordNo, 3);
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 0);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("0"));
  EXPECT_TRUE(f.Text7->text().isEmpty());
  EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
  // The count box of OpenForm is updated to 0 as well.
  EXPECT_EQ(::OpenForm().Text1->text(), QStringLiteral("0"));
  // An empty list still asks.
  f.Command6_Click();
  // The question appears even when the list is already empty.
  EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(HistoryTest, DeletingAfterTheComposerTookTheKindWorksOnTheListShown) {
  writeList(records::kSentFile, threeMails());
  OpenMailList(2);
  auto& f = ::TyakuForm();
  clickRow(1);
  // MailListKind is overwritten while the list is on show. The delete and the delete-all that
  // follow still act on the sent list shown, not on kind 1000.
  MailListKind = 1000;
  // Two answers: one for the single delete and one for the delete-all question.
  answers = {seams::vbYes, seams::vbYes};
  f.Command3_Click();
  // A single box: the odd kind brought no extra message.
  ASSERT_EQ(boxes.size(), 1u);
  auto sent = readList(records::kSentFile);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Subject, QStringLiteral("件名二"));
  EXPECT_EQ(backColor(f.MailListView), QColor(210, 250, 250));
  f.Command6_Click();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(fileBytes(real(records::kSentFile)).size(), 0);
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 0);
}

// ---- safes ----

TEST_F(HistoryTest, MoveIntoASafe) {
  writeList(records::kReceivedFile, threeMails());
  // The silver safe starts with one record, so the moved mail becomes its second.
  writeList(records::kSilverSafeFile, {threeMails()[0]});
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(3);
  // Opening the safe window creates the bronze safe file if it is missing. The window's count
  // boxes match the safes written above.
  f.Command7_Click();
  ASSERT_TRUE(KinkoFormLoaded());
  auto& k = ::KinkoForm();
  EXPECT_TRUE(k.isVisible());
  EXPECT_EQ(k.Text1->text(), QStringLiteral("0"));
  EXPECT_EQ(k.Text2->text(), QStringLiteral("1"));
  EXPECT_TRUE(QFileInfo::exists(real(records::kBronzeSafeFile)));
  EXPECT_EQ(backColor(k.Command4), QColor(116, 103, 107));
  // The marker stays: the button can be pressed again.
  EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));
  // The boxes were changed since the click: the move still takes the clicked record.
  f.Text7->setText(QStringLiteral("別の件名"));
  // Command4 moves the mail into the silver safe, as the read of kSilverSafeFile below shows. Its
  // question takes the first button, Yes.
  k.Command4->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("選択された（行、青色）データを移します。よろしいですか"));
  const auto safe = readList(records::kSilverSafeFile);
  ASSERT_EQ(safe.size(), 2u);
  EXPECT_EQ(safe[1].Subject, QStringLiteral("件名三"));
  EXPECT_EQ(safe[1].FromTo, QStringLiteral("c@example.jp"));
  EXPECT_EQ(safe[1].MailDate, QStringLiteral("2026/01/03"));
  EXPECT_EQ(safe[1].Body, QStringLiteral("本文三"));
  // The copy in the safe is live.
  EXPECT_EQ(safe[1].Live, 1);
  const auto received = readList(records::kReceivedFile);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Subject, QStringLiteral("件名一"));
  EXPECT_EQ(received[1].Subject, QStringLiteral("件名二"));
  // The temporary file of the compaction of the received list has been removed.
  EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("\\★MAilData\\XQMDATA2.TMP"))));
  EXPECT_EQ(CurrentRecordNo, 3);
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 2);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("2"));
  EXPECT_TRUE(f.Text5->text().isEmpty());
  // After the move, MailListKind still names the received list.
  EXPECT_EQ(MailListKind, 1);
  // The safe window unloads itself after a move.
  EXPECT_FALSE(KinkoFormLoaded());
  // The list was refilled: no row is chosen any more.
  f.Command7_Click();
  EXPECT_EQ(boxes.back().prompt, QStringLiteral("データが選択されていません"));
}

TEST_F(HistoryTest, MoveFromTheVipRoomTakesItFromTheVipRoom) {
  writeList(records::kReceivedFile, threeMails());
  writeList(records::kVipFile, {threeMails()[1], threeMails()[2]});
  const QByteArray received = fileBytes(real(records::kReceivedFile));
  // Kind 6 shows the VIP file, whose first mail has the same subject as the second received mail.
  OpenMailList(6);
  clickRow(1);
  ::TyakuForm().Command7_Click();
  ::KinkoForm().MoveMailToSafe(3);
  const auto gold = readList(records::kGoldSafeFile);
  ASSERT_EQ(gold.size(), 1u);
  EXPECT_EQ(gold[0].Subject, QStringLiteral("件名二"));
  const auto vip = readList(records::kVipFile);
  ASSERT_EQ(vip.size(), 1u);
  EXPECT_EQ(vip[0].Subject, QStringLiteral("件名三"));
  // The received list is untouched byte for byte, even though it holds a mail with the same
  // subject.
  EXPECT_EQ(fileBytes(real(records::kReceivedFile)), received);
  EXPECT_EQ(::TyakuForm().MailListView->topLevelItemCount(), 1);
  EXPECT_EQ(MailListKind, 6);
}

TEST_F(HistoryTest, MoveAnsweredNoOrWithoutASelection) {
  writeList(records::kReceivedFile, threeMails());
  const QByteArray before = fileBytes(real(records::kReceivedFile));
  OpenMailList(1);
  clickRow(1);
  ::TyakuForm().Command7_Click();
  answers = {seams::vbNo};
  ::KinkoForm().MoveMailToSafe(5);
  EXPECT_TRUE(KinkoFormLoaded());
  EXPECT_EQ(fileBytes(real(records::kReceivedFile)), before);
  EXPECT_EQ(fileBytes(real(records::kBronzeSafeFile)).size(), 0);
  // The viewer closed while the move window stays open.
  ::TyakuForm().Unload();
  // Flushing the posted deletion really destroys the viewer, so TyakuFormLoaded reports false and
  // the move has no row to take.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  boxes.clear();
  ::KinkoForm().MoveMailToSafe(5);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("データが選択されていません"));
  EXPECT_EQ(fileBytes(real(records::kReceivedFile)), before);
  // Looking for a chosen row did not load a new viewer.
  EXPECT_FALSE(TyakuFormLoaded());
}

TEST_F(HistoryTest, SafeOpeningWindowListsTheSafes) {
  writeList(records::kBronzeSafeFile, threeMails());
  auto& f = ::TyakuForm();
  // Command8 opens the window that chooses a safe. Its Text3 shows the three records of the bronze
  // safe.
  f.Command8_Click();
  auto& o = ::OpenForm();
  EXPECT_TRUE(o.isVisible());
  EXPECT_EQ(o.Caption(), QStringLiteral("金庫を開く"));
  EXPECT_EQ(o.Frame1->title(), QStringLiteral("金庫"));
  EXPECT_EQ(o.Text3->text(), QStringLiteral("3"));
  EXPECT_EQ(backColor(o.Command5), QColor(166, 34, 17));
  // Choosing the bronze safe sets kind 5 and fills the viewer with its three mails.
  o.Command5->click();
  EXPECT_EQ(MailListKind, 5);
  EXPECT_EQ(f.Caption(), QStringLiteral("銅の金庫　（フォームのストレッチ、最大化が可能です）"));
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 3);
  // Moving into a safe is disabled while a safe is on show.
  EXPECT_FALSE(f.Command7->isEnabled());
  // The opening window stays loaded and visible after the choice.
  EXPECT_TRUE(OpenFormLoaded());
  EXPECT_TRUE(o.isVisible());
}

// ---- passing a mail on ----

TEST_F(HistoryTest, QuickSaveWritesFourLines) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(2);
  f.Command2_Click();
  // The file is named after the subject and placed in the quick-save folder.
  const QString path = real(QStringLiteral("\\■TextQuickSave\\件名二.txt"));
  // Shift-JIS, with CR LF after every line, including one after the body. The pane shows the same
  // four lines without that last CR LF.
  EXPECT_EQ(fileBytes(path), sjis(QStringLiteral("Subject:  件名二\r\nFrom:  b@example.jp\r\nDate:  2026/01/02\r\n"
                                                 "Body:  本文二\r\n二行目\r\n")));
  EXPECT_EQ(EditorText(f.rtfEd),
            QStringLiteral("Subject:  件名二\r\nFrom:  b@example.jp\r\nDate:  2026/01/02\r\nBody:  本文二\r\n二行目"));
  // A successful quick save shows no box.
  EXPECT_TRUE(boxes.empty());
  // Without a new click: the marker is gone.
  f.Command2_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("データが選択されていません"));

  // The same subject again, answered No: nothing is written, the body stays.
  clickRow(2);
  // A file with the same name already exists, so the overwrite question appears.
  historytest::writeFile(path, "old");
  answers = {seams::vbNo};
  f.Command2_Click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, QStringLiteral("同名のファイルが既に存在します。上書きしますか？ "));
  EXPECT_EQ(boxes[1].buttons, seams::vbYesNo | seams::vbQuestion);
  EXPECT_EQ(fileBytes(path), QByteArray("old"));
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文二\r\n二行目"));
  // The marker is used up even though the save was declined.
  EXPECT_TRUE(f.Text5->text().isEmpty());
}

// A body Shift-JIS cannot hold whole is not saved with "?" in place of its
// characters: asked first, it is saved whole in UTF-8, or not at all.
TEST_F(HistoryTest, QuickSaveAsksBeforeATextShiftJisCannotHold) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  // Key events and focus need the window shown.
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QString path = real(QStringLiteral("\\■TextQuickSave\\件名二.txt"));
  // The first round answers No, the second Yes. Each round clicks row 2 again, which reloads the
  // body, so the saved text holds only one pasted character.
  for (int answer : {seams::vbNo, seams::vbYes}) {
    clickRow(2);
    // The caret is moved to the end of the body, so the paste adds a character that Shift-JIS has
    // no code for.
    f.rtfEd->setFocus();
    f.rtfEd->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("\U0001F600"));
    QTest::keyClick(f.rtfEd, Qt::Key_V, Qt::ControlModifier);
    boxes.clear();
    answers = {answer};
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("UTF-8で保存しますか"))) << boxes[0].prompt.toStdString();
    // No writes nothing; Yes writes the file.
    EXPECT_EQ(QFileInfo::exists(path), answer == seams::vbYes);
  }
  // The same four lines and CR LFs, encoded in UTF-8 this time.
  EXPECT_EQ(fileBytes(path), QStringLiteral("Subject:  件名二\r\nFrom:  b@example.jp\r\nDate:  2026/01/02\r\n"
                                            "Body:  本文二\r\n二行目\U0001F600\r\n")
                                 .toUtf8());
}

TEST_F(HistoryTest, QuickSaveNamesStayInsideTheFolder) {
  struct Case {
    QString subject, name;
  };
  // As these cases show, slashes, backslashes and tabs become underscores, and so do the dots in
  // these subjects. A colon and Japanese punctuation are kept, and an empty subject gives only the
  // extension.
  for (const Case& c : {Case{QStringLiteral("../../secret"), QStringLiteral("______secret.txt")},
                        Case{QStringLiteral("a/b\\c"), QStringLiteral("a_b_c.txt")},
                        Case{QStringLiteral("tab\there"), QStringLiteral("tab_here.txt")},
                        Case{QStringLiteral(".."), QStringLiteral("__.txt")},
                        Case{QString(), QStringLiteral(".txt")},
                        Case{QStringLiteral("Re:こんにちわ。"), QStringLiteral("Re:こんにちわ。.txt")}}) {
    SCOPED_TRACE(c.subject.toStdString());
    EXPECT_EQ(QuickSaveFileName(c.subject), c.name);
  }
  // A real save with such a subject also lands inside the quick-save folder.
  writeList(records::kReceivedFile, {{QStringLiteral("../../escape"), QStringLiteral("d"), QStringLiteral("f"),
                                      QStringLiteral("b")}});
  OpenMailList(1);
  clickRow(1);
  ::TyakuForm().Command2_Click();
  EXPECT_TRUE(QFileInfo::exists(real(QStringLiteral("\\■TextQuickSave\\______escape.txt"))));
  // Nothing was written into the parent of the program folder.
  EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("../escape.txt"))));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HistoryTest, QuickSaveFailureMessage) {
  // Without the quick-save folder the write cannot succeed.
  QDir(real(QStringLiteral("\\■TextQuickSave"))).removeRecursively();
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(1);
  f.Command2_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].prompt.startsWith(QStringLiteral("このメッセージが表示される場合は保存不可となります。")));
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly | seams::vbInformation);
  // The pane keeps the plain body when the save fails; no header is added.
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文一"));
}

TEST_F(HistoryTest, ReplyFillsTheReplyComposer) {
  writeList(records::kReceivedFile, {{QStringLiteral("  Re:お知らせ"), QStringLiteral("d"), QStringLiteral(" x@example.jp "),
                                      QStringLiteral("  本文です\r\n二行目  ")}});
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(1);
  // The boxes are given extra spaces. The reply subject is "Re:" plus the subject with only its
  // trailing spaces dropped, so the leading spaces stay. The address and the body are trimmed at
  // both ends.
  f.Text7->setText(QStringLiteral("  Re:お知らせ "));
  f.Text8->setText(QStringLiteral(" x@example.jp "));
  f.Command5_Click();
  ASSERT_TRUE(BackFormLoaded());
  auto& b = ::BackForm();
  EXPECT_EQ(b.SubjectText->text(), QStringLiteral("Re:  Re:お知らせ"));
  EXPECT_EQ(b.ToText->text(), QStringLiteral("x@example.jp"));
  EXPECT_EQ(EditorText(b.rtfEd), QStringLiteral("本文です\r\n二行目"));
  EXPECT_TRUE(b.isVisible());
  EXPECT_EQ(b.Caption(), QStringLiteral("返事を書く"));
  // Replying uses up the marker, so the second press reports that nothing is chosen.
  EXPECT_TRUE(f.Text5->text().isEmpty());
  f.Command5_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("データが選択されていません"));
}

TEST_F(HistoryTest, AddressRegistration) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(1);
  f.Text8->setText(QStringLiteral(" a@example.jp "));
  f.Command4_Click();
  // The address reaches the registration window as the box holds it, spaces included.
  EXPECT_EQ(::FriendForm().Text4->text(), QStringLiteral(" a@example.jp "));
  EXPECT_TRUE(::FriendForm().isVisible());
  ::FriendForm().Unload();
}

TEST_F(HistoryTest, VerticalTextHandOff) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(2);
  std::vector<seams::StartCall> started;
  // The handler records each launch instead of starting a program; returning true reports that the
  // start succeeded.
  seams::setStartHandler([&](const seams::StartCall& c) {
    started.push_back(c);
    return true;
  });
  f.Command11_Click();
  // The body goes into test.txt in the Edata folder, in Shift-JIS, with a final CR LF.
  EXPECT_EQ(fileBytes(real(QStringLiteral("\\★MailData\\DATA\\Edata\\test.txt"))),
            sjis(QStringLiteral("本文二\r\n二行目\r\n")));
  ASSERT_EQ(started.size(), 1u);
  // The program is Colwrite in that same folder, started without arguments.
  EXPECT_EQ(started[0].program, real(QStringLiteral("\\★MailData\\DATA\\Edata\\Colwrite")));
  EXPECT_TRUE(started[0].arguments.isEmpty());
  EXPECT_TRUE(boxes.empty());
  f.Command11_Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("データが選択されていません"));

  // A program that cannot be started gives the failure message.
  seams::setStartHandler([](const seams::StartCall&) { return false; });
  clickRow(1);
  // With the start refused, the failure message appears as an OK box with the information icon.
  f.Command11_Click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].buttons, seams::vbOKOnly | seams::vbInformation);
}

// The viewer's folder takes no new file, its hand-off file may be written:
// "縦書き文字" writes the file in place and starts the viewer. A hand-off
// file that cannot be written either gives the failure message and is left
// as it was.
TEST_F(HistoryTest, VerticalTextIntoAFolderThatTakesNoNewFile) {
  const QString folder = real(QStringLiteral("\\★MailData\\DATA\\Edata"));
  const QString file = folder + QStringLiteral("/test.txt");
  historytest::writeFile(file, QByteArray("old\r\n"));
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  std::vector<seams::StartCall> started;
  seams::setStartHandler([&](const seams::StartCall& c) {
    started.push_back(c);
    return true;
  });
  const QByteArray folderName = QFile::encodeName(folder), fileName = QFile::encodeName(file);
  // Mode 0555 lets no new file into the folder, while the existing test.txt stays writable.
  ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
  clickRow(2);
  {
    // For as long as user lives, a run as root cannot pass over the folder's mode. Leaving the
    // scope restores the capabilities before any check.
    AsOrdinaryUser user;
    QTest::mouseClick(f.Command11, Qt::LeftButton);
  }
  // The message after << is built only when the expectation fails, and then boxes is not empty.
  EXPECT_TRUE(boxes.empty()) << boxes.front().prompt.toStdString();
  EXPECT_EQ(fileBytes(file), sjis(QStringLiteral("本文二\r\n二行目\r\n")));
  EXPECT_EQ(started.size(), 1u);
  // No temporary or backup file was left beside test.txt.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("test.txt")});

  // Now the file is read-only as well, so there is no way left to write it.
  ASSERT_EQ(::chmod(fileName.constData(), 0444), 0);
  clickRow(1);
  {
    AsOrdinaryUser user;
    QTest::mouseClick(f.Command11, Qt::LeftButton);
  }
  ::chmod(fileName.constData(), 0644);
  ::chmod(folderName.constData(), 0755);
  // A single failure box. The file keeps the body of row 2 from before, and the program was not
  // started a second time.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly | seams::vbInformation);
  EXPECT_EQ(fileBytes(file), sjis(QStringLiteral("本文二\r\n二行目\r\n")));
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(HistoryTest, VerticalTextStartsTheRealProgramWithoutArguments) {
  const QString program = real(QStringLiteral("\\★MailData\\DATA\\Edata")) + QStringLiteral("/Colwrite");
  const QString record = dir.filePath(QStringLiteral("started.txt"));
  // A shell script stands in for the viewer program. It writes its argument count and the byte
  // count of test.txt, read in its working folder, into started.txt.
  historytest::writeFile(program, QStringLiteral("#!/bin/sh\necho \"$# $(cat test.txt | wc -c)\" > \"%1\"\n")
                                      .arg(record)
                                      .toUtf8());
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // With a null handler, programs are started for real.
  seams::setStartHandler(nullptr);
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  clickRow(1);
  ::TyakuForm().Command11_Click();
  EXPECT_TRUE(boxes.empty());
  // The script runs in a separate process, so its record is polled for up to 5 seconds. Expected
  // count: 本文一 is three double-byte characters in CP932, 6 bytes, plus 2 for CR LF, giving 8.
  QElapsedTimer t;
  t.start();
  while (fileBytes(record).isEmpty() && t.elapsed() < 5000) QThread::msleep(20);
  // No arguments, and the hand-off file was there in its own folder: "本文一" + CR LF in CP932.
  EXPECT_EQ(fileBytes(record), QByteArray("0 8\n"));
}

TEST_F(HistoryTest, CopyFieldAndSaveAsWithHeader) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(1);
  // Before any hover, with Text6 emptied, the copy leaves the clipboard empty.
  f.Text6->clear();
  f.Command1_Click();
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
  // After hovering Text8, Command1 copies the address it holds.
  f.hover(f.Text8);
  f.Command1_Click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a@example.jp"));
  // Save as: the header goes into the body, also when the dialog is cancelled.
  f.tbToolBar_ButtonClick(QStringLiteral("Save"));
  EXPECT_EQ(EditorText(f.rtfEd),
            QStringLiteral("Subject:  件名一\r\nFrom:  a@example.jp\r\nDate:  2026/01/01\r\nBody:  本文一"));
  EXPECT_TRUE(boxes.empty());
  // Save as keeps the marker, unlike quick save.
  EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));
}

// ---- editor commands ----

TEST_F(HistoryTest, OpenSplitsLinesAtCrLfAndLoneCr) {
  const QString path = dir.filePath(QStringLiteral("in.txt"));
  // The input mixes a lone CR, a CR LF, a lone LF and no final line break.
  historytest::writeFile(path, sjis(QStringLiteral("一\r二\r\n三\n四")));
  std::vector<seams::FileDialogCall> dialogs;
  // The handler records the dialog call and answers with the path, as if the user had picked the
  // file.
  seams::setFileDialogHandler([&](const seams::FileDialogCall& c) {
    dialogs.push_back(c);
    return std::optional<QString>(path);
  });
  auto& f = ::TyakuForm();
  OpenTyakuText();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, seams::FileDialogCall::Open);
  EXPECT_EQ(dialogs[0].flags, 2050);
  EXPECT_EQ(dialogs[0].filter, QStringLiteral("txtファイル(*.txt,*.ini)|*.txt;*.ini"));
  // In OpenedText the lone CR becomes CR LF, the lone LF stays, and a final CR LF is added. The
  // editor then shows every break as CR LF.
  EXPECT_EQ(OpenedText, QStringLiteral("一\r\n二\r\n三\n四\r\n"));
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("一\r\n二\r\n三\r\n四\r\n"));
  EXPECT_EQ(f.Caption(), path);
  // The dialog's file name is cleared once the file has been read.
  EXPECT_TRUE(DialogFileName.isEmpty());

  // An empty file gives an empty box; a missing one a message and nothing else.
  historytest::writeFile(path, QByteArray());
  OpenTyakuText();
  EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
  // A known caption shows that opening a missing file leaves it unchanged.
  f.setCaption(QStringLiteral("前"));
  QFile::remove(path);
  OpenTyakuText();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(f.Caption(), QStringLiteral("前"));
}

TEST_F(HistoryTest, SaveAsWritesCp932WithCrLf) {
  const QString path = dir.filePath(QStringLiteral("out.txt"));
  // The handler captures answer by reference, so changing answer changes what later dialogs
  // return.
  std::optional<QString> answer = path;
  std::vector<seams::FileDialogCall> dialogs;
  seams::setFileDialogHandler([&](const seams::FileDialogCall& c) {
    dialogs.push_back(c);
    return answer;
  });
  auto& b = ::BackForm();
  // A lone CR in the editor becomes CR LF in the file, and a final CR LF is added.
  SetEditorText(b.rtfEd, QStringLiteral("返事\r本文\r\n終わり"));
  SaveBackTextAs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, seams::FileDialogCall::Save);
  EXPECT_EQ(dialogs[0].flags, 2054);
  EXPECT_EQ(fileBytes(path), sjis(QStringLiteral("返事\r\n本文\r\n終わり\r\n")));
  EXPECT_EQ(b.Caption(), path);
  // A folder that does not exist: a message, and the caption stays.
  answer = dir.filePath(QStringLiteral("missing/out.txt"));
  SaveBackTextAs();
  ASSERT_EQ(boxes.size(), 1u);
  // The 0x70 mask keeps only the icon part of the buttons value.
  EXPECT_EQ(boxes[0].buttons & 0x70, seams::vbExclamation);
  EXPECT_EQ(b.Caption(), path);
  // Cancel: silent.
  answer.reset();
  // A cancelled dialog writes nothing and shows no box.
  SaveBackTextAs();
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(HistoryTest, FindAndFindNext) {
  auto& f = ::TyakuForm();
  SetEditorText(f.rtfEd, QStringLiteral("abc\r\nabc"));
  f.Text1->setText(QStringLiteral("bc"));
  // FindPosition is 1-based: "bc" in "abc" starts at 2.
  f.EditFind();
  EXPECT_EQ(f.FindPosition, 2);
  EXPECT_EQ(f.rtfEd->textCursor().selectedText(), QStringLiteral("bc"));
  f.EditFindNext();
  // 6 counts the line break as a single character ("abc", break, "abc"). The selection starts at
  // the 0-based position 5.
  EXPECT_EQ(f.FindPosition, 6);
  EXPECT_EQ(f.rtfEd->textCursor().selectionStart(), 5);
  f.EditFindNext();
  // No further match gives 0.
  EXPECT_EQ(f.FindPosition, 0);
  // After a miss the search starts from the top again.
  f.EditFindNext();
  EXPECT_EQ(f.FindPosition, 2);
  // An empty search text finds position 1 and selects nothing.
  f.Text1->clear();
  f.EditFind();
  EXPECT_EQ(f.FindPosition, 1);
  EXPECT_FALSE(f.rtfEd->textCursor().hasSelection());
  EXPECT_EQ(f.rtfEd->textCursor().position(), 0);
  // With an empty search text, Find Next stays at 1.
  f.EditFindNext();
  EXPECT_EQ(f.FindPosition, 1);
  f.Text1->setText(QStringLiteral("zz"));
  f.EditFind();
  // A search text that does not occur gives 0 and shows no box.
  EXPECT_EQ(f.FindPosition, 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HistoryTest, CutCopyPaste) {
  auto& f = ::TyakuForm();
  SetEditorText(f.rtfEd, QStringLiteral("一二三四"));
  QTextCursor c = f.rtfEd->textCursor();
  c.setPosition(1);
  c.setPosition(3, QTextCursor::KeepAnchor);
  f.rtfEd->setTextCursor(c);
  // After the copy the selection is dropped and the caret sits at its end, position 3.
  EditCopy(f.rtfEd);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("二三"));
  EXPECT_FALSE(f.rtfEd->textCursor().hasSelection());
  EXPECT_EQ(f.rtfEd->textCursor().position(), 3);
  // Nothing selected: the clipboard's text is emptied and the caret goes to the start.
  EditCopy(f.rtfEd);
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
  EXPECT_EQ(f.rtfEd->textCursor().position(), 0);
  QApplication::clipboard()->setText(QStringLiteral("  貼 付  "));
  EditPaste(f.rtfEd);
  // The paste goes in at the caret, position 0, with the clipboard text trimmed: "  貼 付  " becomes
  // "貼 付".
  EXPECT_EQ(f.rtfEd->toPlainText(), QStringLiteral("貼 付一二三四"));
  c = f.rtfEd->textCursor();
  c.setPosition(0);
  c.setPosition(3, QTextCursor::KeepAnchor);
  f.rtfEd->setTextCursor(c);
  // Cutting the first three characters takes back the pasted "貼 付".
  EditCut(f.rtfEd);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("貼 付"));
  EXPECT_EQ(f.rtfEd->toPlainText(), QStringLiteral("一二三四"));
}

TEST_F(HistoryTest, NewAsksExactlyWhenTheUsersTextWouldBeLost) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The widget of the New key, so it can be clicked like a user would.
  QWidget* newButton = toolbarButton(f.tbToolBar, "New");
  // A mail shown by a click is kept in its list: New asks nothing, and
  // only the first New of the program clears the pane.
  QTest::mouseClick(f.MailListView->viewport(), Qt::LeftButton, {},
                    f.MailListView->visualItemRect(f.MailListView->topLevelItem(0)).center());
  ASSERT_EQ(EditorText(f.rtfEd), QStringLiteral("本文一"));
  QTest::mouseClick(newButton, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
  // The new document's name is 新規作成.TXT.
  EXPECT_TRUE(DocumentPath.endsWith(QStringLiteral("新規作成.TXT")));
}

TEST_F(HistoryTest, NewAsksBeforeDiscardingTypedTextAndStaysInTheProgramFolder) {
  auto& f = ::TyakuForm();
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QWidget* newButton = toolbarButton(f.tbToolBar, "New");
  // Text set by SetEditorText is not counted as typed. Only the three characters typed after it
  // are what New would lose.
  SetEditorText(f.rtfEd, QStringLiteral("書きかけ"));
  QTest::keyClicks(f.rtfEd, QStringLiteral("abc"));
  // Answering No keeps all the text and leaves no document path.
  answers = {seams::vbNo};
  QTest::mouseClick(newButton, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("確認"));
  EXPECT_EQ(f.rtfEd->toPlainText(), QStringLiteral("abc書きかけ"));
  EXPECT_TRUE(DocumentPath.isEmpty());
  // Typing undone leaves nothing of the user's to lose.
  for (int i = 0; i < 3; ++i) QTest::keyClick(f.rtfEd, Qt::Key_Z, Qt::ControlModifier);
  // Three undos remove the three typed characters.
  ASSERT_EQ(f.rtfEd->toPlainText(), QStringLiteral("書きかけ"));
  QTest::mouseClick(newButton, Qt::LeftButton);
  // With no typed text left, New asks nothing.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
  const QString expected = paths::programFolder() + QStringLiteral("/新規作成.TXT");
  EXPECT_EQ(DocumentPath, expected);
  // New creates the file on disk in the program folder.
  EXPECT_TRUE(QFileInfo::exists(expected));
  EXPECT_FALSE(DocumentModified);
  // The caption is the file name, six spaces, then the full path.
  EXPECT_EQ(f.Caption(), QStringLiteral("新規作成.TXT      ") + expected);
  // Only the first New after the start does anything.
  SetEditorText(f.rtfEd, QStringLiteral("次"));
  // A second New leaves the text as it is.
  f.tbToolBar_ButtonClick(QStringLiteral("New"));
  EXPECT_EQ(f.rtfEd->toPlainText(), QStringLiteral("次"));
  // A viewer loaded later loads the document.
  historytest::writeFile(expected, sjis(QStringLiteral("保存済み")));
  // Unloading and flushing destroy the viewer, so the next ::TyakuForm() builds a new one, which
  // loads the file at DocumentPath with a final CR LF.
  f.Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(EditorText(::TyakuForm().rtfEd), QStringLiteral("保存済み\r\n"));
  EXPECT_FALSE(DocumentModified);
}

TEST_F(HistoryTest, FontTogglesShareTheirCounters) {
  auto& f = ::TyakuForm();
  auto& b = ::BackForm();
  // The toggle sets italic on the viewer's editor. ItalicCount is one global shared by every form.
  f.tbToolBar_ButtonClick(QStringLiteral("Italic"));
  EXPECT_TRUE(f.rtfEd->font().italic());
  EXPECT_EQ(ItalicCount, 1);
  // The check shows the toggle on BackForm's editor raises the shared count to 2 and leaves that
  // editor non-italic, while the viewer's editor keeps its italic.
  EditToggleItalic(b.rtfEd);
  EXPECT_FALSE(b.rtfEd->font().italic());
  EXPECT_TRUE(f.rtfEd->font().italic());
  EXPECT_EQ(ItalicCount, 2);
  f.tbToolBar_ButtonClick(QStringLiteral("Bold"));
  f.tbToolBar_ButtonClick(QStringLiteral("Bold"));
  EXPECT_FALSE(f.rtfEd->font().bold());
  f.tbToolBar_ButtonClick(QStringLiteral("bold"));  // keys are compared exactly
  // The lower-case key did nothing, so the count stays at 2 from the two Bold presses.
  EXPECT_EQ(BoldCount, 2);
}

TEST_F(HistoryTest, PrintMakesOneJobPerCopy) {
  auto& f = ::TyakuForm();
  SetEditorText(f.rtfEd, QStringLiteral("印刷する本文\r\n二行目"));
  // Instead of showing a dialog, the handler sets PDF output and three copies and accepts.
  seams::setPrintDialogHandler([&](QPrinter& p, QWidget*) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setCopyCount(3);
    return true;
  });
  std::vector<QString> files;
  std::vector<QPrinter::PrintRange> ranges;
  // The observer is called once per job with its copy number, and gives each job a file of its
  // own.
  setPrintJobObserver([&](QPrinter& p, int copy) {
    const QString file = dir.filePath(QStringLiteral("job%1.pdf").arg(copy));
    p.setOutputFileName(file);
    files.push_back(file);
    ranges.push_back(p.printRange());
  });
  f.tbToolBar_ButtonClick(QStringLiteral("Print"));
  ASSERT_EQ(files.size(), 3u);
  // Each of the three jobs wrote a file with content.
  for (const QString& file : files) EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
  EXPECT_EQ(ranges[0], QPrinter::AllPages);
  // A selection prints the selection.
  QTextCursor c = f.rtfEd->textCursor();
  c.setPosition(0);
  c.setPosition(2, QTextCursor::KeepAnchor);
  f.rtfEd->setTextCursor(c);
  files.clear();
  ranges.clear();
  seams::setPrintDialogHandler([&](QPrinter& p, QWidget*) {
    p.setOutputFormat(QPrinter::PdfFormat);
    return true;
  });
  // The menu action runs the same print path as the toolbar key. With no copy count set, there is
  // one job.
  f.mprint->trigger();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ranges[0], QPrinter::Selection);
  // Cancelled: no job.
  files.clear();
  // A cancelled dialog starts no job.
  seams::setPrintDialogHandler([](QPrinter&, QWidget*) { return false; });
  f.mprint->trigger();
  EXPECT_TRUE(files.empty());
  // The observer is global, so it is removed before the test ends.
  setPrintJobObserver(nullptr);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HistoryTest, PrintedPagesHoldTheTextAloneWithoutPageNumbers) {
  auto& f = ::TyakuForm();
  // Enough lines for several pages, and no digit of their own.
  QStringList lines;
  // 150 lines with no digit in them, so any digit in the printed text would have to come from a
  // page number.
  for (int i = 0; i < 150; ++i) lines << QStringLiteral("本文の行です");
  SetEditorText(f.rtfEd, lines.join(QStringLiteral("\r\n")));
  const QString file = dir.filePath(QStringLiteral("pages.pdf"));
  seams::setPrintDialogHandler([&](QPrinter& p, QWidget*) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(file);
    return true;
  });
  f.tbToolBar_ButtonClick(QStringLiteral("Print"));
  QProcess text;
  // With "-" as output, pdftotext writes the text to standard output and separates pages with form
  // feeds.
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(30000));
  const QString printed = QString::fromUtf8(text.readAllStandardOutput());
  // More than one form feed means more than one page.
  EXPECT_GT(printed.count(QStringLiteral("\f")), 1) << "one page only";
  EXPECT_EQ(printed.count(QStringLiteral("本文の行です")), 150);
  EXPECT_FALSE(printed.contains(QRegularExpression(QStringLiteral("[0-9]")))) << printed.toStdString();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HistoryTest, ToolbarIconsShowWhatTheirKeysDo) {
  auto& f = ::TyakuForm();
  // The desktop's icons by their theme names, our own pictures where the
  // theme has none.
  const std::pair<const char*, const char*> keys[] = {
      {"New", "document-new"}, {"Open", "document-open"}, {"Save", "document-save-as"}, {"Print", "document-print"},
      {"Cut", "edit-cut"},     {"Copy", "edit-copy"},     {"Paste", "edit-paste"},      {"Undo", "edit-undo"}};
  // The test needs an icon theme; without one it stops here and names the theme in use.
  ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("edit-cut"))) << "no icon theme: " << QIcon::themeName().toStdString();
  for (const auto& [key, name] : keys) {
    SCOPED_TRACE(key);
    auto* a = f.tbToolBar->findChild<QAction*>(QString::fromLatin1(key));
    ASSERT_NE(a, nullptr);
    // Every key has a picture at 16 by 16, from the theme or from the program itself.
    EXPECT_FALSE(a->icon().pixmap(16, 16).isNull());
    // The theme name is checked only when the theme has that icon.
    if (QIcon::hasThemeIcon(QString::fromLatin1(name))) {
      EXPECT_EQ(a->icon().name(), QString::fromLatin1(name));
    }
  }
}

TEST_F(HistoryTest, PathFunctions) {
  struct Case {
    QString path, folder, name;
  };
  // The folder keeps its trailing separator. A path without a separator gives itself for both
  // parts, and an empty path gives empty parts.
  for (const Case& c : {Case{QStringLiteral("C:\\a\\b.txt"), QStringLiteral("C:\\a\\"), QStringLiteral("b.txt")},
                        Case{QStringLiteral("/home/u/x.txt"), QStringLiteral("/home/u/"), QStringLiteral("x.txt")},
                        Case{QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
                        Case{QString(), QString(), QString()}}) {
    EXPECT_EQ(FolderOfPath(c.path), c.folder);
    EXPECT_EQ(FileNameOfPath(c.path), c.name);
  }
}

TEST_F(HistoryTest, NewWhoseSaveFailsAsksBeforeDiscarding) {
  auto& f = ::TyakuForm();
  // Typing marks the document as modified.
  QTest::keyClicks(f.rtfEd, QStringLiteral("important"));
  // A path in a folder that does not exist, so saving it fails.
  DocumentPath = dir.filePath(QStringLiteral("gone/文書.TXT"));
  // OK answers the report of the failed save; No answers the discard question.
  answers = {seams::vbOK, seams::vbNo};
  EditNewFile(f, f.rtfEd);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].buttons & 0x70, seams::vbExclamation);  // the failed save is reported
  EXPECT_EQ(boxes[1].buttons, seams::vbYesNo | seams::vbQuestion);
  EXPECT_EQ(f.rtfEd->toPlainText(), QStringLiteral("important"));
  EXPECT_TRUE(DocumentModified);
  // Saved where the document lives when it can be.
  QDir(dir.path()).mkpath(QStringLiteral("gone"));
  boxes.clear();
  // Once the folder exists, New saves to DocumentPath without asking, and the new document is
  // placed in the same folder.
  EditNewFile(f, f.rtfEd);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("gone/文書.TXT"))), QByteArray("important"));
  EXPECT_EQ(DocumentPath, dir.filePath(QStringLiteral("gone/新規作成.TXT")));
  EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
}

// ---- a list that changes under the viewer, a list longer than a list can be ----

namespace {

// What the mail check does for each mail it keeps: the viewer's boxes take
// the mail, and the record is built from them at the list's end.
void storeAsTheCheckDoes(const QString& subject) {
  auto& f = ::TyakuForm();
  f.Text7->setText(subject);
  f.Text8->setText(QStringLiteral("new@example.jp"));
  f.Text9->setText(QStringLiteral("Mon, 5 Jan 2026 10:00:00 +0900"));
  SetEditorText(f.rtfEd, subject + QStringLiteral(" の本文"));
  // The next record number is the current count plus 1, narrowed to the 16-bit type
  // SaveReceivedMail takes.
  const int n = records::MailFile(records::kReceivedFile).count() + 1;
  ASSERT_TRUE(SaveReceivedMail(static_cast<std::int16_t>(n)));
}

QStringList subjects(const std::vector<records::MailRecord>& list) {
  QStringList out;
  // Stored subjects are padded with spaces (97 of them after 件名三 above), so they are trimmed
  // before comparing.
  for (const auto& r : list) out << vb::Trim(r.Subject);
  return out;
}

QStringList rowSubjects(QTreeWidget* view) {
  QStringList out;
  // Row text is trimmed the same way, so rows and records compare directly.
  for (int i = 0; i < view->topLevelItemCount(); ++i) out << vb::Trim(view->topLevelItem(i)->text(0));
  return out;
}

}  // namespace

// "全件削除" deletes the mails the list showed: mails a check stores while the
// list is open come into the list at once; those stored while the question
// is open, or put into the file behind the program's back, stay, and the
// user is told.
TEST_F(HistoryTest, DeleteAllDeletesOnlyTheMailsTheListShowed) {
  // The two new mails arrive before the press, during the question, or by writing to the file
  // directly.
  enum class When { BeforeThePress, WhileAsked, FromOutside };
  struct Case {
    const char* what;
    When when;
    QStringList left;  // in the file afterwards
  } cases[] = {
      {"stored while the list is open", When::BeforeThePress, {}},
      {"stored while the question is open", When::WhileAsked, {QStringLiteral("新着一"), QStringLiteral("新着二")}},
      {"appended by another program", When::FromOutside, {QStringLiteral("新着一"), QStringLiteral("新着二")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // writeList appends, so the file is removed first and each case starts from exactly three
    // records.
    QFile::remove(real(records::kReceivedFile));
    writeList(records::kReceivedFile, threeMails());
    OpenMailList(1);
    auto& f = ::TyakuForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    boxes.clear();
    const QStringList two{QStringLiteral("新着一"), QStringLiteral("新着二")};
    if (c.when == When::BeforeThePress) {
      for (const QString& s : two) storeAsTheCheckDoes(s);
      // The list shows what the check stored, at once.
      EXPECT_EQ(rowSubjects(f.MailListView), subjects(readList(records::kReceivedFile)));
      // Three written plus two stored gives 5 rows.
      EXPECT_EQ(f.Text2->text(), QStringLiteral("5"));
    } else if (c.when == When::FromOutside) {
      QByteArray more;
      for (const QString& s : two) {
        // The records are built as raw bytes and appended to the file directly, so the viewer is
        // not told and keeps its 3 rows.
        records::MailRecord r = historytest::record({s, QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("b")});
        r.Live = 1;
        r.LineEnd = records::kCrLf;
        QByteArray bytes(32284, '\0');
        r.toBytes(bytes.data());
        more += bytes;
      }
      QFile file(real(records::kReceivedFile));
      ASSERT_TRUE(file.open(QIODevice::Append));
      file.write(more);
      file.close();
      EXPECT_EQ(f.MailListView->topLevelItemCount(), 3);
    }
    // The question; the automatic check may run while it is open.
    seams::setMsgBoxHandler([&](const seams::MsgBoxCall& call) {
      boxes.push_back(call);
      if (call.prompt == QStringLiteral("すべてのデータを削除して良いですか？") && c.when == When::WhileAsked)
        for (const QString& s : two) storeAsTheCheckDoes(s);
      return (call.buttons & 7) == seams::vbYesNo ? int(seams::vbYes) : int(seams::vbOK);
    });
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    // Puts the fixture's recording handler back.
    seamtest::recordMsgBoxes(boxes, answers);
    EXPECT_EQ(subjects(readList(records::kReceivedFile)), c.left);
    EXPECT_EQ(rowSubjects(f.MailListView), c.left);
    EXPECT_EQ(f.Text2->text(), QString::number(c.left.size()));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].prompt, QStringLiteral("すべてのデータを削除して良いですか？"));
    // When nothing is left only the question appears; otherwise a second box reports 3 mails
    // deleted and 2 kept.
    if (c.left.isEmpty()) {
      EXPECT_EQ(boxes.size(), 1u);
    } else {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].prompt,
                QStringLiteral("表示されていたメール 3 件を削除しました。表示されていなかったメール 2 件"
                               "（削除の確認中に届いたものなど）は削除せずに残してあります。"));
    }
    // Unloading and flushing give the next case a fresh viewer.
    f.Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A mail check that stores into the list on show while a row is chosen:
// the chosen row is what "一件削除" and the move into a safe take, and the
// new mails are listed behind it.
TEST_F(HistoryTest, MailsStoredWhileAListIsShownAreListedAndNothingElseMoves) {
  writeList(records::kReceivedFile, threeMails());
  writeList(records::kVipFile, {threeMails()[0]});
  OpenMailList(1);
  auto& f = ::TyakuForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // A mail stored while the received list is on show becomes its fourth row.
  storeAsTheCheckDoes(QStringLiteral("新着一"));
  // A list not on show gains no rows here.
  records::MailRecord vip = historytest::record({QStringLiteral("VIP"), QStringLiteral("d"), QStringLiteral("v@x"), QStringLiteral("b")});
  // Appended straight to the VIP file, which is not on show, so the rows stay four.
  ASSERT_GT(records::MailFile(records::kVipFile).append(vip), 0);
  EXPECT_EQ(rowSubjects(f.MailListView),
            (QStringList{QStringLiteral("件名一"), QStringLiteral("件名二"), QStringLiteral("件名三"), QStringLiteral("新着一")}));
  QTreeWidgetItem* second = f.MailListView->topLevelItem(1);
  QTest::mouseClick(f.MailListView->viewport(), Qt::LeftButton, {}, f.MailListView->visualItemRect(second).center());
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名二"));
  answers = {seams::vbYes};
  QTest::mouseClick(f.Command3, Qt::LeftButton);
  // The clicked second row is deleted; the mail stored later keeps its place behind the others.
  EXPECT_EQ(subjects(readList(records::kReceivedFile)),
            (QStringList{QStringLiteral("件名一"), QStringLiteral("件名三"), QStringLiteral("新着一")}));
  EXPECT_EQ(f.Text2->text(), QStringLiteral("3"));
}

// A list file of more than 32,767 records (copied in from elsewhere): the
// user is told, every count is the true one, and the rows past 32,767 show
// their mails.
TEST_F(HistoryTest, AListLongerThanAListCanBeIsSaidAndEveryRowShowsItsMail) {
  // Any call that would end the program throws ui::EndCalled with its code instead.
  ui::setEndHook([](int code) { throw ui::EndCalled{code}; });
  constexpr int kRecords = 32770;
  const QString file = real(records::kReceivedFile);
  {
    // A sparse file: records 1 .. 32,769 of zero bytes, the last a mail.
    records::MailRecord r = historytest::record({QStringLiteral("最後のメール"), QStringLiteral("2026/02/01"),
                                                 QStringLiteral("last@example.jp"), QStringLiteral("最後の本文")});
    r.Live = 1;
    r.LineEnd = records::kCrLf;
    QByteArray bytes(32284, '\0');
    r.toBytes(bytes.data());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing first leaves records 1 to 32769 as zero bytes. Writing at the last slot makes the
    // file 32770 × 32284 = 1,057,946,680 bytes.
    ASSERT_TRUE(f.resize(qint64(kRecords - 1) * 32284));
    ASSERT_TRUE(f.seek(qint64(kRecords - 1) * 32284));
    ASSERT_EQ(f.write(bytes), 32284);
  }
  auto& main = ::MainForm();
  // The main form's timers are stopped, so no timed action runs while the test is going.
  main.Timer->stop();
  main.Timer1->stop();
  main.Timer2->stop();
  OpenMailList(1);
  auto& f = ::TyakuForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // Opening the list gives exactly one box: the notice that the list is too long.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("この一覧のメールは 32770 件で、一覧に入る 32767 件を超えています。"
                                            "新しいメールはこの一覧に保存できません。不要なメールを削除して下さい。"));
  EXPECT_EQ(f.MailListView->topLevelItemCount(), kRecords);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("32770"));
  // The main form's count box shows the true count as well.
  EXPECT_EQ(main.Text3->text(), QStringLiteral("32770"));
  // The last row, reached with the keys, shows its mail.
  QTreeWidgetItem* first = f.MailListView->topLevelItem(0);
  QTest::mouseClick(f.MailListView->viewport(), Qt::LeftButton, {}, f.MailListView->visualItemRect(first).center());
  QTest::keyClick(f.MailListView, Qt::Key_End);
  EXPECT_EQ(f.Text7->text(), QStringLiteral("最後のメール"));
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("最後の本文"));
  // chosenRow is 1-based and reaches 32770, past 32767.
  EXPECT_EQ(f.chosenRow(), kRecords);
  f.Unload();
  // The main form was created here, so its instance lock is released and the form deleted, and any
  // forms it loaded are unloaded.
  startup::releaseInstanceLock();
  delete &main;
  if (SetFormLoaded()) ::SetForm().Unload();
  if (WriteFormLoaded()) ::WriteForm().Unload();
  ui::setEndHook(nullptr);
}

// The compaction of a long list gives the window its turns. A click that
// comes meanwhile (mouse events through the event queue) shows the mail of
// the row it hit in the list as shown, and a mail the check stores
// meanwhile stays in the list; the list changes in one step at the end.
TEST_F(HistoryTest, AClickWhileALongListIsCompactedActsOnTheListShown) {
  std::vector<Mail> mails;
  for (int i = 1; i <= 40; ++i)
    mails.push_back({QStringLiteral("件名%1").arg(i), QStringLiteral("2026/01/01"), QStringLiteral("a@example.jp"),
                     QStringLiteral("本文%1").arg(i)});
  writeList(records::kReceivedFile, mails);
  OpenMailList(1);
  auto& f = ::TyakuForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // Takes a 0-based row index.
  auto rowCentre = [&f](int row) { return f.MailListView->visualItemRect(f.MailListView->topLevelItem(row)).center(); };
  QTest::mouseClick(f.MailListView->viewport(), Qt::LeftButton, {}, rowCentre(1));
  ASSERT_EQ(f.Text7->text(), QStringLiteral("件名2"));

  struct Meanwhile {
    QString shown;
    int rows = 0;
    bool stored = false, swapped = false;
  } meanwhile;
  // Clears the global step hook when the test body ends, also after a failed ASSERT.
  struct Unhook {
    ~Unhook() { records::RawRecordFile::compactionStepHook() = nullptr; }
  } unhook;
  // The compaction calls the hook at its steps. At "twin-created" a click on row 5 and a store are
  // queued for the window's next turn. At "renamed" the hook records whether the store ran and how
  // many rows the list had.
  records::RawRecordFile::compactionStepHook() = [&](const char* step) {
    const std::string s = step;
    if (s == "twin-created") {
      // Row 5 is clicked and the check stores a mail, both waiting in the
      // event queue for the window's next turn; it is due in 15 ms.
      QWidget* viewport = f.MailListView->viewport();
      const QPoint at = rowCentre(4);
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(viewport, new QMouseEvent(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                              Qt::NoModifier));
      // A zero delay runs the lambda at the window's next turn, after the mouse events posted just
      // before it.
      QTimer::singleShot(0, &f, [&] {
        meanwhile.shown = f.Text7->text();  // (the click has been handled by now)
        storeAsTheCheckDoes(QStringLiteral("新着"));
        meanwhile.stored = true;
      });
      QThread::msleep(15);
    } else if (s == "renamed") {
      // swapped is true only if the store ran before the file was renamed.
      meanwhile.swapped = meanwhile.stored;
      meanwhile.rows = f.MailListView->topLevelItemCount();
    }
  };
  answers = {seams::vbYes};
  QTest::mouseClick(f.Command3, Qt::LeftButton);

  // The click was handled during the compaction, on the list as it stood
  // (40 rows then 41 with the stored mail: row 5 is still the fifth mail).
  EXPECT_EQ(meanwhile.shown, QStringLiteral("件名5"));
  EXPECT_TRUE(meanwhile.swapped);
  // 41 is the 40 mails plus the stored one, before the deletion is shown.
  EXPECT_EQ(meanwhile.rows, 41);
  // Afterwards: the second mail gone, the stored one kept, and the list is the file.
  QStringList expected;
  for (int i = 1; i <= 40; ++i)
    if (i != 2) expected << QStringLiteral("件名%1").arg(i);
  expected << QStringLiteral("新着");
  EXPECT_EQ(subjects(readList(records::kReceivedFile)), expected);
  EXPECT_EQ(rowSubjects(f.MailListView), expected);
  // 40 rows: 40 mails, less the deleted second one, plus the stored one.
  EXPECT_EQ(f.Text2->text(), QStringLiteral("40"));
  EXPECT_FALSE(QFileInfo::exists(real(QStringLiteral("\\★MAilData\\XQMDATA2.TMP"))));
}
