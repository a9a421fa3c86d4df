/*
 * Builds and checks the two formats the background check receives, the update reply and the
 * text-advertisement list, and rotates the list's entries for the label. The reply ends in the MD5
 * hex of its first 40 characters. The list ends in 32 UTF-16LE hex digits derived from the MD5 of
 * its bytes plus AdListSalt. BuildTextAdList writes what CheckTextAdList accepts, and
 * BuildUpdateReply writes what ParseUpdateReply accepts when it is given tags of 6 and 34
 * characters.
 */
#include "ad_content.h"

#include <QtEndian>

#include "app/links.h"
#include "container/md5.h"

namespace quenlow {

namespace {

QString Md5Hex(const QString& text) { return QString::fromStdString(GetStringMD5(text.toStdU16String())); }

QString Md5HexOfBytes(const QByteArray& bytes) {
  TMD5Digest d = MD5Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
  // The 16-byte digest becomes 32 upper-case hex digits; CheckValueOf hashes this upper-case form.
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(d.data()), 16).toHex().toUpper());
}

// Appends text as UTF-16LE to out.
void AppendUtf16Le(QByteArray& out, const QString& text) {
  const qsizetype at = out.size();
  // The buffer grows by two bytes per UTF-16 unit, which are written in place in little-endian
  // order whatever the host's byte order.
  out.resize(at + text.size() * 2);
  qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data() + at);
}

// The UTF-16LE units of bytes; an odd last byte is dropped.
QString FromUtf16Le(const QByteArray& bytes) {
  // The division drops an odd byte: 5 bytes give 2 units.
  QString out(bytes.size() / 2, Qt::Uninitialized);
  qFromLittleEndian<char16_t>(bytes.constData(), out.size(), out.data());
  return out;
}

// A double hash: the hex MD5 of the raw bytes, with the salt appended, is hashed again through
// Md5Hex.
QString CheckValueOf(const QByteArray& text) { return Md5Hex(Md5HexOfBytes(text) + AdListSalt()); }

}  // namespace

QString AdListSalt() {
  // Put together from single characters so the value never appears as one string.
  const QChar parts[] = {'7', 'E', '3', 'A', '9', '1', 'C', '0', '5', 'B', 'D', '2', 'F', '4', '6', '8'};
  QString salt;
  for (QChar c : parts) salt.append(c);
  return salt;
}

std::optional<TUpdateReply> ParseUpdateReply(const QString& reply) {
  // A line break after the check (as servers like to add) is not part of it.
  QString text = reply;
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  // The rest after 40 characters is compared whole with a 32-digit MD5, so a longer rest never
  // matches; in effect only 72 characters pass.
  if (text.size() < 40 + 32) return std::nullopt;
  // The first 6 characters are the version tag, e.g. "[1000]"; the next 34 are the list tag, "["
  // plus 32 hex digits plus "]".
  TUpdateReply r{text.left(6), text.mid(6, 34)};
  QString check = text.mid(40);
  if (Md5Hex(text.left(40)).compare(check, Qt::CaseInsensitive) != 0) return std::nullopt;
  return r;
}

QString BuildUpdateReply(const QString& versionTag, const QString& listTag) {
  QString head = versionTag + listTag;
  return head + Md5Hex(head);
}

// The comparison is by characters, which orders equal-length four-digit tags correctly: "[1001]"
// is newer than "[1000]", and "[0000]" never is.
bool IsNewerVersion(const QString& versionTag) { return versionTag > QLatin1String(kThisVersionTag); }

std::optional<QStringList> CheckTextAdList(const QByteArray& file) {
  if (file.size() < 64) return std::nullopt;
  QByteArray text = file.left(file.size() - 64);
  QString check = FromUtf16Le(file.right(64));
  // The check covers the bytes including any FF FE; the mark is removed only afterwards.
  if (CheckValueOf(text).compare(check, Qt::CaseInsensitive) != 0) return std::nullopt;
  if (text.startsWith("\xFF\xFE")) text.remove(0, 2);
  QString all = FromUtf16Le(text);
  // Both CRLF and a lone CR become LF, and the empty piece after a final line end is dropped:
  // "a\r\nb\r\n" gives ["a", "b"], and empty text gives an empty list.
  all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = all.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

QByteArray BuildTextAdList(const QStringList& entries) {
  qsizetype units = 0;
  // Each entry counts two extra units for its CRLF; the reserve adds the 2-byte FF FE and the
  // 64-byte check.
  for (const QString& e : entries) units += e.size() + 2;
  QByteArray text("\xFF\xFE", 2);
  text.reserve(2 + units * 2 + 64);
  const QString lineEnd = QStringLiteral("\r\n");
  for (const QString& e : entries) {
    AppendUtf16Le(text, e);
    AppendUtf16Le(text, lineEnd);
  }
  // The check is taken over everything written so far, FF FE included, and its 32 digits add
  // exactly 64 bytes.
  AppendUtf16Le(text, CheckValueOf(text));
  return text;
}

TTextAd SplitTextAd(const QString& entry) {
  // Only the first "=" splits the entry: "a=b=c" gives caption "a" and address "b=c".
  qsizetype eq = entry.indexOf(QLatin1Char('='));
  if (eq < 0) return {QString(), entry};
  return {entry.left(eq), entry.mid(eq + 1)};
}

QStringList BuiltInTextAds() {
  return {QStringLiteral("Quenlow：加密您的私人视频，只有您能观看=") + QString::fromUtf8(kHomePageUrl),
          QStringLiteral("Quenlow 使用帮助与常见问题=") + QString::fromUtf8(kHelpPageUrl),
          QStringLiteral("下载最新版本的 Quenlow=") + QString::fromUtf8(kDownloadPageUrl)};
}

QString HomePageAddress() { return QString::fromUtf8(kHomePageUrl); }

std::optional<TTextAd> TTextAdRotator::Tick(const QStringList& list, bool downloadInfo) {
  if (downloadInfo) return std::nullopt;
  std::optional<TTextAd> shown;
  // An index beyond a shortened list shows nothing for that tick and wraps. With 3 entries, index
  // 2 shows the third and becomes 0; an empty list shows nothing and the index stays 0.
  if (FTextAdIndex >= 0 && FTextAdIndex < list.size()) shown = SplitTextAd(list[FTextAdIndex]);
  ++FTextAdIndex;
  if (FTextAdIndex >= list.size()) FTextAdIndex = 0;
  return shown;
}

}  // namespace quenlow
