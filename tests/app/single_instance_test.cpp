#include <signal.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "app/single_instance.h"
#include "app_env.h"
#include "container/md5.h"

namespace {

using apptest::AppTest;
using quenlow::TSingleInstance;

class SingleInstanceTest : public AppTest {
 protected:
  // Starts the peer as the copy already running and waits until it listens.
  void StartOldCopy(QProcess& peer, const QString& program) {
    peer.start(SINGLE_INSTANCE_PEER, {"old", program});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForReadyRead(20000));
    ASSERT_EQ(peer.readLine().trimmed(), "listening");
  }
  const QString programA = "/opt/quenlow/bin/quenlow";
  const QString programB = "/home/user/other copy/quenlow";
};

TEST_F(SingleInstanceTest, NameIsTheMd5OfTheProgramPathInTheRuntimeFolder) {
  const QString name = TSingleInstance::ServerName(programA);
  EXPECT_EQ(name, "Quenlow-" + QString::fromStdString(quenlow::GetStringMD5(std::string_view("/opt/quenlow/bin/quenlow"))));
  EXPECT_EQ(name.size(), 8 + 32);
  EXPECT_EQ(TSingleInstance::SocketPath(programA), Dir("runtime") + "/" + name);
  EXPECT_NE(TSingleInstance::ServerName(programB), name);
}

TEST_F(SingleInstanceTest, ANewCopyClosesTheOldOneAndTakesItsName) {
  QProcess old;
  StartOldCopy(old, programA);

  TSingleInstance self;
  QSignalSpy listening(&self, &TSingleInstance::listening);
  EXPECT_TRUE(self.TakeOver(programA));
  ASSERT_TRUE(listening.count() == 1 || listening.wait(10000));
  EXPECT_TRUE(listening[0][0].toBool());  // the old copy confirmed
  EXPECT_TRUE(self.IsListening());
  ASSERT_TRUE(old.state() == QProcess::NotRunning || old.waitForFinished(20000));
  EXPECT_EQ(old.exitCode(), 0);
  EXPECT_EQ(old.readAll().trimmed(), "close requested");

  // The name is ours now: the next copy reaches this one, which is asked to close in turn.
  QSignalSpy closeRequested(&self, &TSingleInstance::closeRequested);
  QProcess next;
  next.start(SINGLE_INSTANCE_PEER, {"new", programA});
  ASSERT_TRUE(next.waitForStarted());
  QEventLoop loop;
  QObject::connect(&next, &QProcess::finished, &loop, &QEventLoop::quit);
  if (next.state() != QProcess::NotRunning) loop.exec();
  EXPECT_EQ(next.exitCode(), 0);
  EXPECT_EQ(next.readAll().trimmed(), "answered");
  EXPECT_EQ(closeRequested.count(), 1);
  EXPECT_FALSE(self.IsListening());  // the name was given up for the new copy
}

TEST_F(SingleInstanceTest, CopiesOfDifferentProgramFilesLeaveEachOtherAlone) {
  QProcess old;
  StartOldCopy(old, programA);
  TSingleInstance self;
  EXPECT_FALSE(self.TakeOver(programB));
  EXPECT_TRUE(self.IsListening());
  EXPECT_EQ(old.state(), QProcess::Running);

  // Proof that the old copy was reachable all along: asking under its own name closes it.
  TSingleInstance third;
  EXPECT_TRUE(third.TakeOver(programA));
  ASSERT_TRUE(old.waitForFinished(20000));
  QTRY_VERIFY_WITH_TIMEOUT(third.IsListening(), 10000);
  EXPECT_EQ(old.readAll().trimmed(), "close requested");
}

// The new copy does not wait for the old one: with the old copy stopped (SIGSTOP), TakeOver
// returns before any answer; the name is taken once the old copy, let go on, has given it up.
TEST_F(SingleInstanceTest, ANewCopyGoesOnWithoutWaitingForTheOldOne) {
  QProcess old;
  StartOldCopy(old, programA);
  ASSERT_EQ(::kill(static_cast<pid_t>(old.processId()), SIGSTOP), 0);
  TSingleInstance self;
  QSignalSpy listening(&self, &TSingleInstance::listening);
  EXPECT_TRUE(self.TakeOver(programA));
  EXPECT_FALSE(self.IsListening());  // the old copy could not have answered yet
  EXPECT_EQ(listening.count(), 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(old.processId()), SIGCONT), 0);
  ASSERT_TRUE(listening.wait(10000));
  EXPECT_TRUE(listening[0][0].toBool());
  EXPECT_TRUE(self.IsListening());
  ASSERT_TRUE(old.state() == QProcess::NotRunning || old.waitForFinished(20000));
  EXPECT_EQ(old.readAll().trimmed(), "close requested");
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsTakenOver) {
  apptest::WriteBytes(TSingleInstance::SocketPath(programA), "stale");
  TSingleInstance self;
  EXPECT_FALSE(self.TakeOver(programA));
  EXPECT_TRUE(self.IsListening());
}

}  // namespace
