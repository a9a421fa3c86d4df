// TFmMain, the main window: the video surface, the progress bar and transport buttons, the
// menus and their context-menu mirrors, the player RODododi and the stream adapter ESA that
// serves containers to it through the decrypting reader.
//
// The window's code is split by concern:
//   fm_main_lifecycle.cpp  creation, layout, start-up timer, shutdown, advertisements
//   fm_main_menus.cpp      the menus, the context menu and its mirrors, the volume pop-up
//   fm_main_playback.cpp   PlayVideo, transport, the player's events, play lists, ESA handlers
//   fm_main_view.cpp       full screen, original size, on-top modes, aspect, channel, volume
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "container/reader.h"
#include "mediaio/event_stream_adapter.h"
#include "player/channel_hook.h"
#include "player/filter_variables.h"
#include "player/player.h"
#include "online/ad_content.h"

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QToolButton;

namespace quenlow {

class TCheckForUpdate;
class TDesktopSession;
class THostInputFilter;
class TTrackBar;
class TVideoSurface;

// The volume items' mapping: min(caption * 26 div 10, 255).
int SoundValueToVolume(int ACaptionValue);

// The video filter text: "nativeeq=%d:%d:%d:%d, nativehue=%d:%d:%d:%d" with brightness,
// contrast, their variable identifiers, hue, saturation and theirs.
std::string MakeVideoFilters(int32_t ABrightness, int32_t AContrast, int32_t ABrightnessId,
                             int32_t AContrastId, int32_t AHue, int32_t ASaturation, int32_t AHueId,
                             int32_t ASaturationId);

// APicture scaled down, keeping its proportions, to fit within ALimit (unchanged when it fits).
QSize FitPictureSize(QSize APicture, QSize ALimit);

// AddToMenu: appends to B a copy of every item of a (caption, hint, enabled state, radio flag
// and grouping, check mark; sub-menus copied recursively). Choosing a copy acts on the item it
// copies, so every state a handler keeps changes on the original.
void AddToMenu(QMenu* a, QMenu* B);

// The update check started last by a main window (nothing once it has ended).
QPointer<TCheckForUpdate> StartedCheckForUpdate();

// A one-line text that acts on a left click (LabelAd). A text wider than the label is cut at
// its end with "…"; text() keeps it whole.
class TClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;
  // What the label shows at its present width.
  QString ShownText() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

class TFmMain : public QMainWindow {
  Q_OBJECT
 public:
  // AParams: the command line's parameters after the program name.
  explicit TFmMain(QStringList AParams = {}, QWidget* parent = nullptr);  // FormCreate
  ~TFmMain() override;                                                   // FormDestroy
  // What the close saves (recent list, last file), for a quit forced past a stuck loop.
  void SaveAtForcedQuit();

  // ---- controls ----
  QWidget* PanelPlay0;
  TVideoSurface* PanelPlay;
  QWidget* PanelImnage;
  QLabel* ImageAd;
  QLabel* PanelCloseAd;
  QWidget* PanelControl;
  TTrackBar* PanelTrackBar;
  QWidget* PanelButton;
  QToolButton* SBtnPlay;
  QToolButton* SBtnStop;
  QToolButton* SBtnPrevious;
  QToolButton* SBtnNext;
  QToolButton* SBtnSoundValue;
  TClickLabel* LabelAd;
  QLabel* LabelTime;

  // ---- main menu ----
  QMenu* MnFile;
  QAction* MnEncryptPlay;
  QAction* MnGeneralPlay;
  QMenu* MnCurrentFolder;
  QMenu* MnLastPlay;
  QAction* MnEncrypt;
  QAction* MnDecrypt;
  QAction* MnDesktopLink;
  QAction* MnStartMenuLink;
  QAction* MnExit;

  QMenu* MnSettings;
  QAction* MnFullScreen;
  QAction* MnOriginalSize;
  QAction* MnNotTop;
  QAction* MnPlayOnTop;
  QAction* MnStayOnTop;
  QAction* MnAspectRatioKeep;
  QAction* MnAspectRatio4B3;
  QAction* MnAspectRatio16B9;
  QAction* MnAspectRatioFill;
  QMenu* MnChannel;
  QAction* MnSoundLeft;
  QAction* MnSoundRight;
  QAction* MnSoundStereo;
  QMenu* MnSound;
  QAction* MnMute;
  QList<QAction*> MnSoundValues;  // MnSoundValue0 … MnSoundValue100
  QAction* MnOtherSettings;
  QAction* MnDefault;
  QMenu* MnSubtitle;  // "字幕", filled when it opens

  QMenu* MnHelp;
  QAction* MnHelpLocal;
  QAction* MnWelcome;
  QAction* MnAbout;
  QAction* MnHomePage;
  QAction* MnEmail;
  QAction* MnChat;
  QMenu* MnProducts;

  // ---- context menus ----
  QMenu* PopupMenu1;
  QMenu* MnFile1;
  QMenu* MnSettings1;
  QMenu* MnHelp1;
  QAction* MnPlay;
  QAction* MnStop;
  QAction* MnPrevious;
  QAction* MnNext;
  QMenu* MnSubtitle1;  // "字幕" of the context menu
  QMenu* PopupMenuSoundValue;

  // ---- timers ----
  QTimer* TimerAssociatePlay;
  QTimer* TimerPlayNext;
  QTimer* TimerTextAd;
  QTimer* TimerImageAd;

  // ---- non-visual parts ----
  TRODododi RODododi;
  THostInputFilter* FHostInputFilter = nullptr;  // routes PanelPlay's input to it
  TEventStreamAdapter ESA;

  // ---- state ----
  TDecryptingReader FReader;  // FVideoHead and FStream of the container being played
  QString FOldFileName;
  TFilterVariable FBrightness, FContrast, FSaturation, FHue;
  QString FVideoFileName;
  QString FPlayPswdStr;
  // The format 2 password that opened the last format 2 container (memory only): tried first on
  // the next one, so a series asks once.
  std::string FPlayPswd2;
  // Opens a format 2 container for playing: its file key from this run's cache, from FPlayPswd2
  // (one hash), or from the password dialog. False when the user cancels.
  bool UnlockFormat2(const QString& AVideoFileName);
  // The reader met a damaged chunk: playback stops, the window says "文件已损坏".
  void ReaderDamaged();
  int FVideoWidth = -1;
  int FVideoHeight = -1;
  bool FIsEncryptVideo = false;
  TTextAdRotator FTextAd;  // FTextAdIndex
  int FImageAdIndex = 0;
  QStringList TextAdStringList;
  QStringList ImageAdStringList;
  bool SaveLastPlayFile = false;
  // Screen-saver inhibition, MPRIS, drops and resume positions (desktop_session.h).
  TDesktopSession* FDesktop = nullptr;

  // ---- start-up and shutdown (fm_main_lifecycle.cpp) ----
  // Whether a new window starts the background update check (tests switch it off).
  static bool AutoStartCheckForUpdate;
  void TimerAssociatePlayTimer();
  // Starts the background update check (once).
  void StartCheckForUpdate();
  QPointer<TCheckForUpdate> CheckForUpdateThread() const { return FCheckForUpdate; }
  void TimerTextAdTimer();
  void LabelAdClick();
  void TimerImageAdTimer();

  // ---- menus (fm_main_menus.cpp) ----
  void PopupMenu1Popup();
  void PopupMenuSoundValuePopup();
  void SBtnSoundValueClick();
  void MnEncryptClick();
  void MnDecryptClick();
  void MnDesktopLinkClick();
  void MnStartMenuLinkClick();
  void MnOtherSettingsClick();
  void MnWelcomeClick();
  void MnAboutClick();
  void MnHelpLocalClick();

  // ---- playback (fm_main_playback.cpp) ----
  bool PlayVideo(const QString& AVideoFileName);
  void MnEncryptPlayClick();
  void MnGeneralPlayClick();
  void SBtnPlayClick();
  void SBtnStopClick();
  void SBtnPreviousClick();
  void SBtnNextClick();
  void TimerPlayNextTimer();
  void RODododiFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight, int& AScreenWidth,
                        int& AScreenHeight);
  void RODododiPosition(int64_t APTS);
  void RODododiState(TPlayState APlayState);
  void SetSBtnGlyph(QToolButton* ASBtn, int GryphIndex);
  int SBtnPlayGlyph() const { return FPlayGlyph; }
  void MnCurrentFolderItemClick(QAction* item);
  void MnLastPlayItemClick(QAction* item);
  // After a successful play chosen from a dialog or the command line: both play lists.
  void AddToPlayLists(const QString& AFileName);
  bool ESAOpen();
  int32_t ESARead(void* Buffer, int32_t Count);
  int64_t ESASeek(int64_t Offset, TStreamOrigin Origin);
  int32_t ESAWrite(const void* Buffer, int32_t Count);
  void ESAClose();

  // ---- subtitles (fm_main_subtitles.cpp) ----
  // Fills a "字幕" menu: the playback's subtitles (the one shown checked), "无字幕", and
  // "加载字幕文件...".
  void FillSubtitleMenu(QMenu* AMenu);
  // Shows subtitle AIndex of the playback's list (-1: none) for the rest of this video.
  void SelectSubtitle(int AIndex);
  void LoadSubtitleFileClick();
  // Adds a subtitle file to the current video and shows it (the video opens again where it was).
  void LoadSubtitleFile(const std::string& AFileName);

  // ---- view and sound (fm_main_view.cpp) ----
  void MnFullScreenClick();
  void MnSettingsClick();
  void MnOriginalSizeClick();
  // Gives the video surface the picture's size, scaled down to fit the screen's available
  // area with the menu, the controls and the frame, and keeps the whole window on the screen.
  void FitWindowToVideo(int AWidth, int AHeight);
  void MnNotTopClick();
  void MnPlayOnTopClick();
  void MnStayOnTopClick();
  void MnAspectRatioClick(QAction* item, float AValue);
  void MnSoundLeftClick();
  void MnSoundRightClick();
  void MnSoundStereoClick();
  void MnMuteClick();
  // A volume item of AMenu (MnSound or the pop-up copy) was chosen.
  void MnSoundValue10Click(QMenu* AMenu, QAction* item);
  void MnDefaultClick();
  // The volume in per cent (the volume items' scale), changed by the keys and the wheel.
  void ChangeVolume(int ADeltaPercent);
  int VolumePercent() const { return FVolumePercent; }
  // Shows AText briefly (AMs milliseconds) over the top-left corner of the picture, in full
  // screen too: the volume after each change, a note about the video being played.
  void ShowNote(const QString& AText, int AMs);
  QLabel* LabelNote = nullptr;  // the text shown by ShowNote (made at its first use)
  // Seeks ASeconds from the position shown (nothing while stopped or at the end).
  void SeekBy(int ASeconds);
  void RODododiAudioHook(int64_t APTS, uint8_t* ASample, int ASize, int ASampleRate, int AChannels);
  // The window's stay-on-top style.
  void SetStayOnTop(bool AOnTop);
  bool StayOnTop() const { return FStayOnTop; }
  bool FullScreen() const;
  TChannelChoice ChannelChoice() const { return FChannel.load(); }

 protected:
  void closeEvent(QCloseEvent* e) override;  // FormCloseQuery
  void keyPressEvent(QKeyEvent* e) override; // FormKeyPress
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* e) override;    // WMWindowPosChanged
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Carries out a player key (Space, F, Esc, the arrows…); false for any other key.
  bool PlayerKey(QKeyEvent* e);
  void CreateControls();
  void CreateMenus();
  void CreatePopupMenus();
  void CreateTimers();
  void BindPlayer();
  void FormCloseQuery();
  void RegisterMediaOnce();
  void CenterImageAd();
  // Before a video opens: the subtitle files added to it (none for another video).
  void PrepareSubtitles(const QString& AVideoFileName);
  // After it opened: the subtitle chosen for it, if any.
  void ApplySubtitleChoice();
  // The volume as a note ("音量 55%", "（静音）" added while muted).
  void ShowVolume();

  QStringList FParams;
  QPointer<TCheckForUpdate> FCheckForUpdate;
  std::atomic<TChannelChoice> FChannel{TChannelChoice::ccStereo};
  bool FStayOnTop = false;
  bool FFullScreen = false;
  QRect FNormalGeometry;  // the window before full screen
  bool FNormalMaximized = false;
  int FVolumePercent = 50;
  static constexpr int kSubtitleDefault = -2;  // the player's own choice
  QString FSubtitleVideo;                     // the video the three below belong to
  std::vector<std::string> FSubtitleFiles;
  int FSubtitleChoice = kSubtitleDefault;
  bool FClosed = false;
  int FPlayGlyph = 2;
  QActionGroup* FOnTopGroup = nullptr;
  QTimer* FNoteTimer = nullptr;
};

}  // namespace quenlow
