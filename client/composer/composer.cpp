/*
 * Holds the program-wide composer counters and the checks a composer runs before a mail is sent,
 * held or closed. The checks cover characters CP932 cannot encode, texts too long for their fixed
 * record fields, and typed text that would be lost or replaced. Each check warns or asks through
 * seams::MsgBox and returns true when the caller may go on. charactersCp932Lacks feeds
 * addressCanGo and textMayLoseCharacters. holdsTypedMail feeds anyComposerHoldsTypedMail, mayClose
 * and mayEndProgram.
 */
#include "client/composer/composer.h"

#include <QLineEdit>
#include <QSet>
#include <QTextEdit>

#include "client/composer/backform.h"
#include "client/composer/writeform.h"
#include "client/history/editorcommands.h"
#include "client/records/mailrecord.h"
#include "platform/codepage.h"
#include "platform/seams.h"

// All three start at zero: no Cc feeding, and both toggles at their even state.
std::int16_t MultiSendMode = 0;
std::int16_t PaneToggleCount = 0;
std::int16_t AttachListToggleCount = 0;

namespace composer {

// Takes the Qt string's UTF-8 bytes directly, with no CP932 step, so a path holding a character
// CP932 lacks reaches the library unchanged.
std::string attachmentArgument(const QString& paths) { return paths.toUtf8().toStdString(); }

// Walks the text by code point (toUcs4), so a character outside the BMP is tested whole rather
// than as two surrogate halves. A repeated character is reported once, at its first place.
// Example: for x Y x Z Y, where only Y and Z fail canEncode, the result is YZ.
QString charactersCp932Lacks(const QString& text) {
  QString out;
  QSet<char32_t> seen;
  for (char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    // The seen test comes first, so a repeated character skips the encode check.
    if (seen.contains(c) || cp932::canEncode(one)) continue;
    seen.insert(c);
    out += one;
  }
  return out;
}

bool addressCanGo(const QString& address, const QString& what) {
  const QString lacking = charactersCp932Lacks(address);
  // An address with nothing unencodable passes without a message; an empty address passes too.
  if (lacking.isEmpty()) return true;
  seams::MsgBox(what + QStringLiteral("にShift-JISで送れない文字が含まれています（") + lacking +
                    QStringLiteral("）。\r\nその文字を除いてから入力して下さい。"),
                seams::vbExclamation);
  return false;
}

bool fitsField(const QString& text, std::size_t width, const QString& what) {
  // A line break is tested before the length, so a text with both gets only the line-break
  // message. byteLength counts CP932 bytes, where a double-byte character counts 2. The message
  // gives width/2 double-byte or width single-byte characters; for example, width 60 reads 30 and
  // 60.
  QString why;
  if (text.contains(u'\r') || text.contains(u'\n'))
    why = what + QStringLiteral("に改行が含まれています。\r\n改行を除いてから入力して下さい。");
  else if (cp932::byteLength(text) > width)
    why = what + QStringLiteral("が長すぎます（全角%1文字、半角%2文字まで）。\r\n").arg(width / 2).arg(width) +
          QStringLiteral("そのままでは途中で切れて保存されます。短くしてから入力して下さい。");
  if (why.isEmpty()) return true;
  seams::MsgBox(why, seams::vbExclamation);
  return false;
}

// The widths come from the record type's fields through decltype, so they follow the record
// layout. The fields are checked in the order To, subject, body, and only the first one that is
// too long is reported.
bool fitsMailRecord(const QString& to, const QString& subject, const QString& body) {
  const records::MailRecord r;
  const struct {
    const QString& text;
    std::size_t width;
    const char16_t* what;
  } fields[] = {{to, decltype(r.FromTo)::kWidth, u"宛先"},
                {subject, decltype(r.Subject)::kWidth, u"件名"},
                {body, decltype(r.Body)::kWidth, u"本文"}};
  for (const auto& f : fields) {
    const std::size_t bytes = cp932::byteLength(f.text);
    // A text of exactly width bytes still fits.
    if (bytes <= f.width) continue;
    seams::MsgBox(QString::fromUtf16(f.what) +
                      QStringLiteral("が長すぎるため保存できません（%1 バイト。保存できるのは %2 バイトまでです）。\r\n"
                                     "そのままでは途中で切れて保存されます。短くしてから保存して下さい。")
                          .arg(bytes)
                          .arg(f.width),
                  seams::vbExclamation);
    return false;
  }
  return true;
}

// The question is asked only when something is lacking; any answer other than Yes returns false.
bool textMayLoseCharacters(const QString& texts, const QString& verb) {
  const QString lacking = charactersCp932Lacks(texts);
  if (lacking.isEmpty()) return true;
  return seams::MsgBox(QStringLiteral("宛先・件名・本文に、Shift-JISにない文字があります。") + verb +
                           QStringLiteral("すると、次の文字は「?」に置き換わります。\r\n\r\n") + lacking +
                           QStringLiteral("\r\n\r\nこのまま") + verb + QStringLiteral("しますか？"),
                       seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) == seams::vbYes;
}

// selectAll followed by insert is an ordinary edit of the line edit, so Undo brings the previous
// text back. When the text is already the same, nothing is added to the undo history.
void replaceUndoably(QLineEdit* box, const QString& text) {
  if (box->text() != text) {
    box->selectAll();
    box->insert(text);
  }
  box->setModified(false);  // a recalled text is kept in its file
}

void replaceUndoably(QTextEdit* box, const QString& text) {
  ReplaceAllUndoably(box, text);
  // A recalled text is kept in its file: nothing of the user's is unsaved
  // (an Undo back to the typed text makes it so again).
  box->document()->setModified(false);
}

bool wouldReplace(QLineEdit* to, QLineEdit* subject, QTextEdit* body, const QString* newTo,
                  const QString* newSubject, const QString* newBody) {
  // Only what the user typed or pasted counts: a text the program put there
  // (a recalled mail, a picked address) is kept in its file.
  auto differs = [](const QLineEdit* box, const QString* next) {
    return next && box->isModified() && !box->text().isEmpty() && box->text() != *next;
  };
  bool bodyDiffers = false;
  if (newBody && body->document()->isModified() && !body->toPlainText().isEmpty()) {
    // The body's plain text uses LF line ends, so the new body's CR LF and lone CR are turned into
    // LF before comparing. For example, a\r\nb\rc compares as a\nb\nc.
    QString nextBody = *newBody;
    nextBody.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    nextBody.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    bodyDiffers = body->toPlainText() != nextBody;
  }
  return differs(to, newTo) || differs(subject, newSubject) || bodyDiffers;
}

// toOnly picks the wording about the To box alone; only Yes returns true.
bool mayReplaceTypedText(bool toOnly) {
  const QString question =
      toOnly ? QStringLiteral("入力中の宛先を、呼び出したアドレスで置き換えます。よろしいですか？")
             : QStringLiteral("入力中の宛先・件名・本文を、呼び出した内容で置き換えます。よろしいですか？");
  return seams::MsgBox(question, seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) == seams::vbYes;
}

bool sendAgainUnconfirmed(const QString& to, const QString& message) {
  return seams::MsgBox(QStringLiteral("宛先: ") + to + QStringLiteral("\r\n\r\n") +
                           QStringLiteral("メールは全てサーバーに送りましたが、サーバーの返事を受け取る前に接続が切れました。"
                                          "サーバーは既にメールを配信した可能性があります"
                                          "（もう一度送信すると、同じメールが２通届くことがあります）。\r\n\r\n") +
                           message + QStringLiteral("\r\n\r\nもう一度送信しますか？（「いいえ」で送信済みとして扱います）"),
                       seams::vbYesNo | seams::vbExclamation, QStringLiteral("送信エラー")) == seams::vbYes;
}

// The body is tested through EditorHoldsUserText rather than its modified flag. A box that is
// empty never counts, even when modified, so a box cleared by hand holds nothing to lose.
bool holdsTypedMail(const QLineEdit* to, const QLineEdit* subject, const QTextEdit* body) {
  return (to->isModified() && !to->text().isEmpty()) || (subject->isModified() && !subject->text().isEmpty()) ||
         (EditorHoldsUserText(body) && !body->toPlainText().isEmpty());
}

// Each composer is tested only when it is loaded. A hit in the write composer skips the reply
// composer.
bool anyComposerHoldsTypedMail() {
  if (WriteFormLoaded()) {
    const auto& w = ::WriteForm();
    if (holdsTypedMail(w.ToText, w.SubjectText, w.rtfEd)) return true;
  }
  if (BackFormLoaded()) {
    const auto& b = ::BackForm();
    if (holdsTypedMail(b.ToText, b.SubjectText, b.rtfEd)) return true;
  }
  return false;
}

bool mayDiscardTypedMail(const QString& verb) {
  return seams::MsgBox(QStringLiteral("作成中のメールは、送信も保留も保存もされていません。破棄して") + verb +
                           QStringLiteral("ますか？"),
                       seams::vbYesNo | seams::vbQuestion, QStringLiteral("確認")) == seams::vbYes;
}

// The || short-circuits, so a composer without typed mail closes without a question.
bool mayClose(const QLineEdit* to, const QLineEdit* subject, const QTextEdit* body) {
  return !holdsTypedMail(to, subject, body) || mayDiscardTypedMail(QStringLiteral("閉じ"));
}

// Same rule as mayClose, but over both composers and with the wording for ending the program.
bool mayEndProgram() { return !anyComposerHoldsTypedMail() || mayDiscardTypedMail(QStringLiteral("終了し")); }

}  // namespace composer
