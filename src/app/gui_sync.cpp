#include "gui_sync.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "mediart/myutils.h"

namespace quenlow {

void InstallGuiSynchronize() {
  SetSynchronizeWakeHook([] {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
  });
  SetProcessMessagesHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

}  // namespace quenlow
