// The MPRIS 2 service of the main window (org.mpris.MediaPlayer2.quenlow at
// /org/mpris/MediaPlayer2): the root and the player interfaces, through which the desktop's
// media keys and player controls reach the program.
//
// Privacy: Metadata of a plain file holds its title and its file URL; of a container only the
// neutral title "加密视频" and the length, never a path or the name stored inside it.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace quenlow {

// What the service asks of the player; every member is set by the owner.
struct TMprisHooks {
  std::function<void()> Raise, Quit, PlayPause, Play, Pause, Stop, Next, Previous;
  std::function<void(qlonglong)> SetPosition;   // microseconds from the start
  std::function<void(const QString&)> OpenUri;
  std::function<QString()> PlaybackStatus;       // "Playing", "Paused" or "Stopped"
  std::function<qlonglong()> Position;           // microseconds
  std::function<double()> Volume;                // 0 .. 1
  std::function<void(double)> SetVolume;
  std::function<bool()> CanGoNext, CanGoPrevious, HasFile;
  std::function<bool()> FullScreen;
  std::function<void(bool)> SetFullScreen;
};

// The track now played, as published.
struct TMprisTrack {
  bool Loaded = false;
  bool Encrypted = false;
  QString Title;     // plain files only
  QString Url;       // plain files only
  qlonglong Length = 0;  // microseconds
};

// The whole Metadata map of a track (trackId: its object path).
QVariantMap MprisMetadata(const TMprisTrack& ATrack, const QDBusObjectPath& ATrackId);

class TMprisService;

class TMprisRoot : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool CanSetFullscreen READ CanSetFullscreen)
  Q_PROPERTY(bool Fullscreen READ Fullscreen WRITE SetFullscreen)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
 public:
  explicit TMprisRoot(TMprisService* service);
  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool CanSetFullscreen() const { return true; }
  bool Fullscreen() const;
  void SetFullscreen(bool value);
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Quenlow"); }
  QString DesktopEntry() const { return QStringLiteral("quenlow"); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const;

 public Q_SLOTS:
  void Raise();
  void Quit();

 private:
  TMprisService* FService;
};

class TMprisPlayer : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(bool Shuffle READ Shuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)
 public:
  explicit TMprisPlayer(TMprisService* service);
  QString PlaybackStatus() const;
  QString LoopStatus() const { return QStringLiteral("None"); }
  double Rate() const { return 1.0; }
  void SetRate(double) {}
  bool Shuffle() const { return false; }
  QVariantMap Metadata() const;
  double Volume() const;
  void SetVolume(double value);
  qlonglong Position() const;
  bool CanGoNext() const;
  bool CanGoPrevious() const;
  bool CanPlay() const;
  bool CanPause() const;
  bool CanSeek() const;
  bool CanControl() const { return true; }

 public Q_SLOTS:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong Offset);
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
  void OpenUri(const QString& Uri);

 Q_SIGNALS:
  void Seeked(qlonglong Position);

 private:
  TMprisService* FService;
};

class TMprisService : public QObject {
  Q_OBJECT
 public:
  explicit TMprisService(TMprisHooks AHooks, QObject* parent = nullptr);
  ~TMprisService() override;

  // Registers the object and the bus name; false without a session bus (nothing is offered).
  bool Register();
  // The bus name taken ("" when none).
  QString BusName() const { return FBusName; }

  // A new track was opened (a new track id) or the present one ended.
  void SetTrack(const TMprisTrack& ATrack);
  // The play state, the volume or the neighbours in the folder changed: PropertiesChanged.
  void StateChanged();
  // The position jumped (a seek): the Seeked signal with the position now.
  void Seeked(qlonglong APosition);

  const TMprisHooks& Hooks() const { return FHooks; }
  const TMprisTrack& Track() const { return FTrack; }
  QDBusObjectPath TrackId() const;
  qlonglong Length() const { return FTrack.Length; }

 private:
  void EmitChanged(const QString& AInterface, const QVariantMap& AChanged);

  TMprisHooks FHooks;
  TMprisTrack FTrack;
  int FTrackNumber = 0;
  QString FBusName;
  TMprisPlayer* FPlayer;
  QVariantMap FLastState;  // the player properties last published
};

}  // namespace quenlow
