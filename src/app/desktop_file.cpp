/*
 * Keeps a desktop key file as a list of its lines and edits them in place. Load splits the text
 * into lines. Find locates a group's range and a key's line inside it, and Value, SetValue and
 * RemoveValue all work through Find. Text and Save join the lines back together. No line other
 * than the one for the key is ever rewritten, so comments, blank lines and unknown keys survive a
 * round trip.
 */
#include "desktop_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quenlow {

TDesktopFile TDesktopFile::Load(const QString& fileName) {
  TDesktopFile f;
  QFile file(fileName);
  if (file.open(QIODevice::ReadOnly)) {
    QString text = QString::fromUtf8(file.readAll());
    f.lines_ = text.split('\n');
    // split leaves an empty last element when the file ends in a newline. Dropping it lets Text
    // add exactly one newline back, so "[A]\nk=v\n" loads as two lines.
    if (!f.lines_.isEmpty() && f.lines_.last().isEmpty()) f.lines_.removeLast();
  }
  return f;
}

int TDesktopFile::Find(const QString& group, const QString& key, int* groupEnd) const {
  const QString header = "[" + group + "]";
  int begin = -1, end = -1;
  // begin is the line after the first matching header. end is the next line that starts with '['.
  // A later repeat of the same header is not searched.
  for (int i = 0; i < lines_.size() && end < 0; ++i) {
    QString line = lines_[i].trimmed();
    if (!line.startsWith('[')) continue;
    if (begin >= 0) end = i;
    else if (line == header) begin = i + 1;
  }
  // A group that runs to the last line ends at the list's size.
  if (begin >= 0 && end < 0) end = lines_.size();
  if (groupEnd) *groupEnd = begin < 0 ? -1 : end;
  for (int i = begin; begin >= 0 && i < end; ++i) {
    QString line = lines_[i].trimmed();
    int eq = line.indexOf('=');
    // Only lines with a non-empty key before '=' count, '#' lines are skipped, and the first match
    // wins. Example: " Name = x" matches the key Name.
    if (eq > 0 && !line.startsWith('#') && line.left(eq).trimmed() == key) return i;
  }
  return -1;
}

std::optional<QString> TDesktopFile::Value(const QString& group, const QString& key) const {
  int i = Find(group, key);
  if (i < 0) return std::nullopt;
  const QString& line = lines_[i];
  // The value is everything after the first '=', trimmed, so "k = a=b" gives "a=b".
  return line.mid(line.indexOf('=') + 1).trimmed();
}

void TDesktopFile::SetValue(const QString& group, const QString& key, const QString& value) {
  int groupEnd = -1;
  int i = Find(group, key, &groupEnd);
  // The written line has no spaces around '=', even where the replaced line had them.
  const QString line = key + "=" + value;
  if (i >= 0) {
    lines_[i] = line;
    return;
  }
  if (groupEnd < 0) {
    // A new group goes at the end, after one blank separator line unless the file is empty or
    // already ends in a blank line.
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_.append(QString());
    lines_.append("[" + group + "]");
    lines_.append(line);
    return;
  }
  // Keep blank lines that separate this group from the next one after the new line.
  while (groupEnd > 0 && lines_[groupEnd - 1].trimmed().isEmpty()) --groupEnd;
  // Example: with lines [A], a=1, blank, [B], groupEnd 3 steps back to 2. The new key lands after
  // a=1 and the blank line stays before [B].
  lines_.insert(groupEnd, line);
}

void TDesktopFile::RemoveValue(const QString& group, const QString& key) {
  int i = Find(group, key);
  if (i >= 0) lines_.removeAt(i);
}

// An empty list gives an empty text, not a lone newline.
QString TDesktopFile::Text() const { return lines_.isEmpty() ? QString() : lines_.join('\n') + "\n"; }

bool TDesktopFile::Save(const QString& fileName) const {
  // QSaveFile writes to a temporary file, and commit replaces the target only when the writing
  // succeeded.
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) return false;
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(Text().toUtf8());
  return file.commit();
}

QStringList TDesktopFile::SplitList(const QString& value) {
  QStringList items = value.split(';');
  // Empty items from ";;" or from the trailing ';' are dropped. Example: "a; b;" gives a and b.
  items.removeAll(QString());
  for (auto& s : items) s = s.trimmed();
  return items;
}

// Every item, the last included, is followed by ';'. An empty list gives an empty string.
QString TDesktopFile::JoinList(const QStringList& items) { return items.isEmpty() ? QString() : items.join(';') + ";"; }

QString TDesktopFile::QuoteExecArg(const QString& arg) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument is quoted so that it stays one argument.
  bool needs = arg.isEmpty();
  for (QChar c : arg) needs = needs || reserved.contains(c);
  QString escaped = arg;
  escaped.replace('%', "%%");  // a literal percent sign in an Exec line
  if (!needs) return escaped;
  QString out = "\"";
  // Inside the quotes, the double quote, backtick, dollar sign and backslash each get a backslash.
  for (QChar c : escaped) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  out.replace("\\", "\\\\");  // the value itself escapes each backslash once more
  return out;
}

}  // namespace quenlow
