// The name filters of the open dialogs. Each filter keeps its caption as the user sees it and
// the patterns it matches; on this system "*" (not "*.*") matches every file.
#pragma once

#include <QString>
#include <QStringList>

namespace quenlow {

struct TFileFilter {
  QString Description;  // "加密视频(*.QUENL)"
  QStringList Patterns; // {"*.QUENL"}
};

// A filter as Qt's file dialog takes it: the caption, followed by the patterns in parentheses
// when the caption does not already end with exactly those patterns.
QString QtFilterText(const TFileFilter& filter);
QStringList QtFilterTexts(const QList<TFileFilter>& filters);

// The main window's open dialog: all videos, encrypted videos, one per type, all files.
QList<TFileFilter> PlayOpenFilters();
// The batch encryption dialog: all videos (no container), one per type, all files.
QList<TFileFilter> EncryptOpenFilters();
// The batch decryption dialog: encrypted videos, all files.
QList<TFileFilter> DecryptOpenFilters();

}  // namespace quenlow
