/*
 * Builds the welcome dialog: four label lines, a check box and two buttons at a fixed size.
 * FormCreate sets the title and loads the check box from the stored tag. From then on, each change
 * of the box is saved at once through CheckBox1Click. The encrypt button opens the encryption
 * dialog as a modal child, and the close button accepts.
 */
#include "fm_welcome.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "fm_encrypt.h"
#include "fonts.h"
#include "registry.h"
#include "ui_hooks.h"

namespace quenlow {

namespace {
constexpr int kBorder = 8;

// Makes one fixed-height text line with a 12-pixel font, left-aligned plus the given vertical
// alignment, its colour set in the palette's text role.
QLabel* Line(QWidget* parent, const char* name, const QString& text, const QColor& colour, int height,
             Qt::Alignment align) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFont(AppFontPixels(12));
  l->setFixedHeight(height);
  l->setAlignment(Qt::AlignLeft | align);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  return l;
}
}  // namespace

TFmWelcome::TFmWelcome(QWidget* parent) : QDialog(parent) {
  setObjectName("FmWelcome");
  setFont(AppFont(8));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const QColor red(0xFF, 0x00, 0x00);
  const QColor text = palette().color(QPalette::WindowText);
  Label1 = Line(this, "Label1", QStringLiteral("Quenlow除了能播放普通视频之外，还可以播放加密视频。您只需对自己的视频"), red, 24,
                Qt::AlignVCenter);
  Label4 = Line(this, "Label4", QStringLiteral("加上一个密码，别人没有密码就不能观看您的视频了。Quenlow采用256位AES加"), red, 24,
                Qt::AlignVCenter);
  Label3 = Line(this, "Label3", QStringLiteral("密算法，对视频数据逐一加密，高强度地保证您的视频数据的安全。"), red, 24,
                Qt::AlignVCenter);
  // Taller and bottom-aligned, which leaves a gap between the red lines and this prompt.
  Label2 = Line(this, "Label2", QStringLiteral("点击“视频加密”按钮，立即创建一个加密视频。"), text, 40, Qt::AlignBottom);

  CheckBox1 = new QCheckBox(QStringLiteral("不再显示这个窗口"), this);
  CheckBox1->setObjectName("CheckBox1");
  BtnEncrypt = new QPushButton(QStringLiteral("视频加密..."), this);
  BtnEncrypt->setObjectName("BtnEncrypt");
  BtnEncrypt->setDefault(true);
  BtnClose = new QPushButton(QStringLiteral("继续"), this);
  BtnClose->setObjectName("BtnClose");
  BtnClose->setAutoDefault(false);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CheckBox1);
  bottom->addStretch();
  bottom->addWidget(BtnEncrypt);
  bottom->addWidget(BtnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  // No spacing: the 24-pixel label heights alone set the line pitch.
  layout->setSpacing(0);
  layout->addWidget(Label1);
  layout->addWidget(Label4);
  layout->addWidget(Label3);
  layout->addWidget(Label2);
  layout->addStretch();
  layout->addLayout(bottom);
  setFixedSize(458, 192);

  connect(CheckBox1, &QCheckBox::toggled, this, &TFmWelcome::CheckBox1Click);
  connect(BtnEncrypt, &QPushButton::clicked, this, &TFmWelcome::BtnEncryptClick);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
  // Called after the connections, so loading a ticked tag emits toggled and CheckBox1Click writes
  // the same value back.
  FormCreate();
}

void TFmWelcome::FormCreate() {
  setWindowTitle(QStringLiteral("欢迎使用Quenlow"));
  CheckBox1->setChecked(ReadWelcomeTag());
}

void TFmWelcome::CheckBox1Click() { SaveWelcomeTag(CheckBox1->isChecked()); }

void TFmWelcome::BtnEncryptClick() {
  // Owned by the unique_ptr, so the encryption dialog is destroyed when this method returns.
  auto encrypt = std::make_unique<TFmEncrypt>(this);
  ExecDialog(*encrypt);
}

}  // namespace quenlow
