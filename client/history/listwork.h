#pragma once
// The history viewer's list actions (opening a list, deleting one mail or
// every mail, moving a mail into a safe) on lists of thousands of mails:
// the file work gives the window events their turn every few milliseconds,
// and the list on show changes in one step once the new one is ready, so
// that a click meanwhile acts on the rows it sees.
#include <functional>

namespace history {

// While a ListAction lives, list actions run one at a time: one the user
// starts during a turn of the running one (a click on "一件削除", a list
// label) runs after it has ended, on the list then shown.
class ListAction {
 public:
  ListAction();
  ~ListAction();
  ListAction(const ListAction&) = delete;
  ListAction& operator=(const ListAction&) = delete;

  // True when a list action runs: again() is kept, to run once it (and any
  // kept before) has ended. False when none runs: the caller goes on.
  static bool deferred(std::function<void()> again);

 private:
  bool outer_ = false;
};

// The turn given during list work: the window events run when the last
// turn is 10 ms or more ago.
void listTurn();

}  // namespace history
