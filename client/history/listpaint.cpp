/*
 * Restyles list views: HookHeader gives a tree or table view's header a proxy style that paints
 * its sections, and the row hook gives a window's child "MailListView" a striping delegate and a
 * style that draws no focus frames. Each hook keeps, in a hash keyed by the view, what it
 * replaced, so the matching unhook puts that back and deletes the painters later. A view already
 * hooked is left as it is, and a destroyed view's entry is dropped. The Tyaku and Friend entry
 * points share one row hook.
 */
#include "client/history/listpaint.h"

#include <QAbstractItemView>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

namespace {

const QColor kHeaderFace(58, 119, 165);
const QColor kHeaderText(255, 255, 255);
const QColor kEvenRow(255, 255, 192);
const QColor kOddRow(201, 218, 247);

// The header painter: a steel-blue face with a raised soft edge (a flat
// one while the section is pressed) and white, left-aligned text.
class HeaderPainter : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element != CE_Header) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (!header) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    painter->save();
    QRect r = header->rect;
    painter->fillRect(r, kHeaderFace);
    // The edge lines are drawn one pixel in from the section's right end.
    r.setRight(r.right() - 1);
    const bool pressed = header->state & State_Sunken;
    if (pressed) {
      painter->setPen(QColor(128, 128, 128));
      // A one-pixel pen makes drawRect cover one pixel more than the rectangle each way, so the
      // outline is shrunk to stay inside r.
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
      painter->setPen(QColor(255, 255, 255));
      painter->drawLine(r.topLeft(), r.topRight());
      painter->drawLine(r.topLeft(), r.bottomLeft());
      painter->setPen(QColor(64, 64, 64));
      painter->drawLine(r.bottomLeft(), r.bottomRight());
      painter->drawLine(r.topRight(), r.bottomRight());
    }
    // The text starts five pixels in from the left edge.
    r.setLeft(r.left() + 5);
    painter->setPen(kHeaderText);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, header->text);
    painter->restore();
  }
};

// The row painter: even rows light yellow, odd rows light blue; the text
// colour stays; a selected row keeps the view's highlight.
class RowPainter : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Row 0 is yellow, row 1 blue, and so on; the stripe is filled first so the base paint draws
    // the text over it, while a selected row gets only the base paint and its highlight.
    if (!(option.state & QStyle::State_Selected))
      painter->fillRect(option.rect, (index.row() % 2 == 0) ? kEvenRow : kOddRow);
    QStyledItemDelegate::paint(painter, option, index);
  }
};

// The rows' look beyond their colours: the current row (or cell) is striped
// as every row, without the tinted focus frame the style would lay over it.
class RowFrames : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Returning without drawing drops the focus frame for everything this style paints in the
    // view.
    if (element == PE_FrameFocusRect) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// Any other kind of widget gives null, so HookHeader leaves it alone.
QHeaderView* headerOf(QWidget* listView) {
  if (auto* t = qobject_cast<QTreeView*>(listView)) return t->header();
  if (auto* t = qobject_cast<QTableView*>(listView)) return t->horizontalHeader();
  return nullptr;
}

// What each painter replaced, kept per list view.
struct KeptHeader {
  QPointer<HeaderPainter> painter;
  QPointer<QStyle> previous;  // null: the application style
};
QHash<QObject*, KeptHeader>& keptHeaders() {
  static QHash<QObject*, KeptHeader> h;
  return h;
}
struct KeptRows {
  QPointer<RowPainter> painter;
  QPointer<QAbstractItemDelegate> previous;
  QPointer<RowFrames> frames;
  QPointer<QStyle> previousStyle;  // null: the application style
};
QHash<QObject*, KeptRows>& keptRows() {
  static QHash<QObject*, KeptRows> h;
  return h;
}

QAbstractItemView* listOfWindow(QWidget* window) {
  if (!window) return nullptr;
  return window->findChild<QAbstractItemView*>(QStringLiteral("MailListView"));
}

void hookRows(QWidget* window) {
  QAbstractItemView* view = listOfWindow(window);
  // Hooking a second time would record RowPainter as the delegate to restore, so a hooked view is
  // skipped.
  if (!view || keptRows().contains(view)) return;
  KeptRows k;
  k.previous = view->itemDelegate();
  k.painter = new RowPainter(view);
  view->setItemDelegate(k.painter);
  // The previous style is kept only when the view had its own; otherwise null, and
  // setStyle(nullptr) returns it to the application style.
  if (view->testAttribute(Qt::WA_SetStyle)) k.previousStyle = view->style();
  k.frames = new RowFrames();
  // setStyle does not take ownership, so the view as parent deletes the style with it.
  k.frames->setParent(view);
  view->setStyle(k.frames);
  keptRows().insert(view, k);
  // The entry goes with the view, so no destroyed view stays in the hash as a key.
  QObject::connect(view, &QObject::destroyed, [view] { keptRows().remove(view); });
  view->viewport()->update();
}

void unhookRows(QWidget* window) {
  QAbstractItemView* view = listOfWindow(window);
  if (!view) return;
  auto it = keptRows().find(view);
  if (it == keptRows().end()) return;
  // The entry is copied before erase, which invalidates the iterator.
  KeptRows k = *it;
  keptRows().erase(it);
  view->setItemDelegate(k.previous);
  // The old delegate is already back in place before the painter is deleted later from the event
  // loop.
  if (k.painter) k.painter->deleteLater();
  view->setStyle(k.previousStyle);
  if (k.frames) k.frames->deleteLater();
  view->viewport()->update();
}

}  // namespace

void HookHeader(QWidget* listView) {
  QHeaderView* header = headerOf(listView);
  if (!header || keptHeaders().contains(listView)) return;
  KeptHeader k;
  if (header->testAttribute(Qt::WA_SetStyle)) k.previous = header->style();
  k.painter = new HeaderPainter();
  k.painter->setParent(header);
  header->setStyle(k.painter);
  // Its sections are buttons that press (and show it) under the mouse; a
  // click sorts nothing.
  header->setSectionsClickable(true);
  keptHeaders().insert(listView, k);
  // The entry is keyed by the list view, not its header, matching UnhookHeader's lookup.
  QObject::connect(listView, &QObject::destroyed, [listView] { keptHeaders().remove(listView); });
  header->viewport()->update();
}

void UnhookHeader(QWidget* listView) {
  auto it = keptHeaders().find(listView);
  if (it == keptHeaders().end()) return;
  KeptHeader k = *it;
  keptHeaders().erase(it);
  if (QHeaderView* header = headerOf(listView)) {
    header->setStyle(k.previous);
    header->viewport()->update();
  }
  if (k.painter) k.painter->deleteLater();
}

void HookTyakuList(QWidget* window) { hookRows(window); }
void UnhookTyakuList(QWidget* window) { unhookRows(window); }
void HookFriendList(QWidget* window) { hookRows(window); }
void UnhookFriendList(QWidget* window) { unhookRows(window); }
