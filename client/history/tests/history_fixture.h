/*
 * Runs each history test in a fresh temporary program folder and resets the globals that the
 * viewer and editor commands share, so no list kind, document path or font count leaks from one
 * test into the next. writeList builds a list file by appending one MailRecord per Mail, and marks
 * a record's live flag only after the append, when it differs from 1. readList reads the same file
 * back. TearDown first unloads any form still loaded and flushes pending deletions, then restores
 * the message box, file dialog, program start and print seams, and clears the program folder last.
 */
#pragma once
// A program folder of its own for each history test, the message boxes
// recorded and answered as the test says, and helpers to write list files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <ostream>
#include <vector>

#include "client/composer/backform.h"
#include "client/composer/friendform.h"
#include "client/history/editorcommands.h"
#include "client/history/kinkoform.h"
#include "client/history/openform.h"
#include "client/history/tyakuform.h"
#include "client/mainwindow/globals.h"
#include "client/records/recordfile.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/seams.h"
#include "platform/testing/seam_recorder.h"

namespace historytest {

using seamtest::fileBytes;

inline void writeFile(const QString& path, const QByteArray& bytes) { seamtest::putFile(path, bytes); }

using seamtest::sjis;

struct Mail {
  QString subject, date, from, body;
  std::int16_t live = 1;
};

// Copies only the four text fields and leaves Live unset, so callers that build raw record bytes
// set Live and LineEnd themselves.
inline records::MailRecord record(const Mail& m) {
  records::MailRecord r;
  r.Subject = m.subject;
  r.MailDate = m.date;
  r.FromTo = m.from;
  r.Body = m.body;
  return r;
}

class HistoryTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::vector<seams::MsgBoxCall> boxes;
  std::deque<int> answers;  // answers given in turn; then the first button

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Both folders must exist before the program folder is set: quick saves go into the second
    // one, and the vertical text hand-off goes into Edata.
    for (const char* f : {"★MailData/DATA/Edata", "■TextQuickSave"}) QDir(dir.path()).mkpath(QString::fromUtf8(f));
    paths::setProgramFolder(dir.path());
    seamtest::recordMsgBoxes(boxes, answers);
    // These globals outlive a single test, so each test starts with no list kind, no document and
    // zeroed font counters.
    MailListKind = 0;
    DocumentPath.clear();
    DocumentModified = false;
    BoldCount = ItalicCount = UnderlineCount = 0;
    QApplication::clipboard()->clear();
  }

  void TearDown() override {
    // The unary plus turns each captureless lambda into a plain function pointer, so the
    // initializer list has a single element type.
    for (auto unload : {+[] { if (FriendFormLoaded()) ::FriendForm().Unload(); },
                        +[] { if (KinkoFormLoaded()) ::KinkoForm().Unload(); },
                        +[] { if (OpenFormLoaded()) ::OpenForm().Unload(); },
                        +[] { if (BackFormLoaded()) ::BackForm().Unload(); },
                        +[] { if (TyakuFormLoaded()) ::TyakuForm().Unload(); }})
      unload();
    // Destroys widgets whose deletion is still posted, so the next ::TyakuForm() call builds a
    // fresh form.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    seamtest::answerMsgBoxes();
    seamtest::cancelFileDialogs();
    seamtest::letProgramsStart();
    seamtest::cancelPrintDialogs();
    MailListKind = 0;
    DocumentPath.clear();
    DocumentModified = false;
    paths::setProgramFolder(QString());
  }

  QString real(const QString& programPath) const { return paths::resolve(programPath); }
  QString ini() const { return real(QStringLiteral("\\★MailData\\ini.ini")); }

  void writeList(const QString& programPath, const std::vector<Mail>& mails) {
    records::MailFile f(programPath);
    ASSERT_TRUE(f.open());
    for (const Mail& m : mails) {
      records::MailRecord r = record(m);
      // append returns the 1-based number of the new record; zero or less means failure, and
      // errorText is printed with it.
      const int n = f.append(r);
      ASSERT_GT(n, 0) << f.errorText().toStdString();
      if (m.live != 1) {
        ASSERT_TRUE(f.setLive(n, m.live));
      }
    }
  }

  std::vector<records::MailRecord> readList(const QString& programPath) {
    records::MailFile f(programPath);
    std::vector<records::MailRecord> all;
    f.readAll(all);
    return all;
  }

  static std::vector<Mail> threeMails() {
    return {{QStringLiteral("件名一"), QStringLiteral("2026/01/01"), QStringLiteral("a@example.jp"), QStringLiteral("本文一")},
            {QStringLiteral("件名二"), QStringLiteral("2026/01/02"), QStringLiteral("b@example.jp"), QStringLiteral("本文二\r\n二行目")},
            {QStringLiteral("件名三"), QStringLiteral("2026/01/03"), QStringLiteral("c@example.jp"), QStringLiteral("  本文三  ")}};
  }

  // A click on row n (1-based) of the viewer's list.
  static void clickRow(int n) {
    auto& f = ::TyakuForm();
    // topLevelItem takes a 0-based index. Selecting the item and then calling the click handler
    // directly stands in for a click, so no mouse event and no shown window are needed.
    f.MailListView->setCurrentItem(f.MailListView->topLevelItem(n - 1));
    f.MailListView_ItemClick();
  }
};

}  // namespace historytest
