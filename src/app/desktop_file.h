// A small editor for the key files of the desktop (desktop entries, mimeapps.list): groups of
// "key=value" lines, kept in their order with comments and unknown lines untouched.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quenlow {

class TDesktopFile {
 public:
  // Loads the file; a missing or unreadable file gives an empty one.
  static TDesktopFile Load(const QString& fileName);

  std::optional<QString> Value(const QString& group, const QString& key) const;
  void SetValue(const QString& group, const QString& key, const QString& value);
  void RemoveValue(const QString& group, const QString& key);

  QString Text() const;
  // Writes the file (creating its folder); false on failure.
  bool Save(const QString& fileName) const;

  // ";"-separated lists (a trailing ';' ends the last item).
  static QStringList SplitList(const QString& value);
  static QString JoinList(const QStringList& items);
  // Quotes one argument of an Exec line as the desktop-entry rules require.
  static QString QuoteExecArg(const QString& arg);

 private:
  QStringList lines_;
  // Index of the line "key=..." in group, or -1; groupEnd is set to the line after the group.
  int Find(const QString& group, const QString& key, int* groupEnd = nullptr) const;
};

}  // namespace quenlow
