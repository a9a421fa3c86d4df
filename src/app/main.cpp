// quenlow: the player's main program. Closes a copy started from the same program file, then
// runs the main window until it closes.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include "app_paths.h"
#include "display_platform.h"
#include "fm_main.h"
#include "fonts.h"
#include "glyphs.h"
#include "gui_sync.h"
#include "mediart/fpu.h"
#include "online/check_for_update.h"
#include "qt_translation.h"
#include "single_instance.h"

namespace {

// SDL draws into our window through its own X connection; Xlib's default error handler would
// end the whole program on the first protocol error (a window that went away, a refused
// request). Errors are logged instead.
int LogXError(void*, void* event) {
  struct XErrorEventHead {
    int type;
    void* display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
  };
  const auto* e = static_cast<const XErrorEventHead*>(event);
  fprintf(stderr, "quenlow: X error %u (request %u.%u, resource 0x%lx)\n", e->error_code, e->request_code,
          e->minor_code, e->resourceid);
  return 0;
}

void InstallXErrorHandler() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  if (!x11) return;
  using THandler = int (*)(void*, void*);
  using TSetHandler = THandler (*)(THandler);
  if (auto set = reinterpret_cast<TSetHandler>(dlsym(x11, "XSetErrorHandler"))) set(LogXError);
}

// SIGTERM, SIGINT and SIGHUP (log-out, `kill`, Ctrl-C in a terminal) close the main window the
// normal way, so the recent list and settings are saved. Without handlers of our own, the media
// library's SDL would take these signals for itself at the first playback and only stop the video.
int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char c = 1;
  (void)!write(gSignalPipe[1], &c, 1);
}

void CloseOnTerminationSignals(QWidget* window) {
  if (pipe(gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char buf[16];
    (void)!read(gSignalPipe[0], buf, sizeof buf);
    window->close();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  quenlow::SaveAndMaskFPExceptions();
  quenlow::ApplyDisplayPlatform();  // on a Wayland desktop, X11 through XWayland when it answers
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quenlow"));
  QApplication::setWindowIcon(quenlow::AppIcon());
  QApplication::setFont(quenlow::AppFont(9));
  quenlow::InstallQtChineseTranslation(&app);
  // SDL picks its video driver by itself only among those it was built with; on a display it is
  // told to use X11 (a text-mode driver would otherwise be chosen).
  if (QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsSet("SDL_VIDEODRIVER"))
    qputenv("SDL_VIDEODRIVER", "x11");
  if (QGuiApplication::platformName() == QLatin1String("xcb")) InstallXErrorHandler();
  quenlow::InstallGuiSynchronize();

  quenlow::TSingleInstance instance;
  instance.TakeOver(quenlow::ProgramPath());

  QStringList params = QApplication::arguments().mid(1);
  quenlow::TFmMain* window = new quenlow::TFmMain(params);
  window->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(&instance, &quenlow::TSingleInstance::closeRequested, window, [window] { window->close(); });
  CloseOnTerminationSignals(window);
  window->show();
  quenlow::WarnWhenPlaybackUnavailable(window);
  const int rc = app.exec();

  // The update check runs once and ends by itself; one still waiting for the network is not
  // waited for long.
  QPointer<quenlow::TCheckForUpdate> thread = quenlow::StartedCheckForUpdate();
  if (thread && thread->isRunning() && !thread->wait(2000)) {
    fflush(nullptr);
    _exit(rc);
  }
  return rc;
}
