/*
 * Remembers where videos were left in a text file under a private state folder, each video named
 * only by an HMAC key. KeyOf builds the key from the video's path or its container trailer under a
 * random secret kept in a sibling key file, creating that secret only when asked. Find, Store and
 * Erase read the whole list through ReadAll and rewrite it through WriteAll, newest entry first
 * and never longer than kMaxResumePositions lines.
 */
#include "resume_positions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>

#include "registry.h"

namespace quenlow {

namespace {

constexpr int kSecretBytes = 32;
constexpr qint64 kTrailerBytes = 664;
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The execute bit lets the owner enter the folder; a failure to set permissions is not reported,
// only a failure to create it.
bool MakePrivateDir(const QString& dir) {
  if (!QDir().mkpath(dir)) return false;
  QFile::setPermissions(dir, kOwnerOnly | QFileDevice::ExeOwner);
  return true;
}

}  // namespace

QString ResumeStateDir() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QStringLiteral("/Quenlow");
}

bool IsResumablePosition(qint64 APosition, qint64 ADuration) {
  // With ADuration 90 s, positions from 30 s through 60 s qualify; a video of 60 s or less never
  // does.
  return ADuration > 2 * kResumeMarginUs && APosition >= kResumeMarginUs && APosition <= ADuration - kResumeMarginUs;
}

QString ResumeTimeText(qint64 APosition) {
  const qint64 s = APosition / 1000000;
  const QString ms = QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
  // 3723 s gives "1:02:03" and 754 s gives "12:34"; hours are not padded.
  return s >= 3600 ? QStringLiteral("%1:").arg(s / 3600) + ms : ms;
}

bool ReadResumeEncryptedTag() { return Registry().ReadBool(QStringLiteral("ResumeEncryptedVideos")).value_or(false); }
void SaveResumeEncryptedTag(bool value) { Registry().WriteBool(QStringLiteral("ResumeEncryptedVideos"), value); }

TResumePositions::TResumePositions(QString ADir) : FDir(std::move(ADir)) {}

QByteArray TResumePositions::SecretKey(bool ACreate) const {
  QFile f(KeyFile());
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray key = f.readAll();
    if (key.size() == kSecretBytes) return key;
  }
  // A key file of the wrong size is replaced when ACreate is set, which changes every key and
  // leaves stored positions unreachable.
  if (!ACreate || !MakePrivateDir(FDir)) return {};
  QByteArray key(kSecretBytes, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kSecretBytes / 4);
  QSaveFile out(KeyFile());
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.setPermissions(kOwnerOnly);
  out.write(key);
  // QSaveFile renames into place only on commit, so a failed write leaves any earlier key file
  // untouched.
  if (!out.commit()) return {};
  return key;
}

QByteArray TResumePositions::KeyOf(const QString& AFileName, bool AContainer, bool ACreate) const {
  QByteArray message;
  // The "container\n" and "file\n" prefixes keep a path and a trailer from ever forming the same
  // message.
  if (AContainer) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() < kTrailerBytes || !f.seek(f.size() - kTrailerBytes)) return {};
    message = QByteArrayLiteral("container\n") + f.read(kTrailerBytes);
    if (message.size() != 10 + kTrailerBytes) return {};
  } else {
    // cleanPath folds "." and ".." so two spellings of one path give one key.
    message = QByteArrayLiteral("file\n") + QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath()).toUtf8();
  }
  const QByteArray secret = SecretKey(ACreate);
  if (secret.isEmpty()) return {};
  return QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256).toHex();
}

QList<QPair<QByteArray, qint64>> TResumePositions::ReadAll() const {
  QList<QPair<QByteArray, qint64>> out;
  QFile f(PositionsFile());
  if (!f.open(QIODevice::ReadOnly)) return out;
  while (!f.atEnd() && out.size() < kMaxResumePositions) {
    const QList<QByteArray> parts = f.readLine().trimmed().split(' ');
    bool ok = false;
    const qint64 pos = parts.size() == 2 ? parts[1].toLongLong(&ok) : 0;
    // Lines without exactly two fields, a numeric position and a 64-character hex key are skipped,
    // so a later rewrite drops them.
    if (ok && parts[0].size() == 64) out.append({parts[0], pos});
  }
  return out;
}

bool TResumePositions::WriteAll(const QList<QPair<QByteArray, qint64>>& AEntries) {
  if (!MakePrivateDir(FDir)) return false;
  QSaveFile out(PositionsFile());
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.setPermissions(kOwnerOnly);
  for (int i = 0; i < AEntries.size() && i < kMaxResumePositions; ++i)
    out.write(AEntries[i].first + ' ' + QByteArray::number(AEntries[i].second) + '\n');
  return out.commit();
}

std::optional<qint64> TResumePositions::Find(const QByteArray& AKey) const {
  if (AKey.isEmpty()) return std::nullopt;
  for (const auto& e : ReadAll())
    if (e.first == AKey) return e.second;
  return std::nullopt;
}

bool TResumePositions::Store(const QByteArray& AKey, qint64 APosition) {
  if (AKey.isEmpty()) return false;
  auto entries = ReadAll();
  entries.removeIf([&](const auto& e) { return e.first == AKey; });
  entries.prepend({AKey, APosition});
  // With 200 entries already and a new key, the prepended entry pushes the oldest past the cap and
  // WriteAll leaves it out.
  return WriteAll(entries);
}

void TResumePositions::Erase(const QByteArray& AKey) {
  if (AKey.isEmpty()) return;
  auto entries = ReadAll();
  // Writes only when something was removed, so erasing an unknown key creates neither file nor
  // folder.
  if (entries.removeIf([&](const auto& e) { return e.first == AKey; }) > 0) WriteAll(entries);
}

void TResumePositions::Clear() {
  QFile::remove(PositionsFile());
  // Without the key file the next KeyOf with ACreate makes a new secret, so keys made afterwards
  // differ from those made before.
  QFile::remove(KeyFile());
}

}  // namespace quenlow
