// View and sound settings of the 设置 menu: full screen, original size, the on-top modes, the
// aspect ratios, the sound channel, mute, volume and "默认".
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "fm_main.h"
#include "fonts.h"
#include "glyphs.h"
#include "unit_def.h"
#include "video_surface.h"

namespace quenlow {

int SoundValueToVolume(int ACaptionValue) { return std::min(ACaptionValue * 26 / 10, 255); }

bool TFmMain::FullScreen() const { return FFullScreen; }

void TFmMain::SetStayOnTop(bool AOnTop) {
  FStayOnTop = AOnTop;
  // The hint goes to the window manager on the existing window: recreating the top-level
  // window would take the video surface's native window away from the player.
  if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, AOnTop);
}

void TFmMain::MnFullScreenClick() {
  // The item's check mark has been inverted by the click.
  if (MnFullScreen->isChecked()) {
    menuBar()->hide();
    centralWidget()->layout()->setContentsMargins(0, 0, 0, 0);
    PanelControl->hide();
    SetStayOnTop(true);
    if (!FFullScreen) {
      FNormalGeometry = geometry();
      FNormalMaximized = windowState() & Qt::WindowMaximized;
    }
    FFullScreen = true;
    // Without a window manager nobody carries the full-screen state out: the window covers
    // the screen by itself first (a geometry set afterwards would end the state).
    if (screen()) setGeometry(screen()->geometry());
    setWindowState(windowState() | Qt::WindowFullScreen);
  } else {
    menuBar()->show();
    centralWidget()->layout()->setContentsMargins(8, 8, 8, 8);
    PanelControl->show();
    SetStayOnTop(false);
    const bool wasFullScreen = FFullScreen;
    FFullScreen = false;
    setWindowState(Qt::WindowNoState);
    if (wasFullScreen && FNormalGeometry.isValid()) setGeometry(FNormalGeometry);
    // A window maximised before full screen is maximised again.
    if (wasFullScreen && FNormalMaximized) setWindowState(Qt::WindowMaximized);
  }
  centralWidget()->layout()->activate();
  // The window system takes a moment to carry out the new state: the video follows the surface
  // 10 ms later (without holding up the GUI thread).
  QTimer::singleShot(10, this, [this] { RODododi.UpdateScreenPosition(); });
}

void TFmMain::MnSettingsClick() {
  MnOriginalSize->setEnabled(false);
  if ((FVideoWidth > 0 && PanelPlay->width() != FVideoWidth) ||
      (FVideoHeight > 0 && PanelPlay->height() != FVideoHeight))
    MnOriginalSize->setEnabled(true);
}

void TFmMain::MnOriginalSizeClick() {
  if (FVideoWidth > 0 && FVideoHeight > 0) FitWindowToVideo(FVideoWidth, FVideoHeight);
}

QSize FitPictureSize(QSize APicture, QSize ALimit) {
  if (APicture.width() <= ALimit.width() && APicture.height() <= ALimit.height()) return APicture;
  const double scale = std::min(double(std::max(ALimit.width(), 1)) / APicture.width(),
                                double(std::max(ALimit.height(), 1)) / APicture.height());
  return QSize(std::max(1, int(APicture.width() * scale)), std::max(1, int(APicture.height() * scale)));
}

void TFmMain::FitWindowToVideo(int AWidth, int AHeight) {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect avail = s ? s->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
  // What the window needs around the picture: menu, border, controls, and the window
  // manager's frame (none before the window is framed).
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize around = size() - PanelPlay->size() + frame;
  const QSize picture = FitPictureSize(QSize(AWidth, AHeight), avail.size() - around);
  resize(width() + picture.width() - PanelPlay->width(), height() + picture.height() - PanelPlay->height());
  if (layout()) layout()->activate();
  if (centralWidget()->layout()) centralWidget()->layout()->activate();
  // The whole window on the screen, title bar and controls included.
  const QRect outer = frameGeometry();
  const int x = std::max(avail.left(), std::min(outer.left(), avail.right() + 1 - outer.width()));
  const int y = std::max(avail.top(), std::min(outer.top(), avail.bottom() + 1 - outer.height()));
  if (x != outer.left() || y != outer.top()) move(x, y);
}

void TFmMain::MnNotTopClick() {
  MnNotTop->setChecked(true);
  SetStayOnTop(false);
}

void TFmMain::MnPlayOnTopClick() {
  MnPlayOnTop->setChecked(true);
  SetStayOnTop(!RODododi.Paused());
}

void TFmMain::MnStayOnTopClick() {
  MnStayOnTop->setChecked(true);
  SetStayOnTop(true);
}

void TFmMain::MnAspectRatioClick(QAction* item, float AValue) {
  item->setChecked(true);
  RODododi.SetAspectRatio(AValue);
}

void TFmMain::MnSoundLeftClick() {
  MnSoundLeft->setChecked(true);
  FChannel = TChannelChoice::ccLeft;
}

void TFmMain::MnSoundRightClick() {
  MnSoundRight->setChecked(true);
  FChannel = TChannelChoice::ccRight;
}

void TFmMain::MnSoundStereoClick() {
  MnSoundStereo->setChecked(true);
  FChannel = TChannelChoice::ccStereo;
}

void TFmMain::MnMuteClick() {
  // The item's check mark has been inverted by the click.
  RODododi.Mute = MnMute->isChecked();
  SetSBtnGlyph(SBtnSoundValue, MnMute->isChecked() ? kGlyphSoundOff : kGlyphSoundOn);
  ShowVolume();
}

void TFmMain::MnSoundValue10Click(QMenu* AMenu, QAction* item) {
  const int i = AMenu->actions().indexOf(item);
  const QList<QAction*> items = MnSound->actions();
  if (i >= 0 && i < items.size()) items[i]->setChecked(true);
  FVolumePercent = MenuTextPlain(item->text()).toInt();
  RODododi.AudioVolume = SoundValueToVolume(FVolumePercent);
  ShowVolume();
}

void TFmMain::ChangeVolume(int ADeltaPercent) {
  FVolumePercent = std::clamp(FVolumePercent + ADeltaPercent, 0, 100);
  RODododi.AudioVolume = SoundValueToVolume(FVolumePercent);
  // The menu marks its item nearest to the volume (55 marks 60).
  const int nearest = (FVolumePercent + 5) / 10 * 10;
  for (QAction* item : MnSoundValues)
    item->setChecked(MenuTextPlain(item->text()).toInt() == nearest);
  ShowVolume();
}

void TFmMain::ShowVolume() {
  QString text = QStringLiteral("音量 %1%").arg(FVolumePercent);
  if (MnMute->isChecked()) text += QStringLiteral("（静音）");
  ShowNote(text, 1500);
}

void TFmMain::ShowNote(const QString& AText, int AMs) {
  if (!LabelNote) {
    // A window of its own above the video (the picture is drawn into a native window that
    // would cover a child label), shown without taking the focus from the main window.
    LabelNote = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    LabelNote->setObjectName("LabelNote");
    LabelNote->setAttribute(Qt::WA_ShowWithoutActivating);
    LabelNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelNote->setTextFormat(Qt::PlainText);
    LabelNote->setFont(AppFont(14));
    LabelNote->setMargin(6);
    LabelNote->setStyleSheet(QStringLiteral("QLabel { color: #ffffff; background: #202020; }"));
    FNoteTimer = new QTimer(this);
    FNoteTimer->setSingleShot(true);
    connect(FNoteTimer, &QTimer::timeout, LabelNote, &QWidget::hide);
  }
  LabelNote->setText(AText);
  // On one line when the picture is wide enough, else wrapped to its width.
  LabelNote->setWordWrap(true);
  const int fit = std::max(160, PanelPlay->width() - 32);
  const int oneLine = LabelNote->fontMetrics().horizontalAdvance(AText) + 2 * LabelNote->margin() + 8;
  const int width = std::min(oneLine, fit);
  LabelNote->resize(width, LabelNote->heightForWidth(width));
  LabelNote->move(PanelPlay->mapToGlobal(QPoint(16, 16)));
  LabelNote->show();
  LabelNote->raise();
  FNoteTimer->start(AMs);
}

void TFmMain::SeekBy(int ASeconds) {
  const TPlayState state = RODododi.PlayState();
  if (state == TPlayState::psStop || state == TPlayState::psEnd) return;
  RODododi.SeekRelative(ASeconds, TSeekFlags{}, false);
}

void TFmMain::MnDefaultClick() {
  MnFullScreen->setChecked(true);
  MnFullScreen->trigger();
  MnOriginalSize->trigger();
  MnNotTop->trigger();
  MnAspectRatioKeep->trigger();
  MnSoundStereo->trigger();
  MnSoundValues[5]->trigger();
}

void TFmMain::RODododiAudioHook(int64_t, uint8_t* ASample, int ASize, int, int AChannels) {
  ApplyChannelChoice(FChannel.load(), ASample, ASize, AChannels);
}

}  // namespace quenlow
