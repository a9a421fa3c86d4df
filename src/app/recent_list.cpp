/*
 * Keeps the recent-files submenu and its file in step. Each menu item holds a file's full path as
 * its hint and shows "n: name". ReadLastFile rebuilds the menu from the file,
 * AddVideoFileToLastPlayMenu and MoveLastPlayItemToTop reorder it and renumber, and SaveLastFile
 * writes the hints back in menu order. An empty list shows one disabled "(空)" item with an empty
 * hint, which AddVideoFileToLastPlayMenu removes before adding a file.
 */
#include "recent_list.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QStringDecoder>

#include "unit_def.h"

namespace quenlow {

namespace {
// Example: position 3 and "/v/movie.mp4" give "3: movie.mp4", shown through MenuText.
QString NumberedCaption(int position, const QString& path) {
  return QString::number(position) + ": " + MenuText(QFileInfo(path).fileName());
}

QAction* NewFileItem(QMenu* menu, const QString& path, const TMenuItemClick& onClick) {
  auto* item = new QAction(menu);
  SetItemHint(item, path);
  // The lambda is tied to the menu, so it is disconnected when the menu goes. An empty onClick
  // makes the item do nothing.
  QObject::connect(item, &QAction::triggered, menu, [item, onClick] {
    if (onClick) onClick(item);
  });
  return item;
}

void Renumber(QMenu* menu) {
  const auto items = menu->actions();
  for (int i = 0; i < items.size(); ++i) items[i]->setText(NumberedCaption(i + 1, ItemHint(items[i])));
}

void DeleteAllItems(QMenu* menu) {
  const auto items = menu->actions();
  for (QAction* a : items) {
    menu->removeAction(a);
    // Only items the menu owns are deleted. deleteLater waits for the event loop, so an item whose
    // triggered handler is still running is not destroyed beneath it.
    if (a->parent() == menu) a->deleteLater();
  }
}
}  // namespace

QStringList ReadLastPlayList(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ParseLastPlayList(file.readAll());
}

QStringList ParseLastPlayList(const QByteArray& bytes) {
  QString text;
  // The byte-order mark chooses the decoding and is not kept: FF FE selects UTF-16LE, FE FF
  // selects UTF-16BE, and EF BB BF selects UTF-8.
  if (bytes.startsWith("\xFF\xFE")) {
    text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    text = QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    text = QString::fromUtf8(bytes);
  }
  text.replace("\r\n", "\n");
  // CR LF and lone CR are both turned into LF first, so files written on any system split the same
  // way.
  text.replace('\r', '\n');
  QStringList lines = text.split('\n');
  // Only one trailing empty line is removed. Empty lines elsewhere remain, and ReadLastFile skips
  // them.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the last line's end
  while (lines.size() > kMaxLastPlayFiles) lines.removeLast();
  return lines;
}

bool WriteLastPlayList(const QString& fileName, const QStringList& files) {
  // The mark is written by hand and each entry ends in CR LF, so ParseLastPlayList drops the final
  // empty piece.
  QByteArray bytes("\xFF\xFE", 2);
  auto encode = QStringEncoder(QStringEncoder::Utf16LE);
  for (int i = 0; i < files.size() && i < kMaxLastPlayFiles; ++i) bytes += encode(files[i] + "\r\n");
  // QSaveFile replaces the file only on commit, so a failed write leaves the old list in place.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

void AddLastPlayPlaceholder(QMenu* AMenu) {
  auto* item = new QAction(QStringLiteral("(空)"), AMenu);
  item->setEnabled(false);
  SetItemHint(item, QString());
  AMenu->addAction(item);
}

void ReadLastFile(QMenu* AMenu, const QString& fileName, const TMenuItemClick& AOnClick) {
  DeleteAllItems(AMenu);
  const QStringList lines = ReadLastPlayList(fileName);
  for (int p = 0; p < lines.size(); ++p) {
    // The line must name an existing regular file (an empty line never does).
    if (lines[p].isEmpty() || !QFileInfo(lines[p]).isFile()) continue;
    QAction* item = NewFileItem(AMenu, lines[p], AOnClick);
    item->setText(NumberedCaption(p + 1, lines[p]));
    AMenu->addAction(item);
  }
  if (AMenu->actions().isEmpty()) AddLastPlayPlaceholder(AMenu);
}

void SaveLastFile(QMenu* AMenu, const QString& fileName, bool saveLastPlayFile) {
  if (!saveLastPlayFile) return;
  QStringList hints;
  for (QAction* a : AMenu->actions()) {
    // Stops after 10 hints. A menu holding only the placeholder writes one empty line, which
    // ReadLastFile skips.
    if (hints.size() == kMaxLastPlayFiles) break;
    hints << ItemHint(a);
  }
  WriteLastPlayList(fileName, hints);
}

void AddVideoFileToLastPlayMenu(const QString& AVideoFileName, QMenu* AMenu, const TMenuItemClick& AOnClick) {
  auto items = AMenu->actions();
  for (int i = items.size() - 1; i >= 0; --i) {
    if (!items[i]->isEnabled()) {
      // Disabled items, namely the placeholder, are removed backwards before searching, so the
      // placeholder never stays beside real files.
      AMenu->removeAction(items[i]);
      items[i]->deleteLater();
    }
  }
  QAction* found = nullptr;
  for (QAction* a : AMenu->actions()) {
    if (SamePath(ItemHint(a), AVideoFileName)) {
      found = a;
      break;
    }
  }
  if (found) {
    MoveLastPlayItemToTop(AMenu, found);
    return;
  }
  QAction* item = NewFileItem(AMenu, AVideoFileName, AOnClick);
  const auto now = AMenu->actions();
  // The new item goes before the first item, or is appended when the menu is empty.
  AMenu->insertAction(now.isEmpty() ? nullptr : now.first(), item);
  // The list of actions is re-read after each removal until at most 10 remain, dropping the oldest
  // from the bottom.
  for (auto all = AMenu->actions(); all.size() > kMaxLastPlayFiles; all = AMenu->actions()) {
    AMenu->removeAction(all.last());
    all.last()->deleteLater();
  }
  Renumber(AMenu);
}

void MoveLastPlayItemToTop(QMenu* AMenu, QAction* item) {
  const auto items = AMenu->actions();
  // An item not in this menu changes nothing and is not renumbered.
  if (!items.contains(item)) return;
  if (items.first() != item) {
    AMenu->removeAction(item);
    // At least one other item remains here, because the item was not first. It is inserted before
    // the new first item.
    AMenu->insertAction(AMenu->actions().value(0, nullptr), item);
  }
  Renumber(AMenu);
}

void ClearLastPlayMenu(QMenu* AMenu, const QString& fileName, bool saveLastPlayFile) {
  DeleteAllItems(AMenu);
  // Saving happens before the placeholder is added, so the file gets just the byte-order mark and
  // no lines.
  SaveLastFile(AMenu, fileName, saveLastPlayFile);
  AddLastPlayPlaceholder(AMenu);
}

}  // namespace quenlow
