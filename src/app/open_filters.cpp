/*
 * Builds the name-filter lists for the play, encrypt and decrypt open dialogs from the program's
 * extension list, and turns each filter into the text that Qt's file dialog takes. The play list
 * uses every entry of ExtNameTypeList, while the encrypt list and the per-type filters skip its
 * first entry. Every list ends with the all-files filter.
 */
#include "open_filters.h"

#include "unit_def.h"

namespace quenlow {

namespace {
QStringList PatternsOf(const QStringList& exts) {
  QStringList patterns;
  for (const QString& e : exts) patterns << "*" + e;
  return patterns;
}

QList<TFileFilter> PerTypeFilters() {
  QList<TFileFilter> list;
  for (const QString& e : ExtNameTypeList().mid(1)) {
    // The extension without its first character names the type: an entry ".AVI" would give
    // "AVI视频(*.AVI)" with the pattern "*.AVI".
    list.append({e.mid(1) + QStringLiteral("视频(*") + e + ")", {"*" + e}});
  }
  return list;
}

const TFileFilter kAllFiles{QStringLiteral("所有文件(*.*)"), {"*"}};
}  // namespace

QString QtFilterText(const TFileFilter& filter) {
  // Some desktops' file dialogs match patterns case-sensitively: offer both spellings.
  QStringList patterns;
  for (const QString& p : filter.Patterns) {
    for (const QString& v : {p.toLower(), p.toUpper()}) {
      // The contains check keeps a pattern whose two spellings are equal, such as "*", only once.
      if (!patterns.contains(v)) patterns << v;
    }
  }
  const QString own = "(" + patterns.join(' ') + ")";
  // Example: {"*.QUENL"} gives "(*.quenl *.QUENL)". The caption "加密视频(*.QUENL)" does not end with
  // that, so the result is "加密视频(*.QUENL) (*.quenl *.QUENL)". The all-files filter becomes
  // "所有文件(*.*) (*)".
  if (filter.Description.endsWith(own)) return filter.Description;
  return filter.Description + " " + own;
}

QStringList QtFilterTexts(const QList<TFileFilter>& filters) {
  QStringList texts;
  for (const auto& f : filters) texts << QtFilterText(f);
  return texts;
}

QList<TFileFilter> PlayOpenFilters() {
  QList<TFileFilter> list;
  list.append({QStringLiteral("所有视频(*.QUENL;*.3GP;*.AVI;*.DAT;*.MKV;*.MOV;*.MP4;*.MPG;*.RM;*.RMVB;*.WMV)"),
               PatternsOf(ExtNameTypeList())});
  list.append({QStringLiteral("加密视频(*.QUENL)"), {"*.QUENL"}});
  list.append(PerTypeFilters());
  list.append(kAllFiles);
  return list;
}

QList<TFileFilter> EncryptOpenFilters() {
  QList<TFileFilter> list;
  list.append({QStringLiteral("所有视频(*.3GP;*.AVI;*.DAT;*.MKV;*.MOV;*.MP4;*.MPG;*.RM;*.RMVB;*.WMV)"),
               PatternsOf(ExtNameTypeList().mid(1))});
  list.append(PerTypeFilters());
  list.append(kAllFiles);
  return list;
}

QList<TFileFilter> DecryptOpenFilters() {
  return {{QStringLiteral("加密视频(*.quenl)"), {"*.quenl"}}, kAllFiles};
}

}  // namespace quenlow
