#include "app_quit.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "crypt_batch.h"

namespace quenlow {

namespace {

constexpr int kStepMs = 20;

QPointer<QWidget> gTarget;
std::atomic<bool> gRequested{false};
bool gStepScheduled = false;
int gBusy = 0;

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
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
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

void RequestQuit() {
  gRequested = true;
  if (gStepScheduled || !qApp) return;
  gStepScheduled = true;
  // Never from inside the caller's own frame: the caller may be a handler of the window that
  // is about to close.
  QTimer::singleShot(0, qApp, QuitStep);
}

bool QuitRequested() { return gRequested; }

void ResetQuitRequest() { gRequested = false; }

TBusyScope::TBusyScope() { ++gBusy; }
TBusyScope::~TBusyScope() { --gBusy; }

bool TBusyScope::StackBusy() { return gBusy > 0 || QThread::currentThread()->loopLevel() > 1; }

}  // namespace quenlow
