// The history viewer: opening the lists, the row click, the counts, the
// keys kept in ini.ini, the font size, the layout and the list painting.
#include <algorithm>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStatusBar>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include "client/composer/friendform.h"
#include "client/history/listpaint.h"
#include "client/history/openmaillist.h"
#include "client/history/tests/history_fixture.h"
#include "client/composer/writeform.h"
#include "client/mainwindow/mainform.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/savemail.h"
#include "client/mainwindow/startup.h"
#include "client/mainwindow/settings.h"
#include "platform/testing/window_check.h"

using historytest::HistoryTest;
using historytest::Mail;

namespace {

// Reads the "backColor" dynamic property as a QColor. If the property was never set, this gives an
// invalid QColor, and that never equals any colour the tests expect.
QColor backColor(const QObject* o) { return o->property("backColor").value<QColor>(); }

// One row of the expected results for OpenMailList: the kind number, its list file, the window
// caption, the list's background colour, whether Command7 and Command8 end up enabled, and whether
// the three header boxes are cleared on open.
struct KindCase {
  int kind;
  QString file;
  QString caption;
  QColor colour;
  bool safeButtons;
  bool emptiesBoxes;
};

// Covers kinds 1 to 6. Five captions share the same suffix, and kind 6 spells out its whole
// caption. Only kinds 1 and 6 keep Command7 and Command8 enabled, and only the three safes (3, 4
// and 5) clear the boxes.
std::vector<KindCase> kindCases() {
  const QString suffix = QStringLiteral("　（フォームのストレッチ、最大化が可能です）");
  return {
      {1, records::kReceivedFile, QStringLiteral("着信履歴") + suffix, QColor(210, 250, 250), true, false},
      {2, records::kSentFile, QStringLiteral("送信履歴") + suffix, QColor(250, 250, 255), false, false},
      {3, records::kGoldSafeFile, QStringLiteral("金の金庫") + suffix, QColor(200, 177, 128), false, true},
      {4, records::kSilverSafeFile, QStringLiteral("銀の金庫") + suffix, QColor(116, 103, 107), false, true},
      {5, records::kBronzeSafeFile, QStringLiteral("銅の金庫") + suffix, QColor(166, 34, 17), false, true},
      {6, records::kVipFile, QStringLiteral("VIP Room（フォームのストレッチ、最大化が可能です）"), QColor(0, 252, 124),
       true, false},
  };
}

}  // namespace

// Before each open, the boxes and body are filled and Command6 is disabled. Each expectation below
// therefore shows what OpenMailList itself changes, whatever the previous kind left behind.
TEST_F(HistoryTest, OpeningTableOverTheSixKinds) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.kind);
    auto& f = ::TyakuForm();
    // Starting disabled makes the check below meaningful: only kind 2 turns Command6 back on, and
    // every other kind leaves it as set here.
    f.Command6->setEnabled(false);
    f.Text7->setText(QStringLiteral("前の件名"));
    f.Text8->setText(QStringLiteral("前の送信者"));
    f.Text9->setText(QStringLiteral("前の日付"));
    SetEditorText(f.rtfEd, QStringLiteral("前の本文"));
    OpenMailList(c.kind);
    EXPECT_EQ(MailListKind, c.kind);
    EXPECT_EQ(f.Caption(), c.caption);
    EXPECT_EQ(backColor(f.MailListView), c.colour);
    // The palette's Base colour is checked as well as the property, so the colour must reach the
    // painted list and not only the stored value.
    EXPECT_EQ(f.MailListView->palette().color(QPalette::Base), c.colour);
    EXPECT_EQ(f.Command7->isEnabled(), c.safeButtons);
    EXPECT_EQ(f.Command8->isEnabled(), c.safeButtons);
    // "全件削除" is enabled from the start and only the sent list touches it.
    EXPECT_EQ(f.Command6->isEnabled(), c.kind == 2);
    EXPECT_TRUE(f.isVisible());
    // An empty (absent) list file: created, no rows, count 0.
    EXPECT_TRUE(QFile::exists(real(c.file)));
    // The count box holds text, so an empty list shows the string "0" rather than a blank.
    EXPECT_EQ(f.MailListView->topLevelItemCount(), 0);
    EXPECT_EQ(f.Text2->text(), QStringLiteral("0"));
    EXPECT_TRUE(f.rtfEd->toPlainText().isEmpty());
    // Kinds that do not clear the boxes keep the earlier texts set above, so isEmpty() is false
    // for them and true only for the safes.
    EXPECT_EQ(f.Text7->text().isEmpty(), c.emptiesBoxes);
    EXPECT_EQ(f.Text8->text().isEmpty(), c.emptiesBoxes);
    EXPECT_EQ(f.Text9->text().isEmpty(), c.emptiesBoxes);
  }
  // boxes records each message box shown during the test; opening all six absent lists must raise
  // none.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HistoryTest, AListThatCannotBeReadIsReported) {
  // A folder stands where the gold safe's file should be.
  ASSERT_TRUE(QDir().mkpath(real(records::mailListFile(3))));
  // The path under test is a click on OpenForm's Command1. The failure report must name the list
  // file checked below.
  QTest::mouseClick(::OpenForm().Command1, Qt::LeftButton);
  auto& f = ::TyakuForm();
  EXPECT_TRUE(f.isVisible());
  // The failure gives exactly one box. The viewer still shows, with an empty list and a count of
  // 0, instead of staying hidden.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].prompt.startsWith(QStringLiteral("メールの一覧を読み込めませんでした。"))) << boxes[0].prompt.toStdString();
  EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("xqmdata6.data"), Qt::CaseInsensitive));
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 0);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("0"));
}

TEST_F(HistoryTest, ListsEveryRecordWithRowTextsCutAtNul) {
  std::vector<Mail> mails = threeMails();
  // The second record gets live = 0, yet three rows are expected below, so records are listed
  // whatever this field holds.
  mails[1].live = 0;
  // An embedded NUL in the subject: the row text must stop at it, keeping only the part before.
  mails[0].subject = QStringLiteral("前半") + QChar(0) + QStringLiteral("後半");
  writeList(records::kReceivedFile, mails);
  // The seeded clipboard text shows that opening the list replaces it with the last record's body.
  QApplication::clipboard()->setText(QStringLiteral("利用者のクリップボード"));
  auto& f = ::TyakuForm();
  // Text5 is set to "1" before opening so the final check can show that rebuilding the list clears
  // it.
  f.Text5->setText(QStringLiteral("1"));
  OpenMailList(1);

  ASSERT_EQ(f.MailListView->topLevelItemCount(), 3);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("3"));
  QTreeWidgetItem* r1 = f.MailListView->topLevelItem(0);
  QTreeWidgetItem* r2 = f.MailListView->topLevelItem(1);
  EXPECT_EQ(r1->text(0), QStringLiteral("前半"));
  // The fields as stored: trailing blanks kept.
  EXPECT_EQ(r2->text(0), QStringLiteral("件名二") + QString(97, QLatin1Char(' ')));
  // Worked widths: the subject "件名二" is 3 characters plus 97 blanks, making 100. The sender is 12
  // characters plus 78, making 90. The date is 10 characters plus 80, also 90.
  EXPECT_EQ(r2->text(1), QStringLiteral("b@example.jp") + QString(90 - 12, QLatin1Char(' ')));
  EXPECT_EQ(r2->text(2), QStringLiteral("2026/01/02") + QString(80, QLatin1Char(' ')));
  // The boxes show the last record, trimmed; the clipboard holds its body.
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名三"));
  EXPECT_EQ(f.Text8->text(), QStringLiteral("c@example.jp"));
  EXPECT_EQ(f.Text9->text(), QStringLiteral("2026/01/03"));
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文三"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("本文三"));
  // DocumentModified is set after the last record's body is loaded into the editor.
  EXPECT_TRUE(DocumentModified);
  // Rebuilding the list forgets the row chosen before.
  EXPECT_TRUE(f.Text5->text().isEmpty());
}

TEST_F(HistoryTest, RowClickShowsThatRecord) {
  std::vector<Mail> mails = threeMails();
  mails[1].live = 0;
  writeList(records::kSentFile, mails);
  OpenMailList(2);
  auto& f = ::TyakuForm();
  // clickRow counts from 1, so this picks the second record. Text5 becomes "1" as the selection
  // marker, not as an index.
  clickRow(2);
  EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名二"));
  EXPECT_EQ(f.Text8->text(), QStringLiteral("b@example.jp"));
  EXPECT_EQ(f.Text9->text(), QStringLiteral("2026/01/02"));
  // The body keeps its CRLF break in the editor, in Text11 and on the clipboard alike.
  EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文二\r\n二行目"));
  EXPECT_EQ(f.Text11->text(), QStringLiteral("本文二\r\n二行目"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("本文二\r\n二行目"));
  // Because the sent list is open, the chosen record is also copied into SentMailRec.
  EXPECT_EQ(SentMailRec.Subject, QStringLiteral("件名二"));

  // A real click on the first row runs the same.
  QTreeWidgetItem* first = f.MailListView->topLevelItem(0);
  // The press and release go straight to the viewport at the centre of row 0, so the tree's own
  // click handling runs instead of a direct handler call.
  const QPoint at = f.MailListView->visualItemRect(first).center();
  QWidget* vp = f.MailListView->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QApplication::sendEvent(vp, &release);
  EXPECT_EQ(f.Text7->text(), QStringLiteral("件名一"));
  // Neither the direct click nor the real one raises a box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HistoryTest, LongFieldsShowTheirBeginning) {
  const QString date = QStringLiteral("Thu, 10 Dec 2026 10:52:42 +0900 (JST)");
  const QString subject = QStringLiteral("とても長い件名のお知らせ、とても長い件名のお知らせ、とても長い件名のお知らせ");
  writeList(records::kReceivedFile, {Mail{subject, date, QStringLiteral("tanaka@example.com"), QStringLiteral("本文")}});
  OpenMailList(1);
  auto& f = ::TyakuForm();
  clickRow(1);
  // Text9 keeps the whole date string; only its view changes.
  EXPECT_EQ(f.Text9->text(), date);
  // Cursor position 0 means each long box is scrolled to its start, so the beginning of the field
  // is what shows.
  for (QLineEdit* box : {f.Text7, f.Text8, f.Text9}) EXPECT_EQ(box->cursorPosition(), 0) << box->objectName().toStdString();
}

TEST_F(HistoryTest, ClickOnAnEmptyListBeforeAnyListOrAfterTheComposersKind) {
  auto& f = ::TyakuForm();
  // No list opened yet: a click only sets the marker.
  f.MailListView_ItemClick();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));
  OpenMailList(1);
  // Kind 1 opened from an absent file gives an empty list. The click then reports that there is
  // nothing to select, in an OK-only box, and leaves the marker as it was.
  f.MailListView_ItemClick();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("選択するデータがありません。"));
  EXPECT_EQ(boxes[0].buttons, seams::vbOKOnly);
  EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));

  // The composer's own kinds in MailListKind: the viewer still shows the
  // mail of the list it shows.
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  // The values 1000, 10 and 0 are written into MailListKind after kind 1 was opened. Each click
  // must still read from the received list on screen.
  for (const int composerKind : {1000, 10, 0}) {
    SCOPED_TRACE(composerKind);
    MailListKind = static_cast<std::int16_t>(composerKind);
    // Text7 is overwritten first, so the expectation shows that the click filled it again from the
    // record.
    f.Text7->setText(QStringLiteral("そのまま"));
    clickRow(2);
    EXPECT_EQ(f.Text5->text(), QStringLiteral("1"));
    EXPECT_EQ(f.Text7->text(), QStringLiteral("件名二"));
    EXPECT_EQ(EditorText(f.rtfEd), QStringLiteral("本文二\r\n二行目"));
  }
  // The count is still one, from the empty-list click; these three clicks add no box.
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(HistoryTest, CountsGoToTheMainWindowAndTheSafeWindow) {
  writeList(records::kReceivedFile, threeMails());
  writeList(records::kSentFile, {threeMails()[0]});
  // Received holds 3 records, sent holds 1, and the gold safe holds 2, so each count below can be
  // told apart.
  writeList(records::kGoldSafeFile, {threeMails()[0], threeMails()[1]});
  auto& f = ::TyakuForm();
  // Without a main window the counts have nowhere to go; the safe window follows the gold list.
  OpenMailList(3);
  ASSERT_TRUE(OpenFormLoaded());
  EXPECT_EQ(::OpenForm().Text1->text(), QStringLiteral("2"));
  EXPECT_FALSE(::OpenForm().isVisible());
  // The value 1 matches the single sent record, not the gold list's 2 or the received list's 3.
  EXPECT_EQ(LoopCounter, 1);  // the sent list was counted last
  // A count that does not change still runs the count handling.
  ::OpenForm().Text1->setText(QStringLiteral("x"));
  f.setCount(f.Text2->text());
  EXPECT_EQ(::OpenForm().Text1->text(), QStringLiteral("2"));
  // Other lists leave the safe window's counts.
  OpenMailList(1);
  EXPECT_EQ(::OpenForm().Text1->text(), QStringLiteral("2"));
  EXPECT_EQ(::OpenForm().Text2->text(), QStringLiteral("0"));
}

TEST_F(HistoryTest, LoadAndUnloadKeys) {
  const QString file = ini();
  // The keys map as the checks below show: NUMBER9 to Width, NUMBER10 to Height, NUMBER4 to
  // HScroll1 and the box font size, and NUMBER29 to Check1.
  profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER9"), QStringLiteral("12000"), file);
  profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER10"), QStringLiteral("8010"), file);
  profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER4"), QStringLiteral("12"), file);
  profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER29"), QStringLiteral("1"), file);
  {
    auto& f = ::TyakuForm();
    // The tolerance of 15 allows for rounding, since sizes pass through pixel geometry.
    EXPECT_NEAR(f.Width(), 12000, 15);
    EXPECT_NEAR(f.Height(), 8010, 15);
    EXPECT_EQ(f.HScroll1->value(), 12);
    EXPECT_EQ(f.Text10->text(), QStringLiteral("12"));
    EXPECT_EQ(f.Text7->font().pointSize(), 12);
    EXPECT_TRUE(f.Check1->isChecked());
    // The width, font size and checkbox are changed before Unload, and the height is left at 8010.
    // Each key must then hold what the form had when it unloaded.
    f.Check1->setChecked(false);
    f.HScroll1->setValue(14);
    f.setWidth(11000);
    ASSERT_TRUE(f.Unload());
  }
  EXPECT_NEAR(settings::readNumber(settings::key::HistoryWidth), 11000, 15);
  EXPECT_NEAR(settings::readNumber(settings::key::HistoryHeight), 8010, 15);
  EXPECT_EQ(profile::GetPrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER4"), QString(), file),
            QStringLiteral("14"));
  EXPECT_EQ(profile::GetPrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER29"), QString(), file),
            QStringLiteral("0"));
  // Flushing deferred deletes removes the unloaded form, so the next ::TyakuForm() builds a new
  // one that reads ini.ini again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto& again = ::TyakuForm();
  // The new form takes 14 and the unchecked box back from the file.
  EXPECT_EQ(again.HScroll1->value(), 14);
  EXPECT_FALSE(again.Check1->isChecked());
}

TEST_F(HistoryTest, MissingOrZeroSizesGiveTheDesignSize) {
  const QString file = ini();
  struct Case {
    const char* width;
    const char* font;
    int expectedFont;
  };
  // The four cases are: no values, zeros, a negative size with font 30, and a zero size with font
  // 3. Fonts 0 and 3 come out as 8, and 30 comes out as 24.
  for (const Case& c : {Case{nullptr, nullptr, 8}, Case{"0", "0", 8}, Case{"-5", "30", 24}, Case{"0", "3", 8}}) {
    SCOPED_TRACE(c.font ? c.font : "missing");
    profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER9"),
                                       c.width ? QString::fromLatin1(c.width) : QString(), file);
    profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER10"),
                                       c.width ? QString::fromLatin1(c.width) : QString(), file);
    profile::WritePrivateProfileString(QStringLiteral("EXEINI"), QStringLiteral("NUMBER4"),
                                       c.font ? QString::fromLatin1(c.font) : QString(), file);
    auto& f = ::TyakuForm();
    // The client area below the menu bar has the design size.
    EXPECT_NEAR(ui::tw(f.width()), 9375, 15);
    EXPECT_NEAR(ui::tw(f.height() - f.menuBar()->sizeHint().height()), 7380, 15);
    EXPECT_EQ(f.HScroll1->value(), c.expectedFont);
    EXPECT_EQ(f.Text10->text(), QString::number(c.expectedFont));
    // Unloading and flushing deletes means each case builds the form anew from the values just
    // written.
    f.Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(HistoryTest, FontSizeChangesSixBoxesAndTheBody) {
  auto& f = ::TyakuForm();
  // These sizes are noted first to show that Text11 and Text2 do not follow the scroll bar.
  const int text11 = f.Text11->font().pointSize();
  const int text2 = f.Text2->font().pointSize();
  f.HScroll1->setValue(20);
  for (QWidget* w : std::initializer_list<QWidget*>{f.Text4, f.Text7, f.Text8, f.Text9, f.rtfEd})
    EXPECT_EQ(w->font().pointSize(), 20) << w->objectName().toStdString();
  // The search box and the copy field keep their height: they take the size
  // as far as their line fits them, the largest by half points that does.
  for (QLineEdit* w : {f.Text6, f.Text1}) {
    SCOPED_TRACE(w->objectName().toStdString());
    const QFont shown = w->font();
    EXPECT_LE(shown.pointSizeF(), 20);
    // An empty result from textFault means the box's text fits inside it at the chosen size.
    EXPECT_EQ(windowcheck::textFault(w), QString());
    QFont larger = shown;
    larger.setPointSizeF(shown.pointSizeF() + 0.5);
    // The check applies only when the box was shrunk below 20. Half a point more must then give a
    // taller line, so no larger fitting size was passed over.
    if (shown.pointSizeF() < 20) {
      EXPECT_GT(QFontMetrics(larger).height(), QFontMetrics(shown).height());
    }
  }
  EXPECT_EQ(f.Text10->text(), QStringLiteral("20"));
  EXPECT_EQ(f.Text11->font().pointSize(), text11);
  EXPECT_EQ(f.Text2->font().pointSize(), text2);
  // Back at a size that fits, they take it whole.
  f.HScroll1->setValue(9);
  EXPECT_EQ(f.Text1->font().pointSize(), 9);
  EXPECT_EQ(f.Text6->font().pointSize(), 9);
}

TEST_F(HistoryTest, LayoutFollowsTheWindowSize) {
  auto& f = ::TyakuForm();
  f.Show();
  f.setWidth(12000);
  f.setHeight(9000);
  QCoreApplication::processEvents();
  const int W = f.Width(), H = f.Height();
  // Worked example at a height near 9000: the list is about 2250 high, Text7 sits near 3310, and
  // the body starts near 3650.
  EXPECT_NEAR(ui::tw(f.MailListView->width()), W - 130, 15);
  EXPECT_NEAR(ui::tw(f.MailListView->height()), H / 4, 15);
  const int L = ui::tw(f.MailListView->height());
  EXPECT_NEAR(ui::tw(f.Text7->y()), L + 1060, 15);
  EXPECT_NEAR(ui::tw(f.rtfEd->y()), L + 1400, 15);
  // (the rule's height, the body ending above the status bar)
  EXPECT_NEAR(ui::tw(f.rtfEd->height()),
              std::min(H - L - ui::tw(f.Text7->height()) - 2080, ui::tw(f.StatusBar1->y() - f.rtfEd->y())), 30);
  EXPECT_LE(f.rtfEd->geometry().bottom(), f.StatusBar1->y());
  EXPECT_TRUE(f.Command2->isVisible());
  // A window made as low as it goes stops where its rows and one line of the
  // body still show above the status bar.
  f.setHeight(3300);
  QCoreApplication::processEvents();
  EXPECT_GE(f.rtfEd->viewport()->height(), QFontMetrics(f.rtfEd->font()).lineSpacing());
  EXPECT_LE(f.rtfEd->geometry().bottom(), f.StatusBar1->y());
  EXPECT_GT(f.rtfEd->y(), f.Text7->geometry().bottom());
}

TEST_F(HistoryTest, HoverHelpAndCopyRow) {
  auto& f = ::TyakuForm();
  f.Text7->setText(QStringLiteral("件名"));
  // Hovering Text7 copies its text into Text6 and turns Command1 yellow; hovering Text8 turns it
  // blue.
  f.hover(f.Text7);
  EXPECT_EQ(f.Text6->text(), QStringLiteral("件名"));
  EXPECT_EQ(backColor(f.Command1), QColor(255, 255, 0));
  f.hover(f.Text8);
  EXPECT_EQ(backColor(f.Command1), QColor(0, 0, 255));
  // Hovering Text1 unhides Text4 and fills it with that control's help text.
  f.hover(f.Text1);
  EXPECT_FALSE(f.Text4->isHidden());
  EXPECT_TRUE(f.Text4->toPlainText().startsWith(QStringLiteral("検索したい文字を入力し")));
  f.hover(f.Command3);
  EXPECT_EQ(f.Text4->toPlainText(),
            QStringLiteral("受信したメールを１件ずつ削除します。リストでメールを選択（クリック）してから実行して下さい。"));
  // Hovering the list hides and empties the help box and turns Command1 grey.
  f.hover(f.MailListView);
  EXPECT_TRUE(f.Text4->isHidden());
  EXPECT_TRUE(f.Text4->toPlainText().isEmpty());
  EXPECT_EQ(backColor(f.Command1), QColor(128, 128, 128));
}

TEST_F(HistoryTest, RecordBufferSourceReadsTheViewerBoxes) {
  auto& f = ::TyakuForm();
  // The subject has blanks on both sides. The saved record must hold it trimmed, while the CRLF
  // body is stored unchanged.
  f.Text7->setText(QStringLiteral("  受信件名 "));
  f.Text8->setText(QStringLiteral("x@example.jp"));
  f.Text9->setText(QStringLiteral("Mon, 1 Jan 2026"));
  SetEditorText(f.rtfEd, QStringLiteral("一行目\r\n二行目"));
  // SaveReceivedMail(1) builds its record from the viewer's boxes and editor set above.
  ASSERT_TRUE(SaveReceivedMail(1));
  const auto all = readList(records::kReceivedFile);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Subject, QStringLiteral("受信件名"));
  EXPECT_EQ(all[0].Body, QStringLiteral("一行目\r\n二行目"));
}

TEST_F(HistoryTest, PaintedHeaderAndStripedRows) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& f = ::TyakuForm();
  // Resizing and processing events settles the layout and header sizes before the grab.
  f.resize(700, 500);
  QCoreApplication::processEvents();
  // Clearing the selection and current item lets the rows show their stripe colours, not selection
  // colours.
  f.MailListView->clearSelection();
  f.MailListView->setCurrentItem(nullptr);
  const QImage shot = f.MailListView->grab().toImage();
  QHeaderView* header = f.MailListView->header();
  // The sample point is 20 pixels in from the right end of section 1, where no header text falls.
  const int hx = header->sectionPosition(1) + header->sectionSize(1) - 20;  // away from the text
  const int hy = header->height() / 2;
  EXPECT_EQ(QColor(shot.pixel(hx, hy)), QColor(58, 119, 165));
  // A row is sampled 5 pixels from its right end at mid-height. The point is mapped from viewport
  // to tree coordinates because grab covers the header as well.
  auto rowPixel = [&](int row) {
    const QRect r = f.MailListView->visualItemRect(f.MailListView->topLevelItem(row));
    const QPoint p = f.MailListView->viewport()->mapTo(f.MailListView, QPoint(r.right() - 5, r.center().y()));
    return QColor(shot.pixel(p));
  };
  // Rows 0 and 2 share one colour and row 1 has the other, so the stripes alternate by row.
  EXPECT_EQ(rowPixel(0), QColor(255, 255, 192));
  EXPECT_EQ(rowPixel(1), QColor(201, 218, 247));
  EXPECT_EQ(rowPixel(2), QColor(255, 255, 192));

  // Taken off, the list paints as any other.
  UnhookHeader(f.MailListView);
  UnhookTyakuList(&f);
  const QImage plain = f.MailListView->grab().toImage();
  EXPECT_NE(QColor(plain.pixel(hx, hy)), QColor(58, 119, 165));
  const QRect r = f.MailListView->visualItemRect(f.MailListView->topLevelItem(1));
  const QPoint p = f.MailListView->viewport()->mapTo(f.MailListView, QPoint(r.right() - 5, r.center().y()));
  EXPECT_NE(QColor(plain.pixel(p)), QColor(201, 218, 247));
  // Both painters are hooked back after the plain grab.
  HookHeader(f.MailListView);
  HookTyakuList(&f);
}

TEST_F(HistoryTest, AddressBookListIsPaintedToo) {
  auto& book = ::FriendForm();
  // Two rows are enough, since row 1 must carry the second stripe colour.
  book.MailListView->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("名前"), QStringLiteral("a@b")}));
  book.MailListView->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("名前2"), QStringLiteral("c@d")}));
  book.resize(500, 400);
  const QImage shot = book.MailListView->grab().toImage();
  const QRect r = book.MailListView->visualItemRect(book.MailListView->topLevelItem(1));
  const QPoint p = book.MailListView->viewport()->mapTo(book.MailListView, QPoint(r.right() - 3, r.center().y()));
  EXPECT_EQ(QColor(shot.pixel(p)), QColor(201, 218, 247));
  QHeaderView* header = book.MailListView->header();
  // The header is sampled 10 pixels inside the first section's right end.
  EXPECT_EQ(QColor(shot.pixel(header->sectionSize(0) - 10, header->height() / 2)), QColor(58, 119, 165));
  book.Unload();
}

// A column header presses under the mouse: while the button is down its
// section has the flat soft edge, released the raised one again, and the
// rows keep their order and the selection its row. The current row, with
// the list holding the keyboard, is striped as every row.
TEST_F(HistoryTest, HeadersPressAndTheCurrentRowIsStriped) {
  writeList(records::kReceivedFile, threeMails());
  OpenMailList(1);
  auto& viewer = ::TyakuForm();
  viewer.Show();
  auto& book = ::FriendForm();
  book.MailListView->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("a@b"), QStringLiteral("名前")}));
  book.MailListView->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("c@d"), QStringLiteral("名前2")}));
  book.Show();
  QCoreApplication::processEvents();
  // The same header and current-row checks run on both lists.
  for (QTreeWidget* list : {viewer.MailListView, book.MailListView}) {
    SCOPED_TRACE(list->window()->objectName().toStdString());
    QHeaderView* header = list->header();
    const QString first = list->topLevelItem(0)->text(0);
    const QPoint at(header->sectionPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    // The section's left edge, below its top.
    auto edge = [&] { return QColor(header->grab().toImage().pixel(header->sectionPosition(0), 3)); };
    EXPECT_EQ(edge(), QColor(255, 255, 255)) << "raised";
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(edge(), QColor(128, 128, 128)) << "pressed";
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(edge(), QColor(255, 255, 255)) << "raised again";
    // The header click must not sort, so row 0 keeps its text.
    EXPECT_EQ(list->topLevelItem(0)->text(0), first) << "sorted";
    EXPECT_TRUE(list->selectedItems().isEmpty());

    // The list takes the keyboard: its first row becomes the current one.
    // (on a desktop, once the window manager has made its window the active one)
    list->activateWindow();
    (void)QTest::qWaitForWindowActive(list->window(), 3000);
    // Focus given by Tab makes the first row current without selecting it, which the two checks
    // below confirm.
    list->setFocus(Qt::TabFocusReason);
    (void)QTest::qWaitFor([&] { return list->currentIndex().isValid(); }, 3000);
    ASSERT_EQ(list->currentIndex().row(), 0);
    ASSERT_TRUE(list->selectedItems().isEmpty());
    const QImage shot = list->viewport()->grab().toImage();
    // The cell is shrunk by one pixel on each side, so the six sampled points stay within it.
    const QRect cell = list->visualRect(list->currentIndex()).adjusted(1, 1, -1, -1);
    for (const QPoint& p : {cell.topLeft(), cell.topRight(), cell.bottomLeft(), cell.bottomRight(),
                            QPoint(cell.left(), cell.center().y()), QPoint(cell.right(), cell.center().y())})
      EXPECT_EQ(QColor(shot.pixel(p)), QColor(255, 255, 192)) << p.x() << "," << p.y();
  }
  book.Unload();
}

TEST_F(HistoryTest, CountsIntoTheMainWindow) {
  // The end hook throws EndCalled instead of ending, so any path that would end the program
  // surfaces as an exception.
  ui::setEndHook([](int code) { throw ui::EndCalled{code}; });
  writeList(records::kReceivedFile, threeMails());
  writeList(records::kSentFile, {threeMails()[0], threeMails()[1]});
  writeList(records::kVipFile, {threeMails()[0]});
  auto& main = ::MainForm();
  // The main window's timers are stopped so they cannot run during the test.
  main.Timer->stop();
  main.Timer1->stop();
  main.Timer2->stop();
  // Text3 and Text4 are cleared so the values checked after opening come only from OpenMailList: 3
  // received and 2 sent.
  main.Text3->clear();
  main.Text4->clear();
  main.Text15->setText(QStringLiteral("VIP"));
  OpenMailList(6);
  EXPECT_EQ(main.Text3->text(), QStringLiteral("3"));
  EXPECT_EQ(main.Text4->text(), QStringLiteral("2"));
  EXPECT_EQ(main.Text15->text(), QStringLiteral("VIP"));  // only a deletion in the VIP room renews it
  // The only VIP record is chosen and deleted with Command3, which takes the VIP box to 0.
  clickRow(1);
  ::TyakuForm().Command3_Click();
  EXPECT_EQ(main.Text15->text(), QStringLiteral("0"));
  // The help box follows the main window's switch when the viewer loads.
  for (bool on : {true, false}) {
    ::TyakuForm().Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.Check1->setChecked(on);
    // When checked, Text4 sits at 4600. When unchecked, it is placed at -40000, far above the
    // window.
    EXPECT_EQ(::TyakuForm().Text4->y(), ui::px(on ? 4600 : -40000));
  }
  // The main window goes without its closing steps (they end the program).
  startup::releaseInstanceLock();
  delete &main;
  if (SetFormLoaded()) ::SetForm().Unload();
  if (WriteFormLoaded()) ::WriteForm().Unload();
  ui::setEndHook(nullptr);
}

TEST_F(HistoryTest, EveryShownControlLiesInsideTheWindow) {
  // The design size, a larger one and the maximised window; each time also
  // after the pointer went over the list and the body, which move the copy
  // row's button and box by the window's outer height.
  OpenMailList(1);
  auto& f = ::TyakuForm();
  // allInside checks that every visible direct child of the client area lies fully inside that
  // area's rectangle.
  auto allInside = [&f](const char* when) {
    SCOPED_TRACE(when);
    const QRect area = f.client()->rect();
    for (QWidget* w : f.client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible()) continue;
      EXPECT_TRUE(area.contains(w->geometry())) << w->objectName().toStdString() << " at " << w->x() << ","
                                                << w->y() << " " << w->width() << "x" << w->height() << " in "
                                                << area.width() << "x" << area.height();
    }
  };
  auto pointAt = [](QWidget* w) {
    // Moving one pixel off centre first makes sure the move onto the centre produces an event,
    // even if the pointer was already there.
    QTest::mouseMove(w, w->rect().center() + QPoint(1, 1));
    QTest::mouseMove(w, w->rect().center());
    QCoreApplication::processEvents();
  };
  for (int step = 0; step < 3; ++step) {
    // Step 1 places the window at the origin at 12000 by 9000, and step 2 sets window state 2, the
    // maximised window.
    if (step == 1) f.Move(0, 0, 12000, 9000);
    if (step == 2) f.setWindowState(2);
    QCoreApplication::processEvents();
    allInside("laid out");
    pointAt(f.MailListView->viewport());
    allInside("over the list");
    pointAt(f.rtfEd->viewport());
    allInside("over the body");
  }
}
