#include "app_quit.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "crypt_batch.h"

namespace quenlow {

namespace {

constexpr int kStepMs = 20;
constexpr qint64 kStallMs = 10000;  // a quit without progress for this long is forced

QPointer<QWidget> gTarget;
std::atomic<bool> gRequested{false};
bool gStepScheduled = false;
int gBusy = 0;
std::function<void()> gForcedSave;
std::function<void(int)> gForcedExit;
bool gForced = false;
// What is still in the way of the quit, when that last changed.
struct TQuitObstacles {
  int busy = 0, loops = 0;
  QWidget* modal = nullptr;
  bool operator==(const TQuitObstacles&) const = default;
};
TQuitObstacles gObstacles;
QElapsedTimer gSinceProgress;

TQuitObstacles Obstacles() {
  return {gBusy, QThread::currentThread()->loopLevel(), QApplication::activeModalWidget()};
}

// Ends the process now: what the window saves at its close is saved, nothing else runs.
void ForceQuit() {
  if (gForced) return;
  gForced = true;
  bool cut = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* batch = qobject_cast<TFmCryptBatch*>(w); batch && batch->Running()) cut = true;
  if (gForcedSave) gForcedSave();
  const int status = cut ? 1 : 0;
  if (gForcedExit) {
    gForcedExit(status);
    return;
  }
  fflush(nullptr);
  _exit(status);
}

// One step: leave what can be left now; close the target once the stack is clear, else come
// back shortly (a modal loop returns only after the event that ended it has been handled).
void QuitStep() {
  gStepScheduled = false;
  if (!gRequested) return;
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* batch = qobject_cast<TFmCryptBatch*>(w); batch && batch->Running()) batch->BtnStopClick();
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog->isVisible() && w != gTarget) dialog->done(QDialog::Rejected);
  }
  if (TBusyScope::StackBusy() || QApplication::activeModalWidget()) {
    const TQuitObstacles now = Obstacles();
    if (!(now == gObstacles)) {
      gObstacles = now;
      gSinceProgress.restart();
    } else if (gSinceProgress.elapsed() > kStallMs) {
      ForceQuit();
      return;
    }
    gStepScheduled = true;
    QTimer::singleShot(kStepMs, qApp, QuitStep);
    return;
  }
  if (gTarget) {
    gTarget->close();
  } else {
    QCoreApplication::quit();
  }
}

// SIGTERM, SIGINT and SIGHUP (log-out, `kill`, Ctrl-C in a terminal) end the program the normal
// way, so the recent list and settings are saved. Without handlers of our own, the media
// library's SDL would take these signals for itself at the first playback and only stop the
// video. The handler only writes a byte into a pipe; the GUI thread reads it.
int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const int saved = errno;
  const char c = 1;
  (void)!write(gSignalPipe[1], &c, 1);
  errno = saved;
}

}  // namespace

void QuitOnTerminationSignals(QObject* owner) {
  if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char buf[16];
    ssize_t n, received = 0;
    while ((n = read(gSignalPipe[0], buf, sizeof buf)) > 0) received += n;
    // A signal that comes while a quit is already under way: the user insists.
    if (gRequested || received > 1) {
      ForceQuit();
      return;
    }
    RequestQuit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void SetQuitTarget(QWidget* window) { gTarget = window; }

void SetForcedQuit(std::function<void()> ASave, std::function<void(int)> AExit) {
  gForcedSave = std::move(ASave);
  gForcedExit = std::move(AExit);
}

void RequestQuit() {
  if (!gRequested) {
    gObstacles = Obstacles();
    gSinceProgress.start();
  }
  gRequested = true;
  if (gStepScheduled || !qApp) return;
  gStepScheduled = true;
  // Never from inside the caller's own frame: the caller may be a handler of the window that
  // is about to close.
  QTimer::singleShot(0, qApp, QuitStep);
}

bool QuitRequested() { return gRequested; }

void ResetQuitRequest() {
  gRequested = false;
  gForced = false;
}

TBusyScope::TBusyScope() { ++gBusy; }
TBusyScope::~TBusyScope() { --gBusy; }

bool TBusyScope::StackBusy() { return gBusy > 0 || QThread::currentThread()->loopLevel() > 1; }

}  // namespace quenlow
