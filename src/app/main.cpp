// quenlow: the player's main program. Closes a copy started from the same program file, then
// runs the main window until it closes.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app_paths.h"
#include "app_quit.h"
#include "display_platform.h"
#include "fm_main.h"
#include "fonts.h"
#include "glyphs.h"
#include "gui_sync.h"
#include "mediart/ffload.h"
#include "mediart/fflog.h"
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

// A quit that does not come through the main window (the session manager's "die", a Quit event
// sent to the application) would leave every event loop at once, with the main window's code
// still running inside them; it becomes a RequestQuit. The Quit that follows the main window's
// close passes.
class TQuitEventFilter : public QObject {
 public:
  explicit TQuitEventFilter(QWidget* window) : window_(window) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == qApp && e->type() == QEvent::Quit && window_ && window_->isVisible()) {
      quenlow::RequestQuit();
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QPointer<QWidget> window_;
};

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
  // The window is deleted only once the event loop has returned: by then none of its code is on
  // the stack any more, whatever ended the program.
  auto window = std::make_unique<quenlow::TFmMain>(params);
  quenlow::SetQuitTarget(window.get());
  QObject::connect(&instance, &quenlow::TSingleInstance::closeRequested, window.get(), [] { quenlow::RequestQuit(); });
  // The session's commit-data request is no reason to quit: the log-out may still be
  // cancelled. A session that really ends sends Quit (TQuitEventFilter) or SIGTERM.
  quenlow::SetForcedQuit([w = window.get()] { w->SaveAtForcedQuit(); });
  quenlow::QuitOnTerminationSignals(window.get());
  TQuitEventFilter quitFilter(window.get());
  app.installEventFilter(&quitFilter);
  window->show();
  quenlow::WarnWhenPlaybackUnavailable(window.get());
  const int rc = app.exec();
  app.removeEventFilter(&quitFilter);
  window.reset();
  // No player is left: the media runtime shuts down (a read thread left behind keeps it).
  quenlow::FFLoadFinalize();
  quenlow::FFLogFinalize();

  // The update check runs once and ends by itself; one still waiting for the network is not
  // waited for long.
  QPointer<quenlow::TCheckForUpdate> thread = quenlow::StartedCheckForUpdate();
  if (thread && thread->isRunning() && !thread->wait(2000)) {
    fflush(nullptr);
    _exit(rc);
  }
  return rc;
}
