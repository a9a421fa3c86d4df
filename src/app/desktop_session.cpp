/*
 * Connects the main window to the desktop. It provides an MPRIS service whose hooks drive the
 * window's player, media-key shortcuts, a screen-sleep inhibitor, per-file resume positions with a
 * clickable note, and file drops. FileOpened, StateChanged, Position, Leaving and Closing take the
 * player's events. They keep FOpen, FState, FKey, FLastPosition and FPositionClock, which the
 * hooks, RecordPosition and UpdateInhibition read. A position is stored under FKey at a stop, on
 * leaving or on closing, and erased at the end of playback. When the same file opens again, it is
 * sought back from a zero timer.
 */
#include "desktop_session.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cstdlib>

#include "container/engines.h"
#include "fm_main.h"
#include "mpris.h"
#include "screen_inhibit.h"
#include "unit_def.h"

namespace quenlow {

namespace {

// How long, in milliseconds, the resume note stays visible after a resume seek.
constexpr int kNoteMs = 10000;

// A .quenl suffix, in any case, is taken without reading the file. Any other file is checked by
// its content, and one whose check throws counts as not a container.
bool IsContainerFile(const QString& AFileName) {
  if (QFileInfo(AFileName).suffix().compare(QStringLiteral("quenl"), Qt::CaseInsensitive) == 0) return true;
  try {
    return IsEncryptVideoFile(PathToStd(AFileName));
  } catch (const std::exception&) {
    return false;  // unreadable: not taken
  }
}

// Keeps only local URLs that name existing regular files, as absolute paths. Null data gives an
// empty list.
QStringList LocalFilesOf(const QMimeData* AData) {
  QStringList out;
  if (!AData || !AData->hasUrls()) return out;
  for (const QUrl& url : AData->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) out << QFileInfo(url.toLocalFile()).absoluteFilePath();
  return out;
}

}  // namespace

bool IsDroppableSubtitle(const QString& AFileName) {
  static const QStringList kExts{QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                                 QStringLiteral("vtt")};
  // The suffix is compared in lower case, so .SRT counts too.
  return kExts.contains(QFileInfo(AFileName).suffix().toLower());
}

// A video or container anywhere in the list wins. A subtitle counts only during playback and only
// as the first file. Example: for [sub.srt, a video] the video plays; [sub.srt] alone loads only
// while something plays.
TDropAction ClassifyDrop(const QStringList& AFiles, bool ADuringPlayback) {
  for (const QString& f : AFiles)
    if (IsSupportedVideoFile(f) || IsContainerFile(f)) return TDropAction::daPlay;
  if (ADuringPlayback && !AFiles.isEmpty() && IsDroppableSubtitle(AFiles.first())) return TDropAction::daSubtitle;
  return TDropAction::daRefuse;
}

TDesktopSession::TDesktopSession(TFmMain& AWindow)
    : QObject(&AWindow), W(AWindow), FInhibitor(std::make_unique<TScreenInhibitor>()) {
  // ---- MPRIS ----
  TMprisHooks h;
  h.Raise = [this] {
    if (W.isMinimized()) W.showNormal();
    W.raise();
    W.activateWindow();
  };
  // The close runs from a zero timer, after the MPRIS call has returned to the event loop.
  h.Quit = [this] { QTimer::singleShot(0, &W, [this] { W.close(); }); };
  h.PlayPause = [this] {
    // Goes through the window's Play button, and only when a file is set and the button is
    // enabled.
    if (!W.FVideoFileName.isEmpty() && W.SBtnPlay->isEnabled()) W.SBtnPlayClick();
  };
  h.Play = [this] {
    // Resumes a pause, or replays the current file after a stop or an end. While playing it does
    // nothing.
    const TPlayState s = W.RODododi.PlayState();
    if (s == TPlayState::psPause)
      W.RODododi.Resume();
    else if ((s == TPlayState::psStop || s == TPlayState::psEnd) && !W.FVideoFileName.isEmpty())
      W.SBtnPlayClick();
  };
  h.Pause = [this] {
    const TPlayState s = W.RODododi.PlayState();
    if (s == TPlayState::psPlay || s == TPlayState::psResume) W.RODododi.Pause();
  };
  h.Stop = [this] {
    if (W.SBtnStop->isEnabled()) W.SBtnStopClick();
  };
  h.Next = [this] { W.SBtnNextClick(); };
  h.Previous = [this] { W.SBtnPreviousClick(); };
  h.SetPosition = [this](qlonglong us) {
    W.RODododi.Seek(us, TSeekFlags{}, false);
    // The bookkeeping is moved to the sought time, so Position does not report this seek back as a
    // jump.
    FLastPosition = us;
    FPositionClock.start();
  };
  h.OpenUri = [this](const QString& uri) {
    const QUrl url(uri);
    // Only local URIs open, the same way a drop does.
    if (url.isLocalFile()) HandleDrop({url.toLocalFile()});
  };
  h.PlaybackStatus = [this] {
    // With no file open the status reads Stopped whatever the player says. A step counts as
    // paused.
    switch (FOpen ? W.RODododi.PlayState() : TPlayState::psStop) {
      case TPlayState::psPlay:
      case TPlayState::psResume: return QStringLiteral("Playing");
      case TPlayState::psPause:
      case TPlayState::psStep: return QStringLiteral("Paused");
      default: return QStringLiteral("Stopped");
    }
  };
  h.Position = [this]() -> qlonglong { return FOpen ? W.RODododi.CurrentPTS() : 0; };
  h.Volume = [this] { return W.VolumePercent() / 100.0; };
  // The desktop's 0–1 volume becomes a percent step. Example: 0.5 with the window at 80% calls
  // ChangeVolume(-30).
  h.SetVolume = [this](double v) { W.ChangeVolume(qRound(v * 100) - W.VolumePercent()); };
  h.CanGoNext = [this] { return W.SBtnNext->isEnabled(); };
  h.CanGoPrevious = [this] { return W.SBtnPrevious->isEnabled(); };
  h.HasFile = [this] { return !W.FVideoFileName.isEmpty(); };
  h.FullScreen = [this] { return W.FullScreen(); };
  h.SetFullScreen = [this](bool on) {
    // Triggers the menu action only when the state differs, so a repeated request does not toggle
    // back.
    if (on != W.FullScreen()) W.MnFullScreen->trigger();
  };
  FMpris = std::make_unique<TMprisService>(h);
  FMpris->Register();
  // What changes in the window without a player event (the volume, the neighbours in the
  // folder) reaches the desktop within a second; only changes are sent.
  auto* poll = new QTimer(this);
  poll->setInterval(1000);
  connect(poll, &QTimer::timeout, this, [this] {
    if (FMpris) FMpris->StateChanged();
  });
  poll->start();

  // ---- media keys while the window has the focus ----
  const std::pair<Qt::Key, std::function<void()>> keys[] = {
      {Qt::Key_MediaPlay, h.PlayPause},   {Qt::Key_MediaTogglePlayPause, h.PlayPause},
      {Qt::Key_MediaPause, h.Pause},      {Qt::Key_MediaStop, h.Stop},
      {Qt::Key_MediaNext, h.Next},        {Qt::Key_MediaPrevious, h.Previous}};
  // Each media key reuses its MPRIS hook as a window shortcut. Both the Play key and the
  // Play/Pause key toggle.
  for (const auto& [key, fn] : keys) {
    auto* s = new QShortcut(QKeySequence(key), &W);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, fn);
  }

  // ---- the resume note in the control bar ----
  FNote = new TClickLabel(W.PanelButton);
  FNote->setObjectName(QStringLiteral("LabelResume"));
  FNote->setTextFormat(Qt::PlainText);
  FNote->setCursor(Qt::PointingHandCursor);
  FNote->setToolTip(QStringLiteral("单击从头播放"));
  // Clicking the note restarts from zero, as the Home shortcut does.
  FNote->OnClick = [this] { RestartFromBeginning(); };
  FNote->hide();
  // The note goes just before LabelAd in the bar's horizontal row, or at the row's end when
  // LabelAd is not in it.
  if (auto* row = qobject_cast<QHBoxLayout*>(W.PanelButton->layout())) {
    const int at = row->indexOf(W.LabelAd);
    row->insertWidget(at < 0 ? row->count() : at, FNote);
  }
  FHomeShortcut = new QShortcut(QKeySequence(Qt::Key_Home), &W);
  FHomeShortcut->setContext(Qt::WindowShortcut);
  // Home is enabled only while the resume note shows.
  FHomeShortcut->setEnabled(false);
  connect(FHomeShortcut, &QShortcut::activated, this, &TDesktopSession::RestartFromBeginning);

  // ---- drops; the window's minimised state ----
  W.setAcceptDrops(true);
  // The filter handles the window's drags, drops and minimise changes.
  W.installEventFilter(this);
}

TDesktopSession::~TDesktopSession() = default;

bool TDesktopSession::Remembers(bool AContainer) const {
  // Positions are kept only when SaveLastPlayFile is set. Containers also need
  // ReadResumeEncryptedTag.
  return W.SaveLastPlayFile && (!AContainer || ReadResumeEncryptedTag());
}

void TDesktopSession::UpdateInhibition() {
  const bool playing = FOpen && (FState == TPlayState::psPlay || FState == TPlayState::psResume);
  const bool soundOnly = W.FVideoWidth <= 0 || W.FVideoHeight <= 0;
  // Example: a 0×0 (sound only) file playing in a minimised window lets the screen sleep. Once the
  // window is restored, the screen is kept awake again.
  FInhibitor->SetActive(playing && !(soundOnly && W.isMinimized()));
}

void TDesktopSession::StateChanged(TPlayState AState) {
  // A stop or an end reported late, after another file has opened (or this one has played on),
  // is not the playback's state: taken, it would let the screen sleep under a playing film.
  // The next file's opening is told at once, its player's stop through the event queue: a stop
  // that arrives while a playback is open (the next file's, still starting, whose state reads
  // "stopped" until its play thread runs) came from the one before.
  if ((AState == TPlayState::psStop || AState == TPlayState::psEnd) &&
      W.RODododi.PlayState() != AState)
    return;
  if (AState == TPlayState::psStop && W.RODododi.VideoState()) return;
  FState = AState;
  FPositionClock.start();  // time paused is no time played
  switch (AState) {
    case TPlayState::psStop:
      // Records before FOpen and FKey are cleared, because RecordPosition needs both.
      RecordPosition();
      FOpen = false;
      FKey.clear();
      HideNote();
      break;
    case TPlayState::psEnd:
      // Watched to the end: nothing to resume.
      if (!FKey.isEmpty()) FPositions.Erase(FKey);
      FKey.clear();
      HideNote();
      break;
    default: break;
  }
  UpdateInhibition();
  if (FMpris) FMpris->StateChanged();
}

void TDesktopSession::FileOpened(int64_t ADuration) {
  FOpen = true;
  FDuration = ADuration;
  FLastPosition = 0;
  // The clock stays invalid until the first Position, so that report is never compared with a
  // stale time.
  FPositionClock.invalidate();
  HideNote();
  const bool container = W.FIsEncryptVideo;
  // KeyOf is tried with its last argument false, then true if that gives no key. When positions
  // are not remembered, FKey stays empty and nothing is stored.
  FKey = Remembers(container) ? FPositions.KeyOf(W.FVideoFileName, container, false) : QByteArray();
  if (FKey.isEmpty() && Remembers(container)) FKey = FPositions.KeyOf(W.FVideoFileName, container, true);
  PublishTrack();
  UpdateInhibition();
  // If Leaving marked this same file as reopened, it keeps its place: no resume seek and no note.
  const bool reopened = FReopened == W.FVideoFileName;
  FReopened.clear();
  if (reopened) return;
  const std::optional<qint64> at = FPositions.Find(FKey);
  // A file with no stored position, or one IsResumablePosition rejects for this duration, opens at
  // the start.
  if (!at || !IsResumablePosition(*at, ADuration)) return;
  // After the opening has returned to the player.
  const QByteArray key = FKey;
  QTimer::singleShot(0, this, [this, key, pos = *at] {
    if (FKey != key || !FOpen) return;
    W.RODododi.Seek(pos, TSeekFlags{}, false);
    FLastPosition = pos;
    FPositionClock.start();
    if (FMpris) FMpris->Seeked(pos);
    FNote->setText(QStringLiteral("从 ") + ResumeTimeText(pos) + QStringLiteral(" 继续播放"));
    FNote->show();
    FHomeShortcut->setEnabled(true);
    // The note hides after kNoteMs unless another file has since changed FKey.
    QTimer::singleShot(kNoteMs, FNote, [this, key] {
      if (FKey == key) HideNote();
    });
  });
}

void TDesktopSession::PublishTrack() {
  TMprisTrack t;
  t.Loaded = FOpen;
  t.Encrypted = W.FIsEncryptVideo;
  t.Length = FDuration;
  if (!t.Encrypted) {
    // Containers publish no title or URL, only the loaded state, the length and the encrypted
    // mark.
    t.Title = QFileInfo(W.FVideoFileName).completeBaseName();
    t.Url = QUrl::fromLocalFile(W.FVideoFileName).toString(QUrl::FullyEncoded);
  }
  if (FMpris) FMpris->SetTrack(t);
}

void TDesktopSession::HideNote() {
  FNote->hide();
  FHomeShortcut->setEnabled(false);
}

void TDesktopSession::RestartFromBeginning() {
  HideNote();
  if (!FOpen) return;
  W.RODododi.Seek(0, TSeekFlags{}, false);
  FLastPosition = 0;
  FPositionClock.start();
  if (FMpris) FMpris->Seeked(0);
}

void TDesktopSession::RecordPosition() {
  // Uses the last reported position, not a fresh query of the player.
  if (!FOpen || FKey.isEmpty() || !W.SaveLastPlayFile) return;
  const qint64 pos = FLastPosition;
  // A rejected position erases the entry, so an older stored place is forgotten.
  if (IsResumablePosition(pos, FDuration))
    FPositions.Store(FKey, pos);
  else
    FPositions.Erase(FKey);
}

void TDesktopSession::Position(int64_t APTS) {
  // Example: last at 10 s with 2000 ms elapsed while playing gives 12 s expected. A report of 20 s
  // is announced as Seeked; 12.3 s is within 1.5 s and is not.
  constexpr int64_t kJumpUs = 1'500'000;
  const bool playing = FState == TPlayState::psPlay || FState == TPlayState::psResume;
  if (FOpen && FPositionClock.isValid()) {
    // While paused the expected time is the last one, so any move over 1.5 s counts as a seek.
    const int64_t expected = FLastPosition + (playing ? FPositionClock.elapsed() * 1000 : 0);
    if (FMpris && std::llabs(APTS - expected) > kJumpUs) FMpris->Seeked(APTS);
  }
  FLastPosition = APTS;
  FPositionClock.start();
}

void TDesktopSession::Leaving() {
  // Stores the place before FKey is cleared. FOpen is left as it is.
  RecordPosition();
  // The same video opening again while it is open (a subtitle file added) keeps its place.
  FReopened = FOpen ? W.FVideoFileName : QString();
  FKey.clear();
}

void TDesktopSession::Closing() {
  RecordPosition();
  FKey.clear();
  FOpen = false;
  FInhibitor->Shutdown();
  // Later FMpris calls are skipped by their null checks.
  FMpris.reset();
}

void TDesktopSession::ClearPositions() { FPositions.Clear(); }

void TDesktopSession::HandleDrop(const QStringList& AFiles) {
  const bool playing = FOpen;
  switch (ClassifyDrop(AFiles, playing)) {
    case TDropAction::daPlay:
      // Only the first playable file in the list is played. It is added to the play lists only if
      // PlayVideo succeeds.
      for (const QString& f : AFiles)
        if (IsSupportedVideoFile(f) || IsContainerFile(f)) {
          if (W.PlayVideo(f)) W.AddToPlayLists(f);
          break;
        }
      break;
    case TDropAction::daSubtitle:
      W.LoadSubtitleFile(PathToStd(AFiles.first()));
      break;
    case TDropAction::daRefuse: break;
  }
}

bool TDesktopSession::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched != &W) return false;
  switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // The files are looked at once per drag, not at every move of the pointer.
      auto* e = static_cast<QDragMoveEvent*>(AEvent);
      // Classifying may read each file's content, so it runs at DragEnter only. FDragTaken carries
      // its answer to every DragMove.
      if (AEvent->type() == QEvent::DragEnter)
        FDragTaken = ClassifyDrop(LocalFilesOf(e->mimeData()), FOpen) != TDropAction::daRefuse;
      if (FDragTaken)
        e->acceptProposedAction();
      else
        e->ignore();  // the drop cursor says no
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(AEvent);
      const QStringList files = LocalFilesOf(e->mimeData());
      // Classified again, because FOpen may have changed since the drag entered.
      if (ClassifyDrop(files, FOpen) == TDropAction::daRefuse) {
        e->ignore();
        return true;
      }
      e->acceptProposedAction();
      // The password prompt and the opening run after the drag source has its answer.
      QTimer::singleShot(0, this, [this, files] { HandleDrop(files); });
      return true;
    }
    case QEvent::WindowStateChange:
      // Minimising or restoring changes whether sound-only playback keeps the screen awake.
      UpdateInhibition();
      break;
    default: break;
  }
  // Events not handled above are passed on.
  return false;
}

}  // namespace quenlow
