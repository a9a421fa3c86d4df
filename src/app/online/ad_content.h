// Formats of the update service's reply and of the text-advertisement list, their MD5 checks,
// and the rotation of the advertisements in the main window's label.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlow {

// The 16 hexadecimal digits mixed into the advertisement list's check value.
QString AdListSalt();

// Reply of the update service: "[dddd]" + "[<32 hex>]" + MD5 of those 40 characters.
struct TUpdateReply {
  QString VersionTag;  // "[1000]"
  QString ListTag;     // "[<MD5 of the current list file>]"
};
// Nothing when the reply is too short or its check does not match (letter case ignored).
std::optional<TUpdateReply> ParseUpdateReply(const QString& reply);
QString BuildUpdateReply(const QString& versionTag, const QString& listTag);
// True when the service announces a version newer than this one.
bool IsNewerVersion(const QString& versionTag);
inline constexpr const char* kThisVersionTag = "[1000]";
inline constexpr const char* kCloseVersionTag = "[0000]";

// An advertisement list file: UTF-16LE text (a leading FF FE allowed) + 64 bytes of check (32
// UTF-16LE hex digits of MD5(upper-case hex MD5 of the text bytes + salt)). The entries when the
// check passes, nothing otherwise.
std::optional<QStringList> CheckTextAdList(const QByteArray& file);
// A list file the program accepts, for whoever publishes the content.
QByteArray BuildTextAdList(const QStringList& entries);

// One entry: caption before the first "=", address after it (no "=": empty caption, the whole
// line as address).
struct TTextAd {
  QString Caption;
  QString Address;
};
TTextAd SplitTextAd(const QString& entry);

// The entries shown before any list was loaded.
QStringList BuiltInTextAds();
// The address the label opens before the first advertisement is shown.
QString HomePageAddress();

// The label's rotation: every tick shows entry FTextAdIndex and advances it, wrapping to 0;
// nothing happens while the background check runs.
class TTextAdRotator {
 public:
  // The advertisement to show now, or nothing (download running, or an empty list).
  std::optional<TTextAd> Tick(const QStringList& list, bool downloadInfo);
  int FTextAdIndex = 0;
};

}  // namespace quenlow
