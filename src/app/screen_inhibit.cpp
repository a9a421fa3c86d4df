#include "screen_inhibit.h"

#include <dlfcn.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>
#include <cstdlib>

namespace quenlow {

namespace {

constexpr int kCallTimeoutMs = 2000;
const QString kAppName = QStringLiteral("Quenlow");
const QString kReason = QStringLiteral("Playing a video");

// The X screen saver through our own connection to the server: libX11 and libXss are looked
// up at run time, so a system without them (or without X) simply goes without.
struct TXSaver {
  using OpenFn = void* (*)(const char*);
  using FlushFn = int (*)(void*);
  using ResetFn = int (*)(void*);
  using SuspendFn = void (*)(void*, int);
  using QueryExtFn = int (*)(void*, int*, int*);
  void* Display = nullptr;
  FlushFn Flush = nullptr;
  ResetFn Reset = nullptr;
  SuspendFn Suspend = nullptr;  // XScreenSaverSuspend, when the server has the extension

  static TXSaver& Get() {
    static TXSaver saver;
    return saver;
  }

 private:
  TXSaver() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !getenv("DISPLAY")) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return;
    auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
    Flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
    Reset = reinterpret_cast<ResetFn>(dlsym(x11, "XResetScreenSaver"));
    if (!open || !Flush || !Reset) return;
    Display = open(nullptr);
    if (!Display) return;
    if (void* xss = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL)) {
      auto query = reinterpret_cast<QueryExtFn>(dlsym(xss, "XScreenSaverQueryExtension"));
      int ev = 0, err = 0;
      if (query && query(Display, &ev, &err)) Suspend = reinterpret_cast<SuspendFn>(dlsym(xss, "XScreenSaverSuspend"));
    }
  }
};

}  // namespace

TScreenInhibitor::TScreenInhibitor(QObject* parent) : QObject(parent) {
  // The player's SDL would switch the X screen saver off for as long as its video window
  // exists (paused or not); the saver follows the play state here instead.
  if (!qEnvironmentVariableIsSet("SDL_VIDEO_ALLOW_SCREENSAVER")) qputenv("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
}

TScreenInhibitor::~TScreenInhibitor() { Shutdown(); }

void TScreenInhibitor::SetActive(bool AActive) {
  if (AActive == FActive) return;
  FActive = AActive;
  if (AActive) {
    if (FBusKind == TBusKind::bkNone && !FAcquiring) AcquireBus(0);
    SuspendX(true);
  } else {
    // An answer still on its way is given back when it comes (AcquireReply).
    ReleaseBus(false);
    delete FArrivalWatcher;
    FArrivalWatcher = nullptr;
    SuspendX(false);
  }
}

void TScreenInhibitor::Shutdown() {
  FActive = false;
  ReleaseBus(true);
  delete FArrivalWatcher;
  FArrivalWatcher = nullptr;
  SuspendX(false);
}

void TScreenInhibitor::WatchForServices() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || FArrivalWatcher) return;
  // A service that starts (or starts again) while a video plays is asked then.
  FArrivalWatcher = new QDBusServiceWatcher(this);
  FArrivalWatcher->setConnection(bus);
  FArrivalWatcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration);
  FArrivalWatcher->setWatchedServices({QStringLiteral("org.freedesktop.ScreenSaver"),
                                       QStringLiteral("org.freedesktop.portal.Desktop"),
                                       QStringLiteral("org.gnome.SessionManager")});
  connect(FArrivalWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    if (!FActive || FBusKind != TBusKind::bkNone) return;
    if (FAcquiring)
      FArrivedWhileAcquiring = true;  // asked once the round in progress has found nothing
    else
      AcquireBus(0);
  });
}

// The services are asked in turn (0: the screen saver, 1: the portal, 2: the session manager)
// without waiting: a service that hangs holds up nothing in the window.
void TScreenInhibitor::AcquireBus(int AStep) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // A service that arrives while the others are asked in turn (one that restarts after a
  // crash) is seen: the watch is set before the first call goes out, and the bus handles this
  // connection's requests in order.
  if (AStep == 0) {
    FArrivedWhileAcquiring = false;
    if (FActive) WatchForServices();
  }
  QDBusMessage m;
  switch (AStep) {
    case 0:
      m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                         QStringLiteral("/org/freedesktop/ScreenSaver"),
                                         QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
      m << kAppName << kReason;
      break;
    case 1:
      // 8: the session is not to be marked idle.
      m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                         QStringLiteral("/org/freedesktop/portal/desktop"),
                                         QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
      m << QString() << uint(8) << QVariantMap{{QStringLiteral("reason"), kReason}};
      break;
    case 2:
      m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                         QStringLiteral("/org/gnome/SessionManager"),
                                         QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"));
      m << QStringLiteral("quenlow") << uint(0) << kReason << uint(8);
      break;
    default:
      // None of them is there: the first one to arrive is asked.
      if (FActive && FArrivedWhileAcquiring) {
        AcquireBus(0);
        return;
      }
      if (FActive) WatchForServices();
      return;
  }
  FAcquiring = true;
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(m, kCallTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, AStep, service = m.service()](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    FAcquiring = false;
    const QDBusMessage r = w->reply();
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
      if (FActive && FBusKind == TBusKind::bkNone) AcquireBus(AStep + 1);
      return;
    }
    FBusKind = AStep == 0 ? TBusKind::bkScreenSaver : AStep == 1 ? TBusKind::bkPortal : TBusKind::bkSessionManager;
    if (AStep == 1)
      FPortalHandle = r.arguments().first().value<QDBusObjectPath>().path();
    else
      FCookie = r.arguments().first().toUInt();
    FService = service;
    delete FArrivalWatcher;
    FArrivalWatcher = nullptr;
    if (!FActive) {  // paused (or closed) while the service answered
      ReleaseBus(false);
      return;
    }
    // A service that goes away (a crash, a restart) takes its inhibitions with it: the cookie
    // is forgotten, and an inhibition still wanted is asked for again from whoever is there.
    delete FWatcher;
    FWatcher = new QDBusServiceWatcher(FService, QDBusConnection::sessionBus(),
                                       QDBusServiceWatcher::WatchForUnregistration, this);
    connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TScreenInhibitor::ServiceGone);
  });
}

void TScreenInhibitor::ServiceGone() {
  FBusKind = TBusKind::bkNone;
  FCookie = 0;
  FPortalHandle.clear();
  FWatcher->deleteLater();
  FWatcher = nullptr;
  if (FActive && !FAcquiring) AcquireBus(0);  // a fallback that is there, or the next to come
}

void TScreenInhibitor::ReleaseBus(bool AWait) {
  if (FBusKind == TBusKind::bkNone) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage m;
  switch (FBusKind) {
    case TBusKind::bkScreenSaver:
      m = QDBusMessage::createMethodCall(FService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                         QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
      m << FCookie;
      break;
    case TBusKind::bkPortal:
      m = QDBusMessage::createMethodCall(FService, FPortalHandle, QStringLiteral("org.freedesktop.portal.Request"),
                                         QStringLiteral("Close"));
      break;
    case TBusKind::bkSessionManager:
      m = QDBusMessage::createMethodCall(FService, QStringLiteral("/org/gnome/SessionManager"),
                                         QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Uninhibit"));
      m << FCookie;
      break;
    case TBusKind::bkNone: break;
  }
  // At shutdown it is waited for, so that it reaches the service before the connection goes.
  if (bus.isConnected()) {
    if (AWait)
      bus.call(m, QDBus::Block, kCallTimeoutMs);
    else
      bus.send(m);
  }
  FBusKind = TBusKind::bkNone;
  FCookie = 0;
  FPortalHandle.clear();
  delete FWatcher;
  FWatcher = nullptr;
}

void TScreenInhibitor::SuspendX(bool ASuspend) {
  TXSaver& x = TXSaver::Get();
  if (!x.Display) return;
  if (x.Suspend) {
    x.Suspend(x.Display, ASuspend ? 1 : 0);
  } else if (ASuspend) {
    // Without the extension: the saver's clock is reset more often than any sensible time-out.
    if (!FXResetTimer) {
      FXResetTimer = new QTimer(this);
      FXResetTimer->setInterval(20000);
      connect(FXResetTimer, &QTimer::timeout, this, [] {
        TXSaver& s = TXSaver::Get();
        s.Reset(s.Display);
        s.Flush(s.Display);
      });
    }
    x.Reset(x.Display);
    FXResetTimer->start();
  } else if (FXResetTimer) {
    FXResetTimer->stop();
  }
  x.Flush(x.Display);
  FXSuspended = ASuspend;
}

}  // namespace quenlow
