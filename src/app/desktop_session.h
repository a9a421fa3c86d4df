// The main window as a citizen of the desktop session: the screen kept on while a video plays,
// the MPRIS service and the media keys, files dropped on the window, and resuming a video where
// it was left. The window tells it of its player's events through the calls below.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "player/player.h"
#include "resume_positions.h"

class QShortcut;

namespace quenlow {

class TClickLabel;
class TFmMain;
class TMprisService;
class TScreenInhibitor;

// What a drop of these files does (ADuringPlayback: a video is open).
enum class TDropAction { daRefuse, daPlay, daSubtitle };
TDropAction ClassifyDrop(const QStringList& AFiles, bool ADuringPlayback);
// Whether the file is a subtitle file a drop may load (.srt, .ass, .ssa, .vtt).
bool IsDroppableSubtitle(const QString& AFileName);

class TDesktopSession : public QObject {
  Q_OBJECT
 public:
  explicit TDesktopSession(TFmMain& AWindow);
  ~TDesktopSession() override;

  // ---- the window's player events ----
  void StateChanged(TPlayState AState);
  void FileOpened(int64_t ADuration);
  // A jump the desktop could not foresee (a seek made in the window) is told as Seeked.
  void Position(int64_t APTS);
  // Another file is about to replace the present one.
  void Leaving();
  // The window closes: the position is kept and everything held is let go.
  void Closing();
  // The recent list was cleared: the positions go with it.
  void ClearPositions();

  TScreenInhibitor& Inhibitor() { return *FInhibitor; }
  TMprisService* Mpris() { return FMpris.get(); }
  TClickLabel* ResumeNote() { return FNote; }
  TResumePositions& Positions() { return FPositions; }
  // Plays the first video or container of AFiles (the folder list follows it), or loads a
  // subtitle file into the open video: what a drop, or MPRIS's OpenUri, asks.
  void HandleDrop(const QStringList& AFiles);

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void UpdateInhibition();
  void RecordPosition();
  void PublishTrack();
  void HideNote();
  void RestartFromBeginning();
  bool Remembers(bool AContainer) const;

  TFmMain& W;
  std::unique_ptr<TScreenInhibitor> FInhibitor;
  std::unique_ptr<TMprisService> FMpris;
  TResumePositions FPositions;
  TClickLabel* FNote = nullptr;
  QShortcut* FHomeShortcut = nullptr;
  TPlayState FState = TPlayState::psStop;
  QByteArray FKey;          // the present video's position key (empty: not remembered)
  int64_t FDuration = 0;
  int64_t FLastPosition = 0;
  QElapsedTimer FPositionClock;  // since FLastPosition was set
  bool FOpen = false;       // a video is open (from its opening to its stop)
  bool FDragTaken = false;  // the drag over the window brings files it takes
  QString FReopened;        // the open video, opening again (a subtitle added): not resumed
};

}  // namespace quenlow
