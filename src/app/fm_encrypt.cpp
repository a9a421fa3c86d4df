/*
 * Collects plain videos and encrypts them into containers of the chosen format. The combo box
 * picks format 1 or 2 and writes the choice to the registry on each change. DoAddFiles refuses
 * empty files and containers of either kind. DoStart asks for one password for the whole batch and
 * sends every row through the engine for the chosen format.
 */
#include "fm_encrypt.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <memory>

#include "container/engines.h"
#include "container/format2.h"
#include "container/names.h"
#include "container/text.h"
#include "open_filters.h"
#include "password_dialogs.h"
#include "password_edit.h"
#include "registry.h"
#include "ui_hooks.h"
#include "unit_def.h"

namespace quenlow {

TFmEncrypt::TFmEncrypt(QWidget* owner)
    : TFmCryptBatch(owner, QStringLiteral("视频加密"),
                    {QStringLiteral("原始视频文件"), QStringLiteral("加密视频文件"), QStringLiteral("视频尺寸"),
                     QStringLiteral("加密进度")},
                    QStringLiteral("开始加密"), 200, QtFilterTexts(EncryptOpenFilters())) {
  setObjectName("FmEncrypt");
  // The container format, below the list: the compatible one unless the user chose otherwise
  // (remembered between runs).
  CBoxFormat = new QComboBox(this);
  CBoxFormat->setObjectName("CBoxFormat");
  CBoxFormat->addItem(QStringLiteral("兼容格式（默认）"), 1);
  CBoxFormat->addItem(QStringLiteral("强加密格式（仅本程序 1.1 及以后可播放）"), 2);
  // A stored 2 selects the second item; any other or absent value selects the first.
  CBoxFormat->setCurrentIndex(Registry().ReadInteger("EncryptFormat").value_or(1) == 2 ? 1 : 0);
  auto* label = new QLabel(QStringLiteral("加密格式："), this);
  label->setBuddy(CBoxFormat);
  // Moves the list view into a left column with the format row beneath it; when the top layout is
  // not a box layout, the combo box is left outside any layout.
  if (auto* top = qobject_cast<QBoxLayout*>(layout())) {
    top->removeWidget(ListView1);
    auto* left = new QVBoxLayout;
    left->setSpacing(top->spacing());
    left->addWidget(ListView1, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(CBoxFormat);
    row->addStretch();
    left->addLayout(row);
    top->insertLayout(0, left, 1);
  }
  connect(CBoxFormat, &QComboBox::currentIndexChanged, this,
          [this] { Registry().WriteInteger("EncryptFormat", Format()); });
}

// Any item data other than 2 gives format 1.
int TFmEncrypt::Format() const { return CBoxFormat->currentData().toInt() == 2 ? 2 : 1; }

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
      // Both container kinds are checked, so neither is wrapped in another container.
      if (IsEncryptVideoFile(PathToStd(file)) || f2::IsFormat2File(PathToStd(file))) {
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
  // One password covers the whole batch; a cancelled dialog leaves the list as it was and runs
  // nothing.
  auto dialog = std::make_unique<TFmSetPasword>(this);
  const bool format2 = Format() == 2;
  dialog->SetFormat2(format2);
  if (ExecDialog(*dialog) != QDialog::Accepted) return;
  SetRunning();
  if (format2) {
    // Format 2 takes the password as typed, with default KdfParams; format 1 below takes the key
    // text upper-cased in ASCII.
    const std::string password = dialog->LEdit1->Format2Password();
    RunRows([&](int i, QTreeWidgetItem* row) {
      f2::EncryptFile(PathToStd(row->text(ColSource)), PathToStd(row->text(ColDest)), password, f2::KdfParams{}, i,
                      *this);
    });
    SetIdle();
    return;
  }
  const std::u16string key = AsciiUpper(dialog->LEdit1->KeyText());
  RunRows([&](int i, QTreeWidgetItem* row) {
    EncryptVideoFile256(PathToStd(row->text(ColSource)), PathToStd(row->text(ColDest)), key, i, *this);
  });
  SetIdle();
}

}  // namespace quenlow
