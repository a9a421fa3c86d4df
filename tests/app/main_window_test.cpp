// The main window without playing anything: its menus (order, radio groups, marks), the
// context-menu mirrors acting on the main menu, the volume pop-up and mapping, the channel
// hook, the player's state and file-open events, PlayVideo's refusals, the start-up timer,
// shutdown and the text advertisements.
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <set>

#include "app/file_types.h"
#include "app/fm_about.h"
#include "app/password_dialogs.h"
#include "app/play_errors.h"
#include "app/password_edit.h"
#include "app/recent_list.h"
#include "app/registry.h"
#include "app/track_bar.h"
#include "app/fm_welcome.h"
#include "app/unit_def.h"
#include "app/video_surface.h"
#include "main_window_env.h"
#include "app/online/check_for_update.h"

using namespace quenlow;
using apptest::Captions;
using apptest::ItemByCaption;
using apptest::SubMenuByCaption;

namespace {

// The tests below use apptest::MainWindowTest for MakeWindow and Work, and for the warnings,
// informations and openedUrls lists that the window's messages and opened links are checked
// against.
class MainWindow : public apptest::MainWindowTest {};

// Captions gives each item's text, with "-" for a separator, so every expected list below fixes
// both the order of the items and where the groups break.
TEST_F(MainWindow, MenusHoldTheirItemsInOrder) {
  TFmMain& w = MakeWindow();
  QStringList bar;
  for (QAction* a : w.menuBar()->actions()) bar << a->text();
  // The bar must hold exactly these three top-level menus; a fourth menu, or a different order,
  // fails here.
  EXPECT_EQ(bar, QStringList({"文件(&F)", "设置(&S)", "帮助(&H)"}));

  EXPECT_EQ(Captions(w.MnFile),
            QStringList({"播放加密视频(&O)...", "播放普通视频(&P)...", "-", "当前文件夹", "最近播放", "-",
                         "视频加密(&E)...", "视频解密(&D)...", "-", "创建桌面快捷方式(&C)",
                         "创建开始菜单快捷方式(&S)", "-", "退出(&X)"}));
  EXPECT_EQ(Captions(w.MnSettings),
            QStringList({"全屏幕", "原始尺寸", "-", "从不在最前面", "播放时最前面", "始终在最前面", "-", "保持比例",
                         "4:3", "16:9", "充满窗口", "-", "声道", "音量", "-", "其它设置...", "-", "默认", "-", "字幕"}));
  EXPECT_EQ(Captions(w.MnChannel), QStringList({"左声道", "右声道", "立体声"}));
  EXPECT_EQ(Captions(w.MnSound),
            QStringList({"静音", "-", "0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
  // Only the first four help items are compared through mid(0, 4), so items after the separator
  // may change freely.
  EXPECT_EQ(Captions(w.MnHelp).mid(0, 4), QStringList({"帮助(&H)", "启动界面(&W)...", "关于(&A)...", "-"}));
  EXPECT_EQ(Captions(w.PopupMenu1),
            QStringList({"文件", "设置", "帮助", "-", "播放", "停止", "上一个", "下一个", "-", "字幕"}));
  // Before any file has played, the current-folder list holds one placeholder item, and that item
  // is disabled.
  EXPECT_EQ(Captions(w.MnCurrentFolder), QStringList({"(无)"}));
  EXPECT_FALSE(w.MnCurrentFolder->actions().first()->isEnabled());
  EXPECT_EQ(Captions(w.MnLastPlay), QStringList({"(空)"}));
}

TEST_F(MainWindow, StartsWithTheDefaultsOfControlsAndMarks) {
  TFmMain& w = MakeWindow();
  EXPECT_EQ(w.windowTitle(), "Quenlow");
  // The central widget starts at 720 x 500; the size arithmetic in FileOpenFitsTheWindowToTheFrame
  // starts from this layout.
  EXPECT_EQ(w.centralWidget()->size(), QSize(720, 500));
  EXPECT_FALSE(w.MnFullScreen->isChecked());
  EXPECT_FALSE(w.MnOriginalSize->isEnabled());
  EXPECT_FALSE(w.MnMute->isChecked());
  EXPECT_FALSE(w.PanelTrackBar->isEnabled());
  EXPECT_FALSE(w.LabelTime->isEnabled());
  EXPECT_EQ(w.LabelTime->text(), "00:00:00/00:00:00");
  EXPECT_EQ(w.SBtnPlay->toolTip(), "播放");
  EXPECT_TRUE(w.SBtnPlay->isEnabled());
  EXPECT_FALSE(w.SBtnStop->isEnabled());
  EXPECT_FALSE(w.SBtnPrevious->isEnabled());
  EXPECT_FALSE(w.SBtnNext->isEnabled());
  EXPECT_EQ(w.FVideoWidth, -1);
  EXPECT_EQ(w.FVideoHeight, -1);
  EXPECT_EQ(w.RODododi.AudioVolume.load(), 128);  // the player's own default until a choice
  EXPECT_EQ(w.TimerPlayNext->interval(), 1000);
  EXPECT_FALSE(w.TimerPlayNext->isActive());
  EXPECT_EQ(w.TimerTextAd->interval(), 10000);
  // Only the advertisement timer runs from construction; the play-next timer and the start-up
  // timer wait to be started.
  EXPECT_TRUE(w.TimerTextAd->isActive());
  EXPECT_EQ(w.TimerAssociatePlay->interval(), 100);
  EXPECT_FALSE(w.PanelImnage->isVisible());
  // PanelPlay must have its own native window handle from the start, before anything plays.
  EXPECT_TRUE(w.PanelPlay->testAttribute(Qt::WA_NativeWindow));
  EXPECT_FALSE(w.PanelPlay->Playing());
}

// Each radio group: exactly one mark, the default first, and a choice moves the mark.
TEST_F(MainWindow, RadioGroupsKeepOneMark) {
  TFmMain& w = MakeWindow();
  // Each entry pairs the items of one exclusive set with the single item expected to be checked
  // before any choice is made.
  struct Group {
    QList<QAction*> items;
    QAction* initial;
  };
  const QList<Group> groups = {
      {{w.MnNotTop, w.MnPlayOnTop, w.MnStayOnTop}, w.MnNotTop},
      {{w.MnAspectRatioKeep, w.MnAspectRatio4B3, w.MnAspectRatio16B9, w.MnAspectRatioFill}, w.MnAspectRatioKeep},
      {{w.MnSoundLeft, w.MnSoundRight, w.MnSoundStereo}, w.MnSoundStereo},
      {w.MnSoundValues, w.MnSoundValues[5]},
  };
  for (const Group& g : groups) {
    for (QAction* a : g.items) EXPECT_EQ(a->isChecked(), a == g.initial) << a->text().toStdString();
    // Each item is triggered in turn, including the one already checked, and after each trigger
    // only that item may be checked.
    for (QAction* chosen : g.items) {
      chosen->trigger();
      for (QAction* a : g.items) EXPECT_EQ(a->isChecked(), a == chosen) << chosen->text().toStdString();
    }
  }
}

TEST_F(MainWindow, AspectItemsSetThePlayersRatio) {
  TFmMain& w = MakeWindow();
  // As floats, 4:3 is 1.3333334f and 16:9 is 1.7777778f; Fill uses -1 and Keep uses 0. Keep comes
  // last, so the player ends back at its default.
  const QList<std::pair<QAction*, float>> cases = {
      {w.MnAspectRatio4B3, 1.3333334f}, {w.MnAspectRatio16B9, 1.7777778f}, {w.MnAspectRatioFill, -1.0f},
      {w.MnAspectRatioKeep, 0.0f}};
  for (const auto& [item, value] : cases) {
    item->trigger();
    // The comparison is exact, so the player must store the ratio as the same float division.
    EXPECT_EQ(w.RODododi.AspectRatio(), value) << item->text().toStdString();
  }
}

TEST_F(MainWindow, VolumeMappingCapsAt255) {
  // Each step of 10 adds 26, so 100 would give 260; the table caps that at 255.
  const int expected[] = {0, 26, 52, 78, 104, 130, 156, 182, 208, 234, 255};
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(SoundValueToVolume(i * 10), expected[i]) << i * 10;

  TFmMain& w = MakeWindow();
  for (int i = 0; i <= 10; ++i) {
    // MnSoundValues[i] is the item for i * 10, so triggering it must bring the player to the same
    // table entry.
    w.MnSoundValues[i]->trigger();
    EXPECT_EQ(w.RODododi.AudioVolume.load(), expected[i]) << i * 10;
  }
}

// The speaker button's pop-up copies the volume menu; a copy marks the main item at its place.
TEST_F(MainWindow, VolumePopupActsOnTheMainMenu) {
  TFmMain& w = MakeWindow();
  // The pop-up is filled only when it opens, so it is opened before its items are looked up.
  w.PopupMenuSoundValuePopup();
  EXPECT_EQ(Captions(w.PopupMenuSoundValue), Captions(w.MnSound));
  // "20" is value index 2, which maps to 2 * 26 = 52.
  ItemByCaption(w.PopupMenuSoundValue, "20")->trigger();
  EXPECT_TRUE(w.MnSoundValues[2]->isChecked());
  EXPECT_FALSE(w.MnSoundValues[5]->isChecked());
  EXPECT_EQ(w.RODododi.AudioVolume.load(), 52);

  ItemByCaption(w.PopupMenuSoundValue, "静音")->trigger();
  EXPECT_TRUE(w.MnMute->isChecked());
  EXPECT_TRUE(w.RODododi.Mute.load());
  w.PopupMenuSoundValuePopup();  // a new opening shows the current marks
  EXPECT_TRUE(ItemByCaption(w.PopupMenuSoundValue, "静音")->isChecked());
  EXPECT_TRUE(ItemByCaption(w.PopupMenuSoundValue, "20")->isChecked());
  // Unmuting through the main item must also reach the player, even though muting came from the
  // pop-up copy.
  w.MnMute->trigger();
  EXPECT_FALSE(w.RODododi.Mute.load());
}

// The context menu's mirrors copy the main menu at each opening and act on its items.
TEST_F(MainWindow, ContextMenuMirrorsActOnTheMainMenu) {
  TFmMain& w = MakeWindow();
  // The mirrors are built at each opening, so the opening comes before any mirror is read.
  w.PopupMenu1Popup();
  EXPECT_EQ(Captions(w.MnFile1), Captions(w.MnFile));
  EXPECT_EQ(Captions(w.MnSettings1), Captions(w.MnSettings));
  EXPECT_EQ(Captions(w.MnHelp1), Captions(w.MnHelp));
  EXPECT_EQ(Captions(SubMenuByCaption(w.MnSettings1, "音量")), Captions(w.MnSound));
  EXPECT_TRUE(ItemByCaption(w.MnSettings1, "从不在最前面")->isChecked());
  // A mirror copies the enabled state as well as the check mark; the original-size item starts
  // disabled.
  EXPECT_FALSE(ItemByCaption(w.MnSettings1, "原始尺寸")->isEnabled());

  ItemByCaption(w.MnSettings1, "始终在最前面")->trigger();
  EXPECT_TRUE(w.MnStayOnTop->isChecked());
  EXPECT_FALSE(w.MnNotTop->isChecked());
  EXPECT_TRUE(w.StayOnTop());
  ItemByCaption(w.MnSettings1, "16:9")->trigger();
  EXPECT_TRUE(w.MnAspectRatio16B9->isChecked());
  // 16.0f / 9.0f is the same float as the 1.7777778f in AspectItemsSetThePlayersRatio.
  EXPECT_EQ(w.RODododi.AspectRatio(), 16.0f / 9.0f);
  ItemByCaption(SubMenuByCaption(w.MnSettings1, "声道"), "左声道")->trigger();
  EXPECT_TRUE(w.MnSoundLeft->isChecked());
  EXPECT_EQ(w.ChannelChoice(), TChannelChoice::ccLeft);
  ItemByCaption(SubMenuByCaption(w.MnSettings1, "音量"), "100")->trigger();
  EXPECT_TRUE(w.MnSoundValues[10]->isChecked());
  EXPECT_EQ(w.RODododi.AudioVolume.load(), 255);

  // A second opening rebuilds the mirrors from the main menu, so the marks set through the first
  // mirrors must show again.
  w.PopupMenu1Popup();
  EXPECT_TRUE(ItemByCaption(w.MnSettings1, "始终在最前面")->isChecked());
  EXPECT_FALSE(ItemByCaption(w.MnSettings1, "从不在最前面")->isChecked());
  EXPECT_TRUE(ItemByCaption(w.MnSettings1, "16:9")->isChecked());
  EXPECT_TRUE(ItemByCaption(SubMenuByCaption(w.MnSettings1, "音量"), "100")->isChecked());
  EXPECT_EQ(Captions(w.MnSettings1), Captions(w.MnSettings));  // refilled, not appended
}

TEST_F(MainWindow, ContextMenuTakesTheTransportButtonsState) {
  TFmMain& w = MakeWindow();
  // A state event alone sets the play item's caption; the next button is enabled by hand to stand
  // in for a following file.
  w.RODododiState(TPlayState::psPlay);
  w.SBtnNext->setEnabled(true);
  w.PopupMenu1Popup();
  EXPECT_EQ(w.MnPlay->text(), "暂停");
  EXPECT_TRUE(w.MnStop->isEnabled());
  // MnPrevious follows SBtnPrevious, which stays disabled here.
  EXPECT_FALSE(w.MnPrevious->isEnabled());
  EXPECT_TRUE(w.MnNext->isEnabled());
  w.RODododiState(TPlayState::psPause);
  w.PopupMenu1Popup();
  EXPECT_EQ(w.MnPlay->text(), "继续");
}

// A file's name in a play list is text: a mirror keeps it as it is, '&' included.
TEST_F(MainWindow, MirrorsKeepFileNamesAsText) {
  // In Qt, '&' marks a mnemonic in menu texts, "[*]" is a placeholder in window titles and "<b>"
  // is markup; the name must pass through every one of them unchanged.
  const QString file = Work("R&D [*] <b>.mp4");
  apptest::WriteBytes(file, "x");
  TFmMain& w = MakeWindow();
  // The activation callback does nothing, because this test only reads the item that gets added.
  AddVideoFileToLastPlayMenu(file, w.MnLastPlay, [](QAction*) {});
  w.PopupMenu1Popup();
  QMenu* recent = SubMenuByCaption(w.MnFile1, "最近播放");
  ASSERT_NE(recent, nullptr);
  ASSERT_EQ(recent->actions().size(), 1);
  // A recent item's caption is its 1-based position, a colon and the bare file name; ItemHint
  // keeps the full path.
  EXPECT_EQ(MenuTextPlain(recent->actions()[0]->text()), "1: R&D [*] <b>.mp4");
  EXPECT_EQ(ItemHint(recent->actions()[0]), file);
}

TEST_F(MainWindow, ChannelChoiceRewritesStereoOnly) {
  TFmMain& w = MakeWindow();
  struct Case {
    QAction* item;
    int channels;
    std::vector<int16_t> expected;
  };
  // These are two stereo frames, interleaved left then right: (1000, -7) and (2000, -9).
  const std::vector<int16_t> input = {1000, -7, 2000, -9};
  // Left copies each left sample over its right one, and Right does the reverse. Any channel count
  // other than 2 leaves the buffer as it was.
  const std::vector<Case> cases = {
      {w.MnSoundLeft, 2, {1000, 1000, 2000, 2000}},
      {w.MnSoundRight, 2, {-7, -7, -9, -9}},
      {w.MnSoundStereo, 2, input},
      {w.MnSoundLeft, 1, input},
      {w.MnSoundRight, 4, input},
  };
  for (const Case& c : cases) {
    c.item->trigger();
    std::vector<int16_t> buf = input;
    // The length is in bytes: 4 samples of 2 bytes give 8. The rate is 44100.
    w.RODododiAudioHook(0, reinterpret_cast<uint8_t*>(buf.data()), int(buf.size() * 2), 44100, c.channels);
    EXPECT_EQ(buf, c.expected) << c.item->text().toStdString() << " channels " << c.channels;
  }
}

TEST_F(MainWindow, FilterTextCarriesValuesAndVariableIds) {
  // The first four values go into nativeeq and the last four into nativehue, in order, joined by
  // ", ".
  EXPECT_EQ(MakeVideoFilters(1, 2, 3, 4, 5, 6, 7, 8), "nativeeq=1:2:3:4, nativehue=5:6:7:8");
  TFmMain& w = MakeWindow();
  // A set drops duplicates, so a size of 4 shows that the four filter variables have distinct ids.
  const std::set<int32_t> ids = {w.FBrightness.Id(), w.FContrast.Id(), w.FHue.Id(), w.FSaturation.Id()};
  EXPECT_EQ(ids.size(), 4u);
  for (int32_t id : ids) EXPECT_GT(id, 0);
}

// The state events drive the play button's picture and hint, the stop button and the on-top
// style, by the on-top mode chosen.
TEST_F(MainWindow, StateEventsDriveButtonsAndOnTop) {
  TFmMain& w = MakeWindow();
  struct Step {
    TPlayState state;
    QString hint;
    int glyph;
    bool stopEnabled;
  };
  // Glyph 3 goes with the "暂停" hint, and glyph 2 with "继续" or "播放". The stop button is enabled
  // only in the play, pause and resume states.
  const std::vector<Step> steps = {{TPlayState::psPlay, "暂停", 3, true},
                                   {TPlayState::psPause, "继续", 2, true},
                                   {TPlayState::psResume, "暂停", 3, true},
                                   {TPlayState::psEnd, "播放", 2, false},
                                   {TPlayState::psPlay, "暂停", 3, true},
                                   {TPlayState::psStop, "播放", 2, false}};
  for (const Step& s : steps) {
    w.RODododiState(s.state);
    EXPECT_EQ(w.SBtnPlay->toolTip(), s.hint) << int(s.state);
    EXPECT_EQ(w.SBtnPlayGlyph(), s.glyph) << int(s.state);
    EXPECT_EQ(w.SBtnStop->isEnabled(), s.stopEnabled) << int(s.state);
  }

  struct OnTop {
    QAction* mode;
    bool playing, paused, stopped;
  };
  // NotTop is never on top. PlayOnTop is on top only while playing. StayOnTop is on top in every
  // state.
  for (const OnTop& c : std::vector<OnTop>{{w.MnNotTop, false, false, false},
                                           {w.MnPlayOnTop, true, false, false},
                                           {w.MnStayOnTop, true, true, true}}) {
    c.mode->trigger();
    w.RODododiState(TPlayState::psPlay);
    EXPECT_EQ(w.StayOnTop(), c.playing) << c.mode->text().toStdString();
    w.RODododiState(TPlayState::psPause);
    EXPECT_EQ(w.StayOnTop(), c.paused) << c.mode->text().toStdString();
    w.RODododiState(TPlayState::psResume);
    // The resume comes before the stop, so stop is reached the way playback would reach it.
    w.RODododiState(TPlayState::psStop);
    EXPECT_EQ(w.StayOnTop(), c.stopped) << c.mode->text().toStdString();
  }
  // "播放时最前面" chosen while nothing plays leaves the window normal.
  w.MnNotTop->trigger();
  // Choosing PlayOnTop after the last state event was psStop must not raise the window.
  w.MnPlayOnTop->trigger();
  EXPECT_FALSE(w.StayOnTop());
}

TEST_F(MainWindow, EndStartsTheAdvanceOnlyWithANextFile) {
  TFmMain& w = MakeWindow();
  // The duration is in microseconds: 5000000 shows as 00:00:05. A size of -1, -1 means there is no
  // picture, and the last two arguments are output parameters.
  w.RODododiFileOpen(5000000, -1, -1, w.RODododi.ScreenWidth, w.RODododi.ScreenHeight);
  w.RODododiState(TPlayState::psEnd);
  // At the end, the advance timer starts only if the next button is enabled; here it is still
  // disabled.
  EXPECT_FALSE(w.TimerPlayNext->isActive());
  EXPECT_EQ(w.LabelTime->text(), "00:00:05/00:00:05");
  // At the end, the slider sits at its rightmost place, the bar's width minus the slider's width.
  EXPECT_EQ(w.PanelTrackBar->SliderLeft(), w.PanelTrackBar->BarWidth() - TTrackBar::kSliderWidth);
  w.SBtnNext->setEnabled(true);
  w.RODododiState(TPlayState::psEnd);
  EXPECT_TRUE(w.TimerPlayNext->isActive());
}

TEST_F(MainWindow, FileOpenFitsTheWindowToTheFrame) {
  TFmMain& w = MakeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QSize before = w.size();
  int sw = 0, sh = 0;
  // 65000000 microseconds is 65 s, so the label shows 00:01:05. The returned screen size must
  // equal the frame, 400 x 300.
  w.RODododiFileOpen(65000000, 400, 300, sw, sh);
  EXPECT_EQ(w.PanelPlay->size(), QSize(400, 300));
  EXPECT_EQ(QSize(sw, sh), QSize(400, 300));
  // The window grows by exactly the frame minus the starting surface. That surface is 704 wide and
  // 500 - 16 - kHeight - 22 tall, so the controls around the surface keep their size.
  EXPECT_EQ(w.size() - before, QSize(400, 300) - QSize(704, 500 - 16 - TTrackBar::kHeight - 22));
  EXPECT_EQ(w.LabelTime->text(), "00:00:00/00:01:05");
  EXPECT_TRUE(w.PanelTrackBar->isEnabled());
  EXPECT_TRUE(w.LabelTime->isEnabled());
  EXPECT_EQ(w.FVideoWidth, 400);

  // The settings menu offers the original size once the surface differs from the frame.
  w.MnSettingsClick();
  EXPECT_FALSE(w.MnOriginalSize->isEnabled());
  // Growing the window by 50 x 40 moves the surface away from the frame size, so the item becomes
  // available.
  w.resize(w.width() + 50, w.height() + 40);
  w.MnSettingsClick();
  ASSERT_TRUE(w.MnOriginalSize->isEnabled());
  w.MnOriginalSize->trigger();
  EXPECT_EQ(w.PanelPlay->size(), QSize(400, 300));

  // Without a picture (sound only) the window keeps its size.
  const QSize kept = w.size();
  // Sound only (-1, -1): the window is not refitted, and the returned size is the surface as it
  // is.
  w.RODododiFileOpen(1000000, -1, -1, sw, sh);
  EXPECT_EQ(w.size(), kept);
  EXPECT_EQ(QSize(sw, sh), w.PanelPlay->size());
}

TEST_F(MainWindow, EscTogglesFullScreenAndDefaultLeavesIt) {
  TFmMain& w = MakeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect normal = w.geometry();
  // From windowed mode, Esc enters full screen. That hides the menu bar and the control panel and
  // keeps the window on top.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.MnFullScreen->isChecked());
  EXPECT_TRUE(w.FullScreen());
  EXPECT_FALSE(w.menuBar()->isVisible());
  EXPECT_FALSE(w.PanelControl->isVisible());
  EXPECT_TRUE(w.StayOnTop());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.MnFullScreen->isChecked());
  EXPECT_FALSE(w.FullScreen());
  EXPECT_TRUE(w.menuBar()->isVisible());
  EXPECT_TRUE(w.PanelControl->isVisible());
  EXPECT_FALSE(w.StayOnTop());
  // Leaving full screen restores the exact windowed geometry from before.
  EXPECT_EQ(w.geometry(), normal);

  // "默认": windowed layout, and every choice but mute back to its default.
  w.MnFullScreen->trigger();
  w.MnStayOnTop->trigger();
  w.MnAspectRatioFill->trigger();
  w.MnSoundRight->trigger();
  w.MnSoundValues[8]->trigger();
  // Mute is switched on just before the reset, to show that the reset leaves mute alone.
  w.MnMute->trigger();
  w.MnDefault->trigger();
  EXPECT_FALSE(w.MnFullScreen->isChecked());
  EXPECT_FALSE(w.FullScreen());
  EXPECT_TRUE(w.PanelControl->isVisible());
  EXPECT_TRUE(w.MnNotTop->isChecked());
  EXPECT_FALSE(w.StayOnTop());
  EXPECT_TRUE(w.MnAspectRatioKeep->isChecked());
  EXPECT_EQ(w.RODododi.AspectRatio(), 0.0f);
  EXPECT_TRUE(w.MnSoundStereo->isChecked());
  EXPECT_EQ(w.ChannelChoice(), TChannelChoice::ccStereo);
  EXPECT_TRUE(w.MnSoundValues[5]->isChecked());
  // The default volume is index 5, the "50" item, which maps to 5 * 26 = 130.
  EXPECT_EQ(w.RODododi.AudioVolume.load(), 130);
  EXPECT_TRUE(w.MnMute->isChecked());
}

TEST_F(MainWindow, PlayVideoRefusesAMissingFile) {
  TFmMain& w = MakeWindow();
  const QString missing = Work("gone.mp4");
  EXPECT_FALSE(w.PlayVideo(missing));
  // A missing file gives exactly one warning, with the full path in quotes, and PlayVideo returns
  // false.
  EXPECT_EQ(warnings, QStringList({"视频文件“" + missing + "”不存在。"}));
  // The refusal comes before the title changes.
  EXPECT_EQ(w.windowTitle(), "Quenlow");
}

// Playing needs the media libraries; these cases fail in the player and report its reason.
class MainWindowPlayer : public apptest::MainWindowTest {
 protected:
  // The SDL dummy drivers let the media libraries open their video and audio output without a real
  // device. The third argument of setenv (1) overwrites any value already set.
  void SetUp() override {
    MainWindowTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

TEST_F(MainWindowPlayer, UnplayableFilesReportTheirErrorCodes) {
  TFmMain& w = MakeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QString plain = Work("noise [*].mp4");
  apptest::WriteBytes(plain, apptest::Content(5000));
  // 5000 bytes of non-media content under an .mp4 name fail in the player with error 1003.
  EXPECT_FALSE(w.PlayVideo(plain));
  // Said in Chinese, the player's reason after it as the detail.
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith("“noise [*].mp4”不能播放：")) << warnings[0].toStdString();
  // The detail is everything after the first "详细信息：" marker.
  const QString detail = warnings[0].section("详细信息：", 1);
  EXPECT_TRUE(detail.startsWith("[错误1003]")) << warnings[0].toStdString();
  // The code must be followed by the player's own reason text, not stand alone.
  EXPECT_GT(detail.size(), QString("[错误1003]").size());
  // The title already names the file, as text.
  EXPECT_EQ(w.windowHandle()->title(), "Quenlow - noise [*].mp4");
  EXPECT_EQ(w.FVideoFileName, plain);
  EXPECT_FALSE(w.PanelPlay->Playing());

  // Containers: the first asks for the password; the second with the same password does not;
  // a third with another password asks again. Their bodies are noise, so each open fails.
  apptest::MakeContainer(Work("p1.bin"), Work("one.quenl"), u"ABC");
  apptest::MakeContainer(Work("p2.bin"), Work("two.quenl"), u"ABC");
  apptest::MakeContainer(Work("p3.bin"), Work("three.quenl"), u"XYZ");
  QStringList asked;
  // Each password prompt is answered automatically. The file it asks about is recorded, and "XYZ"
  // is typed for three.quenl and "ABC" for the others.
  apptest::AnswerDialogs<TFmPlayLogin>([&](TFmPlayLogin& d) {
    asked << d.FVideoFileName;
    d.LEditPswd->setText(d.FVideoFileName.endsWith("three.quenl") ? "XYZ" : "ABC");
    d.BtnOkClick();
    return d.result();
  });
  warnings.clear();
  EXPECT_FALSE(w.PlayVideo(Work("one.quenl")));
  EXPECT_FALSE(w.PlayVideo(Work("two.quenl")));
  EXPECT_FALSE(w.PlayVideo(Work("three.quenl")));
  // two.quenl is not asked about, because the password typed for one.quenl also opens it.
  EXPECT_EQ(asked, QStringList({Work("one.quenl"), Work("three.quenl")}));
  ASSERT_EQ(warnings.size(), 3);
  // All three containers fail later, at their noise bodies, with error 1002.
  for (const QString& text : warnings) EXPECT_TRUE(text.contains("详细信息：[错误1002]")) << text.toStdString();
  // The password last typed is the one kept for the next container.
  EXPECT_EQ(w.FPlayPswdStr, "XYZ");
  // For a container, the title adds, in angle brackets, the first name that was passed to
  // MakeContainer.
  EXPECT_EQ(w.windowTitle(), "Quenlow - three.quenl <p3.bin>");

  // A cancelled prompt: nothing plays and nothing is said.
  apptest::AnswerDialogs<TFmPlayLogin>([&](TFmPlayLogin&) { return int(QDialog::Rejected); });
  warnings.clear();
  EXPECT_FALSE(w.PlayVideo(Work("one.quenl")));
  EXPECT_TRUE(warnings.isEmpty());
}

// Previous and next move the folder list's mark before the play, even when the play fails.
TEST_F(MainWindowPlayer, PreviousAndNextWalkTheFolderList) {
  // Three files in one folder, which is listed in name order a, b, c.
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) apptest::WriteBytes(Work(name), apptest::Content(3000));
  TFmMain& w = MakeWindow();
  w.AddToPlayLists(Work("a.mp4"));
  // The current file is set by hand, so the folder list's mark starts at a even though nothing
  // played.
  w.FVideoFileName = Work("a.mp4");
  EXPECT_FALSE(w.SBtnPrevious->isEnabled());
  EXPECT_TRUE(w.SBtnNext->isEnabled());
  w.SBtnNext->click();
  EXPECT_EQ(w.FVideoFileName, Work("b.mp4"));
  EXPECT_TRUE(w.SBtnPrevious->isEnabled());
  EXPECT_TRUE(w.SBtnNext->isEnabled());
  // Item index 1 of the folder list is b.
  EXPECT_TRUE(w.MnCurrentFolder->actions()[1]->isChecked());
  w.SBtnNext->click();
  EXPECT_EQ(w.FVideoFileName, Work("c.mp4"));
  EXPECT_FALSE(w.SBtnNext->isEnabled());
  w.SBtnPrevious->click();
  EXPECT_EQ(w.FVideoFileName, Work("b.mp4"));
  // Each of the three moves tried to play and failed, and each failure added a warning.
  EXPECT_EQ(warnings.size(), 3);  // each play failed, and said so
  // The recent list only takes files that played.
  EXPECT_EQ(Captions(w.MnLastPlay), QStringList({"1: a.mp4"}));
}

TEST_F(MainWindow, PlayButtonWithNothingToReplayOpensTheDialog) {
  TFmMain& w = MakeWindow();
  QList<int> asked;
  // The hook stands in for the file dialog. It returns an empty list, so nothing opens, and it
  // records which filter was preselected.
  SetOpenFilesHook([&](QWidget*, const QStringList& filters, int selected, bool multiple) {
    EXPECT_FALSE(multiple);
    asked << selected;
    EXPECT_TRUE(filters[selected].startsWith(asked.size() == 1 ? "所有视频(" : "加密视频("))
        << filters[selected].toStdString();
    return QStringList();
  });
  w.SBtnPlay->click();
  w.MnEncryptPlay->trigger();
  // With nothing to replay, the play button preselects filter 0; the encrypted-play item
  // preselects filter 1.
  EXPECT_EQ(asked, QList<int>({0, 1}));
}

TEST_F(MainWindow, StartupTimerWelcomesOrPlaysTheArgument) {
  {
    int welcomes = 0;
    // The welcome dialog is counted and rejected.
    apptest::AnswerDialogs<TFmWelcome>([&](TFmWelcome&) {
      ++welcomes;
      return int(QDialog::Rejected);
    });
    TFmMain& w = MakeWindow();
    // The start-up slot is called directly instead of waiting for the 100 ms timer; it stops the
    // timer itself.
    w.TimerAssociatePlayTimer();
    EXPECT_EQ(welcomes, 1);
    EXPECT_FALSE(w.TimerAssociatePlay->isActive());
    // After this first start-up, GetFileType reports the .quenl type.
    EXPECT_TRUE(GetFileType(".quenl"));
    SaveWelcomeTag(true);
    // Once the welcome tag is saved, a new window starts without the welcome.
    MakeWindow().TimerAssociatePlayTimer();
    EXPECT_EQ(welcomes, 1);
  }
  SaveWelcomeTag(false);
  // From here on, any dialog at all fails the test.
  quenlow::SetDialogHook([](QDialog& d) -> int {
    ADD_FAILURE() << "no dialog expected: " << d.metaObject()->className();
    return QDialog::Rejected;
  });
  // A first parameter naming no file: nothing plays, nothing is said, no welcome.
  TFmMain& w = MakeWindow({Work("missing.mp4"), "more"});
  w.TimerAssociatePlayTimer();
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_TRUE(w.FVideoFileName.isEmpty());
}

TEST_F(MainWindow, ClosingSavesTheRecentListWhenAsked) {
  const QString a = Work("a.mp4"), b = Work("b.mp4");
  apptest::WriteBytes(a, "a");
  apptest::WriteBytes(b, "b");
  {
    TFmMain& w = MakeWindow();
    // There is a recent entry, but SaveLastPlayFile is off, so closing must not write the list.
    AddVideoFileToLastPlayMenu(a, w.MnLastPlay, [](QAction*) {});
    // A handler set on the player (the window sets its own) is gone after the close.
    w.RODododi.OnVideoHook = [](TCustomPlayer*, TBitmap&, int64_t, bool&) {};
    // The window's own handlers are set at construction; the close must clear them together with
    // the one set by the test.
    ASSERT_TRUE(w.RODododi.OnPosition && w.RODododi.OnState && w.RODododi.OnAudioHook);
    w.close();
    EXPECT_FALSE(w.RODododi.OnVideoHook || w.RODododi.OnPosition || w.RODododi.OnState ||
                 w.RODododi.OnAudioHook || w.RODododi.OnFrameHook);
    EXPECT_FALSE(QFile::exists(LastPlayVideoFile()));
    // The close writes the flag back even when it is false.
    EXPECT_EQ(Registry().ReadBool("SaveLastPlayFile"), false);
  }
  Registry().WriteBool("SaveLastPlayFile", true);
  {
    TFmMain& w = MakeWindow();
    EXPECT_TRUE(w.SaveLastPlayFile);
    AddVideoFileToLastPlayMenu(a, w.MnLastPlay, [](QAction*) {});
    AddVideoFileToLastPlayMenu(b, w.MnLastPlay, [](QAction*) {});
    w.close();
    // The list is saved newest first: b was added after a.
    EXPECT_EQ(ReadLastPlayList(LastPlayVideoFile()), QStringList({b, a}));
    EXPECT_EQ(Registry().ReadBool("SaveLastPlayFile"), true);
  }
  // The next window starts with that list.
  TFmMain& w = MakeWindow();
  // On load, the saved order becomes the captions 1 and 2.
  EXPECT_EQ(Captions(w.MnLastPlay), QStringList({"1: b.mp4", "2: a.mp4"}));
}

TEST_F(MainWindow, TextAdvertisementsRotateAndOpen) {
  TFmMain& w = MakeWindow();
  // With no advertisement shown yet, a click opens the home page.
  w.LabelAdClick();
  ASSERT_EQ(openedUrls.size(), 1);
  EXPECT_EQ(openedUrls[0].toString(), HomePageAddress());

  // Each entry splits at its first '=' into caption and address, so the second address keeps its
  // own "a=b". The third entry has no '=' and shows an empty caption.
  w.TextAdStringList = {"One=http://one.example/", "<b>Two</b>=http://two.example/a=b", "no address"};
  QStringList shown;
  for (int i = 0; i < 4; ++i) {
    w.TimerTextAdTimer();
    shown << w.LabelAd->text();
  }
  // The fourth tick wraps back to the first entry.
  EXPECT_EQ(shown, QStringList({"One", "<b>Two</b>", "", "One"}));
  // The label is plain text, so "<b>Two</b>" shows as written instead of in bold.
  EXPECT_EQ(w.LabelAd->textFormat(), Qt::PlainText);
  w.TimerTextAdTimer();
  // The fifth tick shows the second entry, and a click opens that entry's address, '=' included.
  w.LabelAdClick();
  EXPECT_EQ(openedUrls.last().toString(), "http://two.example/a=b");

  // While DownloadInfo is set, a tick leaves the label as it is, and the rotation does not
  // advance.
  DownloadInfo = true;
  w.TimerTextAdTimer();
  DownloadInfo = false;
  EXPECT_EQ(w.LabelAd->text(), "<b>Two</b>");  // the turn was skipped
  w.TimerTextAdTimer();
  // The next tick moves on to the third entry, whose caption is empty.
  EXPECT_EQ(w.LabelAd->text(), "");
}

TEST_F(MainWindow, LongAdvertisementIsCutWithAnEllipsisAndShownWholeInItsTip) {
  TFmMain& w = MakeWindow();
  const QString caption = QStringLiteral("最新版本的 Quenlow 已经发布，加密播放更快，欢迎下载试用新功能");
  w.TextAdStringList = {caption + "=http://one.example/"};
  w.TimerTextAdTimer();
  w.show();
  // A narrow window: the label has room for a part of the text.
  w.resize(w.minimumSizeHint().width() + 120, w.height());
  QApplication::processEvents();
  const QString shown = w.LabelAd->ShownText();
  EXPECT_EQ(w.LabelAd->text(), caption);
  EXPECT_GE(w.LabelAd->width(), 100);
  // U+2026 is the horizontal ellipsis that marks the cut.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // With the ellipsis removed, what remains must be the start of the caption.
  EXPECT_TRUE(caption.startsWith(shown.chopped(1))) << shown.toStdString();
  // The cut text, ellipsis included, must fit inside the label's contents rectangle.
  EXPECT_LE(w.LabelAd->fontMetrics().horizontalAdvance(shown), w.LabelAd->contentsRect().width());
  EXPECT_TRUE(w.LabelAd->toolTip().contains(caption));
  EXPECT_TRUE(w.LabelAd->toolTip().contains("http://one.example/"));
  // Wide enough, the whole text shows.
  w.resize(1200, w.height());
  QApplication::processEvents();
  EXPECT_EQ(w.LabelAd->ShownText(), caption);
}

// The share an incomplete container holds, from its trailer: the body of a whole container is
// the source rounded up to 16 bytes, so only a shorter body counts as incomplete.
TEST(EncryptedPercent, OnlyAShorterBodyThanTheRoundedSourceIsIncomplete) {
  // Worked cases: a source of 17 rounds up to a body of 32, so a body of 32 is whole. A body of 16
  // holds 16 of the 17 source bytes, which gives 94. A body of 272 out of a 1000-byte source gives
  // 27. An empty source has no share.
  const struct {
    int64_t source, body;
    std::optional<int> percent;
  } cases[] = {
      {17, 32, std::nullopt},  // whole, its last block padded
      {32, 32, std::nullopt},
      {17, 16, 94},
      {1000, 0, 0},            // stopped before the first chunk
      {1000, 272, 27},
      {0, 0, std::nullopt},    // an empty source
  };
  for (const auto& c : cases) {
    quenlow::TVideoHead head;
    head.SourVideoSize = c.source;
    head.EncryptVideoSize = c.body;
    EXPECT_EQ(quenlow::EncryptedPercent(head), c.percent) << c.source << "/" << c.body;
  }
  // IncompleteText puts the percentage into the fixed message.
  EXPECT_EQ(quenlow::IncompleteText(28), QStringLiteral("加密没有完成（已加密 28%）"));
}

TEST_F(MainWindow, DesktopShortcutSaysWhereItWasMadeOrThatItWasNot) {
  TFmMain& w = MakeWindow();
  const QString link = Dir("home") + "/Desktop/Quenlow.desktop";
  // When the shortcut is made, one information names the file that was written, and no warning
  // appears.
  w.MnDesktopLink->trigger();
  EXPECT_TRUE(QFile::exists(link));
  EXPECT_EQ(informations, QStringList{QStringLiteral("已在桌面创建快捷方式“") + link + QStringLiteral("”。")});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  // A desktop folder that cannot be made (a file has its name).
  informations.clear();
  QFile::remove(link);
  QDir(Dir("home") + "/Desktop").removeRecursively();
  // A plain file named Desktop keeps the folder from being made, so creating the shortcut fails.
  apptest::WriteBytes(Dir("home") + "/Desktop", "x");
  w.MnDesktopLink->trigger();
  EXPECT_TRUE(informations.isEmpty());
  // On failure, only the warning appears; no information is given.
  EXPECT_EQ(warnings, QStringList{QStringLiteral("不能在桌面创建快捷方式。")});
}

TEST_F(MainWindow, HelpItemShowsTheChineseHelpPageInAWindowOfItsOwn) {
  TFmMain& w = MakeWindow();
  w.MnHelpLocal->trigger();
  ASSERT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  // The help window is found as a child of the main window, yet it shows as a separate top-level
  // window.
  auto* help = w.findChild<quenlow::TFmHelp*>();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->isWindow());
  EXPECT_EQ(help->windowTitle(), QStringLiteral("Quenlow 帮助"));  // the page's <title>
  // Nothing was handed to the desktop (no browser, no editor).
  EXPECT_TRUE(openedUrls.isEmpty()) << openedUrls.value(0).toString().toStdString();
  // What it explains, the keys among it.
  const QString text = help->TextHelp->toPlainText();
  for (const char* topic : {"播放视频", "视频加密", "视频解密", "密码规则", "快捷键", "设置", "空格", "Shift",
                            "PgUp", "Esc", "鼠标滚轮", "字幕", "左声道"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
  EXPECT_FALSE(text.contains(QStringLiteral("左左道")));
  // A link within the page stays inside; a link to the maker's site goes to the desktop (the
  // check above could see it).
  const QUrl page = help->TextHelp->source();
  // Emitting the signal directly stands in for a click. A link to an anchor within the page must
  // open nothing outside and must leave the page source unchanged.
  emit help->TextHelp->anchorClicked(QUrl("#keys"));
  EXPECT_TRUE(openedUrls.isEmpty());
  EXPECT_EQ(help->TextHelp->source(), page);
  // A link to a full outside address goes to the desktop, and the page keeps that address in its
  // text.
  emit help->TextHelp->anchorClicked(QUrl("http://www.quenlow.com/help/"));
  EXPECT_EQ(openedUrls, QList<QUrl>{QUrl("http://www.quenlow.com/help/")});
  EXPECT_TRUE(help->TextHelp->toHtml().contains("http://www.quenlow.com/help/"));
  // Chosen again, the same window comes to the front; Esc closes it.
  w.MnHelpLocal->trigger();
  // Choosing the item again reuses the existing help window instead of creating a second one.
  EXPECT_EQ(w.findChildren<quenlow::TFmHelp*>().size(), 1);
  ASSERT_TRUE(QTest::qWaitForWindowActive(help));
  // Esc sent to the text browser closes the whole help window.
  QTest::keyClick(help->TextHelp, Qt::Key_Escape);
  EXPECT_FALSE(help->isVisible());
}

}  // namespace

