// Held replies: replies put aside with "後で送信（保留）", kept as mail
// records in "\★MAilData\xqmdata11.data" (subject, recipient, body; no
// date), listed by subject in the pane List1.
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>

#include "client/composer/backform.h"
#include "client/composer/backparts.h"
#include "client/composer/composer.h"
#include "client/history/tyakuform.h"
#include "client/mainwindow/globals.h"
#include "client/records/recordfile.h"
#include "platform/seams.h"
#include "platform/vbstring.h"

namespace forms {

namespace {

// The same message serves both a List1 click and Command15_Click when no row is chosen.
const QString kNotSelected = QStringLiteral("データが選択されていません");
const QString kConfirmTitle = QStringLiteral("確認");

// Shows what failed, followed on the next line by the file's own error text.
void reportFileFailure(const QString& what, const records::MailFile& file) {
  seams::MsgBox(what + QStringLiteral("\r\n") + file.errorText(), seams::vbExclamation);
}

}  // namespace

// Fills HeldReplyRec from the composer and writes it as record n of the held-reply file. The body
// passes through Text4 and backparts' clipboard pass before it is trimmed. When the write fails,
// the error is shown and false is returned.
bool BackForm::PutHeldReply(std::int16_t n) {
  HeldReplyRec.Subject = vb::Trim(SubjectText->text());
  // A held reply has no date: its field is zero bytes, whatever a record
  // read before left in the buffer.
  HeldReplyRec.MailDate = QString(records::MailRecord().MailDate.kWidth, QChar(u'\0'));
  HeldReplyRec.FromTo = vb::Trim(ToText->text());
  backparts::setBufferText(Text4, backparts::clipboardPass(EditorText(rtfEd)));
  HeldReplyRec.Body = vb::Trim(backparts::bufferText(Text4));
  HeldReplyRec.Live = 1;
  HeldReplyRec.LineEnd = records::kCrLf;
  records::MailFile file(records::kHeldReplyFile);
  if (!file.write(n, HeldReplyRec)) {
    reportFileFailure(QStringLiteral("返事を保留できませんでした。"), file);
    return false;
  }
  return true;
}

// Rebuilds List1 and RecordNumbers from the file. RecordNumbers has one more entry than List1 and
// ends in 0, so row r maps to RecordNumbers[r] = r + 1; for example, three records give {1, 2, 3,
// 0}. The signal blocker and filling_ keep List1's handlers quiet while the list changes. The
// count in Text1 is set after the blocker ends.
void BackForm::FillHeldList() {
  {
    const QSignalBlocker block(List1);
    filling_ = true;
    List1->clear();
    RecordNumbers.assign(1, 0);
    records::MailFile file(records::kHeldReplyFile);
    std::vector<records::MailRecord> all;
    const bool ok = file.readAll(all);
    for (std::size_t k = 0; k < all.size(); ++k) {
      List1->addItem(all[k].Subject.padded());
      RecordNumbers.back() = static_cast<std::int16_t>(k + 1);
      RecordNumbers.push_back(0);
    }
    // As in the address book, HeldReplyRec keeps the last record read.
    if (!all.empty()) HeldReplyRec = all.back();
    filling_ = false;
    if (!ok) reportFileFailure(QStringLiteral("保留分を読めませんでした。"), file);
  }
  Text1->setText(QString::number(List1->count()));
}

// Holds the reply being written. It shows the held pane, then checks for a subject, a Yes answer,
// the field widths, the CP932 characters and room in the file, before appending the reply as
// record count+1. Only after a successful write are the composer's boxes emptied and the attach
// button enabled.
void BackForm::Command13_Click() {
  Picture5->show();
  Picture5->raise();
  Picture3->hide();
  Text2->clear();
  if (SubjectText->text().isEmpty()) {
    seams::MsgBox(QStringLiteral("件名が空白です。保存出来ません。"), seams::vbOKOnly | seams::vbInformation);
    return;
  }
  if (seams::MsgBox(QStringLiteral("作成したメールを保留し（保存）後で送信しますか？ 保存後、内容をクリアします。"),
                    seams::vbYesNo | seams::vbQuestion, kConfirmTitle) != seams::vbYes) {
    // A No answer brings the other pane back.
    Picture5->hide();
    Picture3->show();
    return;
  }
  // The held record is Shift-JIS: a character it cannot hold would come back as "?".
  if (!composer::fitsMailRecord(vb::Trim(ToText->text()), vb::Trim(SubjectText->text()), vb::Trim(EditorText(rtfEd))) ||
      !composer::textMayLoseCharacters(ToText->text() + SubjectText->text() + EditorText(rtfEd), QStringLiteral("保存")))
    return;
  records::MailFile file(records::kHeldReplyFile);
  const int count = file.count();
  if (count < 0) {
    reportFileFailure(QStringLiteral("返事を保留できませんでした。"), file);
    return;
  }
  // When kMaxRecords replies are already held, nothing is written.
  if (count >= records::kMaxRecords) {
    seams::MsgBox(QStringLiteral("保留分が一杯です（最大 %1 件）。不要な保留分を削除して下さい。").arg(records::kMaxRecords),
                  seams::vbExclamation);
    return;
  }
  const auto n = static_cast<std::int16_t>(count + 1);
  // The reply stays in the window when it could not be written.
  if (!PutHeldReply(n)) return;
  CurrentRecordNo = n;
  FillHeldList();
  ToText->clear();
  SubjectText->clear();
  rtfEd->clear();
  AttachText->clear();
  AttachCommand->setEnabled(true);
}

// Shows the held pane at a taller height and refills it from the file.
void BackForm::Command14_Click() {
  Picture5->show();
  Picture5->raise();
  Picture5->resize(Picture5->width(), ui::px(6200));
  Picture3->hide();
  Text2->clear();
  FillHeldList();
}

// Puts the chosen held reply's body into the editor in place of the whole body; To and subject
// stay. Text2 is set to "1" once the user says Yes, and Command15_Click refuses to delete while
// Text2 is empty.
void BackForm::List1_Click() {
  if (seams::MsgBox(QStringLiteral("保留文を挿入すると、送信されて来た本文はクリアされます（メールアドレス、件名はそのまま残り"
                                   "ます。）。処理を続けますか？"),
                    seams::vbYesNo | seams::vbQuestion, kConfirmTitle) != seams::vbYes)
    return;
  Text2->setText(QStringLiteral("1"));
  const int row = List1->currentRow();
  // The test row + 1 < RecordNumbers.size() keeps row off the trailing 0 entry.
  if (row < 0 || !List1->item(row)->isSelected() || row + 1 >= static_cast<int>(RecordNumbers.size())) {
    seams::MsgBox(kNotSelected, seams::vbOKOnly | seams::vbExclamation);
    List1->setFocus();
    return;
  }
  records::MailFile file(records::kHeldReplyFile);
  if (!file.read(RecordNumbers[static_cast<std::size_t>(row)], HeldReplyRec)) {
    reportFileFailure(QStringLiteral("保留分を読めませんでした。"), file);
    return;
  }
  // The whole held text comes back.
  SetEditorText(rtfEd, vb::Trim(HeldReplyRec.Body));
}

// Deletes the selected held reply by its number, row + 1, after a Yes. Text2 is emptied on each
// path past the checks, so another delete needs a new click in List1.
void BackForm::Command15_Click() {
  if (Text2->text().isEmpty()) {
    seams::MsgBox(kNotSelected, seams::vbOKOnly);
    return;
  }
  const int row = List1->currentRow();
  if (row < 0 || !List1->item(row)->isSelected()) {
    seams::MsgBox(kNotSelected, seams::vbOKOnly);
    return;
  }
  CurrentRecordNo = static_cast<std::int16_t>(row + 1);
  if (seams::MsgBox(QStringLiteral("選択された（行、青色）データを削除します。よろしいですか"),
                    seams::vbYesNo | seams::vbQuestion, kConfirmTitle) != seams::vbYes) {
    rtfEd->setFocus();
    Text2->clear();
    return;
  }
  // Deleting a held reply leaves the reply being written as it is.
  rtfEd->setFocus();
  Text2->clear();
  HeldReplyRec.Live = 0;
  records::MailFile file(records::kHeldReplyFile);
  const bool removed = file.remove(CurrentRecordNo);
  if (!removed) reportFileFailure(QStringLiteral("保留分を削除できませんでした。"), file);
  // The list is refilled whether or not the removal succeeded.
  FillHeldList();
  Text2->clear();
}

}  // namespace forms
