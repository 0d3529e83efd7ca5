// The vertical text viewer as the user sees it at every size the user can
// give it (design, small, large, maximised): every control whole, uncovered
// and its text fitting. Runs offscreen and, through scripts/desktop, under
// openbox and icewm.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "colwrite/form1.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "platform/testing/window_check.h"
#include "platform/testing/window_manager.h"
#include "platform/ui.h"

namespace {

// The viewer's own folder with its colours and a text of two lines.
void writeFolder(const QTemporaryDir& dir, const QString& body) {
  ASSERT_TRUE(dir.isValid());
  paths::setProgramFolder(dir.path());
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  write(QStringLiteral("ini.ini"), QByteArrayLiteral("[EXEINI]\r\nNUMBER=0\r\nNUMBER2=16761024\r\n"));
  const std::string text = cp932::encode(body);
  write(QStringLiteral("test.txt"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

// What the sweep leaves alone: the empty lower band, which holds nothing
// (the height rule puts its lower edge a few pixels below the window's at
// some heights, as it always has), and the buttons and the note's band,
// which stand on the page the cells are drawn on (its cells begin below
// them).
windowcheck::Rules sweepRules(forms::Form1& f) {
  windowcheck::Rules rules{.skip = {f.Picture2}};
  const QWidget* page = f.findChild<QWidget*>(QStringLiteral("Form1_canvas"));
  EXPECT_NE(page, nullptr);
  for (const QWidget* w : std::initializer_list<const QWidget*>{f.Command1, f.Command2, f.Command3, f.Command4,
                                                                f.Command5, f.Command6, f.Picture3})
    rules.mayOverlap.append(qMakePair(page, w));
  return rules;
}

// The viewer unloaded (its end thrown), the end hook and the folder put
// back.
void closeViewer(forms::Form1& f) {
  try {
    f.Unload();
  } catch (const ui::EndCalled&) {
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ui::setEndHook(nullptr);
  paths::setProgramFolder(QString());
}

}  // namespace

TEST(ColwriteSweep, TheWindowIsWholeAtEverySize) {
  QTemporaryDir dir;
  writeFolder(dir, QStringLiteral("縦書きの文字をここに並べます。\r\n二行目です。"));
  if (HasFatalFailure()) return;
  std::vector<seams::MsgBoxCall> boxes;
  seams::setMsgBoxHandler([&](const seams::MsgBoxCall& c) {
    boxes.push_back(c);
    return int(seams::vbOK);
  });
  ui::setEndHook([](int code) { throw ui::EndCalled{code}; });
  forms::Form1& f = Form1();
  const windowcheck::Rules rules = sweepRules(f);
  const QStringList found = windowcheck::faultsAtEverySize(f, rules);
  EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
  closeViewer(f);
  seams::setMsgBoxHandler([](const seams::MsgBoxCall&) { return int(seams::vbOK); });
  EXPECT_TRUE(boxes.empty());
}

// The window made narrow by the window manager (a drag of its frame's edge),
// far below the width its row of buttons was designed for: it takes the
// width, and every button, the note and its band still show whole, their
// captions and text fitting. As narrow as it goes, likewise.
TEST(ColwriteSweep, TheWindowNarrowsWithEveryControlWhole) {
  QTemporaryDir dir;
  writeFolder(dir, QStringLiteral("縦書きの文字。\r\n二行目。"));
  if (HasFatalFailure()) return;
  seams::setMsgBoxHandler([](const seams::MsgBoxCall&) { return int(seams::vbOK); });
  ui::setEndHook([](int code) { throw ui::EndCalled{code}; });
  forms::Form1& f = Form1();
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  windowcheck::waitUntilStill(&f);
  const windowcheck::Rules rules = sweepRules(f);
  for (const int width : {420, 60}) {
    SCOPED_TRACE(width);
    const QSize want(width, f.height());
    if (wmtest::present()) wmtest::resizeTo(&f, want);
    else f.resize(want);
    windowcheck::waitUntilStill(&f);
    if (width == 420) EXPECT_EQ(f.width(), 420);
    else EXPECT_EQ(f.width(), f.minimumWidth());
    EXPECT_LT(f.width(), 548);
    const QStringList found = windowcheck::faults(&f, rules);
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
    for (QPushButton* b : {f.Command1, f.Command2, f.Command3, f.Command4, f.Command5, f.Command6})
      EXPECT_TRUE(b->toolTip().isEmpty()) << b->objectName().toStdString() << " is cut";
  }
  closeViewer(f);
}

namespace {

// Where the window shows block (a column's cells as drawn), searched along
// the row of first cells: its left edge, -1 when it shows nowhere whole.
int whereShown(const QImage& shot, const QImage& block) {
  for (int x = 0; x + block.width() <= shot.width(); ++x) {
    bool same = true;
    for (int y = 0; y < block.height() && same; ++y)
      for (int i = 0; i < block.width() && same; ++i)
        same = shot.pixel(x + i, colwrite::kCellDrop + y) == block.pixel(i, y);
    if (same) return x;
  }
  return -1;
}

// Whether anything but the background is drawn from x rightwards in the
// rows of block.
bool inkRightOf(const QImage& shot, int x, int rows, QRgb background) {
  for (int y = colwrite::kCellDrop; y < colwrite::kCellDrop + rows; ++y)
    for (int i = x; i < shot.width(); ++i)
      if ((shot.pixel(i, y) & 0xFFFFFFu) != background) return true;
  return false;
}

}  // namespace

// The window made narrower than its first column's place (a drag of its
// frame's edge): the start of the text, its first column, still shows whole
// at the right, with no column cut at the right edge; "←" and "→" move the
// columns from there.
TEST(ColwriteSweep, TheFirstColumnShowsWholeInANarrowWindow) {
  QTemporaryDir dir;
  writeFolder(dir, QStringLiteral("あいう\r\nかきく\r\nさしす"));
  if (HasFatalFailure()) return;
  seams::setMsgBoxHandler([](const seams::MsgBoxCall&) { return int(seams::vbOK); });
  ui::setEndHook([](int code) { throw ui::EndCalled{code}; });
  forms::Form1& f = Form1();
  f.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  windowcheck::waitUntilStill(&f);
  QWidget* area = f.findChild<QWidget*>(QStringLiteral("Form1_canvas"))->parentWidget();
  auto shot = [&] { return area->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  constexpr QRgb kBackground = 0xC0C0FFu;
  // The first column as the window designed draws it, at x = 500.
  ASSERT_GE(f.width(), 548);
  const QImage first = shot().copy(500, colwrite::kCellDrop, colwrite::kCell, 3 * colwrite::kCell);
  ASSERT_EQ(whereShown(shot(), first), 500);
  for (const int width : {515, 420, 60}) {
    SCOPED_TRACE(width);
    const QSize want(width, f.height());
    if (wmtest::present()) wmtest::resizeTo(&f, want);
    else f.resize(want);
    windowcheck::waitUntilStill(&f);
    ASSERT_LT(f.width(), 522);
    const int at = whereShown(shot(), first);
    ASSERT_GE(at, 0) << "the first column does not show whole";
    EXPECT_FALSE(inkRightOf(shot(), at + colwrite::kCell, 3 * colwrite::kCell, kBackground)) << "a column cut at the right";
    QTest::mouseClick(f.Command2, Qt::LeftButton);  // "←"
    if (at >= 200) {
      EXPECT_EQ(whereShown(shot(), first), at - 200);
    }
    QTest::mouseClick(f.Command1, Qt::LeftButton);  // "→"
    EXPECT_EQ(whereShown(shot(), first), at);
  }
  closeViewer(f);
}
