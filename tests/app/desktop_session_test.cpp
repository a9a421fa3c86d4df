// The main window in the desktop session, on an X display: files dropped on it, and a video
// that starts where it was left (the note in the control bar, the keyed positions file, the
// container rules and the "保存最近播放文件" switch). The bus side (screen saver, MPRIS) is
// tested end to end by tests/desktop/desktop_session_test.py.
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include "app/desktop_session.h"
#include "app/fm_main.h"
#include "app/fm_options.h"
#include "app/gui_sync.h"
#include "app/password_dialogs.h"
#include "app/registry.h"
#include "app/resume_positions.h"
#include "app/screen_inhibit.h"
#include "app/ui_hooks.h"
#include "app/unit_def.h"
#include "main_window_play_env.h"

namespace {

using namespace playtest;
using namespace quenlow;

constexpr const char* kClip90 = "clip_160x120_90s.mkv";
constexpr const char* kPassword = "RESUME7";

class DesktopSession : public MainWindowPlay {
 protected:
  void SetUp() override {
    MainWindowPlay::SetUp();
    if (IsSkipped()) return;
    if (!QFile::exists(Fixture(kClip90))) GTEST_SKIP() << "test media missing";
    qputenv("XDG_STATE_HOME", Dir("state").toUtf8());
  }
  void TearDown() override {
    SetDialogHook({});
    MainWindowPlay::TearDown();
  }
  QString StateDir() const { return Dir("state") + "/Quenlow"; }
  // A copy of a fixture in the work folder under name.
  QString Copy(const char* fixture, const QString& name) {
    const QString to = Work(name);
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(Fixture(fixture), to));
    return to;
  }
  QString Encrypt(const QString& plain) {
    QProcess p;
    p.start(QUENLOW_CRYPT, {"encrypt", "-p", kPassword, plain});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QFileInfo fi(plain);
    return fi.absolutePath() + "/" + fi.completeBaseName() + "[" + fi.suffix() + "].quenl";
  }
  // Sends the drag and the drop of files to the window; returns whether the drag was accepted.
  bool Drop(TFmMain& w, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint at = w.PanelPlay->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    return drop.isAccepted();
  }
  static bool Near(int64_t pts, double seconds) { return std::abs(pts / 1e6 - seconds) <= 1.0; }
  // Plays file, goes to 40 s, and closes the window there.
  void LeaveAt40(const QString& file) {
    TFmMain& w = MakeWindow({});
    w.SaveLastPlayFile = saveRecent;
    w.FPlayPswdStr = kPassword;
    ASSERT_TRUE(w.PlayVideo(file));
    ASSERT_TRUE(WaitUntil([&] { return w.RODododi.PlayState() == TPlayState::psPlay; }, 10000));
    w.RODododi.Seek(40'000'000, TSeekFlags{}, true);
    ASSERT_TRUE(WaitUntil([&] { return Near(w.RODododi.CurrentPTS(), 40.5); }, 10000)) << w.RODododi.CurrentPTS();
    QTest::qWait(300);  // the position event reaches the window
    w.close();
    window.reset();
  }
  // Opens file in a new window; returns the position it starts at (after the note had time).
  int64_t Reopen(const QString& file) {
    TFmMain& w = MakeWindow({});
    w.SaveLastPlayFile = saveRecent;
    w.FPlayPswdStr = kPassword;
    EXPECT_TRUE(w.PlayVideo(file));
    EXPECT_TRUE(WaitUntil([&] { return w.RODododi.PlayState() == TPlayState::psPlay; }, 10000));
    QTest::qWait(800);
    return w.RODododi.CurrentPTS();
  }
  bool saveRecent = true;
};

TEST_F(DesktopSession, DropsPlayVideosAndContainersLoadSubtitlesAndRefuseTheRest) {
  const QString first = Copy(fixtures::kAvH264AacMkv, "a_first.mkv");
  const QString second = Copy(fixtures::kAvH264AacMp4, "b_second.mp4");
  const QString container = Encrypt(Copy(fixtures::kAvH264AacMp4, "c_sealed.mp4"));
  const QString subtitle = Copy(fixtures::kExtSubSrt, "dropped.srt");
  const QString text = Work("notes.txt");
  apptest::WriteBytes(text, "not a video\n");
  TFmMain& w = MakeWindow({});
  QStringList prompts;
  SetDialogHook([&](QDialog& d) -> int {
    prompts << d.metaObject()->className();
    return QDialog::Rejected;
  });

  // Nothing plays yet: a subtitle file and a text file are refused (no dialog, no warning).
  EXPECT_FALSE(Drop(w, {subtitle}));
  EXPECT_FALSE(Drop(w, {text}));

  // Two videos: the first plays, the folder list follows it.
  ASSERT_TRUE(Drop(w, {second, first}));
  ASSERT_TRUE(WaitUntil([&] { return w.FVideoFileName == second && w.RODododi.VideoState(); }, 10000));
  EXPECT_FALSE(CaptionsOf(w.MnCurrentFolder).filter("a_first.mkv").isEmpty());
  EXPECT_TRUE(w.SBtnPrevious->isEnabled());  // a_first.mkv comes before it

  // A subtitle file during playback becomes the subtitle shown.
  ASSERT_TRUE(Drop(w, {subtitle}));
  ASSERT_TRUE(WaitUntil([&] {
    const int shown = w.RODododi.SubtitleIndex();
    for (const TSubtitleInfo& s : w.RODododi.Subtitles())
      if (s.Index == shown && QString::fromStdString(s.FileName).endsWith("dropped.srt")) return true;
    return false;
  }, 10000));
  EXPECT_EQ(w.FVideoFileName, second);

  // A text file is still refused while a video plays.
  EXPECT_FALSE(Drop(w, {text}));
  EXPECT_EQ(w.FVideoFileName, second);

  // A container asks for its password, as when opened from the menu.
  EXPECT_TRUE(prompts.isEmpty());
  ASSERT_TRUE(Drop(w, {container}));
  ASSERT_TRUE(WaitUntil([&] { return !prompts.isEmpty(); }, 5000));
  EXPECT_EQ(prompts, QStringList{"quenlow::TFmPlayLogin"});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(DesktopSession, AVideoLeftHalfwayStartsThereWithANoteAndHomeGoesToTheStart) {
  const QString clip = Copy(kClip90, "holiday.mkv");
  LeaveAt40(clip);

  // What is kept names no video: a keyed hash and a position, and the key beside it.
  const QByteArray positions = apptest::ReadBytes(StateDir() + "/positions");
  ASSERT_FALSE(positions.isEmpty());
  EXPECT_FALSE(positions.contains("holiday"));
  EXPECT_FALSE(positions.contains(Work("").toUtf8()));
  EXPECT_EQ(QFileInfo(StateDir() + "/positions.key").size(), 32);
  EXPECT_EQ(QFileInfo(StateDir() + "/positions").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  EXPECT_TRUE(Near(Reopen(clip), 40.8)) << window->RODododi.CurrentPTS();
  TFmMain& w = *window;
  TClickLabel* note = w.FDesktop->ResumeNote();
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), QStringLiteral("从 00:40 继续播放"));

  // Home goes to the start and takes the note away.
  // A shortcut of the window: it needs to be the active one (no window manager here).
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Home);
  ASSERT_TRUE(WaitUntil([&] { return w.RODododi.CurrentPTS() < 3'000'000; }, 5000)) << w.RODododi.CurrentPTS();
  EXPECT_FALSE(note->isVisible());

  // A subtitle file added opens the video again where it is: that is no resume (no note).
  w.RODododi.Seek(45'000'000, TSeekFlags{}, true);
  ASSERT_TRUE(WaitUntil([&] { return Near(w.RODododi.CurrentPTS(), 45.5); }, 5000));
  QTest::qWait(300);
  w.LoadSubtitleFile(PathToStd(Copy(fixtures::kExtSubSrt, "holiday.srt")));
  QTest::qWait(800);
  EXPECT_TRUE(Near(w.RODododi.CurrentPTS(), 46.5)) << w.RODododi.CurrentPTS();
  EXPECT_FALSE(note->isVisible());
}

TEST_F(DesktopSession, ContainersResumeOnlyWhenAskedAndFollowARename) {
  const QString sealed = Encrypt(Copy(kClip90, "private.mkv"));
  const QString renamed = Work("renamed.quenl");

  // The box is off by default: nothing is kept for a container.
  EXPECT_FALSE(ReadResumeEncryptedTag());
  LeaveAt40(sealed);
  EXPECT_FALSE(QFile::exists(StateDir() + "/positions"));
  ASSERT_TRUE(QFile::rename(sealed, renamed));
  EXPECT_LT(Reopen(renamed), 3'000'000);
  window.reset();

  // Ticked: the renamed container starts where it was left.
  SaveResumeEncryptedTag(true);
  LeaveAt40(renamed);
  ASSERT_TRUE(QFile::rename(renamed, sealed));
  EXPECT_TRUE(Near(Reopen(sealed), 40.8)) << window->RODododi.CurrentPTS();
  EXPECT_TRUE(window->FDesktop->ResumeNote()->isVisible());
}

TEST_F(DesktopSession, NothingIsWrittenWithoutSavingRecentFilesAndClearingForgets) {
  const QString clip = Copy(kClip90, "diary.mkv");
  saveRecent = false;
  LeaveAt40(clip);
  EXPECT_FALSE(QDir(StateDir()).exists());
  EXPECT_LT(Reopen(clip), 3'000'000);
  window.reset();

  // The same with saving on writes the positions (the folder above could have been made) ...
  saveRecent = true;
  LeaveAt40(clip);
  ASSERT_TRUE(QFile::exists(StateDir() + "/positions"));
  // ... and "清除最近播放文件" takes them away, as does switching the saving off.
  TFmMain& w = MakeWindow({});
  w.SaveLastPlayFile = true;
  auto options = [&](const std::function<void(TFmOptions&)>& act) {
    SetDialogHook([&](QDialog& d) -> int {
      auto* o = qobject_cast<TFmOptions*>(&d);
      if (!o) return QDialog::Rejected;
      act(*o);
      return d.result();
    });
    w.MnOtherSettingsClick();
    SetDialogHook({});
  };
  options([](TFmOptions& o) {
    o.BtnDeleteLastPlayFile->click();
    o.reject();
  });
  EXPECT_FALSE(QFile::exists(StateDir() + "/positions"));
  EXPECT_FALSE(QFile::exists(StateDir() + "/positions.key"));
  window.reset();
  LeaveAt40(clip);
  ASSERT_TRUE(QFile::exists(StateDir() + "/positions"));
  TFmMain& w2 = MakeWindow({});
  w2.SaveLastPlayFile = true;
  SetDialogHook([&](QDialog& d) -> int {
    auto* o = qobject_cast<TFmOptions*>(&d);
    if (!o) return QDialog::Rejected;
    o->CheckBoxSaveLastPlayFile->setChecked(false);
    o->BtnOk->click();
    return d.result();
  });
  w2.MnOtherSettingsClick();
  EXPECT_FALSE(w2.SaveLastPlayFile);
  EXPECT_FALSE(QFile::exists(StateDir() + "/positions"));
}

// Which playback holds the screen on (the bus side of it is the Python test's), and the media
// keys of the window.
TEST_F(DesktopSession, TheScreenIsKeptOnOnlyWhileAPictureOrAShownWindowPlays) {
  const QString clip = Copy(kClip90, "film.mkv");
  const QString sound = Copy(fixtures::kAudioPcmWav, "song.wav");
  TFmMain& w = MakeWindow({});
  TScreenInhibitor& inhibitor = w.FDesktop->Inhibitor();
  // The window hears of a state after the player has it.
  auto state = [&](TPlayState s) {
    return WaitUntil([&] { return w.RODododi.PlayState() == s; }, 15000) && (QTest::qWait(300), true);
  };
  // Keys without a character (QTest::keyClick takes only those with one).
  auto mediaKey = [&](Qt::Key key) {
    QTest::sendKeyEvent(QTest::Press, &w, key, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, &w, key, QString(), Qt::NoModifier);
  };
  EXPECT_FALSE(inhibitor.Active());
  ASSERT_TRUE(w.PlayVideo(clip));
  ASSERT_TRUE(state(TPlayState::psPlay));
  EXPECT_TRUE(inhibitor.Active());
  EXPECT_TRUE(inhibitor.XSuspended());

  // The media keys while the window is the active one.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  mediaKey(Qt::Key_MediaTogglePlayPause);
  ASSERT_TRUE(state(TPlayState::psPause));
  EXPECT_FALSE(inhibitor.Active());
  EXPECT_FALSE(inhibitor.XSuspended());
  mediaKey(Qt::Key_MediaPlay);
  ASSERT_TRUE(state(TPlayState::psResume));
  EXPECT_TRUE(inhibitor.Active());
  mediaKey(Qt::Key_MediaStop);
  ASSERT_TRUE(state(TPlayState::psStop));
  EXPECT_FALSE(inhibitor.Active());

  // A video minimised still holds the screen on; sound alone does not.
  w.showMinimized();
  ASSERT_TRUE(w.PlayVideo(clip));
  ASSERT_TRUE(state(TPlayState::psPlay));
  EXPECT_TRUE(inhibitor.Active());
  ASSERT_TRUE(w.PlayVideo(sound));
  ASSERT_TRUE(WaitUntil([&] { return w.FVideoFileName == sound; }, 10000) && state(TPlayState::psPlay));
  EXPECT_FALSE(inhibitor.Active());
  w.showNormal();
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.Active(); }, 5000));
  // To the end of the sound (5 s): let go.
  ASSERT_TRUE(state(TPlayState::psEnd));
  EXPECT_FALSE(inhibitor.Active());
}

// The positions file itself: newest first, at most 200, a key that is not the path.
TEST(ResumePositions, KeepsTheNewest200UnderKeysThatNameNoFile) {
  QTemporaryDir dir;
  TResumePositions p(dir.path() + "/Quenlow");
  EXPECT_TRUE(p.KeyOf("/videos/a.mkv", false, false).isEmpty());  // no key is made to look
  const QByteArray a = p.KeyOf("/videos/a.mkv", false, true);
  ASSERT_EQ(a.size(), 64);
  EXPECT_EQ(p.KeyOf("/videos/./a.mkv", false, false), a);
  EXPECT_NE(p.KeyOf("/videos/b.mkv", false, false), a);
  // Another key file: other keys for the same path.
  TResumePositions other(dir.path() + "/Other");
  EXPECT_NE(other.KeyOf("/videos/a.mkv", false, true), a);

  for (int i = 0; i < 205; ++i) p.Store(p.KeyOf(QString("/v/%1.mkv").arg(i), false, false), 31'000'000 + i);
  EXPECT_FALSE(p.Find(p.KeyOf("/v/4.mkv", false, false)));
  EXPECT_EQ(p.Find(p.KeyOf("/v/5.mkv", false, false)), 31'000'005);
  EXPECT_EQ(p.Find(p.KeyOf("/v/204.mkv", false, false)), 31'000'204);
  EXPECT_EQ(apptest::ReadBytes(p.PositionsFile()).count('\n'), kMaxResumePositions);
  p.Erase(p.KeyOf("/v/204.mkv", false, false));
  EXPECT_FALSE(p.Find(p.KeyOf("/v/204.mkv", false, false)));
}

TEST(ResumePositions, OnlyPositionsAwayFromBothEndsAreResumed) {
  struct Case {
    double at, length;
    bool resumed;
  } cases[] = {{29.9, 90, false}, {30, 90, true}, {45, 90, true}, {60, 90, true}, {60.1, 90, false}, {40, 50, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsResumablePosition(int64_t(c.at * 1e6), int64_t(c.length * 1e6)), c.resumed) << c.at << "/" << c.length;
  EXPECT_EQ(ResumeTimeText(754'000'000), "12:34");
  EXPECT_EQ(ResumeTimeText(3'723'000'000), "1:02:03");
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
