// The mail check over a slow link (see README): a relay on loopback that
// holds every piece of data a fixed time each way in front of the test POP3
// server, and the check, a bare sequential client and fetchmail through it.
//
// Needs the test mail servers (account "bench"):
//   nmail/tests/servers/start.sh
//   build/bench/mailcheck/slowlink_bench
//   nmail/tests/servers/stop.sh
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/mailcheck/check_setup.h"
#include "bench/mailcheck/delay_relay.h"
#include "client/mainwindow/globals.h"
#include "client/mainwindow/mainform.h"
#include "client/mainwindow/receivemail.h"
#include "client/records/recordfile.h"
#include "nmail/nmail.h"
#include "nmail/tests/servers/servers.h"
#include "platform/paths.h"
#include "platform/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each round expects exactly this many mails: the check must store this many, and items processed
// is iterations times this count, so rates come out in mails per second.
constexpr int kMails = 100;
// Passed to the relay and printed in the summary as the delay each way.
constexpr int kDelayMs = 10;
using checkbench::kUser;

using checkbench::DelayRelay;
// Points at the relay on main's stack from its construction until just before exit; rounds and
// serverOf dereference it only for delayed runs, which all happen inside RunSpecifiedBenchmarks.
DelayRelay* g_relay = nullptr;  // the delayed link

// 100 mails, every tenth with a 100 KB attachment; the others are text of
// some kilobytes, in ISO-2022-JP or UTF-8 as Japanese mail comes.
std::vector<QByteArray> makeMails() {
  std::vector<QByteArray> mails;
  QByteArray attachment;
  // 102400 bytes from a formula, so the data varies byte by byte; its Base64 is 136536 characters.
  for (int i = 0; i < 100 * 1024; ++i) attachment += static_cast<char>((i * 131 + i / 7) & 0xFF);
  // Base64 in lines of 76 characters, as mailers write it.
  const QByteArray flat = attachment.toBase64();
  QByteArray base64;
  // 136536 characters make 1796 full lines and a last one of 40; every slice, the short one too,
  // ends in a newline, so the data ends on a line of its own.
  for (qsizetype at = 0; at < flat.size(); at += 76) base64 += flat.mid(at, 76) + '\n';
  // One body, built once and shared by every mail.
  QString body;
  for (int line = 0; line < 60; ++line)
    body += QStringLiteral("お世話になっております。%1 行目の本文です。よろしくお願いします。\n").arg(line + 1);
  // Numbering from 1 makes mails 10, 20, ... 100 the ten with attachments.
  for (int i = 1; i <= kMails; ++i) {
    QByteArray m;
    // Senders repeat every 13 mails.
    m += "From: =?UTF-8?B?" + QStringLiteral("送信者%1").arg(i % 13).toUtf8().toBase64() + "?= <sender" +
         QByteArray::number(i % 13) + "@example.jp>\n";
    m += "To: me@example.jp\n";
    m += "Subject: =?UTF-8?B?" + QStringLiteral("打ち合わせの件 その%1").arg(i).toUtf8().toBase64() + "?=\n";
    m += "Date: Wed, 2 Dec 2026 11:00:00 +0900\n";
    m += "Message-ID: <slowlink" + QByteArray::number(i) + "@example.jp>\nMIME-Version: 1.0\n";
    if (i % 10 == 0) {
      m += "Content-Type: multipart/mixed; boundary=\"b1\"\n\n";
      m += "--b1\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" + body.toUtf8();
      m += "--b1\nContent-Type: application/octet-stream\n";
      m += "Content-Disposition: attachment; filename=\"data" + QByteArray::number(i) + ".bin\"\n";
      // The Base64 already ends in a newline, so the closing boundary starts its own line.
      m += "Content-Transfer-Encoding: base64\n\n" + base64 + "--b1--\n";
    } else {
      m += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" + body.toUtf8();
    }
    mails.push_back(m);
  }
  return mails;
}

void refillMaildrop() {
  // Static, so the mails are built on the first refill only, which runs with timing paused, and
  // reused by every benchmark and round.
  static const std::vector<QByteArray> all = makeMails();
  checkbench::refillMaildrop(all);
}

// Sums only the timed work of the rounds; mean gives 0 when no round finished, so it never divides
// by zero.
struct Timing {
  double seconds = 0;
  long rounds = 0;
  double mean() const { return rounds ? seconds / static_cast<double>(rounds) : 0; }
};
// Delayed and loopback times for the check and the bare client; main compares each pair.
Timing g_check, g_bare, g_checkLoopback, g_bareLoopback;

// Runs one round of work (timed), with the maildrop filled before (not timed).
template <typename Work>
void rounds(benchmark::State& state, bool delayed, Timing& timing, Work work) {
  // Hold the relay counts of the last finished round only, since the counts are reset before each
  // round.
  long trips = 0, sends = 0;
  for (auto _ : state) {
    state.PauseTiming();
    refillMaildrop();
    // Resetting here makes the counts cover this round's traffic alone.
    if (g_relay) g_relay->resetCounts();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    // A failed round adds nothing to timing and ends the benchmark.
    if (!work()) {
      state.SkipWithError("the client failed");
      return;
    }
    // Measured apart from the benchmark library so main can print ratios after all runs.
    timing.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++timing.rounds;
    state.PauseTiming();
    // Checked with timing paused: any mail left means the client did not delete everything it
    // fetched.
    if (checkbench::remaining() != 0) {
      state.SkipWithError("mails were left on the server");
      return;
    }
    // Loopback runs do not pass the relay, so its counts mean nothing there.
    if (delayed) {
      trips = g_relay->roundTrips();
      sends = g_relay->sends();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMails);
  if (delayed) {
    state.counters["round_trips"] = static_cast<double>(trips);
    state.counters["sends"] = static_cast<double>(sends);
  }
}

// Without a colon, Poplib's rfind gives npos and npos + 1 wraps to 0, so the whole string would be
// taken as the port.
std::string serverOf(bool delayed) { return delayed ? g_relay->address() : std::string(testservers::kPop3Server); }

void Check(benchmark::State& state) {
  // Set by Arg(1) or Arg(0) at registration.
  const bool delayed = state.range(0) != 0;
  rounds(state, delayed, delayed ? g_check : g_checkLoopback, [&] {
    // Emptying the received file and the attachment folder makes the count below cover this
    // round's mails only.
    QFile::resize(paths::resolve(records::kReceivedFile), 0);
    QDir(paths::resolve(QStringLiteral("\\添付フォルダ"))).removeRecursively();
    // The global server setting is rewritten each round, so the check goes through the relay or
    // straight to the server.
    PopServer = QString::fromStdString(serverOf(delayed));
    ReceiveMail();
    return records::MailFile(records::kReceivedFile).count() == kMails;
  });
}

// Set in main once the temporary folder exists.
std::string g_poplibScript;

void Poplib(benchmark::State& state) {
  const bool delayed = state.range(0) != 0;
  rounds(state, delayed, delayed ? g_bare : g_bareLoopback, [&] {
    const std::string server = serverOf(delayed);
    const std::string port = server.substr(server.rfind(':') + 1);
    // Python exits nonzero if poplib raises, which fails the round.
    return std::system(("/usr/bin/python3 " + g_poplibScript + " " + port).c_str()) == 0;
  });
}

std::string g_fetchmailHome;

void Fetchmail(benchmark::State& state) {
  // Skipped rather than failed when fetchmail cannot be run.
  if (::access("/usr/bin/fetchmail", X_OK) != 0) {
    state.SkipWithError("fetchmail is not installed");
    return;
  }
  // Fetchmail always goes through the relay and its time is left out of the summary.
  Timing unused;
  rounds(state, true, unused, [&] {
    const std::string home = g_fetchmailHome;
    // Both home variables point into the temporary folder, so fetchmail reads only the rc file
    // written by main and keeps its pid and log there.
    return std::system(("FETCHMAILHOME=" + home + " HOME=" + home + " /usr/bin/fetchmail -s -f " + home +
                        "/fetchmailrc --pidfile " + home + "/pid > " + home + "/log 2>&1")
                           .c_str()) == 0;
  });
}

// Delayed runs are registered first, then the loopback ones, with fewer rounds on the slow link.
BENCHMARK(Check)->Arg(1)->ArgName("delayed")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Poplib)->Arg(1)->ArgName("delayed")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(Fetchmail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(Check)->Arg(0)->ArgName("delayed")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Poplib)->Arg(0)->ArgName("delayed")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Lets the window and sound code start without a display or sound device.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  ui::initProgram(QStringLiteral("RuvoMail"));
  benchmark::Initialize(&argc, argv);
  // Exits before the relay or the program folder is set up.
  if (!checkbench::serverListens()) {
    std::fprintf(stderr, "slowlink_bench: no POP3 server on %s; start nmail/tests/servers/start.sh first\n",
                 testservers::kPop3Server);
    return 1;
  }
  DelayRelay relay(kDelayMs);
  g_relay = &relay;

  // A program folder of its own, with a keyword none of the mails holds.
  QTemporaryDir dir;
  // With one keyword no mail holds, every mail is tested and stored.
  checkbench::startProgram(dir.path(), {QStringLiteral("未承諾広告※")});

  // The bare client: retrieve and delete, one command at a time.
  g_poplibScript = (dir.path() + QStringLiteral("/poplib_client.py")).toStdString();
  // Each command waits for its reply before the next is sent, so on the delayed link every RETR
  // and DELE costs a full round trip.
  std::ofstream(g_poplibScript) << "import poplib, sys\n"
                                   "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=60)\n"
                                   "p.user('" << kUser << "'); p.pass_('" << testservers::password(kUser) << "')\n"
                                   "n = p.stat()[0]\n"
                                   "for i in range(1, n + 1):\n"
                                   "    p.retr(i)\n"
                                   "    p.dele(i)\n"
                                   "p.quit()\n";
  g_fetchmailHome = (dir.path() + QStringLiteral("/fetchmail")).toStdString();
  QDir().mkpath(QString::fromStdString(g_fetchmailHome));
  const std::string rc = g_fetchmailHome + "/fetchmailrc";
  // Polls the relay's port, deletes what it fetches and hands each mail to cat into /dev/null, so
  // only retrieval and deletion are measured.
  std::ofstream(rc) << "set no syslog\n"
                    << "poll 127.0.0.1 port " << relay.port() << " protocol pop3 auth password\n"
                    << "  user \"" << kUser << "\" password \"" << testservers::password(kUser) << "\"\n"
                    << "  nokeep fetchall sslproto '' mda \"/bin/cat > /dev/null\"\n";
  ::chmod(rc.c_str(), 0600);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed only if both delayed runs finished at least one round.
  if (g_check.rounds && g_bare.rounds)
    std::printf("over the delayed link (%d ms each way) the check takes %.2fx the bare client's time (goal: at most "
                "0.2x)\n",
                kDelayMs, g_check.mean() / g_bare.mean());
  if (g_checkLoopback.rounds && g_bareLoopback.rounds)
    std::printf("on plain loopback the check takes %.2fx the bare client's time\n",
                g_checkLoopback.mean() / g_bareLoopback.mean());
  // Leaves the maildrop empty for the next run.
  checkbench::clearMaildrop();
  // The relay is destroyed when main returns, so the pointer is cleared first.
  g_relay = nullptr;
  paths::setProgramFolder(QString());
  std::fflush(stdout);
  std::_Exit(0);  // the main window's unload would end the program its own way
}
