#pragma once
// Program-wide state shared by the new-mail composer and the windows that
// feed it recipients (the Cc list window and the address pane).
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>

class QLineEdit;
class QTextEdit;

// 1 while the Cc list window feeds the new-mail composer, else 0. The
// composer's Cc-mode choices and the Cc window's load set it to 1; the Cc
// window's unload and the composer's load and unload set it to 0; the send
// and the composer's address-pane row click test it.
extern std::int16_t MultiSendMode;

// Presses of the composer's pane toggle (even: the next press lists the held
// mails; odd: the address names) and of its attachment-list button (even:
// the next press hides the list; odd: shows it). Both live as long as the
// program, across closing and reopening the composer.
extern std::int16_t PaneToggleCount;
extern std::int16_t AttachListToggleCount;

namespace composer {

// The fortune slip k (1..12) appended to a mail: CR LF CR LF, the header,
// CR LF CR LF, fortune k.
QString fortuneBlock(int k);
// Fortune k alone (1..12); the empty text outside that range.
QString fortuneText(int k);

// The attachment argument of the mail library: the paths in their UTF-8
// form, as the file system names the files (never through CP932, which
// cannot name every file and changes some names it can).
std::string attachmentArgument(const QString& paths);

// The characters of text that CP932 cannot hold, each once, in order.
QString charactersCp932Lacks(const QString& text);
// An address the user typed that CP932 cannot hold would go to another
// address ("?" in place of the character): refused with a message naming
// what; true when the address can go.
bool addressCanGo(const QString& address, const QString& what);
// A text the user typed for a fixed field of width bytes: one that holds a
// line break or is longer than the field would be stored changed (another
// mailbox, a row on two lines): refused with a message naming what; true
// when it fits as it is.
bool fitsField(const QString& text, std::size_t width, const QString& what);
// A mail to be kept as a record (held): a recipient, subject or body
// longer than its field would come back cut, and the composer is emptied
// once it is kept: refused with a message naming the field; true when
// every one fits.
bool fitsMailRecord(const QString& to, const QString& subject, const QString& body);
// The texts of a mail (To, subject, body joined) with characters CP932
// cannot hold: the user is told which become "?" when the mail is sent (or
// kept, by verb) and asked whether to go on; true when there are none or
// the user says Yes.
bool textMayLoseCharacters(const QString& texts, const QString& verb);

// Puts recalled texts into a composer's boxes as edits the user can undo.
void replaceUndoably(QLineEdit* box, const QString& text);
void replaceUndoably(QTextEdit* box, const QString& text);
// True when putting the texts into the boxes would replace something in
// them: a box that holds text other than its new one.
bool wouldReplace(QLineEdit* to, QLineEdit* subject, QTextEdit* body, const QString* newTo,
                  const QString* newSubject, const QString* newBody);
// Asks before recalled texts replace what the user is writing: the To box,
// the subject and the body, or (toOnly) the To box alone, for an address.
bool mayReplaceTypedText(bool toOnly = false);

// A mail whose whole text went to the server, which broke the line before
// its answer (the library's message given): the user is told that it may
// have been delivered already and asked whether to send it again; true for
// Yes (No: it is taken as sent).
bool sendAgainUnconfirmed(const QString& to, const QString& message);

// True when a composer's boxes hold text the user typed or pasted that was
// not sent, held or saved (a text the program put there does not count).
bool holdsTypedMail(const QLineEdit* to, const QLineEdit* subject, const QTextEdit* body);
// True when either composer holds such a mail.
bool anyComposerHoldsTypedMail();
// Asks before a typed mail is thrown away by closing (verb: what goes on,
// "閉じ" or "終了し"); true when the user says Yes.
bool mayDiscardTypedMail(const QString& verb);
// Whether a composer with these boxes may close: it holds no typed mail,
// or the user says it may go.
bool mayClose(const QLineEdit* to, const QLineEdit* subject, const QTextEdit* body);
// Whether the program may end: no composer holds a typed mail, or the user
// says it may go.
bool mayEndProgram();

}  // namespace composer
