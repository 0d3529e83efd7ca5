// The client's windows as a person sees them on a desktop: sizes that stay
// the same over closing and opening, whole captions on the title bars of the
// small windows, hover help over every control that has some, message boxes
// over the window that shows them, the tray and the help box of the main
// window. Every step goes through real input events. These
// tests run without a window manager (offscreen) and, through
// scripts/desktop, once more on a virtual display with openbox and a tray.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "client/composer/backform.h"
#include "client/composer/ccform.h"
#include "client/composer/friendform.h"
#include "client/composer/kaoform.h"
#include "client/composer/writeform.h"
#include "client/history/kinkoform.h"
#include "client/history/openform.h"
#include "client/history/openmaillist.h"
#include "client/history/tyakuform.h"
#include "client/mainwindow/gekitaiform.h"
#include "client/mainwindow/kidouform.h"
#include "client/mainwindow/kojinform.h"
#include "client/mainwindow/msgform.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/tests/mainform_fixture.h"
#include "client/tools/assyukuform.h"
#include "client/tools/helpform.h"
#include "client/tools/kaitoform.h"
#include "client/tools/monthform.h"
#include "client/tools/rantyaform.h"
#include "client/tools/tenpfoldform.h"
#include "client/tools/timeform.h"
#include "platform/testing/window_check.h"
#include "platform/testing/window_manager.h"

using namespace mainformtest;

namespace {

bool underWindowManager() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The client windows from the bottom of the stack to the top, as the window
// manager keeps them (empty without one).
QList<WId> stacking() {
  QProcess p;
  p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  p.waitForFinished(5000);
  const QString out = QString::fromLatin1(p.readAllStandardOutput());
  QList<WId> ids;
  const qsizetype hash = out.indexOf(u'#');
  if (hash < 0) return ids;
  for (const QString& s : out.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) ids << s.trimmed().toULongLong(nullptr, 16);
  return ids;
}

void settle(int ms = 300) { QTest::qWait(ms); }

// The title bar of a shown window as the screen shows it, frame edges
// included, while the window is the active one.
QImage titleBar(QWidget* w) {
  w->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(w, 15000));
  QTest::qWait(200);  // the title bar drawn as active
  // (where the X server has it: the window manager may have moved it since)
  const QRect f = wmtest::frameOnScreen(w), g = wmtest::clientOnScreen(w);
  return w->screen()->grabWindow(0, f.x(), f.y(), f.width(), g.y() - f.y()).toImage();
}

// How much is drawn on a title bar: the pixels that differ from the most
// common colour of their row (the bar itself, plain or shaded from top to
// bottom), that is the icon, the caption's text and the buttons.
int ink(const QImage& bar) {
  int n = 0;
  for (int y = 0; y < bar.height(); ++y) {
    QHash<QRgb, int> count;
    for (int x = 0; x < bar.width(); ++x) ++count[bar.pixel(x, y)];
    int most = 0;
    for (const int c : count) most = std::max(most, c);
    n += bar.width() - most;
  }
  return n;
}

void showAndWait(ui::Form& f) {
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  settle();
}

class DesktopWindows : public MainFormTest {
 protected:
  forms::MainForm& startShown() {
    forms::MainForm& m = start({QStringLiteral("NUMBER7=1")});
    m.Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
    return m;
  }
  // Moves the mouse onto w (from outside it) as the user does.
  // (On a real display the pointer moves and its events come back from the
  // display server: each move is given a moment to arrive.)
  static void hoverOver(QWidget* w) {
    QTest::mouseMove(w, w->rect().center() + QPoint(1, 1));
    QTest::qWait(40);
    QTest::mouseMove(w, w->rect().center());
    QTest::qWait(40);
  }
  // A busy X server delivers the pointer's moves late: what they do is
  // given this long to show.
  static constexpr int kPointerLateMs = 2000;
  // Whether the help box comes up.
  static bool shows(QWidget* box) {
    return QTest::qWaitFor([box] { return box->isVisible(); }, kPointerLateMs);
  }
};

}  // namespace

TEST_F(DesktopWindows, WindowsThatKeepTheirSizeOpenAgainAtTheSameSize) {
  startShown();
  struct Case {
    const char* name;
    std::function<ui::Form&()> open;
    std::function<bool()> loaded;
    int widen = 37;  // pixels the user adds to the width
  };
  const Case cases[] = {
      {"TyakuForm", []() -> ui::Form& { return TyakuForm(); }, [] { return TyakuFormLoaded(); }},
      // (every opening gives the composer 9700 twips of width: it keeps its height)
      {"WriteForm", []() -> ui::Form& { return WriteForm(); }, [] { return WriteFormLoaded(); }, 0},
      {"BackForm", []() -> ui::Form& { return BackForm(); }, [] { return BackFormLoaded(); }},
      {"TenpFoldForm", []() -> ui::Form& { return TenpFoldForm(); }, [] { return TenpFoldFormLoaded(); }},
      {"HelpForm", []() -> ui::Form& { return HelpForm(); }, [] { return HelpFormLoaded(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Form& first = c.open();
    showAndWait(first);
    // The user makes it a little larger, then closes it by its close box.
    first.resize(first.size() + QSize(c.widen, 23));
    settle();
    const int w = first.Width(), h = first.Height();
    const QSize inner = first.size();
    for (int round = 0; round < 4; ++round) {
      c.open().close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_FALSE(c.loaded()) << "round " << round;
      ui::Form& again = c.open();
      showAndWait(again);
      EXPECT_EQ(again.Width(), w) << "round " << round;
      EXPECT_EQ(again.Height(), h) << "round " << round;
      EXPECT_EQ(again.size(), inner) << "round " << round;
    }
    c.open().Unload();
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DesktopWindows, EverySmallWindowShowsItsWholeCaption) {
  if (!underWindowManager()) GTEST_SKIP() << "title bars come from a window manager";
  startShown();
  struct Case {
    const char* name;
    std::function<ui::Form&()> open;
  };
  const Case cases[] = {
      {"TimeForm", []() -> ui::Form& { return TimeForm(); }},
      {"RantyaForm", []() -> ui::Form& { return RantyaForm(); }},
      {"MsgForm", []() -> ui::Form& { return MsgForm(); }},
      {"KinkoForm", []() -> ui::Form& { return KinkoForm(); }},
      {"OpenForm", []() -> ui::Form& { return OpenForm(); }},
      {"KojinForm", []() -> ui::Form& { return KojinForm(); }},
      {"KaitoForm", []() -> ui::Form& { return KaitoForm(); }},
      {"AssyukuForm", []() -> ui::Form& { return AssyukuForm(); }},
      {"MonthForm", []() -> ui::Form& { return MonthForm(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Form& f = c.open();
    showAndWait(f);
    const QImage bar = titleBar(&f);
    ASSERT_GT(bar.height(), 0) << "no title bar";
    // The same caption on a wide window of the same kind, where nothing of
    // it is cut, gives the ink of the whole caption.
    // (a window of the same kind: of fixed size, it offers no maximise either)
    ui::Form wide(QStringLiteral("wide"));
    wide.setWindowFlags(f.windowFlags());
    // (the same caption buttons: a fixed border has no minimise and maximise)
    if ((f.windowFlags() & Qt::CustomizeWindowHint) && !(f.windowFlags() & Qt::WindowMinimizeButtonHint))
      ui::fixedSingleBorder(&wide);
    wide.setWindowTitle(f.windowTitle());
    wide.setFont(f.font());
    wide.setFixedSize(560, 60);
    wide.move(0, f.frameGeometry().bottom() + 40);
    wide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    const int whole = ink(titleBar(&wide));
    EXPECT_GE(ink(bar), whole * 97 / 100) << f.windowTitle().toStdString() << " is cut: " << f.frameGeometry().width()
                                          << " pixels wide";
    wide.close();
    f.Unload();
  }
}

TEST_F(DesktopWindows, TheNewMailComposerKeepsTheWidthItIsGiven) {
  forms::MainForm& m = startShown();
  // "新規作成" gives the composer 9700 twips, which fall between two pixels.
  QTest::mouseClick(m.Label9, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&WriteForm()));
  EXPECT_EQ(WriteForm().Width(), 9700);
  WriteForm().close();
  EXPECT_EQ(iniValue(settings::key::WriteWidth), QStringLiteral("9700"));
}

TEST_F(DesktopWindows, HoverOverEveryControlWithHelpShowsItsText) {
  forms::MainForm& m = startShown();
  // The main window: every control of its help table.
  for (QWidget* c : std::initializer_list<QWidget*>{m.Label8, m.Label9, m.Label7, m.Label6, m.Label17, m.Label10,
                                                    m.Label16, m.Label13, m.Label12, m.Label4, m.Label3, m.Label18,
                                                    m.Label19, m.Check1, m.Text1, m.Command4, m.Command5,
                                                    m.Command10, m.Command9, m.Command6}) {
    SCOPED_TRACE(c->objectName().toStdString());
    if (!c->isEnabled()) continue;
    hoverOver(c);
    EXPECT_TRUE(shows(m.Picture1));
    const QString help = m.helpText(c).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    (void)QTest::qWaitFor([&] { return m.Label5->text() == help; }, kPointerLateMs);  // (the check below says what came)
    EXPECT_EQ(m.Label5->text(), help);
  }

  // The main window out of the way: without a window manager the pointer's
  // moves go to the first window under it, not the topmost.
  m.hide();

  // The new-mail composer: its buttons, labels and check box on the strips.
  forms::WriteForm& w = WriteForm();
  showAndWait(w);
  for (QWidget* c : std::initializer_list<QWidget*>{w.Command1, w.Command3, w.Command4, w.Command6, w.Command8,
                                                    w.Command9, w.Command11, w.Command13, w.Command14, w.Command15,
                                                    w.Command16, w.Command17, w.AttachCommand, w.Check1, w.Label2[2],
                                                    w.Option2, w.Label5, w.Label6}) {
    SCOPED_TRACE(c->objectName().toStdString());
    if (!c->isEnabled()) continue;
    hoverOver(c);
    EXPECT_TRUE(shows(w.Text14));
    EXPECT_FALSE(w.Text14->toPlainText().isEmpty());
  }
  // The window background hides it again.
  QTest::mouseMove(w.Picture6, QPoint(w.Picture6->width() - 3, w.Picture6->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Text14->isVisible(); }, kPointerLateMs));
  w.Unload();

  // The reply composer.
  forms::BackForm& b = BackForm();
  showAndWait(b);
  for (QWidget* c : std::initializer_list<QWidget*>{b.Command2, b.Command3, b.Command13, b.Command14, b.Command15,
                                                    b.AttachCommand, b.Command9, b.Command6, b.Command1}) {
    SCOPED_TRACE(c->objectName().toStdString());
    if (!c->isEnabled()) continue;
    hoverOver(c);
    EXPECT_TRUE(shows(b.Text3));
    EXPECT_FALSE(b.Text3->toPlainText().isEmpty());
  }
  b.Unload();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DesktopWindows, AMessageBoxStandsOverTheAlwaysOnTopWindowThatShowsIt) {
  startShown();
  forms::KojinForm& k = KojinForm();
  showAndWait(k);
  QTest::keyClicks(k.Text1, QStringLiteral("abc"));
  QTest::keyClicks(k.Text2, QStringLiteral("abd"));
  seams::setMsgBoxHandler(nullptr);  // the real box
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    settle();
    seen = true;
    EXPECT_EQ(box->parentWidget(), &k);
    EXPECT_EQ(box->windowHandle()->transientParent(), k.windowHandle());
    if (underWindowManager()) {
      const QList<WId> order = stacking();
      EXPECT_GT(order.indexOf(box->winId()), order.indexOf(k.winId()));
      EXPECT_EQ(order.indexOf(box->winId()), order.size() - 1) << "the box is not on top";
    }
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::mouseClick(k.Command1, Qt::LeftButton);
  seamtest::recordMsgBoxes(boxes, seamtest::alwaysOk);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(k.Text2->text().isEmpty());  // the box's step after it ran
  k.Unload();
}

TEST_F(DesktopWindows, TheTrayGivesTheWindowBackEvenAfterItWasMinimised) {
  forms::MainForm& m = startShown();
  m.showMinimized();
  settle(500);
  if (underWindowManager()) {
    // Restored by the window manager, as by a click on its entry in the
    // desktop's window list.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m.winId())});
  } else {
    m.showNormal();
  }
  settle(500);
  for (QAction* back : {m.mnu_Popup[0], m.mnu_Popup[5]}) {
    SCOPED_TRACE(back->objectName().toStdString());
    m.mtask2->trigger();  // "タスクトレイに常駐"
    settle(500);
    back->trigger();  // "メイン画面表示", "着信履歴"
    settle(500);
    EXPECT_TRUE(m.isVisible());
    EXPECT_FALSE(m.isMinimized());
    EXPECT_EQ(m.WindowState(), 0);
    if (underWindowManager()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
    }
  }
}

TEST_F(DesktopWindows, TheHelpBoxTakesNoRightClickAndStaysOverTheRain) {
  forms::MainForm& m = startShown();
  hoverOver(m.Label8);
  ASSERT_TRUE(m.Picture1->isVisible());
  // A right click on the help box does nothing: no popup of the race field.
  QTest::mouseClick(m.Picture1, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseClick(m.Label5, Qt::RightButton, {}, QPoint(5, 5));
  settle(100);
  EXPECT_FALSE(m.mpopup->isVisible());
  // The race field itself still opens it.
  QTest::mouseClick(m.picMain, Qt::RightButton, {}, QPoint(20, 150));
  settle(100);
  EXPECT_TRUE(m.mpopup->isVisible());
  m.mpopup->hide();

  // The rain's label lies beneath the help box, which stays readable.
  race::RainStart();
  settle(200);
  ASSERT_TRUE(m.Label25->isVisible());
  const QObjectList& z = m.picMain->children();
  EXPECT_GT(z.indexOf(m.Picture1), z.indexOf(m.Label25));
  const QRect over = m.Label25->geometry().intersected(m.Picture1->geometry());
  ASSERT_FALSE(over.isEmpty());
  EXPECT_EQ(m.picMain->childAt(over.center()), m.Label5) << "the help text is covered";
}

TEST_F(DesktopWindows, NothingCoversTheButtonsTheUserClicks) {
  startShown();
  // The new-mail composer's attachment list, once shown, lies below the send
  // buttons.
  forms::WriteForm& w = WriteForm();
  showAndWait(w);
  QTest::mouseClick(w.Command16, Qt::LeftButton);  // "リスト": the list shown or hidden
  if (!w.List2->isVisible()) QTest::mouseClick(w.Command16, Qt::LeftButton);
  ASSERT_TRUE(w.List2->isVisible());
  for (QPushButton* b : {w.Command1, w.Command3, w.Command11, w.Command13, w.Command14, w.Command15}) {
    SCOPED_TRACE(b->objectName().toStdString());
    for (const QPoint p : {b->rect().topLeft() + QPoint(2, 2), b->rect().center(), b->rect().bottomRight() - QPoint(2, 2)})
      EXPECT_EQ(w.client()->childAt(b->mapTo(w.client(), p)), b);
  }
  // The Cc window opens beside the composer, off its address pane.
  QTest::mouseClick(w.Label6, Qt::LeftButton);  // "アドレス帳から入力"
  ASSERT_TRUE(CcFormLoaded());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&CcForm()));
  settle();
  EXPECT_FALSE(CcForm().frameGeometry().intersects(QRect(w.Picture5->mapToGlobal(QPoint(0, 0)), w.Picture5->size())));
  CcForm().Unload();
  w.Unload();

  // The reply composer's "リスト" takes a click anywhere on it, at any width.
  forms::BackForm& b = BackForm();
  showAndWait(b);
  for (const int width : {9000, 10500, 12000}) {
    SCOPED_TRACE(width);
    b.setWidth(width);
    settle(50);
    const QString before = b.Command6->text();
    const QPoint right = b.Command6->rect().bottomRight() - QPoint(3, 3);
    EXPECT_EQ(b.client()->childAt(b.Command6->mapTo(b.client(), right)), b.Command6);
    QTest::mouseClick(b.Command6, Qt::LeftButton, {}, right);
    EXPECT_NE(b.Command6->text(), before);
  }
  b.Unload();
}

TEST_F(DesktopWindows, TheComposerBoxesShowTheirTextAtEveryFontSize) {
  startShown();
  forms::WriteForm& w = WriteForm();
  showAndWait(w);
  // The scroll bar's arrow at its right end, one size a click.
  const QPoint arrow(w.HScroll1->width() - 3, w.HScroll1->height() / 2);
  for (int size = w.HScroll1->minimum(); size <= w.HScroll1->maximum(); ++size) {
    SCOPED_TRACE(size);
    ASSERT_EQ(w.HScroll1->value(), size);
    for (QLineEdit* box : {w.ToText, w.SubjectText}) {
      EXPECT_GE(box->height(), QFontMetrics(box->font()).height() + 6);
      EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry()));
    }
    // The rows follow one another, the send buttons and the body below them.
    for (std::size_t i = 1; i < w.Picture2.size(); ++i)
      EXPECT_EQ(w.Picture2[i]->y(), w.Picture2[i - 1]->geometry().bottom() + 1);
    EXPECT_GE(w.Picture4->y(), w.Picture2.back()->geometry().bottom() + 1);
    EXPECT_GE(w.rtfEd->y(), w.Picture4->geometry().bottom() + 1);
    QTest::mouseClick(w.HScroll1, Qt::LeftButton, {}, arrow);
  }
  w.Unload();
}

namespace {
// One property of a shown window as the window manager and the program left
// it (xprop's words after the "=").
QString windowProperty(const QWidget* w, const char* name) {
  QProcess p;
  p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()), QString::fromLatin1(name)});
  p.waitForFinished(5000);
  const QString out = QString::fromLatin1(p.readAllStandardOutput());
  const qsizetype eq = out.indexOf(u'=');
  return eq < 0 ? QString() : out.mid(eq + 1).trimmed();
}
}  // namespace

// The window manager's actions on a window against its border, and the
// task bar's entry. A fixed single border takes no resizing, no maximising
// and no minimising, and asks (through the Motif hints) for none of them;
// a window of fixed size with the usual buttons (the main window) keeps
// only minimising; a sizable window takes all three. Openbox alone keeps
// minimising for every window that belongs to no other, its own choice.
// Every one of these windows belongs to no other and keeps its task-bar
// entry; a fixed one keeps its size when the window manager is asked to
// maximise it, as by a double click on its title bar. A fixed window opens
// active, as every window does.
TEST_F(DesktopWindows, EveryWindowOffersTheActionsOfItsBorder) {
  if (!underWindowManager()) GTEST_SKIP() << "actions come from a window manager";
  forms::MainForm& m = startShown();
  enum Border { kFixedSingle, kFixedSize, kSizable };
  struct Case {
    const char* name;
    std::function<ui::Form&()> open;
    Border border;
  };
  const Case cases[] = {
      {"MainForm", [&]() -> ui::Form& { return m; }, kFixedSize},
      {"SetForm", []() -> ui::Form& { return SetForm(); }, kFixedSize},
      {"TimeForm", []() -> ui::Form& { return TimeForm(); }, kFixedSize},
      {"KaoForm", []() -> ui::Form& { return KaoForm(); }, kFixedSingle},
      {"KinkoForm", []() -> ui::Form& { return KinkoForm(); }, kFixedSingle},
      {"OpenForm", []() -> ui::Form& { return OpenForm(); }, kFixedSingle},
      {"TyakuForm", []() -> ui::Form& { return TyakuForm(); }, kSizable},
      {"WriteForm", []() -> ui::Form& { return WriteForm(); }, kSizable},
      {"BackForm", []() -> ui::Form& { return BackForm(); }, kSizable},
  };
  const bool openbox = wmtest::name() == QLatin1String("openbox");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Form& f = c.open();
    if (&f != &m) showAndWait(f);
    const bool fixed = c.border != kSizable;
    const bool minimise = c.border != kFixedSingle || openbox;
    const QStringList actions = wmtest::allowedActions(&f);
    const std::string shown = actions.join(u' ').toStdString();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_TRUE(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) << shown;
    EXPECT_TRUE(actions.contains(QStringLiteral("_NET_WM_ACTION_MOVE"))) << shown;
    EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")), !fixed) << shown;
    EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")), !fixed) << shown;
    EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")), !fixed) << shown;
    EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), minimise) << shown;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f, 15000));
    const wmtest::Motif motif = wmtest::motif(&f);
    ASSERT_TRUE(motif.present);
    EXPECT_EQ(motif.asksFor(wmtest::kFuncResize), !fixed);
    EXPECT_EQ(motif.asksFor(wmtest::kFuncMaximise), !fixed);
    EXPECT_EQ(motif.asksFor(wmtest::kFuncMinimise), c.border != kFixedSingle);
    constexpr unsigned kDecorMinimise = 0x20, kDecorMaximise = 0x40;
    EXPECT_EQ((motif.decorations & kDecorMaximise) != 0, !fixed);
    EXPECT_EQ((motif.decorations & kDecorMinimise) != 0, c.border != kFixedSingle);
    EXPECT_TRUE(motif.asksFor(wmtest::kFuncClose)) << "no close";
    EXPECT_TRUE(wmtest::onTaskBar(&f)) << "no task-bar entry: " << wmtest::types(&f).join(u' ').toStdString();
    if (fixed) {
      const QSize size = f.size();
      wmtest::maximise(&f);
      EXPECT_EQ(f.size(), size);
      EXPECT_FALSE(f.isMaximized());
      wmtest::restore(&f);
    }
    if (&f != &m) f.Unload();
  }
  EXPECT_TRUE(boxes.empty());
}

namespace {
// Whether the user meets control c whole in window f: inside f's client
// area, and the point under its corners and centre its own (or one of its
// parts'), not another control's lying over it.
void expectUncovered(ui::Form& f, QWidget* c) {
  SCOPED_TRACE(c->objectName().toStdString());
  ASSERT_TRUE(c->isVisible());
  const QRect inClient(c->mapTo(f.client(), QPoint(0, 0)), c->size());
  EXPECT_TRUE(f.client()->rect().contains(inClient)) << "outside the client area";
  for (const QPoint p : {c->rect().topLeft() + QPoint(2, 2), c->rect().center(), c->rect().bottomRight() - QPoint(2, 2),
                         c->rect().topRight() + QPoint(-2, 2)}) {
    QWidget* at = f.client()->childAt(c->mapTo(f.client(), p));
    EXPECT_TRUE(at == c || c->isAncestorOf(at)) << "covered at " << p.x() << "," << p.y() << " by "
                                                << (at ? at->objectName().toStdString() : "nothing");
  }
}
// A one-line box high enough for its font.
void expectTextFits(QLineEdit* box) {
  EXPECT_GE(box->height(), QFontMetrics(box->font()).height() + 6) << box->objectName().toStdString();
}
// The help box shows its whole text without scrolling.
void expectWholeHelp(QPlainTextEdit* box) {
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << box->toPlainText().left(20).toStdString();
}
}  // namespace

TEST_F(DesktopWindows, TheReplyComposerRowsStayClearOfTheHeldPaneAtEverySizeAndFont) {
  startShown();
  forms::BackForm& b = BackForm();
  showAndWait(b);
  QTest::mouseClick(b.Command14, Qt::LeftButton);  // "保留分の呼出": the held-reply pane shown
  settle(50);
  ASSERT_TRUE(b.Picture5->isVisible());
  const QPoint arrow(b.HScroll1->width() - 3, b.HScroll1->height() / 2);
  struct Size {
    const char* name;
    int width, height;  // twips; 0: maximised
  };
  const Size sizes[] = {{"design", b.Width(), b.Height()}, {"small", 7500, 5000}, {"large", 13500, 9500}, {"maximised", 0, 0}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.name);
    if (s.width == 0) {
      b.showMaximized();
    } else {
      b.showNormal();
      settle(50);
      b.setWidth(s.width);
      b.setHeight(s.height);
    }
    settle();
    for (int size = b.HScroll1->minimum(); size <= b.HScroll1->maximum(); ++size) {
      if (size % 8 == 0) {  // 8, 16 and 24 points
        SCOPED_TRACE(size);
        for (QWidget* c : std::initializer_list<QWidget*>{b.ToText, b.SubjectText, b.AttachText, b.AttachCommand,
                                                          b.Command9, b.Command10, b.Command6, b.Command2, b.Command3,
                                                          b.Command13, b.Command14, b.Command15, b.Command1,
                                                          b.Picture2[0], b.Picture2[1], b.Picture2[2]})
          expectUncovered(b, c);
        for (QLineEdit* box : {b.ToText, b.SubjectText}) expectTextFits(box);
        EXPECT_GT(b.rtfEd->y(), b.AttachText->geometry().bottom());
      }
      if (size < b.HScroll1->maximum()) QTest::mouseClick(b.HScroll1, Qt::LeftButton, {}, arrow);
    }
    // Back to the smallest size, one click on the left arrow at a time.
    while (b.HScroll1->value() > b.HScroll1->minimum())
      QTest::mouseClick(b.HScroll1, Qt::LeftButton, {}, QPoint(3, b.HScroll1->height() / 2));
    // "リスト" takes a click on its right-hand part.
    const QString before = b.Command6->text();
    QTest::mouseClick(b.Command6, Qt::LeftButton, {}, b.Command6->rect().bottomRight() - QPoint(3, 3));
    EXPECT_NE(b.Command6->text(), before);
  }
  b.Unload();
}

// The new-mail composer maximised and restored by the window manager (as
// from its title bar), and stretched by it: its right-hand pane comes back
// where it was, and the paste box, placed beyond the design width, stays
// unseen and takes no click at any size. Without a window manager, through
// Qt's own requests.
TEST_F(DesktopWindows, TheNewMailComposerComesBackWholeAfterMaximiseAndRestore) {
  startShown();
  forms::WriteForm& w = WriteForm();
  showAndWait(w);
  const QRect pane = w.Picture5->geometry();
  auto pasteBoxUnseen = [&] {
    EXPECT_FALSE(w.Text4->isVisible());
    const QPoint at = w.Text4->geometry().center();
    if (w.client()->rect().contains(at)) {
      EXPECT_NE(w.client()->childAt(at), w.Text4);
    }
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (underWindowManager()) wmtest::maximise(&w);
    else w.showMaximized();
    settle(500);
    ASSERT_TRUE(w.isMaximized());
    for (QWidget* c : std::initializer_list<QWidget*>{w.Picture5, w.List1, w.Command17, w.ToText, w.SubjectText})
      expectUncovered(w, c);
    pasteBoxUnseen();
    if (underWindowManager()) wmtest::restore(&w);
    else w.showNormal();
    settle(500);
    ASSERT_FALSE(w.isMaximized());
    EXPECT_EQ(w.Picture5->geometry(), pane);
    for (QWidget* c : std::initializer_list<QWidget*>{w.Picture5, w.List1, w.Command17}) expectUncovered(w, c);
  }
  // Stretched well beyond the paste box's place.
  const QSize wide = w.size() + QSize(ui::px(3000), ui::px(1500));
  if (underWindowManager()) wmtest::resizeTo(&w, wide);
  else w.resize(wide);
  settle();
  EXPECT_GT(w.client()->width(), w.Text4->geometry().right());
  pasteBoxUnseen();
  w.Unload();
}

TEST_F(DesktopWindows, TheCcWindowOfAMaximisedComposerCoversNoneOfItsControls) {
  startShown();
  forms::WriteForm& w = WriteForm();
  showAndWait(w);
  w.showMaximized();
  settle(500);
  QTest::mouseClick(w.Label6, Qt::LeftButton);  // "アドレス帳から入力"
  ASSERT_TRUE(CcFormLoaded());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&CcForm()));
  settle();
  const QRect cc = CcForm().frameGeometry();
  EXPECT_TRUE(CcForm().screen()->availableGeometry().contains(cc));
  auto global = [](const QWidget* c) { return QRect(c->mapToGlobal(QPoint(0, 0)), c->size()); };
  for (const QWidget* c : std::initializer_list<const QWidget*>{w.menuBar(), w.ToText, w.SubjectText, w.Picture4,
                                                                w.Picture5, w.Frame4, w.Picture2[0], w.Picture2[1]}) {
    SCOPED_TRACE(c->objectName().toStdString());
    EXPECT_FALSE(cc.intersects(global(c)));
  }
  CcForm().Unload();
  w.Unload();
}

TEST_F(DesktopWindows, BoxesListsAndHelpShowTheirWholeText) {
  startShown();
  // The history viewer's count box, at five digits.
  forms::TyakuForm& t = TyakuForm();
  showAndWait(t);
  t.Text2->setText(QStringLiteral("32767"));
  EXPECT_LE(QFontMetrics(t.Text2->font()).horizontalAdvance(t.Text2->text()), ui::textRoom(t.Text2));
  t.Unload();

  // The greeting list opened: every greeting whole.
  forms::WriteForm& w = WriteForm();
  showAndWait(w);
  QTest::mouseClick(w.Combo1, Qt::LeftButton, {}, QPoint(w.Combo1->width() - 5, w.Combo1->height() / 2));
  settle(200);
  ASSERT_TRUE(w.Combo1->view()->isVisible());
  const QFontMetrics fm(w.Combo1->view()->font());
  for (int i = 0; i < w.Combo1->count(); ++i) {
    const QRect r = w.Combo1->view()->visualRect(w.Combo1->model()->index(i, 0));
    EXPECT_LE(fm.horizontalAdvance(w.Combo1->itemText(i)), w.Combo1->view()->viewport()->width() - 8)
        << w.Combo1->itemText(i).toStdString();
    (void)r;
  }
  QTest::keyClick(w.Combo1->view(), Qt::Key_Escape);
  settle(100);

  // The long hover texts at the largest font size.
  w.hide();
  MainForm().hide();
  const QPoint arrow(w.HScroll1->width() - 3, w.HScroll1->height() / 2);
  w.Show();
  settle();
  while (w.HScroll1->value() < w.HScroll1->maximum()) QTest::mouseClick(w.HScroll1, Qt::LeftButton, {}, arrow);
  for (QWidget* c : std::initializer_list<QWidget*>{w.Label2[2], w.Command1, w.AttachCommand}) {
    SCOPED_TRACE(c->objectName().toStdString());
    if (!c->isEnabled()) continue;
    hoverOver(c);
    expectWholeHelp(w.Text14);
  }
  QTest::mouseClick(w.Label6, Qt::LeftButton);  // the Cc window, and its explanation
  ASSERT_TRUE(CcFormLoaded());
  forms::CcForm& cc = CcForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cc));
  w.hide();
  settle();
  if (!cc.Check1->isChecked()) QTest::mouseClick(cc.Check1, Qt::LeftButton);
  hoverOver(cc.Label1[1]);
  expectWholeHelp(cc.Text1);
  cc.Unload();
  w.Unload();

  forms::BackForm& b = BackForm();
  showAndWait(b);
  for (QWidget* c : std::initializer_list<QWidget*>{b.Command1, b.AttachCommand, b.Command6}) {
    SCOPED_TRACE(c->objectName().toStdString());
    if (!c->isEnabled()) continue;
    hoverOver(c);
    expectWholeHelp(b.Text3);
  }
  b.Unload();
}

TEST_F(DesktopWindows, TheMainWindowComesBackFromTheTrayWhereItLeft) {
  forms::MainForm& m = startShown();
  m.move(150, 110);
  settle(500);
  const QPoint at = m.pos();
  for (const bool minimisedFirst : {false, true}) {
    SCOPED_TRACE(minimisedFirst);
    if (minimisedFirst) {
      m.showMinimized();
      settle(500);
      m.showNormal();
      settle(500);
    }
    m.mtask2->trigger();  // "タスクトレイに常駐"
    settle(500);
    m.mnu_Popup[0]->trigger();  // "メイン画面表示"
    settle(500);
    ASSERT_TRUE(m.isVisible());
    // A slow build may see the window before the window manager has framed
    // it again: the place counts once the frame is on.
    (void)QTest::qWaitFor([&] { return m.pos() == at; }, 5000);
    EXPECT_EQ(m.pos(), at);
  }
}

namespace {
// The window the window manager has given the keyboard (0 without one).
WId activeWindow() {
  const QString v = [] {
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput());
  }();
  const qsizetype hash = v.indexOf(u'#');
  return hash < 0 ? 0 : v.mid(hash + 1).trimmed().toULongLong(nullptr, 16);
}
}  // namespace

// Message boxes have a fixed single border: the window manager offers
// moving and closing them, never minimising, maximising or resizing, and
// gives them the keyboard, so that Return answers them. Boxes of a window
// that stays on top, of the main window and system-modal ones alike.
TEST_F(DesktopWindows, EveryMessageBoxOffersOnlyMoveAndClose) {
  if (!underWindowManager()) GTEST_SKIP() << "actions come from a window manager";
  forms::MainForm& m = startShown();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> show;  // returns once the box is answered
  };
  forms::KojinForm& k = KojinForm();
  const Case cases[] = {
      {"a window's box",
       [&] {
         showAndWait(k);
         QTest::keyClicks(k.Text1, QStringLiteral("abc"));
         QTest::keyClicks(k.Text2, QStringLiteral("abd"));
       },
       [&] { QTest::mouseClick(k.Command1, Qt::LeftButton); }},  // the two passwords differ
      {"the main window's box",
       [&] {
         k.hide();
         m.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&m, 15000));
       },
       [&] { seams::MsgBox(QStringLiteral("テスト"), seams::vbYesNo | seams::vbQuestion); }},
      {"a system-modal box", [] {},
       [&] { seams::MsgBox(QStringLiteral("テスト"), seams::vbOKOnly | seams::vbSystemModal, QStringLiteral("確認")); }},
  };
  seams::setMsgBoxHandler(nullptr);  // the real box
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
      settle();
      seen = true;
      const QString actions = windowProperty(box, "_NET_WM_ALLOWED_ACTIONS");
      ASSERT_FALSE(actions.isEmpty());
      for (const char* a : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"})
        EXPECT_TRUE(actions.contains(QLatin1String(a))) << a << ": " << actions.toStdString();
      for (const char* a : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                            "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(actions.contains(QLatin1String(a))) << a << ": " << actions.toStdString();
      const QStringList motif = windowProperty(box, "_MOTIF_WM_HINTS").split(QStringLiteral(", "));
      ASSERT_GE(motif.size(), 3);
      EXPECT_EQ(motif[1].toUInt(nullptr, 16) & 0x18, 0u) << "minimise or maximise asked for";
      EXPECT_EQ(motif[2].toUInt(nullptr, 16) & 0x60, 0u) << "a minimise or maximise button asked for";
      // Answered from the keyboard, as the window manager gives it.
      EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == box->winId(); }, 3000)) << "the box has no keyboard";
      QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
      if (!QTest::qWaitFor([&] { return !box->isVisible(); }, 3000)) {
        ADD_FAILURE() << "Return did not reach the box";
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    c.show();
    EXPECT_TRUE(seen);
  }
  seamtest::recordMsgBoxes(boxes, seamtest::alwaysOk);
  k.Unload();
}

// A list opened while the viewer is minimised (from a normal or a
// maximised window) gives it back as it was, over the main window and
// active.
TEST_F(DesktopWindows, OpeningAListGivesBackTheMinimisedViewerOnTop) {
  forms::MainForm& m = startShown();
  QTest::mouseClick(m.Label7, Qt::LeftButton);  // "着信履歴"
  forms::TyakuForm& t = TyakuForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
  settle();
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised before" : "normal before");
    if (maximised) {
      if (underWindowManager()) wmtest::maximise(&t);
      else t.showMaximized();
      settle();
    }
    // Minimised as by the title bar's button.
    if (underWindowManager())
      QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"),
                                                    QString::number(t.winId())});
    else
      t.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&t] { return t.isMinimized(); }, 3000));
    m.activateWindow();
    settle();
    QTest::mouseClick(m.Label6, Qt::LeftButton);  // "送信履歴"
    EXPECT_TRUE(QTest::qWaitFor([&t] { return !t.isMinimized(); }, 3000));
    EXPECT_TRUE(t.isVisible());
    EXPECT_EQ(t.isMaximized(), maximised);
    EXPECT_TRUE(t.Caption().startsWith(QStringLiteral("送信履歴")));
    if (underWindowManager()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&t));
      // Over the main window the list was opened from, and the active one
      // (the task bar and the tray stay above every window).
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            const QList<WId> order = stacking();
            return order.indexOf(t.winId()) > order.indexOf(m.winId()) && order.indexOf(m.winId()) >= 0;
          },
          3000))
          << "the viewer is below the main window";
      EXPECT_TRUE(QTest::qWaitForWindowActive(&t, 3000));
    }
  }
  if (underWindowManager()) wmtest::restore(&t);
  t.Unload();
}

// The history viewer at the largest font its scroll bar gives, set by clicks
// on its right-hand arrow: the subject, sender and date boxes grow with the
// font, at every size the window manager gives the window, and made as low
// as it goes the window keeps those rows clear of the status bar's copy row
// with at least one line of the body between them.
TEST_F(DesktopWindows, TheHistoryViewerRowsGrowWithTheFontAndKeepABodyLine) {
  startShown();
  OpenMailList(1);
  forms::TyakuForm& t = TyakuForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
  settle();
  t.Text7->setText(QStringLiteral("件名 Subject gjpqy"));
  t.Text8->setText(QStringLiteral("差出人 <gq@example.jp>"));
  t.Text9->setText(QStringLiteral("Mon, 1 Jun 2026"));
  const QPoint arrow(t.HScroll1->width() - 3, t.HScroll1->height() / 2);
  while (t.HScroll1->value() < t.HScroll1->maximum()) QTest::mouseClick(t.HScroll1, Qt::LeftButton, {}, arrow);
  ASSERT_EQ(t.HScroll1->value(), 24);
  struct Size {
    const char* name;
    int height;  // pixels of the window; 0: maximised
  };
  for (const Size& s : {Size{"design", t.height()}, Size{"low", 200}, Size{"maximised", 0}}) {
    SCOPED_TRACE(s.name);
    if (s.height == 0) {
      if (underWindowManager()) wmtest::maximise(&t);
      else t.showMaximized();
    } else if (underWindowManager()) {
      wmtest::resizeTo(&t, QSize(t.width(), s.height));
    } else {
      t.resize(t.width(), s.height);
    }
    settle();
    for (QLineEdit* box : {t.Text7, t.Text8, t.Text9}) expectTextFits(box);
    const int line = QFontMetrics(t.rtfEd->font()).lineSpacing();
    EXPECT_GT(t.rtfEd->y(), t.Text7->geometry().bottom());
    EXPECT_GE(t.rtfEd->viewport()->height(), line) << "no line of the body shows";
    EXPECT_LT(t.rtfEd->geometry().bottom(), t.StatusBar1->y());
    EXPECT_LT(t.Text7->geometry().bottom(), t.StatusBar1->y());
    EXPECT_LT(t.Text7->geometry().bottom(), t.Command1->y()) << "the subject row lies over the copy row";
    if (s.height == 0) {
      if (underWindowManager()) wmtest::restore(&t);
      else t.showNormal();
    }
  }
  t.Unload();
}

// The box that says a personal password could not be stored stands over
// "個人用パスワード", where OK was pressed, as the question before it does:
// owned by that window and above it in the window manager's stack.
TEST_F(DesktopWindows, APasswordThatCannotBeStoredIsToldOverItsOwnWindow) {
  startShown();
  ASSERT_TRUE(QFile::remove(ini()));
  ASSERT_TRUE(QDir().mkdir(ini()));  // (a folder in its place: nothing can be written)
  forms::KojinForm& k = KojinForm();
  showAndWait(k);
  QTest::keyClicks(k.Text1, QStringLiteral("Neko"));
  QTest::keyClicks(k.Text2, QStringLiteral("Neko"));
  seams::setMsgBoxHandler(nullptr);  // the real boxes
  QStringList seen;
  QPointer<QMessageBox> last;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == last) return;
    last = box;
    if (!QTest::qWaitForWindowExposed(box)) return;
    settle();
    SCOPED_TRACE(box->text().toStdString());
    seen << box->text();
    EXPECT_EQ(box->parentWidget(), &k);
    EXPECT_EQ(box->windowHandle()->transientParent(), k.windowHandle());
    if (underWindowManager()) {
      const QList<WId> order = stacking();
      EXPECT_GT(order.indexOf(box->winId()), order.indexOf(k.winId()));
    }
    QTest::keyClick(box, Qt::Key_Return);  // "はい" to the question, OK to the report
  });
  poll.start();
  QTest::mouseClick(k.Command1, Qt::LeftButton);
  poll.stop();
  seamtest::recordMsgBoxes(boxes, seamtest::alwaysOk);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[1].startsWith(QStringLiteral("パスワードを保存できませんでした。"))) << seen[1].toStdString();
  EXPECT_TRUE(KojinFormLoaded());
  k.Unload();
  QDir().rmdir(ini());
}
