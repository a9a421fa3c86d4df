/*
 * Builds and queries the folder submenu. AddCurrentFolderVideoToMenu lists the file's folder,
 * keeps supported videos and sorts them. It fills the menu with checkable items in one
 * exclusive-optional group, each carrying its full path as item hint. The other functions find
 * items by comparing hints with SamePath and report neighbours by position: previous exists when
 * the index is above 0, next when it is below the last. GetEncryptFileOldFileName hands each item,
 * wrapped as a one-entry file list, to the container code with the password.
 */
#include "folder_list.h"

#include <QAction>
#include <QActionGroup>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

#include "container/engines.h"
#include "unit_def.h"

namespace quenlow {

namespace {
constexpr char kGroupName[] = "FolderPlayListGroup";

void DeleteAllItems(QMenu* menu) {
  const auto items = menu->actions();
  for (QAction* a : items) {
    menu->removeAction(a);
    // Only actions the menu owns are deleted, and through the event loop rather than at once.
    if (a->parent() == menu) a->deleteLater();
  }
  if (auto* old = menu->findChild<QActionGroup*>(kGroupName, Qt::FindDirectChildrenOnly)) {
    // Unnamed first, so a findChild on the next fill cannot return this group while its deletion
    // is pending.
    old->setObjectName(QString());
    old->deleteLater();
  }
}

TFolderNeighbours NeighboursOf(QMenu* menu, int index) {
  // With 5 items, index 0 gives {false, true} and index 4 gives {true, false}; an empty menu gives
  // both false.
  return {index > 0, index < static_cast<int>(menu->actions().size()) - 1};
}

// The container code's view of one menu item: its hint in, its caption out (shown as text).
class TMenuFile : public IFileMenu {
 public:
  explicit TMenuFile(QAction* item) : item_(item) {}
  int Count() override { return 1; }
  std::string ItemHint(int) override { return PathToStd(quenlow::ItemHint(item_)); }
  void SetItemCaption(int, const std::string& caption) override {
    item_->setText(MenuText(QString::fromStdString(caption)));
  }

 private:
  QAction* item_;
};
}  // namespace

void ResetCurrentFolderMenu(QMenu* AMenu) {
  DeleteAllItems(AMenu);
  auto* item = new QAction(QStringLiteral("(无)"), AMenu);
  item->setObjectName("MnCurrentFolderItem");
  item->setEnabled(false);
  AMenu->addAction(item);
}

TFolderNeighbours AddCurrentFolderVideoToMenu(const QString& AVideoFileName, QMenu* AMenu,
                                              const TMenuItemClick& AOnClick) {
  // With no '/', slash is -1, the folder is empty and the current directory is read.
  const int slash = AVideoFileName.lastIndexOf('/');
  const QString folder = AVideoFileName.left(slash + 1);
  QStringList names;
  const QFileInfoList entries =
      QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
          .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo& e : entries) {
    if (IsSupportedVideoFile(e.fileName())) names << e.fileName();
  }

  DeleteAllItems(AMenu);

  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Stable, so names that collate equal keep their listing order.
  std::stable_sort(names.begin(), names.end(),
                   [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

  auto* group = new QActionGroup(AMenu);
  group->setObjectName(kGroupName);
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const QString& name : names) {
    auto* item = new QAction(MenuText(name), AMenu);
    SetItemHint(item, folder + name);
    item->setCheckable(true);
    group->addAction(item);
    QObject::connect(item, &QAction::triggered, AMenu, [item, AOnClick] {
      if (AOnClick) AOnClick(item);
    });
    AMenu->addAction(item);
  }

  // If no hint matches, nothing is checked and index stays 0: three items then give {false, true}.
  int index = 0;
  const auto items = AMenu->actions();
  for (int i = 0; i < items.size(); ++i) {
    if (SamePath(ItemHint(items[i]), AVideoFileName)) {
      items[i]->setChecked(true);
      index = i;
      break;
    }
  }
  return NeighboursOf(AMenu, index);
}

void GetEncryptFileOldFileName(QMenu* AMnFolderVideo, const QString& APlayPswdStr) {
  const std::u16string key = APlayPswdStr.toStdU16String();
  for (QAction* item : AMnFolderVideo->actions()) {
    // One file that cannot be read (locked, no permission) leaves its caption and no other.
    try {
      TMenuFile file(item);
      GetEncryptFileOldFileName(file, key);
    } catch (const std::exception&) {
    }
  }
}

TFolderNeighbours SelectFolderItem(QMenu* AMenu, QAction* item) {
  // An item not in the menu gives -1, hence Previous false and Next true for a non-empty menu.
  const int index = static_cast<int>(AMenu->actions().indexOf(item));
  // The "(无)" placeholder is not checkable and is left as it is.
  if (item->isCheckable()) item->setChecked(true);
  return NeighboursOf(AMenu, index);
}

QAction* FolderItemBefore(QMenu* AMenu, const QString& currentFile) {
  const auto items = AMenu->actions();
  // Starts at 1 because the first item has no predecessor; FolderItemAfter likewise stops before
  // the last.
  for (int i = 1; i < items.size(); ++i) {
    if (SamePath(ItemHint(items[i]), currentFile)) return items[i - 1];
  }
  return nullptr;
}

QAction* FolderItemAfter(QMenu* AMenu, const QString& currentFile) {
  const auto items = AMenu->actions();
  for (int i = 0; i + 1 < items.size(); ++i) {
    if (SamePath(ItemHint(items[i]), currentFile)) return items[i + 1];
  }
  return nullptr;
}

}  // namespace quenlow
