#include "client/history/openmaillist.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "client/history/editorcommands.h"
#include "client/history/listwork.h"
#include "client/history/mailrows.h"
#include "client/history/neighbours.h"
#include "client/history/tyakuform.h"
#include "client/mainwindow/globals.h"
#include "client/records/recordfile.h"
#include "platform/seams.h"
#include "platform/vbstring.h"

namespace history {

namespace {

struct Kind {
  const char16_t* caption;
  QColor colour;
};

const Kind& kindOf(int kind) {
  static const Kind kinds[6] = {
      {u"着信履歴　（フォームのストレッチ、最大化が可能です）", QColor(210, 250, 250)},
      {u"送信履歴　（フォームのストレッチ、最大化が可能です）", QColor(250, 250, 255)},
      {u"金の金庫　（フォームのストレッチ、最大化が可能です）", QColor(200, 177, 128)},
      {u"銀の金庫　（フォームのストレッチ、最大化が可能です）", QColor(116, 103, 107)},
      {u"銅の金庫　（フォームのストレッチ、最大化が可能です）", QColor(166, 34, 17)},
      {u"VIP Room（フォームのストレッチ、最大化が可能です）", QColor(0, 252, 124)},
  };
  return kinds[std::clamp(kind, 1, 6) - 1];
}

// A field of the record bytes as the fixed-width text (padding kept).
QString paddedField(const char* bytes, std::size_t offset, int width) {
  QString s = records::takeField(bytes + offset, static_cast<std::size_t>(width));
  if (s.size() < width) s += QString(width - s.size(), QLatin1Char(' '));
  return s;
}

constexpr std::size_t kSubjectAt = 0, kDateAt = 100, kFromToAt = 190, kBodyAt = 280;
constexpr int kSubjectWidth = 100, kDateWidth = 90, kFromToWidth = 90, kBodyWidth = 32000;

// The row of one record: its subject, sender or recipient and date as
// stored, cut at their first NUL.
QTreeWidgetItem* rowOf(const char* bytes) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, vb::TrimAtNull(paddedField(bytes, kSubjectAt, kSubjectWidth)));
  item->setText(1, vb::TrimAtNull(paddedField(bytes, kFromToAt, kFromToWidth)));
  item->setText(2, vb::TrimAtNull(paddedField(bytes, kDateAt, kDateWidth)));
  return item;
}

// Whether two rows read the same.
bool sameRow(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
  for (int c = 0; c < 3; ++c)
    if (a->text(c) != b->text(c)) return false;
  return true;
}

// Where the list shown holds one row more than rows and is otherwise rows
// row for row (a deletion or a move into a safe took that one); -1 when it
// is not so.
int oneRowMore(QTreeWidget* view, const std::vector<QTreeWidgetItem*>& rows) {
  const int shown = view->topLevelItemCount();
  if (shown < 1 || static_cast<std::size_t>(shown) != rows.size() + 1) return -1;
  int at = 0;
  while (at < shown - 1 && sameRow(view->topLevelItem(at), rows[static_cast<std::size_t>(at)])) ++at;
  for (int i = at + 1; i < shown; ++i)
    if (!sameRow(view->topLevelItem(i), rows[static_cast<std::size_t>(i - 1)])) return -1;
  return at;
}

// Rows no list shows, deleted a few thousand at a time with the window's
// turns between (the rows of a list of tens of thousands take some 10 ms).
class Discarded {
 public:
  static void add(std::vector<QTreeWidgetItem*>& rows) {
    Discarded& d = instance();
    d.rows_.insert(d.rows_.end(), rows.begin(), rows.end());
    rows.clear();
    if (!d.due_ && QCoreApplication::instance()) {
      d.due_ = true;
      QTimer::singleShot(0, QCoreApplication::instance(), [] { instance().step(); });
    }
  }

 private:
  static Discarded& instance() {
    static Discarded d;
    return d;
  }
  ~Discarded() { qDeleteAll(rows_); }
  void step() {
    constexpr std::size_t kAtOnce = 2048;
    const std::size_t n = std::min(kAtOnce, rows_.size());
    for (std::size_t i = rows_.size() - n; i < rows_.size(); ++i) delete rows_[i];
    rows_.resize(rows_.size() - n);
    due_ = !rows_.empty();
    if (due_) QTimer::singleShot(0, QCoreApplication::instance(), [] { instance().step(); });
  }
  std::vector<QTreeWidgetItem*> rows_;
  bool due_ = false;
};

}  // namespace

QString listFile(int kind) { return records::mailListFile(kind); }

int recordCount(const QString& programPath) {
  records::MailFile f(programPath);
  f.open();
  return std::max(0, f.count());
}

namespace {

// The text through the clipboard: put on it as plain text and read back
// with the blanks at both ends removed.
QString throughClipboard(const QString& text) {
  QClipboard* cb = QApplication::clipboard();
  cb->clear();
  cb->setText(vb::TrimAtNull(text));
  return vb::Trim(cb->text());
}

}  // namespace

void clipboardPass(QTextEdit* box) { SetEditorText(box, throughClipboard(EditorText(box))); }

void setListColour(QTreeWidget* view, const QColor& c) {
  view->setProperty("backColor", c);
  QPalette p = view->palette();
  p.setColor(QPalette::Base, c);
  view->setPalette(p);
  view->viewport()->setPalette(p);
}

ListRows::~ListRows() { qDeleteAll(rows); }

bool readRows(const QString& file, ListRows& out, const std::function<void()>& between) {
  qDeleteAll(out.rows);
  out.rows.clear();
  out.last.clear();
  out.anyBody = false;
  out.error.clear();
  records::MailFile list(file);
  std::size_t total = 0;
  out.read = list.scan(
      [&](int n, const char* bytes) {
        out.rows.push_back(rowOf(bytes));
        if (!out.anyBody) {
          for (std::size_t i = kBodyAt; i < kBodyAt + kBodyWidth; ++i)
            if (bytes[i] != ' ' && bytes[i] != '\0') {
              out.anyBody = true;
              break;
            }
        }
        if (static_cast<std::size_t>(n) == total) out.last.assign(bytes, records::MailRecord::kSize);
      },
      [&](int count) {
        total = static_cast<std::size_t>(std::max(0, count));
        out.rows.reserve(total);
      },
      between);
  if (!out.read) out.error = list.errorText();
  if (out.last.empty() && !out.rows.empty()) {  // the file became shorter while it was read
    std::string bytes(records::MailRecord::kSize, '\0');
    if (list.readBytes(static_cast<int>(out.rows.size()), bytes.data())) out.last = std::move(bytes);
  }
  return out.read;
}

int showRows(int kind, ListRows& listed, bool trimBoxes) {
  auto& f = ::TyakuForm();
  const int rows = static_cast<int>(listed.rows.size());
  const int gone = oneRowMore(f.MailListView, listed.rows);
  if (gone >= 0) {
    // The list shown less the one row a deletion took: that row alone goes,
    // and the list is as though built again (no row chosen, scrolled where
    // it was), without building tens of thousands of rows again on the
    // window's time.
    f.MailListView->setCurrentItem(nullptr);
    f.MailListView->clearSelection();
    delete f.MailListView->takeTopLevelItem(gone);
    Discarded::add(listed.rows);
  } else {
    f.MailListView->clear();
  }
  f.Text5->clear();
  f.ShownRow = 0;
  records::MailRecord* buffer = records::mailListBuffer(kind);
  if (!listed.read)
    seams::MsgBox(QStringLiteral("メールの一覧を読み込めませんでした。\r\n") + listed.error,
                  seams::vbOKOnly | seams::vbExclamation);

  if (gone < 0) {
    QList<QTreeWidgetItem*> items(listed.rows.begin(), listed.rows.end());
    listed.rows.clear();
    f.MailListView->addTopLevelItems(items);
  }

  if (!listed.last.empty() && buffer) {
    // The boxes keep the last record listed; its body ends on the clipboard.
    buffer->fromBytes(listed.last.data());
    if (trimBoxes) {
      f.Text7->setText(vb::Trim(buffer->Subject));
      f.Text8->setText(vb::Trim(buffer->FromTo));
      f.Text9->setText(vb::Trim(buffer->MailDate));
    } else {
      f.Text7->setText(buffer->Subject.padded());
      f.Text8->setText(buffer->FromTo.padded());
      f.Text9->setText(buffer->MailDate.padded());
    }
    // The body box gets the body as it comes back from the clipboard, in
    // one write: a long body is not laid out in the box twice. What the box
    // would have given to the clipboard is the body with its line ends as
    // CR LF and no-break spaces as blanks.
    QString body = trimBoxes ? vb::Trim(buffer->Body) : buffer->Body.text();
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QChar::Nbsp, QLatin1Char(' '));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    SetEditorText(f.rtfEd, throughClipboard(body));
    if (listed.anyBody) DocumentModified = true;
  }
  return rows;
}

int relist(int kind, ListRows* listed) {
  ListRows own;
  if (!listed) {
    listed = &own;
    readRows(listFile(kind), own, &listTurn);
  }
  int rows = showRows(kind, *listed, false);
  ::TyakuForm().setCount(QString::number(rows));
  // Mails stored into the list while it was compacted are listed too.
  rows = addNewRows(kind);
  if (kind == 6) neighbours::setVipCount(QString::number(rows));
  return rows;
}

int addNewRows(int kind) {
  auto& f = ::TyakuForm();
  records::MailFile file(listFile(kind));
  const int count = file.count();
  int rows = f.MailListView->topLevelItemCount();
  if (count <= rows) return rows;
  std::string bytes(records::MailRecord::kSize, '\0');
  QList<QTreeWidgetItem*> items;
  for (int n = rows + 1; n <= count && file.readBytes(n, bytes.data()); ++n) items << rowOf(bytes.data());
  f.MailListView->addTopLevelItems(items);
  rows += static_cast<int>(items.size());
  f.setCount(QString::number(rows));
  if (kind == 6) neighbours::setVipCount(QString::number(rows));
  return rows;
}

QString tooLongText(int count) {
  return QStringLiteral("この一覧のメールは %1 件で、一覧に入る %2 件を超えています。"
                        "新しいメールはこの一覧に保存できません。不要なメールを削除して下さい。")
      .arg(count)
      .arg(records::kMaxRecords);
}

}  // namespace history

void OpenMailList(int kind) {
  if (kind < 1 || kind > 6) return;
  if (history::ListAction::deferred([kind] { OpenMailList(kind); })) return;
  const history::ListAction action;
  QPointer<forms::TyakuForm> viewer(&::TyakuForm());
  // The rows are read with the window's turns; the viewer goes on showing
  // the list it showed (and acting on it) until they are all there.
  history::ListRows listed;
  history::readRows(history::listFile(kind), listed, &history::listTurn);
  if (!viewer) return;
  if (kind == 2) MailListKind = 2;
  auto& f = *viewer;
  f.Command7->setEnabled(kind == 1 || kind == 6);
  f.Command8->setEnabled(kind == 1 || kind == 6);
  if (kind == 1 || kind == 2 || kind == 6) neighbours::putMascotAway();
  f.Show();
  // A minimised viewer would take the new list out of sight: it comes back
  // as it was before (maximised stays maximised) and on top.
  if (f.isMinimized()) {
    f.QWidget::setWindowState((f.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    f.raise();
    f.activateWindow();
  }
  if (kind >= 3 && kind <= 5) {
    f.Text7->clear();
    f.Text8->clear();
    f.Text9->clear();
    SetEditorText(f.rtfEd, QString());
  }
  f.setCaption(QString::fromUtf16(history::kindOf(kind).caption));
  if (kind == 2) f.Command6->setEnabled(true);
  else MailListKind = static_cast<std::int16_t>(kind);
  f.ShownListKind = static_cast<std::int16_t>(kind);
  history::setListColour(f.MailListView, history::kindOf(kind).colour);
  f.MailListView->clear();
  SetEditorText(f.rtfEd, QString());
  int rows = history::showRows(kind, listed, true);
  f.setCount(QString::number(rows));
  // Mails stored into the list while it was read are listed too.
  rows = history::addNewRows(kind);
  // A list copied in from elsewhere may hold more mails than a list can:
  // every one is listed and can be read, and the user is told.
  if (rows > records::kMaxRecords) seams::MsgBox(history::tooLongText(rows), seams::vbOKOnly | seams::vbExclamation);
}
