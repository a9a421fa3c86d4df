// The main window around a playing picture, on an X display: a video larger than the screen is
// scaled down with the window kept on the screen, a maximised window stays maximised, and the
// bands beside the picture are black after an aspect change and after a menu closed over them.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QWheelEvent>
#include <QScreen>
#include <QTest>

#include "app/track_bar.h"
#include "app/ui_hooks.h"
#include "main_window_play_env.h"

using namespace quenlow;
using namespace playtest;

namespace {

// The brightest grey of a rectangle of the surface (surface coordinates), read from the screen.
int MaxGreyIn(TFmMain& w, const QRect& r) {
  const QPoint o = w.PanelPlay->mapToGlobal(r.topLeft());
  const QImage img =
      QGuiApplication::primaryScreen()->grabWindow(0, o.x(), o.y(), r.width(), r.height()).toImage();
  int m = -1;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) m = std::max(m, qGray(img.pixel(x, y)));
  return m;
}

QRect GlobalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

TEST_F(MainWindowPlay, LargeVideoIsScaledToTheScreenAndAMaximisedWindowStaysSo) {
  const QString large = Work("large.mkv"), small = Work("small.mp4");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kLargeClip), large));
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kAvH264AacMp4), small));
  TFmMain& w = MakeWindow({});
  const QRect avail = w.screen()->availableGeometry();
  ASSERT_LT(avail.width(), fixtures::kLargeClipWidth) << "the test screen must be smaller than the clip";

  ASSERT_TRUE(w.PlayVideo(large)) << warnings.join("\n").toStdString();
  QApplication::processEvents();
  EXPECT_TRUE(avail.contains(w.frameGeometry())) << w.frameGeometry().width() << "x" << w.frameGeometry().height();
  EXPECT_TRUE(avail.contains(GlobalRect(w.PanelControl)));
  EXPECT_TRUE(w.PanelControl->isVisible());
  // The picture's proportions, and the largest size that fits.
  const QSize surface = w.PanelPlay->size();
  EXPECT_NEAR(double(surface.width()) / surface.height(),
              double(fixtures::kLargeClipWidth) / fixtures::kLargeClipHeight, 0.01);
  EXPECT_GE(surface.width(), avail.width() - 40);
  ASSERT_TRUE(WaitUntil([&] { return MeanGrey(w) > 20; }, 5000)) << "no picture";

  // Maximised by the user, the window keeps its state and size at the next file (a smaller one
  // would otherwise shrink it to the picture).
  w.setWindowState(Qt::WindowMaximized);
  QApplication::processEvents();
  const QSize before = w.size();
  ASSERT_TRUE(w.PlayVideo(small)) << warnings.join("\n").toStdString();
  QApplication::processEvents();
  EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(w.size(), before);
  // Not maximised, the same file gives the window the picture's own size.
  w.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(w.PlayVideo(small));
  EXPECT_EQ(w.PanelPlay->size(), QSize(fixtures::kWidth, fixtures::kHeight));
}

// Pure black, pure white and the 75% colour bars, in limited and full range, with the BT.601 and
// the BT.709 matrix (declared or by the picture's height), show as their RGB on the screen.
TEST_F(MainWindowPlay, ColourCardsShowTheirOwnColours) {
  TFmMain& w = MakeWindow({});
  for (const fixtures::TColourCard& card : fixtures::kColourCards) {
    SCOPED_TRACE(card.Name);
    const QString file = Work(card.Name);
    ASSERT_TRUE(QFile::copy(Fixture(card.Name), file));
    ASSERT_TRUE(w.PlayVideo(file)) << warnings.join("\n").toStdString();
    // The picture's bounds: the only parts of the surface brighter than 100 are the card's top-left
    // bar (75% white) and its bottom-right quarter (white).
    // The cards alternate between 4:3 and 16:9, so the new one is told from the one before.
    QImage img;
    QRect pic;
    const auto shown = [&] {
      img = GrabSurface(w);
      pic = QRect();
      for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++)
          if (qGray(img.pixel(x, y)) > 100) pic |= QRect(x, y, 1, 1);
      return pic.height() > 40 &&
             std::abs(double(pic.width()) / pic.height() - double(card.Width) / card.Height) < 0.05;
    };
    // ... and read once its place has held for a few grabs (the window may still be resizing).
    QRect before;
    int steady = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          steady = shown() && pic == before ? steady + 1 : 0;
          before = pic;
          return steady >= 5;
        },
        5000))
        << "no steady picture";
    struct TAt { double X, Y; } points[10];
    for (int i = 0; i < 8; i++) points[i] = {(i + 0.5) / 8, 0.25};
    points[8] = {0.25, 0.75};
    points[9] = {0.75, 0.75};
    for (const TAt& at : points) {
      int want[3];
      fixtures::ColourCardRGB(int(at.X * card.Width), int(at.Y * card.Height), card.Width, card.Height, want);
      const QRgb got = img.pixel(pic.left() + int(at.X * pic.width()), pic.top() + int(at.Y * pic.height()));
      const int have[3] = {qRed(got), qGreen(got), qBlue(got)};
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(have[c], want[c], 4) << "at " << at.X << "," << at.Y << ": (" << have[0] << ","
                                         << have[1] << "," << have[2] << ") for (" << want[0] << ","
                                         << want[1] << "," << want[2] << ")";
    }
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(MainWindowPlay, BandsBesideThePictureStayBlack) {
  const QString file = Work("a.mp4");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kAvH264AacMp4), file));
  TFmMain& w = MakeWindow({});
  ASSERT_TRUE(w.PlayVideo(file)) << warnings.join("\n").toStdString();
  ASSERT_TRUE(WaitUntil([&] { return ShownFrame(w) >= 0; }, 5000)) << "no picture";
  w.SBtnPlay->click();  // paused: one picture stays
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "继续"; }, 3000));

  // Twice as wide: the 4:3 picture (320 x 240) in the middle, bands of 160 at both sides.
  const int H = fixtures::kHeight;
  w.resize(w.width() + fixtures::kWidth, w.height());
  ASSERT_TRUE(WaitUntil([&] { return w.PanelPlay->width() == 2 * fixtures::kWidth; }, 3000));
  const QRect leftBand(100, 40, 50, H - 80);  // inside a 16:9 picture (x from 107), outside 4:3
  ASSERT_TRUE(WaitUntil([&] { return MaxGreyIn(w, leftBand) < 8; }, 3000)) << MaxGreyIn(w, leftBand);

  w.MnAspectRatio16B9->trigger();
  const QRect wideStrip(115, 40, 35, H - 80);
  ASSERT_TRUE(WaitUntil([&] { return MaxGreyIn(w, wideStrip) > 40; }, 3000)) << "the 16:9 picture is not shown";
  w.MnAspectRatio4B3->trigger();
  EXPECT_TRUE(WaitUntil([&] { return MaxGreyIn(w, wideStrip) < 8; }, 3000)) << MaxGreyIn(w, wideStrip);
  // The picture itself is there again (the surface is cleared before it is drawn).
  EXPECT_TRUE(WaitUntil([&] { return MaxGreyIn(w, QRect(200, 40, 240, H - 80)) > 40; }, 3000))
      << MaxGreyIn(w, QRect(200, 40, 240, H - 80));

  // A menu over the band: seen while open, gone (black) once closed.
  const QRect menuArea(10, 10, 140, 60);
  w.PopupMenu1->popup(w.PanelPlay->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.PopupMenu1));
  ASSERT_TRUE(WaitUntil([&] { return MaxGreyIn(w, menuArea) > 100; }, 3000)) << "the menu is not seen";
  w.PopupMenu1->close();
  EXPECT_TRUE(WaitUntil([&] { return MaxGreyIn(w, menuArea) < 8; }, 3000)) << MaxGreyIn(w, menuArea);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}  // namespace

namespace {

TEST_F(MainWindowPlay, KeysAndTheWheelDriveThePlayback) {
  const QString a = Work("a.mkv"), b = Work("b.mkv");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kLongClip), a));
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kSmallClip), b));
  TFmMain& w = MakeWindow({a});
  w.TimerAssociatePlayTimer();
  ASSERT_EQ(w.FVideoFileName, a) << warnings.join("\n").toStdString();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "暂停"; }, 5000));
  auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&w, Qt::Key(k), m); };

  // Space: pause and play on.
  key(Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "继续"; }, 3000));
  key(Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "暂停"; }, 3000));

  // Arrows seek 5 s, with Shift 60 s, from the position reached.
  const auto seconds = [&] { return w.RODododi.CurrentPTS() / 1e6; };
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    int by;
  } seeks[] = {{Qt::Key_Right, Qt::NoModifier, 5},
               {Qt::Key_Right, Qt::ShiftModifier, 60},
               {Qt::Key_Left, Qt::NoModifier, -5},
               {Qt::Key_Left, Qt::ShiftModifier, -60}};
  for (const auto& s : seeks) {
    const double from = seconds();
    key(s.key, s.mods);
    EXPECT_TRUE(WaitUntil([&] { return std::abs(seconds() - (from + s.by)) < 1.5; }, 4000))
        << "by " << s.by << " from " << from << ": at " << seconds();
  }

  // Up and Down: 5 per cent; the menu marks its item nearest to the volume, and the level
  // shows over the picture for a moment.
  key(Qt::Key_Up);
  EXPECT_EQ(w.VolumePercent(), 55);
  EXPECT_EQ(int(w.RODododi.AudioVolume), SoundValueToVolume(55));
  for (QAction* item : w.MnSoundValues)
    EXPECT_EQ(item->isChecked(), item == w.MnSoundValues[6]) << item->text().toStdString();
  ASSERT_NE(w.LabelNote, nullptr);
  EXPECT_TRUE(w.LabelNote->isVisible());
  EXPECT_EQ(w.LabelNote->text(), QStringLiteral("音量 55%"));
  const QRect picture(w.PanelPlay->mapToGlobal(QPoint(0, 0)), w.PanelPlay->size());
  EXPECT_TRUE(picture.contains(w.LabelNote->geometry())) << "over the picture";
  EXPECT_TRUE(WaitUntil([&] { return !w.LabelNote->isVisible(); }, 4000)) << "stays";
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(w.VolumePercent(), 45);
  EXPECT_TRUE(w.MnSoundValues[5]->isChecked());
  EXPECT_EQ(w.LabelNote->text(), QStringLiteral("音量 45%"));
  // The wheel over the picture: a step up.
  QWheelEvent wheel(QPointF(20, 20), w.PanelPlay->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.PanelPlay, &wheel);
  EXPECT_EQ(w.VolumePercent(), 50);
  EXPECT_TRUE(w.MnSoundValues[5]->isChecked());
  EXPECT_EQ(int(w.RODododi.AudioVolume), 130);

  // M mutes and unmutes.
  key(Qt::Key_M);
  EXPECT_TRUE(w.MnMute->isChecked());
  EXPECT_TRUE(w.RODododi.Mute);
  key(Qt::Key_M);
  EXPECT_FALSE(w.RODododi.Mute);

  // F and Enter enter full screen, Esc leaves it.
  for (int k : {Qt::Key_F, Qt::Key_Return}) {
    key(k);
    EXPECT_TRUE(w.FullScreen()) << k;
    key(Qt::Key_Escape);
    EXPECT_FALSE(w.FullScreen()) << k;
  }

  // Page Down / Page Up: the next and the previous file of the folder.
  key(Qt::Key_PageDown);
  EXPECT_EQ(w.FVideoFileName, b);
  key(Qt::Key_PageUp);
  EXPECT_EQ(w.FVideoFileName, a);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The keys after a menu of the bar was closed with Esc: the bar keeps the keyboard (it waits
// for arrows or a letter to open the next menu), yet the player's keys act on the playback.
TEST_F(MainWindowPlay, PlayerKeysWorkAfterEscClosedAMenu) {
  const QString a = Work("a.mkv");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kLongClip), a));
  TFmMain& w = MakeWindow({});
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ASSERT_TRUE(w.PlayVideo(a)) << warnings.join("\n").toStdString();
  ASSERT_TRUE(WaitUntil([&] { return w.RODododi.PlayState() == TPlayState::psPlay; }, 5000));
  // Keys as the window system delivers them: to the window, and from there to whatever has
  // the focus (an open menu takes them first).
  const auto key = [&](Qt::Key k) { QTest::keyClick(w.windowHandle(), k); };
  const auto closeMenuWithEsc = [&](QMenu* menu) {
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 3000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !menu->isVisible(); }, 3000));
    ASSERT_EQ(QApplication::focusWidget(), bar) << "the bar keeps the keyboard";
  };

  closeMenuWithEsc(w.MnFile);
  key(Qt::Key_Space);
  EXPECT_TRUE(WaitUntil([&] { return w.RODododi.PlayState() == TPlayState::psPause; }, 3000));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Space opened a menu";
  key(Qt::Key_Space);
  EXPECT_TRUE(WaitUntil([&] { return w.RODododi.PlayState() == TPlayState::psResume; }, 3000));

  closeMenuWithEsc(w.MnSettings);
  key(Qt::Key_F);
  const QRect screen = w.screen()->geometry();
  EXPECT_TRUE(WaitUntil([&] { return w.isFullScreen() && w.geometry() == screen; }, 3000))
      << w.geometry().width() << "x" << w.geometry().height();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "F opened a menu";
  // Esc leaves full screen, whatever had the focus.
  key(Qt::Key_Escape);
  EXPECT_TRUE(WaitUntil([&] { return !w.isFullScreen() && w.geometry() != screen; }, 3000));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}  // namespace

namespace {

// Pixels whose grey differs by more than 40 between two pictures, in rows [y0, y1).
int DifferentPixels(const QImage& a, const QImage& b, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < std::min({y1, a.height(), b.height()}); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40) ++n;
  return n;
}

QAction* SubtitleItem(TFmMain& w, const QString& caption) {
  w.FillSubtitleMenu(w.MnSubtitle);
  for (QAction* a : w.MnSubtitle->actions())
    if (a->text().contains(caption)) return a;
  return nullptr;
}

TEST_F(MainWindowPlay, SubtitleMenuSwitchesBetweenFilesTracksAndNone) {
  const QString video = Work("t.mkv");
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kSubTextMkv), video));
  ASSERT_TRUE(QFile::copy(Fixture(fixtures::kExtSubSrt), Work("t.srt")));  // found beside the video
  TFmMain& w = MakeWindow({});
  ASSERT_TRUE(w.PlayVideo(video)) << warnings.join("\n").toStdString();
  // Paused during the first subtitle event (0.5 s to 1.5 s).
  ASSERT_TRUE(WaitUntil([&] { return w.RODododi.CurrentPTS() >= 800000; }, 5000));
  w.SBtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "继续"; }, 3000));
  ASSERT_LT(w.RODododi.CurrentPTS(), 1300000) << "paused too late for the test";

  // The file beside the video, the two tracks, none, and the load item; the file is shown.
  w.FillSubtitleMenu(w.MnSubtitle);
  QStringList captions;
  for (QAction* a : w.MnSubtitle->actions()) captions << (a->isSeparator() ? "-" : a->text());
  ASSERT_EQ(captions.size(), 6) << captions.join(" | ").toStdString();
  EXPECT_TRUE(captions[0].contains("t.srt")) << captions[0].toStdString();
  EXPECT_EQ(captions.mid(3), QStringList({"无字幕", "-", "加载字幕文件..."}));
  EXPECT_TRUE(w.MnSubtitle->actions()[0]->isChecked());
  QTest::qWait(300);
  const QImage file = GrabSurface(w);
  const int H = file.height();

  SubtitleItem(w, "无字幕")->trigger();
  EXPECT_EQ(w.RODododi.SubtitleIndex(), -1);
  QImage none;
  ASSERT_TRUE(WaitUntil([&] { none = GrabSurface(w); return DifferentPixels(file, none, H / 2, H) > 100; }, 3000))
      << "the file's subtitle does not go";

  // The tracks: the ASS one, then the SubRip one. (Their pictures are not compared here: a
  // track chosen while paused does not always draw the event of the paused moment.)
  w.FillSubtitleMenu(w.MnSubtitle);
  w.MnSubtitle->actions()[2]->trigger();
  EXPECT_EQ(w.RODododi.SubtitleIndex(), 2);
  w.FillSubtitleMenu(w.MnSubtitle);
  EXPECT_TRUE(w.MnSubtitle->actions()[2]->isChecked());
  w.MnSubtitle->actions()[1]->trigger();
  EXPECT_EQ(w.RODododi.SubtitleIndex(), 1);

  // The choice holds when the video is played again.
  w.SBtnStop->click();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "播放"; }, 3000));
  w.SBtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return w.SBtnPlay->toolTip() == "暂停"; }, 3000));
  EXPECT_EQ(w.RODododi.SubtitleIndex(), 1);

  // "加载字幕文件...": the file chosen is added first and shown.
  QDir().mkpath(Work("other"));
  apptest::WriteBytes(Work("other/extra.srt"), "1\r\n00:00:00,000 --> 00:00:09,000\r\nExtra\r\n");
  quenlow::SetOpenFilesHook([&](QWidget*, const QStringList&, int, bool) { return QStringList{Work("other/extra.srt")}; });
  SubtitleItem(w, "加载字幕文件")->trigger();
  EXPECT_EQ(w.RODododi.SubtitleIndex(), 0);
  ASSERT_FALSE(w.RODododi.Subtitles().empty());
  EXPECT_EQ(w.RODododi.Subtitles()[0].FileName, Work("other/extra.srt").toStdString());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}  // namespace
