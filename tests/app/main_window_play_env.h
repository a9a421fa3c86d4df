// What the tests of the main window playing on an X display share: the test media, waiting
// while the event loop runs, and reading the video surface back from the screen (each picture
// of the media carries its frame number in a row of black and white blocks).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/fm_main.h"
#include "app/video_surface.h"
#include "app_env.h"
#include "fixture_catalog.h"

namespace playtest {

using namespace quenlow;


inline QString Fixture(const char* name) {
  const char* dir = getenv(fixtures::kFixtureDirEnv);
  return QString::fromUtf8(dir ? dir : QUENLOW_FIXTURE_DIR) + "/" + name;
}

// Serves the event loop (and with it the player's calls into the GUI thread) until pred holds.
inline bool WaitUntil(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

inline QImage GrabSurface(TFmMain& w) {
  const QPoint origin = w.PanelPlay->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, origin.x(), origin.y(), w.PanelPlay->width(), w.PanelPlay->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The frame number shown at the surface's top-left corner (pictures shown at their own size),
// or -1.
inline int ShownFrame(TFmMain& w) {
  const QImage img = GrabSurface(w);
  if (img.width() < fixtures::kBits * fixtures::kBitWidth || img.height() < fixtures::kBitHeight) return -1;
  std::vector<uint8_t> luma(size_t(img.width()) * fixtures::kBitHeight);
  for (int y = 0; y < fixtures::kBitHeight; ++y)
    for (int x = 0; x < img.width(); ++x) luma[size_t(y) * img.width() + x] = uint8_t(qGray(img.pixel(x, y)));
  return fixtures::DecodeFrameNumber(luma.data(), img.width(), img.width(), fixtures::kBitHeight);
}

inline QStringList CaptionsOf(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << a->text();
  return out;
}

inline double MeanGrey(TFmMain& w) {
  const QImage img = GrabSurface(w);
  if (img.isNull()) return -1;
  double sum = 0;
  int n = 0;
  for (int y = 0; y < img.height(); y += 4)
    for (int x = 0; x < img.width(); x += 4, ++n) sum += qGray(img.pixel(x, y));
  return n ? sum / n : -1;
}

class MainWindowPlay : public apptest::AppTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    if (!QFile::exists(Fixture(fixtures::kAvH264AacMp4))) GTEST_SKIP() << "test media missing";
    AppTest::SetUp();
    TFmMain::AutoStartCheckForUpdate = false;
  }
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }
  TFmMain& MakeWindow(const QStringList& params) {
    window = std::make_unique<TFmMain>(params);
    window->TimerAssociatePlay->stop();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  std::unique_ptr<TFmMain> window;
};

}  // namespace playtest
