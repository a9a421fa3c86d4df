// Where each video was left, so that it starts there next time: the file "positions" under
// $XDG_STATE_HOME/Quenlow (default ~/.local/state/Quenlow), one line "<key> <microseconds>" per
// video, newest first, at most 200 lines. A key is the HMAC-SHA256 of the video's path (of a
// container: of its 664-byte trailer, so a renamed container still finds its position) under
// a random key kept beside them in "positions.key"; neither file names a video.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quenlow {

inline constexpr int kMaxResumePositions = 200;
// A video is resumed only when it was left after its first and before its last 30 seconds.
inline constexpr qint64 kResumeMarginUs = 30'000'000;

// $XDG_STATE_HOME/Quenlow (not created).
QString ResumeStateDir();

// Whether APosition (microseconds) within a video of ADuration is worth resuming at.
bool IsResumablePosition(qint64 APosition, qint64 ADuration);

// "12:34" (and "1:02:03" from an hour on) for the note in the control bar.
QString ResumeTimeText(qint64 APosition);

// The setting "也记住加密视频的播放位置" (off by default).
bool ReadResumeEncryptedTag();
void SaveResumeEncryptedTag(bool value);

class TResumePositions {
 public:
  explicit TResumePositions(QString ADir = ResumeStateDir());

  // The key of a video; empty when it cannot be made (a container without a trailer, or no
  // stored key and ACreate not set: nothing is created merely to look).
  QByteArray KeyOf(const QString& AFileName, bool AContainer, bool ACreate) const;

  std::optional<qint64> Find(const QByteArray& AKey) const;
  // Puts the position at the top of the list (at most kMaxResumePositions are kept).
  bool Store(const QByteArray& AKey, qint64 APosition);
  void Erase(const QByteArray& AKey);
  // Forgets every position and the key.
  void Clear();

  QString PositionsFile() const { return FDir + QStringLiteral("/positions"); }
  QString KeyFile() const { return FDir + QStringLiteral("/positions.key"); }

 private:
  QByteArray SecretKey(bool ACreate) const;
  QList<QPair<QByteArray, qint64>> ReadAll() const;
  bool WriteAll(const QList<QPair<QByteArray, qint64>>& AEntries);

  QString FDir;
};

}  // namespace quenlow
