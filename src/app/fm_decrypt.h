// The batch decryption dialog "视频解密": containers are collected, each with the password that
// opened it (the last accepted one is tried first, TFmDecryptLogin asks otherwise), and each is
// turned back into a plain file beside it.
#pragma once

#include <string>

#include "crypt_batch.h"

namespace quenlow {

class TFmDecrypt : public TFmCryptBatch {
  Q_OBJECT
 public:
  explicit TFmDecrypt(QWidget* owner);

  // The key text that opened the most recently added container.
  QString FDecryptPswdStr;

  // Refuses empty or absent files and non-containers (with their messages); asks for a password
  // when FDecryptPswdStr does not open the file, and stops at a cancelled prompt.
  void DoAddFiles(const QStringList& files) override;
  // The plain-file path for a container under FDecryptPswdStr: the container path without its
  // extension + "_" + the stored name (made safe), " #n" before the extension on collision.
  QString GetNewFileName(const QString& containerPath) const;
  // The key text kept with a row.
  static QString RowKeyText(const QTreeWidgetItem* row);

 protected:
  void DoStart() override;

 private:
  // A format 2 container: its file key from this run's cache, from the last format 2 password
  // (one hash) or from the dialog; the row keeps no key, the cache does. False when cancelled.
  bool AddFormat2(const QString& file);
  std::string FDecryptPswd2;
};

}  // namespace quenlow
