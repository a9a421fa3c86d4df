#include "fm_encrypt.h"

#include <QTreeWidget>
#include <memory>

#include "container/engines.h"
#include "container/names.h"
#include "container/text.h"
#include "open_filters.h"
#include "password_dialogs.h"
#include "password_edit.h"
#include "ui_hooks.h"
#include "unit_def.h"

namespace quenlow {

TFmEncrypt::TFmEncrypt(QWidget* owner)
    : TFmCryptBatch(owner, QStringLiteral("视频加密"),
                    {QStringLiteral("原始视频文件"), QStringLiteral("加密视频文件"), QStringLiteral("视频尺寸"),
                     QStringLiteral("加密进度")},
                    QStringLiteral("开始加密"), 200, QtFilterTexts(EncryptOpenFilters())) {
  setObjectName("FmEncrypt");
}

QString TFmEncrypt::GetNewFileName(const QString& sourcePath) {
  return QString::fromStdString(GetNewEncryptFileName(PathToStd(sourcePath)));
}

void TFmEncrypt::DoAddFiles(const QStringList& files) {
  for (const QString& file : files) {
    try {
      const int64_t size = GetFileSizeEx(PathToStd(file));
      if (size <= 0) {
        ShowWarning(this, QuotedPath(file) + QStringLiteral("是一个长度为0的空文件，不能对一个空文件进行加密。"));
        continue;
      }
      if (IsEncryptVideoFile(PathToStd(file))) {
        ShowWarning(this, QuotedPath(file) + QStringLiteral("已经是一个加密视频，不能再对其进行加密。"));
        continue;
      }
      AddRow(file, GetNewFileName(file), size);
    } catch (const std::exception& e) {
      ShowException(this, e);  // a file that cannot be read is not added; the others are
    }
  }
}

void TFmEncrypt::DoStart() {
  auto dialog = std::make_unique<TFmSetPasword>(this);
  if (ExecDialog(*dialog) != QDialog::Accepted) return;
  SetRunning();
  const std::u16string key = AsciiUpper(dialog->LEdit1->KeyText());
  RunRows([&](int i, QTreeWidgetItem* row) {
    EncryptVideoFile256(PathToStd(row->text(ColSource)), PathToStd(row->text(ColDest)), key, i, *this);
  });
  SetIdle();
}

}  // namespace quenlow
