#include "screen_inhibit.h"

#include <dlfcn.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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

TScreenInhibitor::~TScreenInhibitor() { SetActive(false); }

void TScreenInhibitor::SetActive(bool AActive) {
  if (AActive == FActive) return;
  FActive = AActive;
  if (AActive) {
    AcquireBus();
    if (FBusKind == TBusKind::bkNone) WatchForServices();
    SuspendX(true);
  } else {
    ReleaseBus();
    delete FArrivalWatcher;
    FArrivalWatcher = nullptr;
    SuspendX(false);
  }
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
    AcquireBus();
    if (FBusKind != TBusKind::bkNone) {
      FArrivalWatcher->deleteLater();
      FArrivalWatcher = nullptr;
    }
  });
}

void TScreenInhibitor::AcquireBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto call = [&bus](const QString& service, const QString& path, const QString& iface, const QString& method,
                     const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallTimeoutMs);
  };

  QDBusMessage r = call(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"), {kAppName, kReason});
  if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
    FBusKind = TBusKind::bkScreenSaver;
    FCookie = r.arguments().first().toUInt();
    FService = QStringLiteral("org.freedesktop.ScreenSaver");
  } else {
    // 8: the session is not to be marked idle.
    r = call(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
             QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"),
             {QString(), uint(8), QVariantMap{{QStringLiteral("reason"), kReason}}});
    if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
      FBusKind = TBusKind::bkPortal;
      FPortalHandle = r.arguments().first().value<QDBusObjectPath>().path();
      FService = QStringLiteral("org.freedesktop.portal.Desktop");
    } else {
      r = call(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
               QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"),
               {QStringLiteral("quenlow"), uint(0), kReason, uint(8)});
      if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
        FBusKind = TBusKind::bkSessionManager;
        FCookie = r.arguments().first().toUInt();
        FService = QStringLiteral("org.gnome.SessionManager");
      }
    }
  }
  if (FBusKind == TBusKind::bkNone) return;
  // A service that goes away (a crash, a restart) takes its inhibitions with it: the cookie is
  // forgotten, and an inhibition still wanted is asked for again from whoever is there.
  delete FWatcher;
  FWatcher = new QDBusServiceWatcher(FService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TScreenInhibitor::ServiceGone);
}

void TScreenInhibitor::ServiceGone() {
  FBusKind = TBusKind::bkNone;
  FCookie = 0;
  FPortalHandle.clear();
  FWatcher->deleteLater();
  FWatcher = nullptr;
  if (!FActive) return;
  AcquireBus();  // a fallback that is there
  if (FBusKind == TBusKind::bkNone) WatchForServices();
}

void TScreenInhibitor::ReleaseBus() {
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
  // Waited for, so that a release at shutdown reaches the service before the connection goes.
  if (bus.isConnected()) bus.call(m, QDBus::Block, kCallTimeoutMs);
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
