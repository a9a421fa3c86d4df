// The installed program as a user starts it: `quenlow FILE` on an X display shows the file's
// pictures, also when the update service never answers (the check runs in the background).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "fixture_catalog.h"

using namespace quenlow;

namespace {

QString Fixture(const char* name) {
  const char* dir = getenv(fixtures::kFixtureDirEnv);
  return QString::fromUtf8(dir ? dir : QUENLOW_FIXTURE_DIR) + "/" + name;
}

// The test pattern's colour bars: saturated yellow, cyan, green, magenta, red and blue areas.
int ColourBarsOnScreen() {
  const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  bool seen[6] = {};
  for (int y = 0; y < img.height(); y += 3) {
    for (int x = 0; x < img.width(); x += 3) {
      const QColor c(img.pixel(x, y));
      const int r = c.red(), g = c.green(), b = c.blue();
      auto hi = [](int v) { return v > 140; };
      auto lo = [](int v) { return v < 60; };
      if (hi(r) && hi(g) && lo(b)) seen[0] = true;
      if (lo(r) && hi(g) && hi(b)) seen[1] = true;
      if (lo(r) && hi(g) && lo(b)) seen[2] = true;
      if (hi(r) && lo(g) && hi(b)) seen[3] = true;
      if (hi(r) && lo(g) && lo(b)) seen[4] = true;
      if (lo(r) && lo(g) && hi(b)) seen[5] = true;
    }
  }
  int n = 0;
  for (bool s : seen) n += s;
  return n;
}

}  // namespace

TEST(Program, StartsWithAFileAndShowsItWhileTheUpdateServiceIsSilent) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  if (!QFile::exists(Fixture(fixtures::kAvH264AacMp4))) GTEST_SKIP() << "test media missing";
  ASSERT_LT(ColourBarsOnScreen(), 6) << "the screen must not show the pattern before the start";

  // An update service that accepts the connection and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QList<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held << s;
  });

  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_RUNTIME_DIR", home.path());
  env.insert("SDL_AUDIODRIVER", "dummy");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QUENLOW_UPDATE_URL", QString("http://127.0.0.1:%1/update").arg(silent.serverPort()));
  env.insert("QUENLOW_CONTENT_URL", QString("http://127.0.0.1:%1").arg(silent.serverPort()));

  QProcess quenlow;
  quenlow.setProcessEnvironment(env);
  quenlow.setProcessChannelMode(QProcess::ForwardedChannels);
  quenlow.start(QUENLOW_PROGRAM, {Fixture(fixtures::kAvH264AacMp4)});
  ASSERT_TRUE(quenlow.waitForStarted(5000));

  // The pictures come well before the update request could time out (8 s); meanwhile the
  // request has reached the server and is still unanswered.
  QElapsedTimer t;
  t.start();
  int bars = 0;
  while ((bars = ColourBarsOnScreen()) < 6 && t.elapsed() < 6000) QTest::qWait(100);
  EXPECT_EQ(bars, 6);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 5000)) << "no update request was made";
  EXPECT_EQ(quenlow.state(), QProcess::Running);

  // A termination signal closes the window the normal way and the program ends by itself (the
  // player's SDL would otherwise take the signal and only stop the video).
  quenlow.terminate();
  const bool ended = quenlow.waitForFinished(10000);
  if (!ended) quenlow.kill();
  EXPECT_TRUE(ended);
  EXPECT_EQ(quenlow.exitStatus(), QProcess::NormalExit);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
