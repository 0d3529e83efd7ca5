// The automatic mail check, driven tick by tick: the interval rule, a
// changed or retyped interval, and a check the timer starts.
#include "client/mainwindow/tests/receivemail_support.h"

using namespace receivemailtest;

namespace {

// ---- The automatic check, driven tick by tick ----

class ReceiveMailTimerTest : public ReceiveMailTest {
 protected:
  // Runs ticks and returns the tick numbers (from 1) at which a check ran.
  std::vector<int> ticks(int count) {
    std::vector<int> at;
    forms::MainForm& m = MainForm();
    for (int t = 1; t <= count; ++t) {
      m.Text17->setText(QStringLiteral("-"));
      AutoCheckTick();
      if (m.Text17->text() == QStringLiteral("0")) at.push_back(t);
    }
    return at;
  }
};

TEST_F(ReceiveMailTimerTest, IntervalRule) {
  struct Case {
    const char* text6;
    std::vector<int> checks;  // within 200 ticks
    const char* label;        // timeLabel1 afterwards
  } cases[] = {
      {"1", {60, 120, 180}, "0"},
      {"2", {120}, "1"},
      {"3", {180}, "0"},
      {"01", {60, 120, 180}, "0"},  // the minutes are numbers, not texts
      {"1.0", {60, 120, 180}, "0"},
      {" 2", {120}, "1"},
      {"1.5", {120}, "1"},  // a part of a minute waits for the next whole one
      {"0", {}, "0"},     // off: the label is not changed
      {"", {}, "0"},      // (the settings window makes it "0")
      {"abc", {}, "0"},   // no number: the tick does nothing
      {"-2", {}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text6);
    startWith(QString());  // no server: every check ends in the note at once
    SetForm().Text6->setText(QString::fromLatin1(c.text6));
    EXPECT_EQ(ticks(200), c.checks);
    EXPECT_EQ(MainForm().timeLabel1->text(), QString::fromLatin1(c.label));
    destroyWindows();
    startup::releaseInstanceLock();
  }
}

TEST_F(ReceiveMailTimerTest, ChangingTheIntervalRestartsTheCount) {
  startWith(QString());
  SetForm().Text6->setText(QStringLiteral("3"));
  EXPECT_TRUE(ticks(150).empty());
  EXPECT_EQ(MainForm().timeLabel1->text(), QStringLiteral("2"));
  // Lowered below the minutes already counted: the count starts again.
  SetForm().Text6->setText(QStringLiteral("1"));
  EXPECT_EQ(ticks(130), (std::vector<int>{60, 120}));
  // The hidden reset button does the same.
  SetForm().Text6->setText(QStringLiteral("2"));
  ticks(100);
  MainForm().Command3->click();
  EXPECT_EQ(MainForm().timeLabel1->text(), QStringLiteral("0"));
  EXPECT_EQ(ticks(120), std::vector<int>{120});
}

TEST_F(ReceiveMailTimerTest, AnIntervalTypedOverTheEmptiedBoxRuns) {
  startWith(QString());
  QLineEdit* box = SetForm().Text6;
  // Emptying the box puts "0" in it; the 2 typed after it makes "02".
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, QStringLiteral("2"));
  ASSERT_EQ(box->text(), QStringLiteral("02"));
  EXPECT_EQ(ticks(250), (std::vector<int>{120, 240}));
}

TEST_F(ReceiveMailTimerTest, TheAutomaticCheckFetchesMail) {
  dropMail(user, 1, mail(QStringLiteral("a@example.jp"), QStringLiteral("on time"), QStringLiteral("x\n")));
  startDovecot();
  SetForm().Text6->setText(QStringLiteral("1"));
  for (int i = 0; i < 59; ++i) AutoCheckTick();
  EXPECT_EQ(countMaildrop(user), 1);
  AutoCheckTick();
  EXPECT_EQ(countMaildrop(user), 0);
  EXPECT_EQ(subjectsOf(received()), QStringList{QStringLiteral("on time")});
  EXPECT_EQ(MainForm().Label5->text(), QStringLiteral("メールを受信します。"));
}

}  // namespace
