/*
 * Reads the EWMH and Motif properties of a widget's X window over the connection that ui::x11()
 * gives, and drives the window manager the way its own controls would. Most requests are client
 * messages to the root window built by tell(); resizing runs xdotool to drag the frame corner
 * instead. The helpers underneath do the raw work: property() fetches 32-bit items, atomName()
 * turns atoms into names, and answered() waits for a condition and then for the window to stop
 * moving. Queries give empty results when there is no connection, and the widget queries also do
 * so when the widget is not a top-level window. Each request blocks in answered() after sending,
 * so the caller sees either the manager's answer or a timeout.
 */
#include "platform/testing/window_manager.h"

#include "platform/border.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/testing/window_check.h"

namespace wmtest {
namespace {

using ui::atom;
using ui::x11;

// Asks the server for the atom's name and blocks on the reply; a failed request gives an empty
// QString. The name is taken with its explicit length because the reply's bytes are not
// NUL-terminated, and the reply is released with std::free because xcb allocates it with malloc.
QString atomName(xcb_connection_t* c, xcb_atom_t a) {
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
  if (!r) return {};
  const QString n = QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
  std::free(r);
  return n;
}

// Root window of the first screen listed in the connection setup.
xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// A property of 32-bit items.
std::vector<std::uint32_t> property(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type) {
  std::vector<std::uint32_t> out;
  // Reads up to 1024 32-bit units from offset 0 without deleting the property, so longer
  // properties are cut to their first 1024 items. A property of another type comes back with no
  // value, which leaves the result empty.
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), type, 0, 1024), nullptr);
  if (!r) return out;
  // A missing property (format 0) or one of 8- or 16-bit items leaves the vector empty.
  if (r->format == 32) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    // The value length is in bytes, so 12 bytes give 3 items.
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

// Reads an ATOM-typed property from the widget's own X window and turns each atom into its name.
// For a non-window widget, winId() is not the managed top-level window, so the result is empty.
QStringList atoms(const QWidget* w, const char* name) {
  QStringList out;
  xcb_connection_t* c = x11();
  if (!c || !w->isWindow()) return out;
  for (const std::uint32_t a : property(c, static_cast<xcb_window_t>(w->winId()), name, XCB_ATOM_ATOM))
    out << atomName(c, a);
  return out;
}

// A client message about window w to the root window, as pagers and task
// bars send them (source indication 2: the user).
void tell(xcb_window_t w, const char* type, std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0,
          std::uint32_t d3 = 0, std::uint32_t d4 = 0) {
  xcb_connection_t* c = x11();
  if (!c) return;
  // Zero-initialised, so the sequence number and any unused data words go out as 0.
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  // The message type is the named atom, interned through ui::atom.
  e.type = atom(c, type);
  e.data.data32[0] = d0;
  e.data.data32[1] = d1;
  e.data.data32[2] = d2;
  e.data.data32[3] = d3;
  e.data.data32[4] = d4;
  // The message is not propagated, and it is sent with substructure redirect and notify masks, so
  // whichever client selected those on the root window (the window manager) receives it.
  xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  // Flushed at once because the caller starts waiting for the answer right after.
  xcb_flush(c);
}

// _NET_WM_STATE with action 1 (add) or 0 (remove), naming both the vertical and horizontal
// maximised states, with source indication 2.
void maximised(QWidget* w, bool on) {
  xcb_connection_t* c = x11();
  if (!c) return;
  tell(static_cast<xcb_window_t>(w->winId()), "_NET_WM_STATE", on ? 1 : 0, atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
       atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"), 2);
}

// Waits until done holds (a window manager that refuses a request never
// makes it hold: three seconds at most), then until w stands still.
void answered(QWidget* w, const std::function<bool()>& done) {
  (void)QTest::qWaitFor(done, 3000);
  // The result of the wait is dropped; callers learn whether the manager complied by reading the
  // window's state afterwards.
  windowcheck::waitUntilStill(w);
}

}  // namespace

// A manager that follows the EWMH puts a check window id in this root property; only the root's
// property is read here, not the check window itself.
bool present() {
  xcb_connection_t* c = x11();
  return c && !property(c, root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
}

// Follows the check window and reads its _NET_WM_NAME as UTF8_STRING, up to 256 units (1024
// bytes); a missing name gives an empty string.
QString name() {
  xcb_connection_t* c = x11();
  if (!c) return {};
  const std::vector<std::uint32_t> check = property(c, root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  if (check.empty()) return {};
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, check.front(), atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 256), nullptr);
  if (!r) return {};
  const QString n = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  std::free(r);
  // Keeps the text before the first blank, lower-cased: "Foo Bar" becomes "foo".
  return n.section(u' ', 0, 0).toLower();
}

// Thin wrappers over atoms() for three EWMH list properties.
QStringList allowedActions(const QWidget* w) { return atoms(w, "_NET_WM_ALLOWED_ACTIONS"); }
QStringList states(const QWidget* w) { return atoms(w, "_NET_WM_STATE"); }
QStringList types(const QWidget* w) { return atoms(w, "_NET_WM_WINDOW_TYPE"); }

// Reads _MOTIF_WM_HINTS, whose type is the same atom, and asks for 5 items.
Motif motif(const QWidget* w) {
  Motif m;
  xcb_connection_t* c = x11();
  if (!c || !w->isWindow()) return m;
  const xcb_atom_t a = atom(c, "_MOTIF_WM_HINTS");
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, static_cast<xcb_window_t>(w->winId()), a, a, 0, 5), nullptr);
  if (!r) return m;
  // At least 12 bytes means the flags, functions and decorations words are all there.
  if (r->format == 32 && xcb_get_property_value_length(r) >= 12) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    m.present = true;
    // Flag bit 1 marks the functions word as valid and flag bit 2 the decorations word; a word
    // that is not flagged becomes 1. Motif::asksFor treats 1 as "the listed bits are exclusions",
    // so an empty exclusion list grants every function.
    m.functions = (v[0] & 1u) ? v[1] : 1u;  // (no functions given: all of them)
    m.decorations = (v[0] & 2u) ? v[2] : 1u;
  }
  std::free(r);
  return m;
}

// Returns an empty rectangle when no window manager is present. The size comes from the window's
// geometry. The position comes from translating the window's (0,0) to root coordinates, because
// the geometry's x and y are relative to the parent, which a reparenting manager makes its frame.
QRect clientOnScreen(const QWidget* w) {
  xcb_connection_t* c = x11();
  if (!c || !present() || !w->isWindow()) return {};
  const auto id = static_cast<xcb_window_t>(w->winId());
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root(c), 0, 0), nullptr);
  QRect r;
  // Both replies are needed; if either fails the result stays an empty QRect, and std::free
  // accepts the null one.
  if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
  std::free(g);
  std::free(t);
  return r;
}

// Grows the client rectangle by _NET_FRAME_EXTENTS. For example, a client at (100,50) of 400x300
// with extents 2,2,20,2 gives a frame at (98,30) of 404x322.
QRect frameOnScreen(const QWidget* w) {
  const QRect inner = clientOnScreen(w);
  xcb_connection_t* c = x11();
  if (inner.isNull() || !c) return inner;
  const std::vector<std::uint32_t> e =
      property(c, static_cast<xcb_window_t>(w->winId()), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
  // Any count other than four returns the client rectangle unchanged.
  if (e.size() != 4) return inner;  // left, right, top, bottom
  return inner.adjusted(-static_cast<int>(e[0]), -static_cast<int>(e[2]), static_cast<int>(e[1]), static_cast<int>(e[3]));
}

bool onTaskBar(const QWidget* w) {
  xcb_connection_t* c = x11();
  if (!c || !w->isWindow() || !w->isVisible()) return false;
  const auto id = static_cast<xcb_window_t>(w->winId());
  bool managed = false;
  // The window counts as managed only if its id appears in the root's _NET_CLIENT_LIST.
  for (const std::uint32_t v : property(c, root(c), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) managed = managed || v == id;
  if (!managed) return false;
  if (states(w).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) return false;
  // Any one excluded type among the window's types is enough to keep it off the task bar.
  for (const QString& t : types(w))
    for (const char* left : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                             "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH"})
      if (t == QLatin1String(left)) return false;
  // A nonzero WM_TRANSIENT_FOR owner means the window belongs to another window; a missing
  // property or owner 0 means it does not.
  const std::vector<std::uint32_t> owner = property(c, id, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
  return owner.empty() || owner.front() == 0;
}


// Done once Qt itself reports the window as maximised.
void maximise(QWidget* w) {
  maximised(w, true);
  answered(w, [w] { return w->isMaximized(); });
}

void restore(QWidget* w) {
  maximised(w, false);
  answered(w, [w] { return !w->isMaximized(); });
}

void resizeTo(QWidget* w, const QSize& size) {
  // Without a window manager there is no frame to drag, so nothing happens.
  if (!present()) return;
  // A drag of the frame's lower right corner with the pointer (XTest, through
  // xdotool): the window manager sizes the window as the user's hand makes it,
  // within the least and largest sizes the window gives.
  const QRect frame = w->frameGeometry();
  // QRect::bottomRight() is the last pixel inside the frame (x+width-1, y+height-1), where the
  // corner grip is.
  const QPoint from = frame.bottomRight();
  // The pointer moves by the change in client size: a 300x200 widget asked to become 400x250 is
  // dragged by (+100,+50).
  const QPoint to = from + QPoint(size.width() - w->width(), size.height() - w->height());
  // A midpoint gives the manager at least one motion event between press and target, so it sees a
  // drag rather than a jump.
  const QPoint half = (from + to) / 2;
  auto at = [](const QPoint& p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
  // One xdotool command line: move to the corner, press button 1, move through the midpoint to the
  // target, release, with short sleeps between the steps.
  QStringList args = QStringList{QStringLiteral("mousemove")} + at(from);
  args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousedown") << QStringLiteral("1")
       << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove") << at(half)
       << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove") << at(to)
       << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), args);
  // (the program's own events go on while the hand moves)
  (void)QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 5000);
  // Waits for the exact size; a manager that clamps to the window's size limits never matches it,
  // so this ends at the timeout.
  answered(w, [w, size] { return w->size() == size; });
}

void fullScreen(QWidget* w) {
  xcb_connection_t* c = x11();
  if (!c) return;
  // The size before the request lets a size change count as an answer.
  const QSize before = w->size();
  tell(static_cast<xcb_window_t>(w->winId()), "_NET_WM_STATE", 1, atom(c, "_NET_WM_STATE_FULLSCREEN"), 0, 2);
  // (the window manager's answer is a change of state or of size, however
  // short-lived)
  answered(w, [&] {
    // Any one of three signs counts as an answer: Qt's full-screen flag, a new size, or the state
    // atom on the window.
    return w->isFullScreen() || w->size() != before || states(w).contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
  });
  // A further 300 ms lets a short-lived first answer turn into the final state before waiting for
  // stillness.
  QTest::qWait(300);
  windowcheck::waitUntilStill(w);
}

void activate(QWidget* w) {
  // _NET_ACTIVE_WINDOW with source indication 2 and timestamp CURRENT_TIME (0); the third word,
  // the requester's active window, stays 0.
  tell(static_cast<xcb_window_t>(w->winId()), "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME);
  answered(w, [w] { return w->isActiveWindow(); });
}

}  // namespace wmtest
