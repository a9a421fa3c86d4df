/*
 * Builds the about dialog and the help window, and finds and shows the help page. TLinkLabel emits
 * clicked on a left release inside itself, and the about dialog connects three of them to OpenUrl.
 * MnHelpLocalClick walks HelpPageCandidates and shows the first page that exists in a TFmHelp,
 * reusing the last window when it has the same parent. TFmHelp follows links within the local page
 * itself and passes every other address to OpenUrl.
 */
#include "fm_about.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app_paths.h"
#include "fonts.h"
#include "links.h"
#include "ui_hooks.h"

#ifndef QUENLOW_HELP_DIR
// Without a configured help folder, only the path relative to the program is tried.
#define QUENLOW_HELP_DIR ""
#define QUENLOW_HELP_SUBDIR "share/doc/quenlow/help"
#endif

namespace quenlow {

namespace {
constexpr int kBorder = 8;
constexpr const char* kVersionText = "1.0";
}  // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Plain text makes the link texts show literally instead of being read as rich text.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setCursor(Qt::PointingHandCursor);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
  setPalette(p);
}

void TLinkLabel::enterEvent(QEnterEvent* e) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QLabel::enterEvent(e);
}

void TLinkLabel::leaveEvent(QEvent* e) {
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  QLabel::leaveEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // A release counts only while the pointer is still over the label, so dragging off the label
  // before releasing does nothing.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

TFmAbout::TFmAbout(QWidget* owner) : QDialog(owner) {
  setObjectName("FmAbout");
  setFont(AppFont(8));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  LabelName = new QLabel(QStringLiteral("Quenlow"), this);
  LabelName->setObjectName("LabelName");
  QFont bold = AppFontPixels(16);
  bold.setBold(true);
  LabelName->setFont(bold);
  LabelName->setAlignment(Qt::AlignCenter);
  LabelName->setFixedHeight(48);
  LabelVersion = new QLabel(this);
  LabelVersion->setObjectName("LabelVersion");
  LabelVersion->setAlignment(Qt::AlignCenter);
  LabelHomePage = new TLinkLabel(QString::fromUtf8(kHomePageText), this);
  LabelEmail = new TLinkLabel(QString::fromUtf8(kEmailText), this);
  LabelQQ = new TLinkLabel(QString::fromUtf8(kChatText), this);
  LabelHomePage->setObjectName("LabelHomePage");
  LabelEmail->setObjectName("LabelEmail");
  LabelQQ->setObjectName("LabelQQ");
  BtnOk = new QPushButton(QStringLiteral("确定"), this);
  BtnOk->setObjectName("BtnOk");
  BtnOk->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->addWidget(LabelName);
  layout->addWidget(LabelVersion);
  layout->addWidget(LabelHomePage);
  layout->addWidget(LabelEmail);
  layout->addWidget(LabelQQ);
  layout->addStretch();
  layout->addWidget(BtnOk, 0, Qt::AlignHCenter);
  setFixedSize(298, 186);

  connect(LabelHomePage, &TLinkLabel::clicked, this, &TFmAbout::LabelHomePageClick);
  connect(LabelEmail, &TLinkLabel::clicked, this, &TFmAbout::LabelEmailClick);
  connect(LabelQQ, &TLinkLabel::clicked, this, &TFmAbout::LabelQQClick);
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
  // FormCreate writes into LabelVersion, so it must run after the label exists.
  FormCreate();
}

void TFmAbout::FormCreate() {
  setWindowTitle(QStringLiteral("关于 Quenlow"));
  LabelVersion->setText(QStringLiteral("版本 ") + QString::fromUtf8(kVersionText));
}

void TFmAbout::LabelHomePageClick() { OpenUrl(QUrl(QString::fromUtf8(kHomePageUrl))); }
void TFmAbout::LabelEmailClick() { OpenUrl(QUrl(QString::fromUtf8(kEmailUrl))); }
void TFmAbout::LabelQQClick() { OpenUrl(QUrl(QString::fromUtf8(kChatUrl))); }

QStringList HelpPageCandidates() {
  // cleanPath folds the "../" step away, so the path tried and quoted in the warning has no ".."
  // in it.
  QStringList list{QDir::cleanPath(ExePath() + "../" + QString::fromUtf8(QUENLOW_HELP_SUBDIR) + "/index.html")};
  const QString installed = QString::fromUtf8(QUENLOW_HELP_DIR);
  // The installed page is added only when one is configured and it differs from the first path, so
  // no path is tried twice.
  if (!installed.isEmpty() && !list.contains(installed + "/index.html")) list << installed + "/index.html";
  return list;
}

TFmHelp::TFmHelp(QWidget* owner, const QString& page) : QWidget(owner, Qt::Window) {
  setObjectName("FmHelp");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  TextHelp = new QTextBrowser(this);
  TextHelp->setObjectName("TextHelp");
  // The browser follows no link by itself; LinkClick decides each one.
  TextHelp->setOpenLinks(false);
  TextHelp->setFont(AppFont(10));
  layout->addWidget(TextHelp);
  connect(TextHelp, &QTextBrowser::anchorClicked, this, &TFmHelp::LinkClick);
  TextHelp->setSource(QUrl::fromLocalFile(page));
  const QString title = TextHelp->documentTitle();
  // A page without a title gets the fixed window title.
  setWindowTitle(title.isEmpty() ? QStringLiteral("Quenlow 帮助") : title);
  resize(760, 640);
  // Esc closes it, as it closes the program's dialogs.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

void TFmHelp::LinkClick(const QUrl& url) {
  // Relative links are resolved against the page shown now.
  const QUrl target = TextHelp->source().resolved(url);
  if (!target.isLocalFile()) {
    OpenUrl(target);
    return;
  }
  // A link to the same page that differs only by its fragment scrolls to that anchor instead of
  // loading the page again.
  if (target.adjusted(QUrl::RemoveFragment) == TextHelp->source().adjusted(QUrl::RemoveFragment)) {
    TextHelp->scrollToAnchor(target.fragment());
    return;
  }
  TextHelp->setSource(target);
}

TFmHelp* MnHelpLocalClick(QWidget* parent) {
  const QStringList candidates = HelpPageCandidates();
  for (const QString& page : candidates) {
    if (!QFileInfo(page).isFile()) continue;
    // The QPointer becomes null once the window closes and deletes itself, so a closed window is
    // made anew; a different parent also gets a new window, and the pointer moves to it.
    static QPointer<TFmHelp> shown;  // the window of the last owner
    TFmHelp* window = shown && shown->parentWidget() == parent ? shown.data() : nullptr;
    if (!window) {
      shown = window = new TFmHelp(parent, page);
      // Over the middle of its owner, on the owner's screen.
      if (parent && parent->screen()) {
        const QRect avail = parent->screen()->availableGeometry();
        // The size is first cut down to the available area, so the clamp ranges below stay valid:
        // with an available area 1920 wide from 0 and a window 760 wide, the left edge is kept
        // between 0 and 1160.
        QRect r(QPoint(), window->size().boundedTo(avail.size()));
        r.moveCenter(parent->frameGeometry().center());
        r.moveLeft(std::clamp(r.left(), avail.left(), avail.right() + 1 - r.width()));
        r.moveTop(std::clamp(r.top(), avail.top(), avail.bottom() + 1 - r.height()));
        window->setGeometry(r);
      }
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
  }
  // Reached only when no candidate is a file; the message names the first candidate.
  ShowWarning(parent, QStringLiteral("找不到本地帮助文件") + QuotedPath(candidates.first()) +
                          QStringLiteral("，请查看在线帮助。"));
  return nullptr;
}

}  // namespace quenlow
