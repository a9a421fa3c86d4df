/*
 * Builds the options dialog and moves settings between it and the program. The constructor lays
 * out one check box per entry of ExtNameTypeList in a seven-column grid, plus an "all" box, the
 * recent-list controls and the buttons. It links boxes that share a MIME type, then calls
 * FormCreate to load the current state. Editing writes nothing: BtnOkClick registers or removes
 * each extension, stores the recent-list choice through the referenced bool and saves the
 * encrypted-resume tag, while Cancel rejects without writing. Only clearing the recent list acts
 * at once, through the callback.
 */
#include "fm_options.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "file_types.h"
#include "fonts.h"
#include "resume_positions.h"
#include "unit_def.h"

namespace quenlow {

namespace {
constexpr int kBorder = 8;
// Box i goes to row i / 7, column i % 7; the ninth box (i = 8) lands at row 1, column 1.
constexpr int kBoxesPerRow = 7;
}  // namespace

TFmOptions::TFmOptions(QWidget* owner, bool& saveLastPlayFile, std::function<void()> clearRecentList)
    : QDialog(owner), saveLastPlayFile_(saveLastPlayFile), clearRecentList_(std::move(clearRecentList)) {
  setObjectName("FmOptions");
  setWindowTitle(QStringLiteral("其它设置"));
  setFont(AppFont(8));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  GroupBox1 = new QGroupBox(QStringLiteral("文件关联"), this);
  auto* grid = new QGridLayout(GroupBox1);
  const QStringList& exts = ExtNameTypeList();
  for (int i = 0; i < exts.size(); ++i) {
    auto* box = new QCheckBox(exts[i].toLower(), GroupBox1);
    box->setObjectName(QString("CheckBox%1").arg(i + 1));
    grid->addWidget(box, i / kBoxesPerRow, i % kBoxesPerRow);
    ExtBoxes.append(box);
  }
  CheckBoxAll = new QCheckBox(QStringLiteral("全部"), GroupBox1);
  CheckBoxAll->setObjectName("CheckBoxAll");
  // Starts ticked; FormCreate only clears it, when some extension is not associated.
  CheckBoxAll->setChecked(true);
  // The row after the last used one, spanning two columns: 15 extensions give (15 + 6) / 7 = 3,
  // below a third row that holds one box.
  grid->addWidget(CheckBoxAll, (exts.size() + kBoxesPerRow - 1) / kBoxesPerRow, 0, 1, 2);

  GroupBox2 = new QGroupBox(QStringLiteral("最近播放"), this);
  auto* recentRows = new QVBoxLayout(GroupBox2);
  auto* recent = new QHBoxLayout;
  recentRows->addLayout(recent);
  CheckBoxSaveLastPlayFile = new QCheckBox(QStringLiteral("保存最近播放文件"), GroupBox2);
  CheckBoxSaveLastPlayFile->setObjectName("CheckBoxSaveLastPlayFile");
  CheckBoxSaveLastPlayFile->setChecked(true);
  BtnDeleteLastPlayFile = new QPushButton(QStringLiteral("清除最近播放文件"), GroupBox2);
  BtnDeleteLastPlayFile->setObjectName("BtnDeleteLastPlayFile");
  // Not auto-default, like Default and Cancel below, so Enter falls to OK.
  BtnDeleteLastPlayFile->setAutoDefault(false);
  recent->addWidget(CheckBoxSaveLastPlayFile);
  recent->addStretch();
  recent->addWidget(BtnDeleteLastPlayFile);
  // Positions of containers are remembered only when asked for (their trailer is the key).
  CheckBoxResumeEncrypted = new QCheckBox(QStringLiteral("也记住加密视频的播放位置"), GroupBox2);
  CheckBoxResumeEncrypted->setObjectName("CheckBoxResumeEncrypted");
  recentRows->addWidget(CheckBoxResumeEncrypted);
  // toggled also fires on setChecked, so the encrypted box follows the saving box in FormCreate
  // and BtnDefaultClick as well as on clicks.
  connect(CheckBoxSaveLastPlayFile, &QCheckBox::toggled, CheckBoxResumeEncrypted, &QWidget::setEnabled);

  BtnDefault = new QPushButton(QStringLiteral("默认"), this);
  BtnOk = new QPushButton(QStringLiteral("确定"), this);
  BtnCancel = new QPushButton(QStringLiteral("取消"), this);
  BtnDefault->setObjectName("BtnDefault");
  BtnOk->setObjectName("BtnOk");
  BtnCancel->setObjectName("BtnCancel");
  BtnDefault->setAutoDefault(false);
  BtnCancel->setAutoDefault(false);
  BtnOk->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnDefault);
  buttons->addStretch();
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->addWidget(GroupBox1);
  layout->addWidget(GroupBox2);
  layout->addStretch();
  layout->addLayout(buttons);
  setFixedSize(506, 256);

  // Extensions of one MIME type are associated together: ticking one ticks its siblings.
  for (QCheckBox* box : ExtBoxes) {
    QStringList siblings;
    for (QCheckBox* other : ExtBoxes)
      if (other != box && MimeTypeOfExt(other->text()) == MimeTypeOfExt(box->text())) siblings << other->text();
    if (siblings.isEmpty()) continue;
    box->setToolTip(QStringLiteral("与 ") + siblings.join(QStringLiteral("、")) +
                    QStringLiteral(" 是同一种文件类型，一起关联或取消关联"));
    // Reacts to clicked only: the setChecked calls inside do not emit clicked, so ticking siblings
    // starts no chain. Boxes without siblings get no handler.
    connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
      for (QCheckBox* other : ExtBoxes)
        if (MimeTypeOfExt(other->text()) == MimeTypeOfExt(box->text())) other->setChecked(checked);
    });
  }
  // clicked: only the user's toggling, not the settings of FormCreate.
  connect(CheckBoxAll, &QCheckBox::clicked, this, &TFmOptions::CheckBoxAllClick);
  connect(BtnDefault, &QPushButton::clicked, this, &TFmOptions::BtnDefaultClick);
  connect(BtnDeleteLastPlayFile, &QPushButton::clicked, this, &TFmOptions::BtnDeleteLastPlayFileClick);
  connect(BtnOk, &QPushButton::clicked, this, &TFmOptions::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Runs after the connections, so its setChecked calls reach the toggled link to the encrypted
  // box but none of the clicked handlers.
  FormCreate();
}

void TFmOptions::FormCreate() {
  bool all = true;
  for (QCheckBox* box : ExtBoxes) {
    box->setChecked(GetFileType(box->text()));
    all = all && box->isChecked();
  }
  // With no extension boxes, all stays true and the box stays ticked.
  if (!all) CheckBoxAll->setChecked(false);
  CheckBoxSaveLastPlayFile->setChecked(saveLastPlayFile_);
  CheckBoxResumeEncrypted->setChecked(ReadResumeEncryptedTag());
  // Set directly as well, since toggled is not emitted when setChecked keeps the value the
  // constructor gave.
  CheckBoxResumeEncrypted->setEnabled(saveLastPlayFile_);
}

void TFmOptions::CheckBoxAllClick() {
  // The click has already changed the all box, so each extension box takes its new state.
  for (QCheckBox* box : ExtBoxes) box->setChecked(CheckBoxAll->isChecked());
}

// Only resets the controls; the settings change only if OK follows.
void TFmOptions::BtnDefaultClick() {
  CheckBoxAll->setChecked(true);
  for (QCheckBox* box : ExtBoxes) box->setChecked(true);
  CheckBoxSaveLastPlayFile->setChecked(true);
  CheckBoxResumeEncrypted->setChecked(false);
}

void TFmOptions::BtnDeleteLastPlayFileClick() {
  // Acts at once and is not undone by Cancel; the button stays disabled for the rest of this
  // dialog's life.
  if (clearRecentList_) clearRecentList_();
  BtnDeleteLastPlayFile->setEnabled(false);
}

void TFmOptions::BtnOkClick() {
  // Both directions are written: an unticked box removes its association rather than leaving it.
  for (QCheckBox* box : ExtBoxes) {
    if (box->isChecked()) {
      RegisterFileType(box->text());
    } else {
      DeleteFileType(box->text());
    }
  }
  saveLastPlayFile_ = CheckBoxSaveLastPlayFile->isChecked();
  SaveResumeEncryptedTag(CheckBoxResumeEncrypted->isChecked());
  accept();
}

}  // namespace quenlow
