// The history viewer's list actions on lists of 5,000 and of 32,767 mails:
// opening the received list, deleting one mail ("一件削除"), deleting every
// mail ("全件削除") and moving one into the gold safe. For each: its time,
// beside a copy of the list file with its flush to disk (the anchor: each
// action rewrites the list at most once), and how long the windows stayed
// silent meanwhile (bench/common/windowmeter.h): the viewer's ping on a
// desktop, the posted event everywhere.
//
// Goals: the windows silent under 50 ms; each action within 1.2x the copy.
//
//   build/bench/history/listactions_bench
//   bench/common/run-on-desktop build/bench/history/listactions_bench
// The folder lies beside the program (on the disk); RUVO_BENCH_FOLDER puts
// it elsewhere.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/windowmeter.h"
#include "client/history/kinkoform.h"
#include "client/history/openmaillist.h"
#include "client/history/tyakuform.h"
#include "client/mainwindow/globals.h"
#include "client/records/recordfile.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "platform/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<QTemporaryDir> g_dir;
benchwindow::WindowMeter* g_meter = nullptr;
std::vector<std::pair<std::string, benchwindow::WindowMeter::Result>> g_windows;
struct Figures {
  double ms = 0, copyMs = 0;
};
std::vector<std::pair<std::string, Figures>> g_figures;

std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

// The list's bytes: mails of a few kilobytes of text, the rest of each
// body blank.
std::string listImage(int mails) {
  std::string image(static_cast<std::size_t>(mails) * records::MailRecord::kSize, '\0');
  records::MailRecord r;
  const QString para = QStringLiteral("お世話になっております。Meeting at 10:00, room 3. よろしくお願いします。\r\n");
  for (int i = 0; i < mails; ++i) {
    r.Subject = QStringLiteral("件名 %1 Re: schedule").arg(i + 1);
    r.MailDate = QStringLiteral("Mon, 1 Jan 2024 10:%1:00 +0900").arg(i % 60, 2, 10, QLatin1Char('0'));
    r.FromTo = QStringLiteral("sender%1@example.jp").arg(i + 1);
    r.Body = para.repeated(20 + i % 40);
    r.LineEnd = records::kCrLf;
    r.Live = 1;
    r.toBytes(image.data() + static_cast<std::size_t>(i) * records::MailRecord::kSize);
  }
  return image;
}

// Writes the bytes as the file and flushes them, so that their write-out
// does not run into what is timed.
void putFile(const QString& path, const std::string& bytes) {
  const int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::fsync(fd);
  ::close(fd);
}

// The anchor: the list copied through a 4 MB buffer into a new file, flushed.
double copyMs(const QString& list) {
  const QString target = g_dir->path() + QStringLiteral("/copy.data");
  std::vector<char> buf(4u << 20);
  const auto t0 = Clock::now();
  const int in = ::open(native(list).c_str(), O_RDONLY);
  const int out = ::open(native(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (ssize_t r; (r = ::read(in, buf.data(), buf.size())) > 0;)
    if (::write(out, buf.data(), static_cast<std::size_t>(r)) != r) break;
  ::fsync(out);
  ::close(out);
  ::close(in);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  QFile::remove(target);
  return ms;
}

void chooseRow(int n) {
  auto& f = ::TyakuForm();
  f.MailListView->setCurrentItem(f.MailListView->topLevelItem(n - 1));
  f.MailListView_ItemClick();
}

enum class Action { Open, DeleteOne, DeleteAll, MoveToSafe };

void ListAction(benchmark::State& state, Action action, int mails, const char* name) {
  const std::string image = listImage(mails);
  const QString list = paths::resolve(records::kReceivedFile);
  const QString gold = paths::resolve(records::kGoldSafeFile);
  benchwindow::WindowMeter::Result longest;
  Figures worst;
  for (auto _ : state) {
    state.PauseTiming();
    putFile(list, image);
    putFile(gold, std::string());
    worst.copyMs = std::max(worst.copyMs, copyMs(list));
    ::TyakuForm().Show();
    benchwindow::WindowMeter::settle(&::TyakuForm());
    if (action != Action::Open) {
      OpenMailList(1);
      chooseRow(mails / 2);
      if (action == Action::MoveToSafe) ::KinkoForm().Show();
    }
    benchwindow::WindowMeter::settle(&::TyakuForm());
    g_meter->start(&::TyakuForm());
    state.ResumeTiming();
    const auto t0 = Clock::now();
    switch (action) {
      case Action::Open: OpenMailList(1); break;
      case Action::DeleteOne: ::TyakuForm().Command3_Click(); break;
      case Action::DeleteAll: ::TyakuForm().Command6_Click(); break;
      case Action::MoveToSafe: ::KinkoForm().MoveMailToSafe(3); break;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    state.PauseTiming();
    const benchwindow::WindowMeter::Result silence = g_meter->finish();
    const int left = records::MailFile(records::kReceivedFile).count();
    const int want = action == Action::Open ? mails : action == Action::DeleteAll ? 0 : mails - 1;
    if (left != want || ::TyakuForm().MailListView->topLevelItemCount() != want) {
      state.SkipWithError("the list is not what the action was to leave");
      return;
    }
    benchwindow::keepLongest(longest, silence);
    worst.ms = std::max(worst.ms, ms);
    state.ResumeTiming();
  }
  benchwindow::WindowMeter::report(state.counters, longest);
  state.counters["ms"] = worst.ms;
  state.counters["copy_ms"] = worst.copyMs;
  state.counters["x_copy"] = worst.ms / worst.copyMs;
  g_windows.emplace_back(name, longest);
  g_figures.emplace_back(name, worst);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::initProgram(QStringLiteral("RuvoMail"));
  benchmark::Initialize(&argc, argv);
  g_dir = std::make_unique<QTemporaryDir>(
      qEnvironmentVariable("RUVO_BENCH_FOLDER", QCoreApplication::applicationDirPath()) + QStringLiteral("/folder-XXXXXX"));
  QDir(g_dir->path()).mkpath(QStringLiteral("★MailData"));
  paths::setProgramFolder(g_dir->path());
  seams::setMsgBoxHandler([](const seams::MsgBoxCall&) { return seams::vbYes; });
  benchwindow::WindowMeter meter;
  g_meter = &meter;
  static const std::pair<Action, const char*> actions[] = {
      {Action::Open, "open"}, {Action::DeleteOne, "delete_one"}, {Action::DeleteAll, "delete_all"},
      {Action::MoveToSafe, "move_to_safe"}};
  for (int mails : {5000, 32767})
    for (const auto& [action, what] : actions) {
      const std::string name = std::string(what) + "/" + std::to_string(mails);
      benchmark::RegisterBenchmark(name.c_str(), [action = action, mails, name](benchmark::State& s) {
        ListAction(s, action, mails, name.c_str());
      })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(mails > 10000 ? 1 : 3);  // (a gigabyte each round)
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-22s %10s %10s %8s\n", "run", "ms", "copy ms", "x copy");
  for (const auto& [run, f] : g_figures) std::printf("%-22s %10.1f %10.1f %8.2f\n", run.c_str(), f.ms, f.copyMs, f.ms / f.copyMs);
  benchwindow::printWindowTable(g_windows, "the history viewer", 50);
  g_meter = nullptr;
  if (KinkoFormLoaded()) ::KinkoForm().Unload();
  ::TyakuForm().Unload();
  paths::setProgramFolder(QString());
  g_dir->remove();
  std::fflush(stdout);
  std::_Exit(0);
}
