/*
 * Stores typed settings as text in an INI file through QSettings, opening the file anew on every
 * read and write so each call stands alone. Integers are plain decimal text, strings carry a
 * leading quote mark, and booleans travel as the integers 1 and 0, so a reader can tell which kind
 * a raw value holds. The free functions at the end each build a default Registry for one named
 * value.
 */
#include "registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "app_paths.h"

namespace quenlow {

namespace {
// Integers are written as plain decimal text; a string value is written with a leading marker
// character so it can never be mistaken for an integer, and an integer never for a string.
constexpr QChar kStringMark = u'"';

// Gives the raw text of a value, or nothing when the file or value is missing or QSettings did not
// read it as a single string.
std::optional<QString> RawValue(const QString& fileName, const QString& name) {
  if (!QFileInfo::exists(fileName)) return std::nullopt;
  QSettings ini(fileName, QSettings::IniFormat);
  QVariant v = ini.value(name);
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;  // lists and the like
  return v.toString();
}

bool WriteRaw(const QString& fileName, const QString& name, const QString& text) {
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) return false;
  QSettings ini(fileName, QSettings::IniFormat);
  ini.setValue(name, text);
  // sync() flushes at once so that status() reports whether this write reached the file.
  ini.sync();
  return ini.status() == QSettings::NoError;
}
}  // namespace

Registry::Registry() : fileName_(RegistryFileName()) {}
Registry::Registry(QString fileName) : fileName_(std::move(fileName)) {}

std::optional<int> Registry::ReadInteger(const QString& name) const {
  auto raw = RawValue(fileName_, name);
  if (!raw) return std::nullopt;
  bool ok = false;
  int value = raw->trimmed().toInt(&ok, 10);
  // Trimming lets " 7 " read as 7, while any text that starts with the string mark reads as no
  // integer.
  if (!ok || raw->startsWith(kStringMark)) return std::nullopt;
  return value;
}

std::optional<bool> Registry::ReadBool(const QString& name) const {
  auto v = ReadInteger(name);
  if (!v) return std::nullopt;
  // A stored 5 reads as true and a stored 0 as false.
  return *v != 0;
}

std::optional<QString> Registry::ReadString(const QString& name) const {
  auto raw = RawValue(fileName_, name);
  if (!raw || !raw->startsWith(kStringMark)) return std::nullopt;
  // Drops only the one mark character, so a stored empty string gives an empty text rather than
  // nothing.
  return raw->mid(1);
}

bool Registry::ValueExists(const QString& name) const { return RawValue(fileName_, name).has_value(); }

bool Registry::WriteInteger(const QString& name, int value) {
  return WriteRaw(fileName_, name, QString::number(value));
}
bool Registry::WriteBool(const QString& name, bool value) { return WriteInteger(name, value ? 1 : 0); }
bool Registry::WriteString(const QString& name, const QString& value) {
  return WriteRaw(fileName_, name, kStringMark + value);
}

bool ReadLastPlayFileTag() { return Registry().ReadBool("SaveLastPlayFile").value_or(false); }
void SaveLastPlayFileTag(bool value) { Registry().WriteBool("SaveLastPlayFile", value); }
bool ReadWelcomeTag() { return Registry().ReadBool("Welcome").value_or(false); }
void SaveWelcomeTag(bool AShowTag) { Registry().WriteBool("Welcome", AShowTag); }
// True even when Install holds 0 or a string.
bool CheckForInstall() { return Registry().ValueExists("Install"); }
void SaveInstallTag() { Registry().WriteBool("Install", true); }

}  // namespace quenlow
