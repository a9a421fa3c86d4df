// The main menu, the context menu of the video surface with its mirrors of the main menu, the
// volume pop-up, and the menu items that open dialogs.
#include <QActionGroup>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include "app_paths.h"
#include "fm_about.h"
#include "fm_decrypt.h"
#include "fm_encrypt.h"
#include "desktop_session.h"
#include "fm_main.h"
#include "fm_options.h"
#include "fm_welcome.h"
#include "folder_list.h"
#include "links.h"
#include "online/ad_content.h"
#include "recent_list.h"
#include "shortcuts.h"
#include "ui_hooks.h"
#include "unit_def.h"

namespace quenlow {

namespace {

// Creates the action with the caption and also gives it an object name, then returns it so the
// caller can keep it in a member.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  return item;
}

// Built on AddItem: the action is made checkable and put in the group, so the group's exclusion
// policy decides how checking one item affects the others. The caller sets the initial check.
QAction* AddRadio(QMenu* menu, QActionGroup* group, const char* name, const QString& caption) {
  QAction* item = AddItem(menu, name, caption);
  item->setCheckable(true);
  group->addAction(item);
  return item;
}

// Removes the copies made by AddToMenu at an earlier opening (their sub-menus and groups too).
void ClearMirror(QMenu* B) {
  // The sub-menus and groups that AddToMenu creates have B as their parent, and clear() removes
  // only actions, so these would otherwise stay behind as children. deleteLater puts off their
  // destruction until control returns to the event loop, because this runs from aboutToShow while
  // a menu is opening.
  for (QMenu* sub : B->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
  for (QActionGroup* g : B->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) g->deleteLater();
  B->clear();
}

}  // namespace

// Recursively appends a copy of each of a's items to B. Separators become separators, and a
// sub-menu is rebuilt and filled by a recursive call. A plain action is copied with its text,
// hint, enabled, checkable and checked state. Each copy forwards its triggered signal to its
// source action, so the source's own connections do the work. Copies are appended, so callers run
// ClearMirror on B first.
void AddToMenu(QMenu* a, QMenu* B) {
  // Maps each source group to its mirror group so that copied radio items of one group end up
  // together. The map is local to each call, so a sub-menu's groups get a fresh map inside the
  // recursion.
  QHash<QActionGroup*, QActionGroup*> groups;
  for (QAction* src : a->actions()) {
    if (src->isSeparator()) {
      B->addSeparator();
      continue;
    }
    if (QMenu* sub = src->menu()) {
      QMenu* copy = new QMenu(src->text(), B);
      // A sub-menu's enabled state is held by its menuAction, so it is copied there and not onto
      // the QMenu.
      copy->menuAction()->setEnabled(src->isEnabled());
      SetItemHint(copy->menuAction(), ItemHint(src));
      B->addMenu(copy);
      AddToMenu(sub, copy);
      continue;
    }
    auto* item = new QAction(src->text(), B);
    SetItemHint(item, ItemHint(src));
    item->setEnabled(src->isEnabled());
    // Checkable is set before checked because setChecked has no effect on an action that is not
    // checkable.
    item->setCheckable(src->isCheckable());
    item->setChecked(src->isChecked());
    // For example, the three 最前面 radio items share FOnTopGroup. The first one met creates a mirror
    // group with the same exclusion policy and the other two join it, so checking one copy
    // unchecks the other two copies.
    if (QActionGroup* g = src->actionGroup()) {
      // operator[] inserts a null pointer for a group not seen yet, and the check below replaces
      // it with a new group.
      QActionGroup*& mirror = groups[g];
      if (!mirror) {
        mirror = new QActionGroup(B);
        mirror->setExclusionPolicy(g->exclusionPolicy());
      }
      mirror->addAction(item);
    }
    // The QPointer becomes null if the source action is destroyed, as happens when
    // FillSubtitleMenu clears and rebuilds a subtitle menu. A stale mirror item then does nothing.
    QPointer<QAction> target(src);
    // With B as the context object, the connection ends when the mirror menu is destroyed.
    QObject::connect(item, &QAction::triggered, B, [target] {
      if (target) target->trigger();
    });
    B->addAction(item);
  }
}

// Builds the 文件, 设置 and 帮助 menus in the menu bar, stores each item in a member, sets the initial
// checks, and connects every item to its handler at the end. PopupMenu1Popup copies MnFile,
// MnSettings and MnHelp, so this must have run before the context menu opens.
void TFmMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  // With false, Qt keeps the menu bar inside the window instead of handing it to a platform's
  // native menu bar.
  bar->setNativeMenuBar(false);

  MnFile = bar->addMenu(QStringLiteral("文件(&F)"));
  MnFile->setObjectName("MnFile");
  MnEncryptPlay = AddItem(MnFile, "MnEncryptPlay", QStringLiteral("播放加密视频(&O)..."));
  MnGeneralPlay = AddItem(MnFile, "MnGeneralPlay", QStringLiteral("播放普通视频(&P)..."));
  MnFile->addSeparator();
  MnCurrentFolder = MnFile->addMenu(QStringLiteral("当前文件夹"));
  MnCurrentFolder->setObjectName("MnCurrentFolder");
  ResetCurrentFolderMenu(MnCurrentFolder);
  MnLastPlay = MnFile->addMenu(QStringLiteral("最近播放"));
  MnLastPlay->setObjectName("MnLastPlay");
  MnFile->addSeparator();
  MnEncrypt = AddItem(MnFile, "MnEncrypt", QStringLiteral("视频加密(&E)..."));
  MnDecrypt = AddItem(MnFile, "MnDecrypt", QStringLiteral("视频解密(&D)..."));
  MnFile->addSeparator();
  MnDesktopLink = AddItem(MnFile, "MnDesktopLink", QStringLiteral("创建桌面快捷方式(&C)"));
  MnStartMenuLink = AddItem(MnFile, "MnStartMenuLink", QStringLiteral("创建开始菜单快捷方式(&S)"));
  MnFile->addSeparator();
  MnExit = AddItem(MnFile, "MnExit", QStringLiteral("退出(&X)"));

  MnSettings = bar->addMenu(QStringLiteral("设置(&S)"));
  MnSettings->setObjectName("MnSettings");
  MnFullScreen = AddItem(MnSettings, "MnFullScreen", QStringLiteral("全屏幕"));
  MnFullScreen->setCheckable(true);
  MnOriginalSize = AddItem(MnSettings, "MnOriginalSize", QStringLiteral("原始尺寸"));
  MnOriginalSize->setEnabled(false);
  MnSettings->addSeparator();
  // FOnTopGroup is kept as a member. The aspect, channel and volume groups are locals parented to
  // the window and are reached only through their actions.
  FOnTopGroup = new QActionGroup(this);
  MnNotTop = AddRadio(MnSettings, FOnTopGroup, "MnNotTop", QStringLiteral("从不在最前面"));
  MnPlayOnTop = AddRadio(MnSettings, FOnTopGroup, "MnPlayOnTop", QStringLiteral("播放时最前面"));
  MnStayOnTop = AddRadio(MnSettings, FOnTopGroup, "MnStayOnTop", QStringLiteral("始终在最前面"));
  // Initial choices: 从不在最前面 here, then 保持比例 and 立体声 below. Each of these groups stays exclusive by
  // default.
  MnNotTop->setChecked(true);
  MnSettings->addSeparator();
  auto* aspect = new QActionGroup(this);
  MnAspectRatioKeep = AddRadio(MnSettings, aspect, "MnAspectRatioKeep", QStringLiteral("保持比例"));
  MnAspectRatio4B3 = AddRadio(MnSettings, aspect, "MnAspectRatio4B3", QStringLiteral("4:3"));
  MnAspectRatio16B9 = AddRadio(MnSettings, aspect, "MnAspectRatio16B9", QStringLiteral("16:9"));
  MnAspectRatioFill = AddRadio(MnSettings, aspect, "MnAspectRatioFill", QStringLiteral("充满窗口"));
  MnAspectRatioKeep->setChecked(true);
  MnSettings->addSeparator();
  MnChannel = MnSettings->addMenu(QStringLiteral("声道"));
  MnChannel->setObjectName("MnChannel");
  auto* channel = new QActionGroup(this);
  MnSoundLeft = AddRadio(MnChannel, channel, "MnSoundLeft", QStringLiteral("左声道"));
  MnSoundRight = AddRadio(MnChannel, channel, "MnSoundRight", QStringLiteral("右声道"));
  MnSoundStereo = AddRadio(MnChannel, channel, "MnSoundStereo", QStringLiteral("立体声"));
  MnSoundStereo->setChecked(true);
  MnSound = MnSettings->addMenu(QStringLiteral("音量"));
  MnSound->setObjectName("MnSound");
  MnMute = AddItem(MnSound, "MnMute", QStringLiteral("静音"));
  MnMute->setCheckable(true);
  MnSound->addSeparator();
  auto* volume = new QActionGroup(this);
  // The keys and the mouse wheel set volumes between the items: then none is marked.
  volume->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // Adds eleven items captioned 0, 10, …, 100 with object names MnSoundValue0 to MnSoundValue100.
  // The item at index i of MnSoundValues stands for i*10.
  for (int v = 0; v <= 100; v += 10) {
    const QByteArray name = "MnSoundValue" + QByteArray::number(v);
    QAction* item = AddRadio(MnSound, volume, name.constData(), QString::number(v));
    MnSoundValues << item;
    // Each item passes its menu and itself to MnSoundValue10Click. The volume pop-up calls the
    // same handler with its own copies.
    connect(item, &QAction::triggered, this, [this, item] { MnSoundValue10Click(MnSound, item); });
  }
  // Index 5 is the item captioned 50.
  MnSoundValues[5]->setChecked(true);
  MnSettings->addSeparator();
  MnOtherSettings = AddItem(MnSettings, "MnOtherSettings", QStringLiteral("其它设置..."));
  MnSettings->addSeparator();
  MnDefault = AddItem(MnSettings, "MnDefault", QStringLiteral("默认"));
  MnSettings->addSeparator();
  MnSubtitle = MnSettings->addMenu(QStringLiteral("字幕"));
  MnSubtitle->setObjectName("MnSubtitle");
  // The list depends on the current playback, so the menu is filled each time it opens and not
  // here.
  connect(MnSubtitle, &QMenu::aboutToShow, this, [this] { FillSubtitleMenu(MnSubtitle); });

  MnHelp = bar->addMenu(QStringLiteral("帮助(&H)"));
  MnHelp->setObjectName("MnHelp");
  MnHelpLocal = AddItem(MnHelp, "MnHelpLocal", QStringLiteral("帮助(&H)"));
  MnWelcome = AddItem(MnHelp, "MnWelcome", QStringLiteral("启动界面(&W)..."));
  MnAbout = AddItem(MnHelp, "MnAbout", QStringLiteral("关于(&A)..."));
  MnHelp->addSeparator();
  MnHomePage = AddItem(MnHelp, "MnHomePage", QStringLiteral("访问主页(&V)"));
  MnEmail = AddItem(MnHelp, "MnEmail", QStringLiteral("联系我们(&M)"));
  MnChat = AddItem(MnHelp, "MnChat", QStringLiteral("在线交流(&Q)"));
  // These three hints hold the addresses, and AddToMenu carries them over to the context menu's
  // copies.
  SetItemHint(MnHomePage, QString::fromUtf8(kHomePageUrl));
  SetItemHint(MnEmail, QString::fromUtf8(kEmailUrl));
  SetItemHint(MnChat, QString::fromUtf8(kChatUrl));
  MnProducts = MnHelp->addMenu(QStringLiteral("其它产品"));
  MnProducts->setObjectName("MnProducts");
  // Each built-in entry is split into a caption and an address. The address is captured by value,
  // so each lambda keeps its own copy after the loop ends.
  for (const QString& entry : BuiltInTextAds()) {
    const TTextAd ad = SplitTextAd(entry);
    QAction* item = MnProducts->addAction(MenuText(ad.Caption));
    SetItemHint(item, ad.Address);
    const QString address = ad.Address;
    connect(item, &QAction::triggered, this, [address] { OpenUrl(QUrl(address)); });
  }

  connect(MnEncryptPlay, &QAction::triggered, this, [this] { MnEncryptPlayClick(); });
  connect(MnGeneralPlay, &QAction::triggered, this, [this] { MnGeneralPlayClick(); });
  connect(MnEncrypt, &QAction::triggered, this, [this] { MnEncryptClick(); });
  connect(MnDecrypt, &QAction::triggered, this, [this] { MnDecryptClick(); });
  connect(MnDesktopLink, &QAction::triggered, this, [this] { MnDesktopLinkClick(); });
  connect(MnStartMenuLink, &QAction::triggered, this, [this] { MnStartMenuLinkClick(); });
  connect(MnExit, &QAction::triggered, this, [this] { close(); });
  // Runs MnSettingsClick before 设置 is shown. PopupMenu1Popup calls it directly because the mirror
  // never opens MnSettings itself.
  connect(MnSettings, &QMenu::aboutToShow, this, [this] { MnSettingsClick(); });
  connect(MnFullScreen, &QAction::triggered, this, [this] { MnFullScreenClick(); });
  connect(MnOriginalSize, &QAction::triggered, this, [this] { MnOriginalSizeClick(); });
  connect(MnNotTop, &QAction::triggered, this, [this] { MnNotTopClick(); });
  connect(MnPlayOnTop, &QAction::triggered, this, [this] { MnPlayOnTopClick(); });
  connect(MnStayOnTop, &QAction::triggered, this, [this] { MnStayOnTopClick(); });
  // The value passed is 0.0f for MnAspectRatioKeep, -1.0f for MnAspectRatioFill, or width divided
  // by height, for example 16.0f/9.0f ≈ 1.778.
  connect(MnAspectRatioKeep, &QAction::triggered, this, [this] { MnAspectRatioClick(MnAspectRatioKeep, 0.0f); });
  connect(MnAspectRatio4B3, &QAction::triggered, this,
          [this] { MnAspectRatioClick(MnAspectRatio4B3, 4.0f / 3.0f); });
  connect(MnAspectRatio16B9, &QAction::triggered, this,
          [this] { MnAspectRatioClick(MnAspectRatio16B9, 16.0f / 9.0f); });
  connect(MnAspectRatioFill, &QAction::triggered, this, [this] { MnAspectRatioClick(MnAspectRatioFill, -1.0f); });
  connect(MnSoundLeft, &QAction::triggered, this, [this] { MnSoundLeftClick(); });
  connect(MnSoundRight, &QAction::triggered, this, [this] { MnSoundRightClick(); });
  connect(MnSoundStereo, &QAction::triggered, this, [this] { MnSoundStereoClick(); });
  connect(MnMute, &QAction::triggered, this, [this] { MnMuteClick(); });
  connect(MnOtherSettings, &QAction::triggered, this, [this] { MnOtherSettingsClick(); });
  connect(MnDefault, &QAction::triggered, this, [this] { MnDefaultClick(); });
  connect(MnHelpLocal, &QAction::triggered, this, [this] { MnHelpLocalClick(); });
  connect(MnWelcome, &QAction::triggered, this, [this] { MnWelcomeClick(); });
  connect(MnAbout, &QAction::triggered, this, [this] { MnAboutClick(); });
  // These open the constants directly instead of reading the hints set above.
  connect(MnHomePage, &QAction::triggered, this, [] { OpenUrl(QUrl(QString::fromUtf8(kHomePageUrl))); });
  connect(MnEmail, &QAction::triggered, this, [] { OpenUrl(QUrl(QString::fromUtf8(kEmailUrl))); });
  connect(MnChat, &QAction::triggered, this, [] { OpenUrl(QUrl(QString::fromUtf8(kChatUrl))); });
}

// Builds the context menu. Its 文件, 设置 and 帮助 sub-menus start empty and are refilled from the main
// menus each time it opens, its transport items follow the toolbar buttons, and its own 字幕
// sub-menu is filled with live items. Also creates the volume pop-up, which starts empty and is
// filled on each opening.
void TFmMain::CreatePopupMenus() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  MnFile1 = PopupMenu1->addMenu(QStringLiteral("文件"));
  MnFile1->setObjectName("MnFile1");
  MnSettings1 = PopupMenu1->addMenu(QStringLiteral("设置"));
  MnSettings1->setObjectName("MnSettings1");
  MnHelp1 = PopupMenu1->addMenu(QStringLiteral("帮助"));
  MnHelp1->setObjectName("MnHelp1");
  PopupMenu1->addSeparator();
  MnPlay = AddItem(PopupMenu1, "MnPlay", QStringLiteral("播放"));
  MnStop = AddItem(PopupMenu1, "MnStop", QStringLiteral("停止"));
  MnPrevious = AddItem(PopupMenu1, "MnPrevious", QStringLiteral("上一个"));
  MnNext = AddItem(PopupMenu1, "MnNext", QStringLiteral("下一个"));
  PopupMenu1->addSeparator();
  MnSubtitle1 = PopupMenu1->addMenu(QStringLiteral("字幕"));
  MnSubtitle1->setObjectName("MnSubtitle1");
  connect(MnPlay, &QAction::triggered, this, [this] { SBtnPlayClick(); });
  connect(MnStop, &QAction::triggered, this, [this] { SBtnStopClick(); });
  connect(MnPrevious, &QAction::triggered, this, [this] { SBtnPreviousClick(); });
  connect(MnNext, &QAction::triggered, this, [this] { SBtnNextClick(); });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });

  PopupMenuSoundValue = new QMenu(this);
  PopupMenuSoundValue->setObjectName("PopupMenuSoundValue");
  connect(PopupMenuSoundValue, &QMenu::aboutToShow, this, [this] { PopupMenuSoundValuePopup(); });
}

void TFmMain::PopupMenu1Popup() {
  // The play item takes the play button's tool tip, so it reads 播放, 暂停 or 继续 as RODododiState sets
  // it.
  MnPlay->setText(SBtnPlay->toolTip());
  MnPlay->setEnabled(SBtnPlay->isEnabled());
  MnStop->setEnabled(SBtnStop->isEnabled());
  MnPrevious->setEnabled(SBtnPrevious->isEnabled());
  MnNext->setEnabled(SBtnNext->isEnabled());
  ClearMirror(MnFile1);
  AddToMenu(MnFile, MnFile1);
  // Brings the settings items up to date before they are copied below. The main menu's aboutToShow
  // would not fire here.
  MnSettingsClick();
  FillSubtitleMenu(MnSubtitle);  // the mirror copies its items
  // MnSubtitle1 is not a mirror. It gets its own items wired straight to SelectSubtitle.
  FillSubtitleMenu(MnSubtitle1);
  ClearMirror(MnSettings1);
  AddToMenu(MnSettings, MnSettings1);
  ClearMirror(MnHelp1);
  AddToMenu(MnHelp, MnHelp1);
}

// Rebuilds the volume pop-up from MnSound's current items. Unlike AddToMenu, it places every
// grouped copy in one group made here. The 静音 copy triggers MnMute, and each volume copy calls
// MnSoundValue10Click with this pop-up.
void TFmMain::PopupMenuSoundValuePopup() {
  // Also deletes the group created at the previous opening, because that group is a direct child
  // of the pop-up.
  ClearMirror(PopupMenuSoundValue);
  auto* group = new QActionGroup(PopupMenuSoundValue);
  for (QAction* src : MnSound->actions()) {
    if (src->isSeparator()) {
      PopupMenuSoundValue->addSeparator();
      continue;
    }
    auto* item = new QAction(src->text(), PopupMenuSoundValue);
    item->setCheckable(src->isCheckable());
    item->setChecked(src->isChecked());
    if (src->actionGroup()) group->addAction(item);
    if (src == MnMute) {
      connect(item, &QAction::triggered, this, [this] { MnMute->trigger(); });
    } else {
      connect(item, &QAction::triggered, this,
              [this, item] { MnSoundValue10Click(PopupMenuSoundValue, item); });
    }
    PopupMenuSoundValue->addAction(item);
  }
}

// Opens the pop-up at the button's top-left corner in screen coordinates, and its aboutToShow
// fills it first.
void TFmMain::SBtnSoundValueClick() { PopupMenuSoundValue->popup(SBtnSoundValue->mapToGlobal(QPoint(0, 0))); }

void TFmMain::MnEncryptClick() {
  // The dialog lives on the stack and is destroyed when ExecDialog returns.
  TFmEncrypt dialog(this);
  ExecDialog(dialog);
}

void TFmMain::MnDecryptClick() {
  TFmDecrypt dialog(this);
  ExecDialog(dialog);
}

void TFmMain::MnDesktopLinkClick() {
  const QString link = CreateDesktopLink();
  // An empty path from CreateDesktopLink counts as failure. Otherwise the link's path is shown
  // quoted.
  if (link.isEmpty())
    ShowWarning(this, QStringLiteral("不能在桌面创建快捷方式。"));
  else
    ShowInformation(this, QStringLiteral("已在桌面创建快捷方式") + QuotedPath(link) + QStringLiteral("。"));
}

void TFmMain::MnStartMenuLinkClick() {
  const QString link = CreateStartMenuLink();
  // Nothing is shown when the path is empty.
  if (!link.isEmpty()) setWindowTitle(link);
}

void TFmMain::MnOtherSettingsClick() {
  // The callback empties the recent-files menu and the positions the desktop session keeps.
  // SaveLastPlayFile is read again below, after the dialog closes.
  TFmOptions dialog(this, SaveLastPlayFile,
                    [this] {
                      ClearLastPlayMenu(MnLastPlay, LastPlayVideoFile(), SaveLastPlayFile);
                      FDesktop->ClearPositions();
                    });
  ExecDialog(dialog);
  // Positions are kept only while the recent files are.
  if (!SaveLastPlayFile) FDesktop->ClearPositions();
}

void TFmMain::MnWelcomeClick() {
  TFmWelcome dialog(this);
  ExecDialog(dialog);
}

void TFmMain::MnAboutClick() {
  TFmAbout dialog(this);
  ExecDialog(dialog);
}

// The qualified name reaches the free function, whereas an unqualified call here would find this
// member and call itself.
void TFmMain::MnHelpLocalClick() { quenlow::MnHelpLocalClick(this); }

}  // namespace quenlow
