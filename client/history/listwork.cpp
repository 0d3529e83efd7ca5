// One list action at a time, and the turns of the window during one.
#include "client/history/listwork.h"

#include <QCoreApplication>
#include <QTimer>

#include <deque>

#include "client/mainwindow/mailwait.h"

namespace history {
namespace {

bool g_running = false;

std::deque<std::function<void()>>& kept() {
  static std::deque<std::function<void()>> k;
  return k;
}

// The actions kept during the last one run one after the other, each once
// the one before has ended (each one may keep more).
void runKept() {
  if (g_running || kept().empty()) return;
  std::function<void()> next = std::move(kept().front());
  kept().pop_front();
  next();
  if (!kept().empty()) QTimer::singleShot(0, qApp, &runKept);
}

}  // namespace

ListAction::ListAction() : outer_(!g_running) { g_running = true; }

ListAction::~ListAction() {
  if (!outer_) return;
  g_running = false;
  if (!kept().empty()) QTimer::singleShot(0, qApp, &runKept);
}

bool ListAction::deferred(std::function<void()> again) {
  if (!g_running) return false;
  kept().push_back(std::move(again));
  return true;
}


void listTurn() { mailwait::turnIfDue(); }

}  // namespace history
