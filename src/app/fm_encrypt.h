// The batch encryption dialog "视频加密": plain videos are collected, one password is chosen for
// all of them (TFmSetPasword), and each becomes a container beside its source.
#pragma once

#include "crypt_batch.h"

class QComboBox;

namespace quenlow {

class TFmEncrypt : public TFmCryptBatch {
  Q_OBJECT
 public:
  explicit TFmEncrypt(QWidget* owner);

  // Refuses empty or absent files and containers (with their messages); adds the rest.
  void DoAddFiles(const QStringList& files) override;
  // The container path proposed for a plain file (movie.mp4 -> movie[mp4].quenl, " #n" on
  // collision).
  static QString GetNewFileName(const QString& sourcePath);

  // "兼容格式（默认）" (format 1) or "强加密格式（仅本程序 1.1 及以后可播放）" (format 2), kept in
  // the settings as EncryptFormat; the password dialog follows the choice.
  QComboBox* CBoxFormat;
  int Format() const;

 protected:
  void DoStart() override;
};

}  // namespace quenlow
