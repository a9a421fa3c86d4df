// Ending the program from anywhere, at any moment: a newer copy, a termination signal, the
// session's end or the main window's close box may ask while modal windows, a batch or the
// opening of a video are still running inside the main window's code.
//
// RequestQuit leaves every modal window first (Cancel / No), stops a running batch the way its
// Stop button does, opens no new modal window from then on, and closes the quit target only
// once no modal loop and no busy scope is left on the stack; closing the last window then ends
// the application's event loop the normal way.
#pragma once

#include <functional>

class QObject;
class QWidget;

namespace quenlow {

// The window closed at the end of a quit (the main window); cleared when it is destroyed.
void SetQuitTarget(QWidget* window);
// Starts the steps above (repeated calls are one request). Only from the GUI thread.
void RequestQuit();
// SIGTERM, SIGINT and SIGHUP become a RequestQuit (through a pipe read on the GUI thread);
// owner holds the pipe's notifier.
void QuitOnTerminationSignals(QObject* owner);
// A quit that cannot finish (a nested loop that never returns) is forced at a second
// termination signal or after 10 s without progress (no loop, busy scope or modal window
// left): ASave saves the settings and the recent list, then AExit ends the process with
// status 0, or 1 when a batch was cut short. AExit by default is _exit; tests replace it.
void SetForcedQuit(std::function<void()> ASave, std::function<void(int)> AExit = {});
// Whether the program is on its way out: no new modal window, no new batch.
bool QuitRequested();
// Test hook: forgets an earlier request.
void ResetQuitRequest();

// Marks code of the quit target that runs its own nested pumping (opening a video, a batch):
// the target is not closed while one is on the stack.
class TBusyScope {
 public:
  TBusyScope();
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;
  // Whether a busy scope or a nested event loop is on the GUI thread's stack now.
  static bool StackBusy();
};

}  // namespace quenlow
