/*
 * Exposes the player on the session D-Bus through two adaptors, root and player, both children of
 * TMprisService. Every property read and method call is forwarded to the TMprisHooks functions the
 * owner supplied, so the adaptors hold no player state of their own. The service keeps the
 * published track and a counter that gives each loaded track a fresh object path. It pushes
 * PropertiesChanged itself, comparing against the state it last published. Register must succeed
 * before anything reaches the bus: EmitChanged and Seeked return early while no bus name is held.
 */
#include "mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "file_types.h"
#include "unit_def.h"

namespace quenlow {

namespace {

// The object path and the NoTrack path below are the fixed values of the MPRIS specification.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.quenlow");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

}  // namespace

// The trackid entry is always present, even for an unloaded track, which gets only that entry; a
// length of zero or less is left out rather than published as 0.
QVariantMap MprisMetadata(const TMprisTrack& ATrack, const QDBusObjectPath& ATrackId) {
  QVariantMap m;
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(ATrackId));
  if (!ATrack.Loaded) return m;
  if (ATrack.Length > 0) m.insert(QStringLiteral("mpris:length"), ATrack.Length);
  if (ATrack.Encrypted) {
    // Every program on the session bus reads this: nothing that names the file.
    m.insert(QStringLiteral("xesam:title"), QStringLiteral("加密视频"));
  } else {
    m.insert(QStringLiteral("xesam:title"), ATrack.Title);
    m.insert(QStringLiteral("xesam:url"), ATrack.Url);
  }
  return m;
}

// ---- root ----

TMprisRoot::TMprisRoot(TMprisService* service) : QDBusAbstractAdaptor(service), FService(service) {}

bool TMprisRoot::Fullscreen() const { return FService->Hooks().FullScreen(); }
void TMprisRoot::SetFullscreen(bool value) { FService->Hooks().SetFullScreen(value); }

// Several extensions can map to one MIME type, so each type is kept once in first-seen order, and
// extensions with no type are skipped.
QStringList TMprisRoot::SupportedMimeTypes() const {
  QStringList out;
  for (const QString& ext : ExtNameTypeList()) {
    const QString name = MimeTypeOfExt(ext);
    if (!name.isEmpty() && !out.contains(name)) out << name;
  }
  return out;
}

void TMprisRoot::Raise() { FService->Hooks().Raise(); }
void TMprisRoot::Quit() { FService->Hooks().Quit(); }

// ---- player ----

TMprisPlayer::TMprisPlayer(TMprisService* service) : QDBusAbstractAdaptor(service), FService(service) {
  // The service's own signals are not relayed to the bus; Seeked is emitted on this adaptor
  // directly by TMprisService::Seeked.
  setAutoRelaySignals(false);
}

QString TMprisPlayer::PlaybackStatus() const { return FService->Hooks().PlaybackStatus(); }
QVariantMap TMprisPlayer::Metadata() const { return MprisMetadata(FService->Track(), FService->TrackId()); }
double TMprisPlayer::Volume() const { return FService->Hooks().Volume(); }
void TMprisPlayer::SetVolume(double value) {
  // Out-of-range requests are clamped, e.g. 1.4 becomes 1.0 and -0.2 becomes 0.0; StateChanged
  // then publishes the new Volume, since the hook does not report it.
  FService->Hooks().SetVolume(qBound(0.0, value, 1.0));
  FService->StateChanged();
}
qlonglong TMprisPlayer::Position() const { return FService->Hooks().Position(); }
bool TMprisPlayer::CanGoNext() const { return FService->Hooks().CanGoNext(); }
bool TMprisPlayer::CanGoPrevious() const { return FService->Hooks().CanGoPrevious(); }
// CanPlay asks the player whether a file is present, while CanPause and CanSeek look at the
// published track; a track whose length is unknown (0) is not seekable.
bool TMprisPlayer::CanPlay() const { return FService->Hooks().HasFile(); }
bool TMprisPlayer::CanPause() const { return FService->Track().Loaded; }
bool TMprisPlayer::CanSeek() const { return FService->Track().Loaded && FService->Length() > 0; }

void TMprisPlayer::Next() {
  // A Next with no following track is ignored without an error reply.
  if (CanGoNext()) FService->Hooks().Next();
}
void TMprisPlayer::Previous() {
  if (CanGoPrevious()) FService->Hooks().Previous();
}
void TMprisPlayer::Pause() { FService->Hooks().Pause(); }
void TMprisPlayer::PlayPause() { FService->Hooks().PlayPause(); }
void TMprisPlayer::Stop() { FService->Hooks().Stop(); }
void TMprisPlayer::Play() { FService->Hooks().Play(); }

// Offset is relative, in microseconds: at 10 000 000 an offset of -15 000 000 gives -5 000 000,
// which is clamped to 0.
void TMprisPlayer::Seek(qlonglong Offset) {
  if (!CanSeek()) return;
  qlonglong target = Position() + Offset;
  if (target < 0) target = 0;
  // Beyond the end: the next track, as the interface asks.
  if (target > FService->Length()) {
    Next();
    return;
  }
  FService->Hooks().SetPosition(target);
  // Clients learn of the jump only through Seeked; Position itself is never part of
  // PropertiesChanged.
  FService->Seeked(target);
}

void TMprisPlayer::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  // A request naming an older track id is dropped, because the id changes with every loaded track;
  // positions from 0 up to Length inclusive are accepted.
  if (!CanSeek() || TrackId != FService->TrackId() || Position < 0 || Position > FService->Length()) return;
  FService->Hooks().SetPosition(Position);
  FService->Seeked(Position);
}

void TMprisPlayer::OpenUri(const QString& Uri) { FService->Hooks().OpenUri(Uri); }

// ---- service ----

TMprisService::TMprisService(TMprisHooks AHooks, QObject* parent) : QObject(parent), FHooks(std::move(AHooks)) {
  // Both adaptors must exist before Register exports them. They are parented to the service and
  // deleted with it; only the player pointer is kept, for publishing.
  new TMprisRoot(this);
  FPlayer = new TMprisPlayer(this);
}

TMprisService::~TMprisService() {
  // Nothing was registered, so there is nothing to withdraw.
  if (FBusName.isEmpty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(kObjectPath);
  bus.unregisterService(FBusName);
}

bool TMprisService::Register() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The object is exported first and withdrawn again at the end if no bus name can be taken.
  if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return false;
  // A second copy of the program takes a name of its own.
  for (const QString& name : {kBaseName, kBaseName + QStringLiteral(".instance") +
                                             QString::number(QCoreApplication::applicationPid())}) {
    // The first name the bus accepts wins: if another copy holds the base name, this one becomes
    // ".instance" plus its process id.
    if (bus.registerService(name)) {
      FBusName = name;
      return true;
    }
  }
  bus.unregisterObject(kObjectPath);
  return false;
}

QDBusObjectPath TMprisService::TrackId() const {
  if (!FTrack.Loaded) return QDBusObjectPath(kNoTrack);
  return QDBusObjectPath(QStringLiteral("/org/quenlow/track/%1").arg(FTrackNumber));
}

void TMprisService::SetTrack(const TMprisTrack& ATrack) {
  FTrack = ATrack;
  // The counter advances only when a track is loaded. Clearing the track keeps the number, so the
  // next loaded track gets the next id, even for the same file.
  if (ATrack.Loaded) ++FTrackNumber;
  // Metadata is published on every call; StateChanged follows because CanPause and CanSeek depend
  // on the track.
  EmitChanged(kPlayerInterface, {{QStringLiteral("Metadata"), FPlayer->Metadata()}});
  StateChanged();
}

void TMprisService::StateChanged() {
  const QVariantMap now{{QStringLiteral("PlaybackStatus"), FPlayer->PlaybackStatus()},
                        {QStringLiteral("Volume"), FPlayer->Volume()},
                        {QStringLiteral("CanGoNext"), FPlayer->CanGoNext()},
                        {QStringLiteral("CanGoPrevious"), FPlayer->CanGoPrevious()},
                        {QStringLiteral("CanPlay"), FPlayer->CanPlay()},
                        {QStringLiteral("CanPause"), FPlayer->CanPause()},
                        {QStringLiteral("CanSeek"), FPlayer->CanSeek()}};
  QVariantMap changed;
  // On the first call FLastState is empty, so value() returns an invalid QVariant that differs
  // from everything, and all seven properties go out.
  for (auto it = now.begin(); it != now.end(); ++it)
    if (FLastState.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  FLastState = now;
  if (!changed.isEmpty()) EmitChanged(kPlayerInterface, changed);
}

void TMprisService::Seeked(qlonglong APosition) {
  if (FBusName.isEmpty()) return;
  Q_EMIT FPlayer->Seeked(APosition);
}

void TMprisService::EmitChanged(const QString& AInterface, const QVariantMap& AChanged) {
  if (FBusName.isEmpty()) return;
  QDBusMessage m = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("PropertiesChanged"));
  // The invalidated list is empty: every changed value is sent inline.
  m << AInterface << AChanged << QStringList();
  QDBusConnection::sessionBus().send(m);
}

}  // namespace quenlow
