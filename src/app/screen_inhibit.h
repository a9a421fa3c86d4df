// Keeps the screen on while a video plays: one inhibition at a time through the session bus
// (org.freedesktop.ScreenSaver, then the desktop portal's idle inhibition, then the GNOME
// session manager) and, on an X display, the X screen saver of the server itself.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QDBusServiceWatcher;
class QTimer;

namespace quenlow {

class TScreenInhibitor : public QObject {
  Q_OBJECT
 public:
  enum class TBusKind { bkNone, bkScreenSaver, bkPortal, bkSessionManager };

  explicit TScreenInhibitor(QObject* parent = nullptr);
  ~TScreenInhibitor() override;  // releases what is held

  // Holds an inhibition while AActive is set; releases it when cleared. Repeated calls with
  // the same value change nothing. No bus or no service is no error: nothing is held then.
  void SetActive(bool AActive);
  bool Active() const { return FActive; }
  // Lets go of everything and waits until the bus service has heard it (the window closes).
  void Shutdown();
  // Which bus service holds the present inhibition (bkNone: none).
  TBusKind BusKind() const { return FBusKind; }
  // Whether the X screen saver is held off now.
  bool XSuspended() const { return FXSuspended; }

 private:
  void AcquireBus(int AStep);
  void ReleaseBus(bool AWait);
  void ServiceGone();
  void WatchForServices();
  void SuspendX(bool ASuspend);

  bool FActive = false;
  bool FAcquiring = false;  // an Inhibit call is on its way
  bool FArrivedWhileAcquiring = false;  // a service arrived while the services were asked in turn
  TBusKind FBusKind = TBusKind::bkNone;
  uint FCookie = 0;
  QString FPortalHandle;
  QString FService;  // the bus name that holds the inhibition
  QDBusServiceWatcher* FWatcher = nullptr;         // the service that holds the inhibition
  QDBusServiceWatcher* FArrivalWatcher = nullptr;  // while none is held: any that arrives
  bool FXSuspended = false;
  QTimer* FXResetTimer = nullptr;  // without the extension: XResetScreenSaver at an interval
};

}  // namespace quenlow
