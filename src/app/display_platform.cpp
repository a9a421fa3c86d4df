/*
 * Picks the Qt windowing platform before the application starts, and warns once the window is up
 * if that platform cannot show video. ChooseDisplayPlatform makes the decision from the
 * environment values and a probe it is given, so it can be tested without a display.
 * ApplyDisplayPlatform feeds it the real variables and sets QT_QPA_PLATFORM.
 * WarnWhenPlaybackUnavailable checks the platform Qt actually took.
 */
#include "display_platform.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "player/x11_display.h"
#include "ui_hooks.h"

namespace quenlow {

TDisplayChoice ChooseDisplayPlatform(const TDisplayEnv& env, const std::function<bool()>& xReachable) {
  // A platform the user already named is never overridden, and the X probe is then never run.
  if (!env.qpaPlatform.isEmpty()) return TDisplayChoice::dcAsIs;
  const bool wayland =
      !env.waylandDisplay.isEmpty() || env.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
  if (!wayland) return TDisplayChoice::dcAsIs;
  // The probe runs only here, on a Wayland session with no platform preset.
  return xReachable() ? TDisplayChoice::dcX11 : TDisplayChoice::dcWaylandOnly;
}

TDisplayChoice ApplyDisplayPlatform() {
  const TDisplayEnv env{qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                        qEnvironmentVariable("XDG_SESSION_TYPE")};
  const TDisplayChoice choice = ChooseDisplayPlatform(env, [] { return X11DisplayReachable(); });
  // Only dcX11 writes the variable; the other two choices leave the environment untouched.
  if (choice == TDisplayChoice::dcX11) qputenv("QT_QPA_PLATFORM", "xcb");
  return choice;
}

QString PlaybackNeedsXWaylandText() {
  return QStringLiteral(
      "播放视频需要 XWayland：当前桌面没有可用的 X 显示，Quenlow 的视频画面无法显示。"
      "请安装并启用 XWayland（软件包 xwayland）后重新启动 Quenlow。\n\n"
      "视频加密和视频解密仍然可以使用。");
}

void WarnWhenPlaybackUnavailable(QWidget* window) {
  const QString platform = QGuiApplication::platformName();
  // Offscreen and minimal pass silently along with xcb, so a run without a display shows no box.
  if (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen") ||
      platform == QLatin1String("minimal"))
    return;
  fprintf(stderr, "quenlow: windows run on \"%s\", not X11: playback needs an X display (XWayland)\n",
          qPrintable(platform));
  // Not run in a loop of its own: the window stays usable (and closable) behind the box.
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kAppCaption), PlaybackNeedsXWaylandText(),
                              QMessageBox::Ok, window);
  // The box deletes itself once closed, so nothing has to keep or free it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("PlaybackNeedsXWayland"));
  box->open();
}

}  // namespace quenlow
