// The main window playing for real on an X display (Xvfb): the test media's pictures are read
// back from screenshots of the video surface (each picture carries its frame number in a row
// of black and white blocks). Plays, pauses, goes full screen and back while paused, seeks with
// the bar, advances to the next file of the folder at the end, stops; and plays a container
// after answering the password prompt.
#include <gtest/gtest.h>

#include <iostream>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>

#include "app/fm_main.h"
#include "container/video_head.h"
#include "container/format2.h"
#include "app/gui_sync.h"
#include "app/password_dialogs.h"
#include "app/password_edit.h"
#include "app/track_bar.h"
#include "app/unit_def.h"
#include "app/video_surface.h"
#include "app_env.h"
#include "fixture_catalog.h"
#include "main_window_play_env.h"

using namespace quenlow;

using namespace playtest;

namespace {

TEST_F(MainWindowPlay, PlayPauseFullScreenSeekAdvanceStop) {
  const QString a = Work("a.mp4"), b = Work("b.mp4");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kAvH264AacMp4), a));
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kAvH264AacMp4), b));
  TFmMain& w = MakeWindow({a});
  w.TimerAssociatePlayTimer();  // plays the first parameter
  ASSERT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_EQ(w.FVideoFileName, a);
  EXPECT_EQ(w.windowTitle(), "Quenlow - a.mp4");
  EXPECT_TRUE(w.SBtnNext->isEnabled());
  EXPECT_FALSE(w.SBtnPrevious->isEnabled());
  EXPECT_EQ(w.PanelPlay->size(), QSize(fixtures::kWidth, fixtures::kHeight));
  EXPECT_EQ(w.LabelTime->text(), "00:00:00/00:00:05");

  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "暂停"; }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 0; }, 5000)) << "no picture in the surface";
  // QUENLOW_SCREENSHOT=file.png keeps a picture of the window playing (README's screenshot).
  if (const char* shot = getenv("QUENLOW_SCREENSHOT")) {
    QTest::qWait(700);
    const QRect r = w.frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(shot);
  }

  // Pause: the picture stands still.
  w.SBtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "继续"; }, 3000));
  // The pictures already queued (and the one being decoded) may still come; then the picture
  // stays as it is. Settled means: the player has shown no further picture for 500 ms and the
  // surface shows the same one (on a slow machine, a sanitizer build, the last queued picture
  // can come more than 300 ms after the pause).
  int paused = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto shown = w.RODododi.Stats().shown;
        const int before = ShownFrame(w);
        QTest::qWait(500);
        paused = ShownFrame(w);
        return before >= 0 && before == paused && w.RODododi.Stats().shown == shown;
      },
      6000));
  const auto shown_paused = w.RODododi.Stats().shown;
  QTest::qWait(400);
  EXPECT_EQ(ShownFrame(w), paused);
  EXPECT_EQ(w.RODododi.Stats().shown, shown_paused);

  // Full screen while paused: the surface covers the screen and still shows the picture; back,
  // it shows the same picture at its own size again.
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  w.MnFullScreen->trigger();
  ASSERT_TRUE(WaitUntil([&] { return w.PanelPlay->size() == screen; }, 5000)) << w.PanelPlay->width();
  EXPECT_FALSE(w.menuBar()->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return MeanGrey(w) > 40; }, 3000)) << MeanGrey(w);
  QTest::keyClick(&w, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return w.PanelPlay->size() == QSize(fixtures::kWidth, fixtures::kHeight); }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return ShownFrame(w) == paused; }, 3000)) << ShownFrame(w) << " vs " << paused;

  // Seek with the bar: a click on the grey part at 80 % of its width, then play on. Paused,
  // only the seek moves the position there (a time limit on the playing position told the seek
  // from playing on only while the machine kept pace, and failed under load).
  const int x = w.PanelTrackBar->BarWidth() * 8 / 10;
  QTest::mouseClick(w.PanelTrackBar, Qt::LeftButton, {}, QPoint(x, 12));
  ASSERT_TRUE(WaitUntil([&] { return w.RODododi.CurrentPTS() >= 3500000; }, 10000))
      << "position " << w.RODododi.CurrentPTS() << " after the seek";
  EXPECT_TRUE(w.RODododi.Paused());
  w.SBtnPlay->click();
  EXPECT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 85; }, 10000));

  // At the end the next file of the folder follows a second later.
  ASSERT_TRUE(WaitUntil([&] { return w.FVideoFileName == b; }, 6000));
  EXPECT_TRUE(w.MnCurrentFolder->actions()[1]->isChecked());
  EXPECT_FALSE(w.SBtnNext->isEnabled());
  EXPECT_TRUE(w.SBtnPrevious->isEnabled());
  EXPECT_EQ(CaptionsOf(w.MnLastPlay), QStringList({"1: b.mp4", "2: a.mp4"}));
  // The second playback has reported that it plays (Stop is enabled again after the first
  // one's stop) and shows its own first pictures, not the last one of the file before.
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnStop->isEnabled(); }, 5000));
  ASSERT_TRUE(WaitUntil([&] { const int f = ShownFrame(w); return f >= 0 && f < 100; }, 5000));

  // Stop: the surface goes black and the bar back to the start.
  w.SBtnStop->click();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "播放"; }, 3000));
  EXPECT_FALSE(w.SBtnStop->isEnabled());
  EXPECT_EQ(w.LabelTime->text(), "00:00:00/00:00:05");
  EXPECT_TRUE(WaitUntil([&] { return MeanGrey(w) < 3; }, 3000)) << MeanGrey(w);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(MainWindowPlay, ContainerPlaysAfterThePasswordPrompt) {
  const QString container = Work("secret.quenl");
  apptest::SilentHost host;
  EncryptVideoFile256(Fixture(fixtures::kAvH264AacMp4).toStdString(), container.toStdString(), u"SECRET", 0, host);
  int asked = 0;
  QString titleWhileAsked, timeWhileAsked;
  apptest::AnswerDialogs<TFmPlayLogin>([&](TFmPlayLogin& d) {
    ++asked;
    titleWhileAsked = window->windowTitle();
    timeWhileAsked = window->LabelTime->text();
    d.LEditPswd->setText("SECRET");
    d.BtnOkClick();
    return d.result();
  });
  TFmMain& w = MakeWindow({});
  // A plain video first: its name and length are gone while the container's prompt is open.
  const QString plain = Work("plain.mp4");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kAvH264AacMp4), plain));
  ASSERT_TRUE(w.PlayVideo(plain)) << warnings.join("\n").toStdString();
  ASSERT_EQ(w.windowTitle(), "Quenlow - plain.mp4");
  ASSERT_TRUE(w.LabelTime->text().endsWith("/00:00:05")) << w.LabelTime->text().toStdString();
  ASSERT_TRUE(w.PlayVideo(container)) << warnings.join("\n").toStdString();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(titleWhileAsked, "Quenlow");
  EXPECT_EQ(timeWhileAsked, "00:00:00/00:00:00");
  EXPECT_EQ(w.windowTitle(), QString("Quenlow - secret.quenl <%1>").arg(fixtures::kAvH264AacMp4));
  ASSERT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 0; }, 5000)) << "no picture from the container";
  const int first = ShownFrame(w);
  EXPECT_TRUE(WaitUntil([&] { return ShownFrame(w) > first; }, 3000));
  w.SBtnStop->click();
  EXPECT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "播放"; }, 3000));
  EXPECT_FALSE(w.FReader.IsOpen());
}

// Stops an encryption once its progress reaches a share.
class StopAtHost : public ICryptHost {
 public:
  explicit StopAtHost(int percent) : percent_(percent) {}
  std::string ProgressText(int) override { return text_; }
  void SetProgressText(int, const std::string& text) override { text_ = text; }
  bool StopRequested() override { return std::atoi(text_.c_str()) >= percent_; }
  void ProcessMessages() override {}

 private:
  int percent_;
  std::string text_;
};

// Files the player cannot play, or only in part, are explained in Chinese, with the library's
// text kept as the detail.
TEST_F(MainWindowPlay, UnplayableAndIncompleteFilesAreExplainedInChinese) {
  TFmMain& w = MakeWindow({});
  const struct {
    const char* name;
    QByteArray content;
    const char* says;
  } plain[] = {
      {"notes.mp4", QStringLiteral("这是一个文本文件，只是名字像视频。\n第二行。\n").toUtf8().repeated(40),
       "“notes.mp4”不能播放：它不是视频文件。"},
      // The start of a real video, cut: the libraries know it, and cannot read it.
      {"cut.mp4", apptest::ReadBytes(Fixture(fixtures::kAvH264AacMp4)).left(600),
       "“cut.mp4”不能播放：视频文件已经损坏，或者它的格式不受支持。"},
  };
  for (const auto& c : plain) {
    warnings.clear();
    apptest::WriteBytes(Work(c.name), c.content);
    EXPECT_FALSE(w.PlayVideo(Work(c.name)));
    ASSERT_EQ(warnings.size(), 1) << c.name;
    EXPECT_TRUE(warnings[0].startsWith(QString::fromUtf8(c.says))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("\n\n详细信息：[错误1003]"))) << warnings[0].toStdString();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quenlow - ") + c.name);
  }

  // Encryptions stopped at about a quarter: the container keeps its name and a valid trailer.
  // The Matroska file holds its header at the start and plays its first quarter; the MP4
  // file's index is past the part encrypted, and nothing can play.
  for (const char* fixture : {fixtures::kAvH264AacMkv, fixtures::kAvH264AacMp4}) {
    SCOPED_TRACE(fixture);
    warnings.clear();
    const QString container = Work(QString(fixture) + ".quenl");
    StopAtHost host(25);
    EncryptVideoFile256(Fixture(fixture).toStdString(), container.toStdString(), u"KEY", 0, host);
    const int64_t source = QFileInfo(Fixture(fixture)).size();
    const int64_t body = QFileInfo(container).size() - TVideoHeadSize;
    const int percent = int(body * 100 / source);
    ASSERT_GE(percent, 25);
    ASSERT_LT(percent, 35);
    const QString incomplete = QStringLiteral("加密没有完成（已加密 %1%）").arg(percent);
    w.FPlayPswdStr = "KEY";  // no prompt
    const bool plays = w.PlayVideo(container);
    if (QString(fixture).endsWith(".mkv")) {
      ASSERT_TRUE(plays) << warnings.join("\n").toStdString();
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
      ASSERT_NE(w.LabelNote, nullptr);
      EXPECT_TRUE(w.LabelNote->isVisible());
      EXPECT_EQ(w.LabelNote->text(), incomplete + QStringLiteral("，只能播放前面的部分。"));
      EXPECT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 0; }, 5000)) << "no picture from the part encrypted";
      w.SBtnStop->click();
    } else {
      ASSERT_FALSE(plays);
      ASSERT_EQ(warnings.size(), 1);
      EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("“%1”不能播放：").arg(QFileInfo(container).fileName()) +
                                         incomplete + QStringLiteral("，已经加密的部分不足以播放。")))
          << warnings[0].toStdString();
      EXPECT_TRUE(warnings[0].contains(QStringLiteral("详细信息：[错误1002]"))) << warnings[0].toStdString();
    }
  }
}

// Format 2: the prompt takes its long password once for a series (the second container opens
// with it, no prompt), the title shows the stored name, and a damaged chunk stops playback with
// "文件已损坏" in the window and in LastErrMsg.
TEST_F(MainWindowPlay, Format2SeriesAsksOnceAndADamagedChunkStopsPlayback) {
  const std::string password = "Ein langes Passwort, Groß und klein";
  apptest::SilentHost host;
  const QString first = Work("one.quenl"), second = Work("two.quenl"), damaged = Work("bad.quenl");
  for (const QString& box : {first, second, damaged}) {
    f2::EncryptFile(Fixture(fixtures::kAvMpeg4Mp2Mkv).toStdString(), box.toStdString(), password, f2::KdfParams{1, 8},
                    0, host);
  }
  QByteArray bytes = apptest::ReadBytes(damaged);
  ASSERT_GT(bytes.size(), f2::kBodyStart + 3 * (f2::kChunkSize + f2::kTagSize));
  bytes[static_cast<qsizetype>(f2::kBodyStart + 2 * (f2::kChunkSize + f2::kTagSize) + 99)] ^= 0x20;
  apptest::WriteBytes(damaged, bytes);

  int asked = 0;
  apptest::AnswerDialogs<TFmPlayLogin>([&](TFmPlayLogin& d) {
    ++asked;
    d.LEditPswd->setText(QString::fromStdString(password));
    d.BtnOkClick();
    return d.result();
  });
  TFmMain& w = MakeWindow({});
  ASSERT_TRUE(w.PlayVideo(first)) << warnings.join("\n").toStdString();
  EXPECT_EQ(w.windowTitle(), QString("Quenlow - one.quenl <%1>").arg(fixtures::kAvMpeg4Mp2Mkv));
  ASSERT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 0; }, 5000)) << "no picture from the container";
  ASSERT_TRUE(w.PlayVideo(second));
  EXPECT_EQ(asked, 1) << "the last password opens the next container";
  ASSERT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 0; }, 5000));

  ASSERT_TRUE(w.PlayVideo(damaged));
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }, 10000)) << "playback went past the damage";
  EXPECT_EQ(warnings, QStringList{QStringLiteral("文件已损坏")});
  EXPECT_EQ(w.RODododi.LastErrMsg(), "文件已损坏");
  EXPECT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "播放"; }, 3000)) << "playback did not stop";
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display (listing the tests while building) the tests only skip.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quenlow::InstallGuiSynchronize();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// While a file plays, PanelPlay's input goes through the player's routing: a close request is
// swallowed and a click gives the panel the focus; without a playback both take their normal
// way (the panel takes no focus from clicks of its own).
TEST_F(MainWindowPlay, PanelInputIsRoutedWhilePlaying) {
  const QString a = Work("a.mp4");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kAvH264AacMp4), a));
  TFmMain& w = MakeWindow({});
  auto closeAccepted = [&] {
    QCloseEvent e;
    QApplication::sendEvent(w.PanelPlay, &e);
    return e.isAccepted();
  };
  auto clickFocuses = [&] {
    w.SBtnPlay->setFocus();
    QTest::mouseClick(w.PanelPlay, Qt::LeftButton, {}, QPoint(10, 10));
    return w.PanelPlay->hasFocus();
  };
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.SBtnPlay->setFocus();
  ASSERT_TRUE(w.SBtnPlay->hasFocus());  // focus can be seen moving
  ASSERT_TRUE(closeAccepted());
  EXPECT_FALSE(clickFocuses());

  w.PlayVideo(a);
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "暂停"; }, 5000));
  EXPECT_FALSE(closeAccepted());
  EXPECT_TRUE(w.PanelPlay->isVisible());
  EXPECT_TRUE(clickFocuses());

  w.SBtnStop->click();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "播放"; }, 3000));
  EXPECT_TRUE(closeAccepted());
}

// A handler of the file-open event that leaves the surface size open gets the host window's
// inner size from the engine.
TEST_F(MainWindowPlay, OpenTakesTheHostWindowsSizeWhenTheHandlerLeavesItOpen) {
  TFmMain& w = MakeWindow({});
  w.PanelPlay->SetPlaying(true);
  ASSERT_TRUE(WaitUntil([&] { return w.PanelPlay->width() > 100; }, 3000));
  TCustomPlayer& p = w.RODododi;
  ASSERT_TRUE(p.AVLibLoaded() || p.LoadAVLib("", true)) << p.LastErrMsg();
  int seenWidth = -1, seenHeight = -1;
  p.OnFileOpen = [&](TCustomPlayer*, int64_t, int, int, int& sw, int& sh) {
    seenWidth = sw;
    seenHeight = sh;
  };
  p.ScreenWidth = 0;
  p.ScreenHeight = 0;
  ASSERT_TRUE(p.Open(Fixture(fixtures::kAvH264AacMp4).toStdString(), w.PanelPlay->winId(), true))
      << p.LastErrMsg();
  EXPECT_EQ(seenWidth, 0);  // nothing was set before the handler ran
  EXPECT_EQ(seenHeight, 0);
  EXPECT_EQ(p.ScreenWidth, w.PanelPlay->width());
  EXPECT_EQ(p.ScreenHeight, w.PanelPlay->height());
  p.Stop(true);
}
