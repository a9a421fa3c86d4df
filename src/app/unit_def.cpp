/*
 * Holds the extension list and the text helpers the UI shares: times as hh:mm:ss, sizes in KB,
 * captions that escape '&', and action hints kept in each QAction's data.
 */
#include "unit_def.h"

#include "ui_hooks.h"

#include <QAction>
#include <QFileInfo>
#include <cstdlib>

namespace quenlow {

const QStringList& ExtNameTypeList() {
  static const QStringList list = {".QUENL", ".3GP", ".ASF", ".AVI", ".AVM", ".AVS", ".DAT",
                                   ".FLV",   ".MKV", ".MOV", ".MP4", ".MPEG", ".MPG", ".NSV",
                                   ".OGM",   ".RM",  ".RMVB", ".TP", ".TS",  ".VOB", ".WMV"};
  return list;
}

// Only the last path component is examined, so a dot in a folder name never counts;
// "clip.part.mp4" checks ".mp4", and a name without a dot is rejected.
bool IsSupportedVideoFile(const QString& fileName) {
  QString name = QFileInfo(fileName).fileName();
  int dot = name.lastIndexOf('.');
  if (dot < 0) return false;
  return ExtNameTypeList().contains(name.mid(dot), Qt::CaseInsensitive);
}

// 3,905,500,000 µs is 3905 s, giving "01:05:05"; past 99 hours the hour field simply grows, since
// rightJustified does not truncate.
QString VideoTimeToStr(int64_t AVideoTime) {
  const int64_t s = AVideoTime / 1000000;
  const int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  auto two = [](int64_t v) {
    QString t = QString::number(std::llabs(v)).rightJustified(2, '0');
    return v < 0 ? "-" + t : t;
  };
  return two(h) + ":" + two(m) + ":" + two(sec);
}

QString FormatSizeKB(int64_t size) {
  // Adding 512 before dividing rounds: 1,536,000 bytes give 1500, shown as "1,500 KB", and 511
  // bytes give "0 KB".
  const int64_t kb = size >= 0 ? (size + 512) / 1024 : -((-size + 512) / 1024);
  QString digits = QString::number(std::llabs(kb));
  for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, ',');
  return (kb < 0 ? "-" : "") + digits + " KB";
}

QString MenuText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == '&') {
      out += "&&";
    } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

QString MenuTextPlain(const QString& caption) {
  QString out = caption;
  out.replace("&&", "&");
  return out;
}

void SetItemHint(QAction* item, const QString& hint) {
  item->setStatusTip(hint);
  // The raw hint goes into data, so ItemHint returns it unchanged even when the tool tip fell back
  // to the caption.
  item->setToolTip(PlainToolTip(hint.isEmpty() ? MenuTextPlain(item->text()) : hint));
  item->setData(hint);
}

QString ItemHint(const QAction* item) { return item->data().toString(); }

bool SamePath(const QString& a, const QString& b) { return a == b; }

std::string PathToStd(const QString& path) { return path.toStdString(); }

}  // namespace quenlow
