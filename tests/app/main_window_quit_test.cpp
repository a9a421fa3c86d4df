// Ending the program while the main window's code is inside a modal window or a running batch:
// a real termination signal (through the handler the program installs) leaves every modal
// loop first, stops a batch the way its Stop button does, and only then closes the window.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/app_quit.h"
#include "app/fm_encrypt.h"
#include "container/names.h"
#include "app/online/check_for_update.h"
#include "app/password_dialogs.h"
#include "app/password_edit.h"
#include "main_window_env.h"

using namespace quenlow;

namespace {

class MainWindowQuit : public apptest::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    QuitOnTerminationSignals(qApp);
  }
  void TearDown() override {
    ResetQuitRequest();
    SetQuitTarget(nullptr);
    MainWindowTest::TearDown();
  }

  // A shown main window that a quit closes.
  TFmMain& QuitTarget() {
    TFmMain& w = MakeWindow();
    w.show();
    SetQuitTarget(&w);
    return w;
  }
};

// Runs handler from inside an event loop, as the program runs its handlers inside its main
// loop, until the window has closed (at most 10 s); tells whether the window was still open
// when the handler returned.
bool OpenWhenTheHandlerReturned(TFmMain& w, const std::function<void()>& handler) {
  bool open = false;
  QEventLoop main;
  QTimer::singleShot(0, &main, [&] {
    handler();
    open = w.isVisible();
  });
  QTimer closed;
  QObject::connect(&closed, &QTimer::timeout, &main, [&] {
    if (!w.isVisible()) main.quit();
  });
  closed.start(10);
  QTimer::singleShot(10000, &main, &QEventLoop::quit);
  main.exec();
  return open;
}

// Sends SIGTERM to this process once a modal window is up; tells whether it did. A modal
// window still up 5 s after the signal fails the test and is left, so the test goes on.
struct TSignalWhenModal {
  bool sent = false;
  int ticksAfter = 0;
  QTimer timer;
  TSignalWhenModal() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (!sent) {
        sent = true;
        ::kill(::getpid(), SIGTERM);
      } else if (++ticksAfter == 250) {
        ADD_FAILURE() << "the modal window was not left: " << modal->metaObject()->className();
        if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
      }
    });
    timer.start(20);
  }
};

TEST_F(MainWindowQuit, ASignalLeavesEachModalWindowThenClosesTheWindow) {
  const QString container = Work("secret.quenl");
  apptest::MakeContainer(Work("plain.mp4"), container, u"KEY");
  SetWarningHook({});  // the real message box
  struct TCase {
    const char* name;
    std::function<void(TFmMain&)> open;
  };
  const TCase cases[] = {
      {"password prompt of PlayVideo", [&](TFmMain& w) { EXPECT_FALSE(w.PlayVideo(container)); }},
      {"message box", [](TFmMain& w) { ShowWarning(&w, "text"); }},
      {"options dialog", [](TFmMain& w) { w.MnOtherSettingsClick(); }},
      {"welcome box", [](TFmMain& w) { w.MnWelcomeClick(); }},
      {"about box", [](TFmMain& w) { w.MnAboutClick(); }},
      {"encryption batch, idle", [](TFmMain& w) { w.MnEncryptClick(); }},
      {"decryption batch, idle", [](TFmMain& w) { w.MnDecryptClick(); }},
      {"file dialog", [](TFmMain& w) { w.MnGeneralPlayClick(); }},
      {"update question", [](TFmMain&) { EXPECT_FALSE(TCheckForUpdate(QString()).OnAskUpdate()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFmMain& w = QuitTarget();
    TSignalWhenModal signal;
    EXPECT_TRUE(OpenWhenTheHandlerReturned(w, [&] { c.open(w); })) << "closed while its code was still running";
    EXPECT_TRUE(signal.sent) << "no modal window came up";
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ResetQuitRequest();
  }
}

// A quit while a batch encrypts: the batch stops after the chunk it is in, the container gets
// its trailer and holds the source up to there; then the dialogs are left and the window closes.
TEST_F(MainWindowQuit, ASignalDuringABatchStopsItWithACompleteContainer) {
  const QString source = Work("big.mp4");
  const QByteArray plain = apptest::Content(48 << 20, 7);
  apptest::WriteBytes(source, plain);
  const QString container = QString::fromStdString(GetNewEncryptFileName(source.toStdString()));
  TFmMain& w = QuitTarget();
  bool sent = false;
  SetDialogHook([&](QDialog& d) -> int {
    if (auto* password = qobject_cast<TFmSetPasword*>(&d)) {
      password->LEdit1->setText("KEY");
      password->LEdit2->setText("KEY");
      return QDialog::Accepted;
    }
    auto* batch = qobject_cast<TFmEncrypt*>(&d);
    if (!batch) return QDialog::Rejected;
    batch->AddFiles({source});
    // The signal comes as soon as the first chunk is reported.
    QObject::connect(batch->ListView1, &QTreeWidget::itemChanged, batch, [&] {
      if (sent || batch->ListView1->topLevelItem(0)->text(TFmCryptBatch::ColProgress) == "0%") return;
      sent = true;
      ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(0, batch->BtnStart, &QPushButton::click);
    return batch->exec();
  });
  EXPECT_TRUE(OpenWhenTheHandlerReturned(w, [&] { w.MnEncryptClick(); }));
  ASSERT_TRUE(sent) << "the batch never reported progress";
  EXPECT_FALSE(w.isVisible());

  ASSERT_TRUE(IsEncryptVideoFile(container.toStdString()));
  EXPECT_TRUE(VerifyPassword(container.toStdString(), u"KEY"));
  const QString restored = Work("restored.mp4");
  apptest::SilentHost host;
  DecryptVideoFile256(container.toStdString(), restored.toStdString(), u"KEY", 0, host);
  const QByteArray back = apptest::ReadBytes(restored);
  EXPECT_GT(back.size(), 0);
  EXPECT_LT(back.size(), plain.size()) << "the batch was not stopped";
  EXPECT_EQ(back.size() % ChunkSizeFor(plain.size()), 0);
  EXPECT_TRUE(back == plain.left(back.size()));
}

}  // namespace

// A quit that cannot finish because a nested loop of the window's code never returns: a second
// signal ends the process at once, and without it the quit is forced after 10 s without
// progress. What the close saves is saved first; the status is 0 (no batch was cut short).
TEST_F(MainWindowQuit, AQuitStuckInANestedLoopIsForced) {
  const struct {
    const char* name;
    bool second_signal;
  } cases[] = {{"second signal", true}, {"10 s without progress", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFmMain& w = QuitTarget();
    QEventLoop stuck;
    int saved = 0, status = -1;
    SetForcedQuit([&] { saved++; },
                  [&](int s) {
                    status = s;
                    stuck.quit();
                  });
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    if (c.second_signal) QTimer::singleShot(500, [] { ::kill(::getpid(), SIGTERM); });
    QTimer::singleShot(20000, &stuck, &QEventLoop::quit);  // the test's own limit
    QElapsedTimer t;
    t.start();
    {
      TBusyScope busy;  // the window's code runs the loop
      stuck.exec();
    }
    EXPECT_EQ(status, 0) << "not forced";
    EXPECT_EQ(saved, 1);
    if (c.second_signal) EXPECT_LT(t.elapsed(), 9000);
    else EXPECT_GE(t.elapsed(), 10000);
    EXPECT_TRUE(w.isVisible()) << "closed while its code was still running";
    SetForcedQuit({}, {});
    ResetQuitRequest();
    w.close();
  }
}
