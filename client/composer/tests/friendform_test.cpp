// The address book: listing, registering, picking, the business-card insert,
// deleting with compaction, the paste buttons and the hover help.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <vector>

#include "client/composer/friendform.h"
#include "client/mainwindow/globals.h"
#include "client/records/mailrecord.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "platform/testing/seam_recorder.h"

namespace {

using seamtest::sjis;

// Appends spaces up to width, so a field of up to width bytes comes out at exactly width bytes;
// for example, 4 bytes at width 90 get 86 spaces.
QByteArray padded(const QByteArray& b, int width) { return b + QByteArray(width - b.size(), ' '); }

// One address-book record as it lies in the file.
QByteArray entry(const QString& name, const QString& address, int live = 1) {
  // A record is the 90-byte name field, CR LF, a 2-byte live flag and the 90-byte address field:
  // 90 + 2 + 2 + 90 = 184 bytes, the size the delete test divides by.
  QByteArray r = padded(sjis(name), 90) + "\r\n";
  // The flag goes low byte first: live 1 gives 01 00 and live 0 gives 00 00.
  r.append(char(live & 0xFF));
  r.append(char((live >> 8) & 0xFF));
  return r + padded(sjis(address), 90);
}

// Each test gets a fresh temporary program folder holding ★MailData. Every message box the form
// raises is recorded in boxes, and tests queue the answers to its questions in answers before the
// click that asks.
class FriendFormTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // twin is where the delete's compaction writes its temporary copy; a folder put there makes that
  // copy fail.
  QString file, twin;
  std::vector<seams::MsgBoxCall> boxes;
  std::deque<int> answers;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The data folder must exist before the form opens, because the list file is resolved into it.
    QDir(dir.path()).mkpath(QStringLiteral("★MailData"));
    // paths::resolve now lands inside the temporary folder, so no test touches a real address
    // book.
    paths::setProgramFolder(dir.path());
    file = paths::resolve(records::kAddressBookFile);
    // The path is spelled as the form spells it, so the checks at the end of a delete look at the
    // file the compaction uses.
    twin = paths::resolve(QStringLiteral("\\★MAilData\\XQMDATA20.TMP"));
    seamtest::recordMsgBoxes(boxes, answers);
    // Tests read CurrentRecordNo after a register or a delete, so it starts from a known zero.
    CurrentRecordNo = 0;
  }
  void TearDown() override {
    if (FriendFormLoaded()) ::FriendForm().Unload();
    // Flushing deferred deletes destroys an unloaded form now, before the folder it read from is
    // removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    seamtest::answerMsgBoxes();
    // Clearing the program folder keeps the next fixture's paths from pointing into a folder
    // already deleted.
    paths::setProgramFolder(QString());
  }
  QByteArray bytes() { return seamtest::fileBytesOrMissing(file); }
  void put(const QByteArray& b) { seamtest::putFile(file, b); }
  // The book of first opened anew, as an earlier register left it, with
  // name and address pasted into its boxes.
  forms::FriendForm& pasted(const QByteArray& first, const QString& name, const QString& address) {
    // Writing the file and then reopening makes the new form read these records, not those of the
    // form before.
    put(first);
    reopen();
    // Only the messages raised after this point are then counted by the caller.
    boxes.clear();
    forms::FriendForm& f = ::FriendForm();
    // The done text is set so a refused register can be seen clearing it; the refusal tests expect
    // Label7 to be empty afterwards.
    f.Label7->setText(QStringLiteral("　登録が完了しました。"));
    f.Text2->clear();
    f.Text4->clear();
    // Pasting with Ctrl+V goes through the line edit's own paste handling, which may change the
    // text (line breaks, for instance), so callers compare against what the box shows.
    for (auto [box, text] : {std::pair{f.Text2, name}, std::pair{f.Text4, address}}) {
      QApplication::clipboard()->setText(text);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    return f;
  }
  // The list's rows as "address|name".
  QStringList rows() {
    QStringList r;
    // Column 0 holds the address and column 1 the name, as the header texts checked at open show.
    auto* v = ::FriendForm().MailListView;
    for (int i = 0; i < v->topLevelItemCount(); ++i)
      r << v->topLevelItem(i)->text(0) + u'|' + v->topLevelItem(i)->text(1);
    return r;
  }
  // Sets the current item and calls the mouse-down handler directly, so no shown window or real
  // click is needed.
  void pressRow(int row) {
    auto* v = ::FriendForm().MailListView;
    v->setCurrentItem(v->topLevelItem(row));
    ::FriendForm().MailListView_MouseDown();
  }
  // Unloading and flushing the deferred delete makes the next ::FriendForm() build a new form that
  // reads the file again.
  void reopen() {
    ::FriendForm().Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::FriendForm();
  }
};

// Three records, one of them all blanks and one with live flag 0, give three rows and a count of
// "3".
TEST_F(FriendFormTest, OpenListsEveryRecordInFileOrder) {
  put(entry(QStringLiteral("山田"), QStringLiteral("yamada@example.jp")) + entry(QString(), QString()) +
      entry(QStringLiteral("dead"), QStringLiteral("dead@x"), 0));
  forms::FriendForm& f = ::FriendForm();
  EXPECT_EQ(f.Caption(), QStringLiteral("アドレス帳"));
  EXPECT_EQ(f.MailListView->headerItem()->text(0), QStringLiteral("Address"));
  EXPECT_EQ(f.MailListView->headerItem()->text(1), QStringLiteral("Name"));
  // The live flag is not tested: a dead record left by a crash is listed too.
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("yamada@example.jp|山田"), QStringLiteral("|"),
                                 QStringLiteral("dead@x|dead")}));
  EXPECT_EQ(f.Text3->text(), QStringLiteral("3"));
  EXPECT_TRUE(f.Label7->text().isEmpty());
  EXPECT_TRUE(boxes.empty());
}

// With no file at all, opening creates it with zero bytes and shows a count of "0".
TEST_F(FriendFormTest, OpenCreatesAMissingFileEmpty) {
  forms::FriendForm& f = ::FriendForm();
  EXPECT_EQ(f.MailListView->topLevelItemCount(), 0);
  EXPECT_EQ(f.Text3->text(), QStringLiteral("0"));
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(bytes(), QByteArray());
}

TEST_F(FriendFormTest, RegisterAppendsTheBoxesAsTheyStand) {
  // 90 ASCII letters make 90 bytes; 45 'あ' also make 90, at 2 bytes each in Shift-JIS, so both
  // fields end up exactly full with no padding.
  const QString ninety(90, u'a');
  const QString fortyFiveWide(45, u'あ');
  struct Case {
    const char* name;
    QString nameBox, addressBox;
    QByteArray stored;  // the record written
    QString row;        // the row listed for it
  } cases[] = {
      {"plain", QStringLiteral("鈴木"), QStringLiteral("suzuki@example.jp"),
       entry(QStringLiteral("鈴木"), QStringLiteral("suzuki@example.jp")), QStringLiteral("suzuki@example.jp|鈴木")},
      {"empty boxes: a record of blanks", QString(), QString(), entry(QString(), QString()), QStringLiteral("|")},
      {"blanks kept as typed", QStringLiteral(" 鈴木 "), QStringLiteral(" s@x "),
       entry(QStringLiteral(" 鈴木 "), QStringLiteral(" s@x ")), QStringLiteral(" s@x| 鈴木")},
      {"exactly 90 bytes fill the field", ninety, fortyFiveWide, entry(ninety, fortyFiveWide),
       fortyFiveWide + u'|' + ninety},
  };
  // One record is already there, so each register writes record 2, and the list shows it as the
  // second row.
  const QByteArray first = entry(QStringLiteral("先"), QStringLiteral("first@x"));
  for (const Case& c : cases) {
    put(first);
    reopen();
    forms::FriendForm& f = ::FriendForm();
    f.Text2->setText(c.nameBox);
    f.Text4->setText(c.addressBox);
    // Command3 registers what the two boxes hold, appending one 184-byte record.
    f.Command3->click();
    EXPECT_EQ(bytes(), first + c.stored) << c.name;
    EXPECT_EQ(CurrentRecordNo, 2) << c.name;
    EXPECT_EQ(f.Label7->text(), QStringLiteral("　登録が完了しました。")) << c.name;
    ASSERT_EQ(rows().size(), 2) << c.name;
    EXPECT_EQ(rows().at(1), c.row) << c.name;
    EXPECT_EQ(f.Text3->text(), QStringLiteral("2")) << c.name;
    // The boxes keep their text.
    EXPECT_EQ(f.Text2->text(), c.nameBox) << c.name;
    EXPECT_EQ(f.Text4->text(), c.addressBox) << c.name;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FriendFormTest, RegisterThatCannotWriteSaysSoAndIsNotReportedDone) {
  forms::FriendForm& f = ::FriendForm();
  // The list file's place is taken by a folder: nothing can be written.
  QFile::remove(file);
  // A folder in place of the file makes every open for writing fail.
  ASSERT_TRUE(QDir().mkpath(file));
  f.Text2->setText(QStringLiteral("名"));
  f.Text4->setText(QStringLiteral("a@x"));
  f.Command3->click();
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(boxes.front().prompt.startsWith(QStringLiteral("登録できませんでした。"))) << boxes.front().prompt.toStdString();
  // The status must not claim success, whatever else it shows.
  EXPECT_NE(f.Label7->text(), QStringLiteral("　登録が完了しました。"));
}

// An accented Latin letter has no Shift-JIS code, so the record cannot be written at all; the case
// is covered for both the name and the address.
TEST_F(FriendFormTest, RegisterRefusesCharactersShiftJisCannotHold) {
  const QByteArray first = entry(QStringLiteral("先"), QStringLiteral("first@x"));
  struct Case {
    const char* name;
    QString nameBox, addressBox;
  } cases[] = {
      {"name", QStringLiteral("Ren\u00E9e"), QStringLiteral("renee@example.jp")},
      {"address", QStringLiteral("鈴木"), QStringLiteral("s\u00FCzuki@example.jp")},
  };
  for (const Case& c : cases) {
    // Pasted into the boxes, as such text mostly comes.
    forms::FriendForm& f = pasted(first, c.nameBox, c.addressBox);
    // A real mouse click sends the button's full click path, as a user's press would.
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_TRUE(boxes[0].prompt.contains(QStringLiteral("Shift-JISで保存できない文字"))) << c.name;
    EXPECT_EQ(bytes(), first) << c.name;  // nothing written
    EXPECT_TRUE(f.Label7->text().isEmpty()) << c.name;
    // What was typed stays, to be mended.
    EXPECT_EQ(f.Text2->text(), c.nameBox) << c.name;
    EXPECT_EQ(f.Text4->text(), c.addressBox) << c.name;
  }
}

TEST_F(FriendFormTest, RegisterRefusesWhatTheFieldsCannotHold) {
  const QByteArray first = entry(QStringLiteral("先"), QStringLiteral("first@x"));
  // 81 + 10 = 91 ASCII bytes, one more than the 90-byte field; 89 'a' plus one 'あ' is likewise 89
  // + 2 = 91 bytes, and 46 'あ' make 92.
  const QString long91 = QString(81, u'c') + QStringLiteral("@example.j");  // 91 bytes: cut, another mailbox
  struct Case {
    const char* name;
    QString nameBox, addressBox;
    QString said;  // what the box names
  } cases[] = {
      {"address of 91 bytes", QStringLiteral("鈴木"), long91, QStringLiteral("メールアドレスが長すぎます")},
      {"address with a double-byte character over the limit", QStringLiteral("鈴木"),
       QString(89, u'a') + QStringLiteral("あ"), QStringLiteral("メールアドレスが長すぎます")},
      {"name of 46 wide characters", QString(46, u'あ'), QStringLiteral("s@x"), QStringLiteral("名前が長すぎます")},
      {"address pasted with its line end", QStringLiteral("鈴木"), QStringLiteral("s@x\r\n"),
       QStringLiteral("メールアドレスに改行")},
      {"name pasted with a line break inside", QStringLiteral("鈴\r\n木"), QStringLiteral("s@x"),
       QStringLiteral("名前に改行")},
  };
  for (const Case& c : cases) {
    forms::FriendForm& f = pasted(first, c.nameBox, c.addressBox);
    // The texts are taken after the paste, since the line edit may already have changed what was
    // pasted.
    const QString typedName = f.Text2->text(), typedAddress = f.Text4->text();
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    // If the box kept the text as pasted, a refusal message is expected; otherwise the edited text
    // is a normal address and is appended.
    if (typedName == c.nameBox && typedAddress == c.addressBox) {
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_TRUE(boxes[0].prompt.startsWith(c.said)) << c.name << ": " << boxes[0].prompt.toStdString();
      EXPECT_EQ(bytes(), first) << c.name;  // nothing written
      EXPECT_TRUE(f.Label7->text().isEmpty()) << c.name;
    } else {
      // The box itself took the line break out: what is stored is what it shows.
      EXPECT_FALSE(typedName.contains(u'\n') || typedAddress.contains(u'\n')) << c.name;
      EXPECT_EQ(bytes(), first + entry(typedName, typedAddress)) << c.name;
    }
    // What was typed stays, to be mended.
    EXPECT_EQ(f.Text2->text(), typedName) << c.name;
    EXPECT_EQ(f.Text4->text(), typedAddress) << c.name;
  }
}

// Both fields are stored padded, and the spaces typed around 二 and two@x are inside that padding,
// so a press shows them trimmed.
TEST_F(FriendFormTest, PressingARowPutsItsEntryTrimmedIntoTheBoxes) {
  put(entry(QStringLiteral("一"), QStringLiteral("one@x")) +
      entry(QStringLiteral("  二  "), QStringLiteral("  two@x  ")));
  forms::FriendForm& f = ::FriendForm();
  pressRow(1);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("二"));
  EXPECT_EQ(f.Text4->text(), QStringLiteral("two@x"));
  EXPECT_EQ(f.Label7->text(), QStringLiteral("　選択しました。"));
  // AddressRec keeps the record read for the pressed row; its address field is still padded, hence
  // the Trim.
  EXPECT_EQ(vb::Trim(AddressRec.Address), QStringLiteral("two@x"));
  // A press beside every row selects nothing and changes nothing.
  f.MailListView->setCurrentItem(nullptr);
  // Clearing the status shows whether the handler wrote anything when no row was current.
  f.Label7->clear();
  f.MailListView_MouseDown();
  EXPECT_EQ(f.Text2->text(), QStringLiteral("二"));
  EXPECT_TRUE(f.Label7->text().isEmpty());
}

TEST_F(FriendFormTest, BusinessCardInsert) {
  struct Case {
    const char* name;
    QString card, address;
    QString message;  // empty: no message
    QString after;    // the address box afterwards
  } cases[] = {
      {"name and address", QStringLiteral("山田太郎"), QStringLiteral("  taro@example.jp  "), QString(),
       QStringLiteral("山田太郎<taro@example.jp>")},
      {"no address", QStringLiteral("山田太郎"), QString(), QStringLiteral("メールアドレスが入力されていません"),
       QString()},
      {"no card name", QString(), QStringLiteral("taro@example.jp"), QStringLiteral("名詞が入力されていません"),
       QStringLiteral("taro@example.jp")},
      {"a blank is a card name", QStringLiteral(" "), QStringLiteral("t@x"), QString(), QStringLiteral(" <t@x>")},
  };
  // One form serves all the cases; each case sets both boxes itself before the click.
  forms::FriendForm& f = ::FriendForm();
  for (const Case& c : cases) {
    boxes.clear();
    f.Text50->setText(c.card);
    f.Text4->setText(c.address);
    f.Command38->click();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.empty()) << c.name;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(boxes[0].prompt, c.message) << c.name;
      EXPECT_EQ(boxes[0].buttons, int(seams::vbOKOnly)) << c.name;
      EXPECT_EQ(boxes[0].title, QStringLiteral("RuvoMail")) << c.name;
    }
    EXPECT_EQ(f.Text4->text(), c.after) << c.name;
  }
  // A second insert wraps the result again; nothing is written.
  f.Text50->setText(QStringLiteral("N"));
  f.Text4->setText(QStringLiteral("a@x"));
  f.Command38->click();
  f.Command38->click();
  EXPECT_EQ(f.Text4->text(), QStringLiteral("N<N<a@x>>"));
  // The insert only edits the box; the file that opening created stays empty.
  EXPECT_EQ(bytes(), QByteArray());
}

TEST_F(FriendFormTest, TheEntryReachedWithTheKeysIsPickedAsByAPress) {
  put(entry(QStringLiteral("一"), QStringLiteral("one@x")) + entry(QStringLiteral("二"), QStringLiteral("two@x")) +
      entry(QStringLiteral("三"), QStringLiteral("three@x")));
  forms::FriendForm& f = ::FriendForm();
  // Showing the window and waiting until it is exposed lets real mouse and key events reach the
  // list.
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QTest::mouseClick(f.MailListView->viewport(), Qt::LeftButton, {},
                    f.MailListView->visualItemRect(f.MailListView->topLevelItem(0)).center());
  EXPECT_EQ(f.Text4->text(), QStringLiteral("one@x"));
  f.Label7->clear();
  // The Down key moves the current item without a press, and the boxes and status still follow it.
  QTest::keyClick(f.MailListView, Qt::Key_Down);
  EXPECT_EQ(f.Text2->text(), QStringLiteral("二"));
  EXPECT_EQ(f.Text4->text(), QStringLiteral("two@x"));
  EXPECT_EQ(f.Label7->text(), QStringLiteral("　選択しました。"));
  // The entry deleted is the one shown and highlighted.
  answers = {seams::vbYes};
  // After the key move, Yes deletes the row the keys reached (two@x), not the row first clicked.
  QTest::mouseClick(f.Command4, Qt::LeftButton);
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("one@x|一"), QStringLiteral("three@x|三")}));
}

// Each case answers the confirmation with Yes or No; the compaction runs in both cases, and only
// Yes removes the chosen entry.
TEST_F(FriendFormTest, DeleteAsksThenCompactsEitherWay) {
  const QByteArray e1 = entry(QStringLiteral("一"), QStringLiteral("one@x"));
  const QByteArray e2 = entry(QStringLiteral("二"), QStringLiteral("two@x"));
  const QByteArray e3 = entry(QStringLiteral("三"), QStringLiteral("three@x"));
  // Live flag 0: a No answer still leaves this record out of the compacted file.
  const QByteArray dead = entry(QStringLiteral("死"), QStringLiteral("dead@x"), 0);
  struct Case {
    const char* name;
    QByteArray before;
    int row;
    int answer;
    QByteArray after;
    QString status;
  } cases[] = {
      {"the second of three", e1 + e2 + e3, 1, seams::vbYes, e1 + e3, QStringLiteral("削除が完了しました")},
      {"the first", e1 + e2 + e3, 0, seams::vbYes, e2 + e3, QStringLiteral("削除が完了しました")},
      {"the only one", e1, 0, seams::vbYes, QByteArray(), QStringLiteral("削除が完了しました")},
      {"answered No", e1 + e2 + e3, 1, seams::vbNo, e1 + e2 + e3, QStringLiteral(" ")},
      {"answered No still drops dead records", e1 + dead + e3, 0, seams::vbNo, e1 + e3, QStringLiteral(" ")},
  };
  for (const Case& c : cases) {
    put(c.before);
    reopen();
    boxes.clear();
    answers = {c.answer};
    forms::FriendForm& f = ::FriendForm();
    // A card name is typed after picking a row, so the test can check that a delete clears all
    // three boxes.
    pressRow(c.row);
    f.Text50->setText(QStringLiteral("名刺"));
    f.Command4->click();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].prompt, QStringLiteral("選択された（行、青色）データを削除します。よろしいですか")) << c.name;
    EXPECT_EQ(boxes[0].title, QStringLiteral("確認")) << c.name;
    EXPECT_EQ(boxes[0].buttons, int(seams::vbYesNo | seams::vbQuestion)) << c.name;
    EXPECT_EQ(bytes(), c.after) << c.name;
    EXPECT_FALSE(QFileInfo::exists(twin)) << c.name;
    // Record numbers start at 1: pressing row 1 leaves CurrentRecordNo at 2.
    EXPECT_EQ(CurrentRecordNo, c.row + 1) << c.name;
    EXPECT_EQ(f.Label7->text(), c.status) << c.name;
    // Rows left equal the file size over 184; e1 + e3 is 368 bytes, so 2 rows.
    EXPECT_EQ(f.MailListView->topLevelItemCount(), c.after.size() / 184) << c.name;
    EXPECT_EQ(f.Text3->text(), QString::number(c.after.size() / 184)) << c.name;
    EXPECT_TRUE(f.Text2->text().isEmpty()) << c.name;
    EXPECT_TRUE(f.Text4->text().isEmpty()) << c.name;
    EXPECT_TRUE(f.Text50->text().isEmpty()) << c.name;
  }
}

TEST_F(FriendFormTest, DeleteWithoutAnAddressOrARowChangesNothing) {
  const QByteArray two = entry(QStringLiteral("一"), QStringLiteral("one@x")) +
                         entry(QStringLiteral("二"), QStringLiteral("two@x"));
  put(two);
  forms::FriendForm& f = ::FriendForm();
  // An empty address box: the message, nothing else.
  pressRow(0);
  // With the address box emptied, the form says nothing is selected and keeps the name box as it
  // was.
  f.Text4->clear();
  f.Command4->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("データが選択されていません"));
  EXPECT_EQ(boxes[0].buttons, int(seams::vbOKOnly));
  EXPECT_EQ(f.Text2->text(), QStringLiteral("一"));
  // An address typed but no row selected: no question, no change.
  f.MailListView->setCurrentItem(nullptr);
  // With no current row, a typed address raises no question, so the count of boxes stays at 1 and
  // the file keeps both records.
  f.Text4->setText(QStringLiteral("typed@x"));
  f.Command4->click();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(f.Text4->text(), QStringLiteral("typed@x"));
  EXPECT_EQ(bytes(), two);
}

TEST_F(FriendFormTest, PasteButtonsTakeTheClipboardUnchanged) {
  forms::FriendForm& f = ::FriendForm();
  // The spaces around the address survive the paste button, unlike the trimming done when a row is
  // pressed.
  QApplication::clipboard()->setText(QStringLiteral(" copied@example.jp "));
  f.Command1->click();
  EXPECT_EQ(f.Text4->text(), QStringLiteral(" copied@example.jp "));
  QApplication::clipboard()->setText(QStringLiteral("名前 "));
  f.Command5->click();
  EXPECT_EQ(f.Text2->text(), QStringLiteral("名前 "));
  EXPECT_EQ(f.Text4->text(), QStringLiteral(" copied@example.jp "));
}

TEST_F(FriendFormTest, PasteButtonsLeaveTheClipboardsLineEndsOut) {
  put(QByteArray());
  forms::FriendForm& f = ::FriendForm();
  // A clipboard text that ends in CR LF is pasted without it, and the register below stores that
  // clean text.
  QApplication::clipboard()->setText(QStringLiteral("copied@example.jp\r\n"));
  QTest::mouseClick(f.Command1, Qt::LeftButton);
  // Line ends inside the text are dropped as well, so the two parts join: "山田\r\n太郎\n" becomes
  // "山田太郎".
  QApplication::clipboard()->setText(QStringLiteral("山田\r\n太郎\n"));
  QTest::mouseClick(f.Command5, Qt::LeftButton);
  EXPECT_EQ(f.Text4->text(), QStringLiteral("copied@example.jp"));
  EXPECT_EQ(f.Text2->text(), QStringLiteral("山田太郎"));
  QTest::mouseClick(f.Command3, Qt::LeftButton);
  EXPECT_EQ(bytes(), entry(QStringLiteral("山田太郎"), QStringLiteral("copied@example.jp")));
  EXPECT_EQ(rows(), QStringList{QStringLiteral("copied@example.jp|山田太郎")});
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FriendFormTest, HoverHelpOverTheButtonsAndHiddenOverTheBackground) {
  forms::FriendForm& f = ::FriendForm();
  // Without the main window's switch the box sits off the window.
  EXPECT_EQ(ui::tw(f.Text5->y()), -4005);
  // Sends an enter event straight to the widget, so hover help can be tested without a shown
  // window or a real pointer.
  auto enter = [](QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &e);
  };
  struct Case {
    QWidget* over;
    QString starts;
  } cases[] = {
      {f.Command1, QStringLiteral("コピーして来たメールアドレスを貼り付けます。")},
      {f.Command3, QStringLiteral("登録を行います。これにより新規作成でのメールアドレスの一発入力が可能になります。")},
      {f.Command4, QStringLiteral("不要になったメールアドレスを削除します。")},
      {f.Command38, QStringLiteral("「名刺」")},
  };
  for (const Case& c : cases) {
    enter(c.over);
    EXPECT_TRUE(f.Text5->toPlainText().startsWith(c.starts)) << f.Text5->toPlainText().toStdString();
    EXPECT_FALSE(f.Text5->isHidden());
  }
  EXPECT_TRUE(f.Text5->toPlainText().endsWith(QStringLiteral("必要なければ挿入する必要はありません。")));
  // A move over a background spot of the client area, with no control under it, hides the help
  // box.
  QMouseEvent move(QEvent::MouseMove, QPointF(ui::px(8000), ui::px(4550)), QPointF(ui::px(8000), ui::px(4550)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.client(), &move);
  EXPECT_TRUE(f.Text5->isHidden());
}

}  // namespace

// Real pointer moves over each button of a shown window check that the help text fits the box,
// with no resize and no scrolling.
TEST_F(FriendFormTest, EveryHoverTextShowsWholeInTheHelpBox) {
  forms::FriendForm& f = ::FriendForm();
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QSize box = f.Text5->size();
  for (QPushButton* b : {f.Command1, f.Command3, f.Command4, f.Command38}) {
    SCOPED_TRACE(b->text().toStdString());
    // Two moves, the second one to the centre, give the button a real change of pointer position.
    QTest::mouseMove(b, b->rect().center() + QPoint(1, 1));
    QTest::mouseMove(b, b->rect().center());
    // The short wait lets the queued hover events run before the box is checked.
    QTest::qWait(40);
    ASSERT_TRUE(f.Text5->isVisible());
    EXPECT_FALSE(f.Text5->toPlainText().isEmpty());
    EXPECT_EQ(f.Text5->size(), box);
    // No line scrolled out of view.
    EXPECT_EQ(f.Text5->verticalScrollBar()->maximum(), 0);
    // Both scroll ranges are 0 only when every line of the text fits inside the box.
    EXPECT_EQ(f.Text5->horizontalScrollBar()->maximum(), 0);
  }
}

TEST_F(FriendFormTest, ADeleteWhoseCompactionFailsKeepsTheEntryAsItWas) {
  // A name in codes CP932 holds twice: the entry is kept byte for byte.
  QByteArray odd = entry(QStringLiteral("二"), QStringLiteral("two@x"));
  // The first four bytes of the name field are replaced, so the record no longer matches what
  // encoding 二 would give.
  odd.replace(0, 4, QByteArray("\xED\x40\x85\x40", 4));
  const QByteArray e1 = entry(QStringLiteral("一"), QStringLiteral("one@x"));
  const QByteArray e3 = entry(QStringLiteral("三"), QStringLiteral("three@x"));
  put(e1 + odd + e3);
  reopen();
  // A folder at the twin path makes the compaction fail after the question has been answered Yes.
  ASSERT_TRUE(QDir().mkpath(twin));  // the compaction cannot write its twin
  boxes.clear();
  answers = {seams::vbYes};
  forms::FriendForm& f = ::FriendForm();
  pressRow(1);
  f.Command4->click();
  // The first box is the question and the second reports the failure.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].prompt.startsWith(QStringLiteral("削除できませんでした。"))) << boxes[1].prompt.toStdString();
  // The failed delete leaves the file byte for byte as it was, the replaced name bytes included.
  EXPECT_EQ(bytes(), e1 + odd + e3);
  // The next delete that works takes its own entry only.
  ASSERT_TRUE(QDir(twin).removeRecursively());
  answers = {seams::vbYes};
  pressRow(2);
  f.Command4->click();
  EXPECT_EQ(bytes(), e1 + odd);
}

TEST_F(FriendFormTest, TheBoxesFollowTheHighlightWhateverTheMouseDoes) {
  put(entry(QStringLiteral("一"), QStringLiteral("one@x")) + entry(QStringLiteral("二"), QStringLiteral("two@x")) +
      entry(QStringLiteral("三"), QStringLiteral("three@x")));
  reopen();
  forms::FriendForm& f = ::FriendForm();
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  auto* v = f.MailListView;
  auto centre = [v](int row) { return v->visualItemRect(v->topLevelItem(row)).center(); };
  // A click on row 0 picks it, as checked by the address box.
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, centre(0));
  EXPECT_EQ(f.Text4->text(), QStringLiteral("one@x"));
  // A press on one row and a drag to another: the boxes show the row highlighted.
  QTest::mousePress(v->viewport(), Qt::LeftButton, {}, centre(1));
  // A press on row 1 dragged to row 2 leaves row 2 current, and the boxes show row 2.
  QTest::mouseMove(v->viewport(), centre(2));
  QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, centre(2));
  ASSERT_NE(v->currentItem(), nullptr);
  EXPECT_EQ(v->indexOfTopLevelItem(v->currentItem()), 2);
  EXPECT_EQ(f.Text4->text(), QStringLiteral("three@x"));
  EXPECT_EQ(f.Text2->text(), QStringLiteral("三"));
  // A right click shows the row it highlights.
  QTest::mouseClick(v->viewport(), Qt::RightButton, {}, centre(0));
  // A right click also changes the current row, and the boxes follow it back to row 0.
  EXPECT_EQ(v->indexOfTopLevelItem(v->currentItem()), 0);
  EXPECT_EQ(f.Text4->text(), QStringLiteral("one@x"));
}
