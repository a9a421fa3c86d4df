// The application's settings key "Software\Quenlow\1.0", kept in the INI file
// $XDG_CONFIG_HOME/Quenlow/1.0.conf. Readers never create the file; writers create it (and its
// folder). Booleans are stored as the integers 1 and 0, any non-zero integer reading as true; a
// value that does not hold the expected type reads as missing.
#pragma once

#include <QString>
#include <optional>

namespace quenlow {

class Registry {
 public:
  // The application's own key (RegistryFileName()).
  Registry();
  explicit Registry(QString fileName);

  // Missing file, missing value or wrong type: nothing.
  std::optional<bool> ReadBool(const QString& name) const;
  std::optional<int> ReadInteger(const QString& name) const;
  std::optional<QString> ReadString(const QString& name) const;
  bool ValueExists(const QString& name) const;

  // Each returns false when the file could not be created or written (the caller may ignore it).
  bool WriteBool(const QString& name, bool value);
  bool WriteInteger(const QString& name, int value);
  bool WriteString(const QString& name, const QString& value);

  const QString& FileName() const { return fileName_; }

 private:
  QString fileName_;
};

// The three values of the key, with their defaults.
bool ReadLastPlayFileTag();                  // "SaveLastPlayFile", default false
void SaveLastPlayFileTag(bool value);
bool ReadWelcomeTag();                       // "Welcome", default false (true: no welcome window)
void SaveWelcomeTag(bool AShowTag);
bool CheckForInstall();                      // "Install" exists
void SaveInstallTag();                       // "Install" := true

}  // namespace quenlow
