#include "gui_sync.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app_quit.h"
#include "mediart/myutils.h"

namespace quenlow {

void InstallGuiSynchronize() {
  SetSynchronizeWakeHook([] {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
  });
  // The engine pumps while it waits for its threads; the code that waits is on the stack then.
  SetProcessMessagesHook([] {
    const TBusyScope busy;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  });
}

}  // namespace quenlow
