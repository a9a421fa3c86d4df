/*
 * Collects encrypted containers into the batch list and decrypts each row into a plain file. There
 * are two container kinds. Older ones keep the accepted key text on the row under kKeyRole. Format
 * 2 rows carry only the kFormat2Role mark, and their file key lives in the f2 cache and is looked
 * up again at start. DoAddFiles does all prompting and refusing, and DoStart sends each row
 * through the engine for its kind by way of RunRows.
 */
#include "fm_decrypt.h"

#include <QTreeWidget>
#include <memory>

#include <unistd.h>

#include "container/engines.h"
#include "container/format2.h"
#include "container/names.h"
#include "container/text.h"
#include "open_filters.h"
#include "password_dialogs.h"
#include "password_edit.h"
#include "ui_hooks.h"
#include "unit_def.h"
#include "utf/utf.h"

namespace quenlow {

namespace {
// Item data roles on the source column, placed above Qt::UserRole.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kFormat2Role = Qt::UserRole + 2;
}

TFmDecrypt::TFmDecrypt(QWidget* owner)
    : TFmCryptBatch(owner, QStringLiteral("视频解密"),
                    {QStringLiteral("加密视频文件"), QStringLiteral("解密视频文件"), QStringLiteral("视频尺寸"),
                     QStringLiteral("解密进度")},
                    QStringLiteral("开始解密"), 210, QtFilterTexts(DecryptOpenFilters())) {
  setObjectName("FmDecrypt");
}

QString TFmDecrypt::GetNewFileName(const QString& containerPath) const {
  return QString::fromStdString(GetNewDecryptFileName(PathToStd(containerPath), FDecryptPswdStr.toStdU16String()));
}

QString TFmDecrypt::RowKeyText(const QTreeWidgetItem* row) { return row->data(ColSource, kKeyRole).toString(); }

void TFmDecrypt::DoAddFiles(const QStringList& files) {
  for (const QString& file : files) {
    try {
      const std::string path = PathToStd(file);
      // A size of zero or less is refused before the file's kind is checked.
      if (GetFileSizeEx(path) <= 0) {
        ShowWarning(this, QuotedPath(file) + QStringLiteral("是一个长度为0的空文件，不能对一个空文件进行解密。"));
        continue;
      }
      if (f2::IsFormat2File(path)) {
        if (!AddFormat2(file)) return;  // the rest of the choice is dropped
        continue;
      }
      if (!IsEncryptVideoFile(path)) {
        ShowWarning(this, QuotedPath(file) + QStringLiteral("不是一个加密视频，不能对其进行解密。"));
        continue;
      }
      // The last accepted key text is tried first, so a batch under one password is asked for only
      // once.
      if (!VerifyPassword(path, FDecryptPswdStr.toStdU16String())) {
        auto login = std::make_unique<TFmDecryptLogin>(this);
        login->SetVideoFileName(file);
        if (ExecDialog(*login) != QDialog::Accepted) return;  // the rest of the choice is dropped
        // The key text is kept upper-cased in ASCII, and the rows added after this one carry it
        // too.
        FDecryptPswdStr = QString::fromStdU16String(AsciiUpper(login->LEditPswd->KeyText()));
      }
      QTreeWidgetItem* row = AddRow(file, GetNewFileName(file), GetFileSizeEx(path));
      // Each row keeps the key text in force when it was added, so rows of one batch can hold
      // different passwords.
      row->setData(ColSource, kKeyRole, FDecryptPswdStr);
    } catch (const std::exception& e) {
      ShowException(this, e);  // a file that cannot be read is not added; the others are
    }
  }
}

bool TFmDecrypt::AddFormat2(const QString& file) {
  const std::string path = PathToStd(file);
  auto reader = f2::Reader::ForFile(path);
  // The key is sought in order: this run's cache, then the last format 2 password, then the
  // dialog.
  std::optional<f2::Key> key = f2::CachedFileKey(reader->GetHeader());
  if (!key && !FDecryptPswd2.empty() && reader->Unlock(FDecryptPswd2)) key = reader->FileKey();
  if (!key) {
    auto login = std::make_unique<TFmDecryptLogin>(this);
    login->SetVideoFileName(file);
    // A dialog accepted without a file key counts as cancelled.
    if (ExecDialog(*login) != QDialog::Accepted || !login->FFileKey2) return false;
    FDecryptPswd2 = login->FPassword2;
    key = login->FFileKey2;
  }
  // Remembering the key puts it in the cache that DoStart reads back for this row.
  f2::RememberFileKey(reader->GetHeader(), *key);
  reader->UnlockWithKey(*key);
  // The destination is named after the stored name the unlocked reader gives.
  const QString dest = QString::fromStdString(GetNewDecryptFileNameFor(path, Utf8ToUtf16(reader->Name())));
  QTreeWidgetItem* row = AddRow(file, dest, GetFileSizeEx(path));
  row->setData(ColSource, kFormat2Role, true);
  return true;
}

void TFmDecrypt::DoStart() {
  SetRunning();
  RunRows([&](int i, QTreeWidgetItem* row) {
    if (row->data(ColSource, kFormat2Role).toBool()) {
      // A damaged container: its partial output is removed and the row says so; the batch goes on.
      const std::string dest = PathToStd(row->text(ColDest));
      // Only EDamaged is caught here; any other exception leaves this block with the partial
      // output left in place.
      try {
        auto reader = f2::Reader::ForFile(PathToStd(row->text(ColSource)));
        auto key = f2::CachedFileKey(reader->GetHeader());
        if (!key) throw f2::EDamaged(f2::EDamaged::kHeaderDamage);  // the header changed since it was added
        reader->UnlockWithKey(*key);
        f2::DecryptFile(*reader, dest, i, *this);
      } catch (const f2::EDamaged&) {
        ::unlink(dest.c_str());
        SetProgressText(i, f2::kDamagedMessage);
      }
      return;
    }
    // Older containers are decrypted with the key text kept on their row.
    DecryptVideoFile256(PathToStd(row->text(ColSource)), PathToStd(row->text(ColDest)),
                        RowKeyText(row).toStdU16String(), i, *this);
  });
  // SetIdle runs after every row has been handled.
  SetIdle();
}

}  // namespace quenlow
