// The installed program as a user starts it: `quenlow FILE` on an X display shows the file's
// pictures, also when the update service never answers (the check runs in the background), and
// ends with status 0 whenever it is asked to close, also while a modal window is open.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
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

namespace {

// The program's top-level windows on the display: a line of `xwininfo -root -tree` per window
// whose title ends in "Quenlow" (the main window before a file plays, the password prompt, the
// welcome box).
int QuenlowWindows() {
  QProcess x;
  x.start("xwininfo", {"-root", "-tree"});
  if (!x.waitForFinished(5000)) return -1;
  return QString::fromUtf8(x.readAllStandardOutput()).count(QStringLiteral("Quenlow\": ("));
}

// A fresh user: settings that keep the recent list and skip the welcome box (unless asked), an
// update service that is not there, and the recent list file dated long ago so a save at the
// close shows in its date.
struct TUserHome {
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  explicit TUserHome(bool welcome = false) {
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUENLOW_UPDATE_URL", "http://127.0.0.1:9/update");
    env.insert("QUENLOW_CONTENT_URL", "http://127.0.0.1:9");
    QDir().mkpath(dir.filePath("config/Quenlow"));
    QFile conf(dir.filePath("config/Quenlow/1.0.conf"));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(welcome ? "[General]\nSaveLastPlayFile=1\n" : "[General]\nSaveLastPlayFile=1\nWelcome=1\n");
    conf.close();
    QDir().mkpath(dir.filePath("data/Quenlow"));
    QFile recent(RecentList());
    EXPECT_TRUE(recent.open(QIODevice::WriteOnly));
    recent.close();
    EXPECT_TRUE(recent.open(QIODevice::ReadWrite));
    EXPECT_TRUE(recent.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    recent.close();
  }
  QString RecentList() const { return dir.filePath("data/Quenlow/LastPlayVideo.ini"); }
  bool RecentListSaved() const { return QFileInfo(RecentList()).lastModified().date().year() > 2001; }

  void Start(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QUENLOW_PROGRAM, args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
};

// Ends a copy and tells how it ended: the exit code, or -1 when it crashed or hung.
int Finish(QProcess& p, int ms = 15000) {
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(3000);
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A container of the test video made with the project's command-line tool.
QString MakeContainer(const QString& folder) {
  const QString out = folder + "/city[mp4].quenl";
  QProcess crypt;
  crypt.start(QUENLOW_CRYPT, {"encrypt", "-p", "SECRET", "-o", out, Fixture(fixtures::kAvH264AacMp4)});
  if (!crypt.waitForFinished(60000) || crypt.exitCode() != 0) return {};
  return out;
}

enum class TCloseBy { SecondCopy, Term, Int, Hup };

struct TModalCase {
  const char* name;
  bool welcome;  // the welcome box at the first start, else the password prompt of a container
  TCloseBy by;
};

}  // namespace

// Each way of asking the program to close, while a modal window runs inside the main window's
// start-up code: the window is left, the settings and recent list are saved, the status is 0.
TEST(Program, ClosesCleanlyWhileAModalWindowIsOpen) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  if (!QFile::exists(Fixture(fixtures::kAvH264AacMp4))) GTEST_SKIP() << "test media missing";
  const TModalCase cases[] = {
      {"prompt, second copy", false, TCloseBy::SecondCopy},
      {"prompt, SIGTERM", false, TCloseBy::Term},
      {"prompt, SIGINT", false, TCloseBy::Int},
      {"prompt, SIGHUP", false, TCloseBy::Hup},
      {"welcome box, SIGTERM", true, TCloseBy::Term},
      {"welcome box, second copy", true, TCloseBy::SecondCopy},
  };
  for (const TModalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(QuenlowWindows(), 0) << "a window of an earlier copy is still there";
    TUserHome home(c.welcome);
    QStringList args;
    if (!c.welcome) {
      const QString container = MakeContainer(home.dir.path());
      ASSERT_FALSE(container.isEmpty());
      args << container;
    }
    QProcess first;
    home.Start(first, args);
    // The main window and the modal window on top of it.
    ASSERT_TRUE(QTest::qWaitFor([] { return QuenlowWindows() >= 2; }, 20000)) << "no modal window came up";
    QTest::qWait(300);
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    switch (c.by) {
      case TCloseBy::SecondCopy: home.Start(second, {Fixture(fixtures::kAvH264AacMp4)}); break;
      case TCloseBy::Term: ::kill(first.processId(), SIGTERM); break;
      case TCloseBy::Int: ::kill(first.processId(), SIGINT); break;
      case TCloseBy::Hup: ::kill(first.processId(), SIGHUP); break;
    }
    EXPECT_EQ(Finish(first), 0);
    EXPECT_TRUE(home.RecentListSaved()) << "the recent list was not saved at the close";
    if (c.by == TCloseBy::SecondCopy) {
      // The new copy took over and goes on with its own file.
      EXPECT_EQ(second.state(), QProcess::Running);
      second.terminate();
      EXPECT_EQ(Finish(second), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return QuenlowWindows() == 0; }, 5000))
        << "a window of the program is still on the display";
  }
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
