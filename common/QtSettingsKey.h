#pragma once
// The settings key of the main window (ISettingsKey) over QSettings: on
// Windows the registry key HKEY_CURRENT_USER\Software\<name>\TFace, elsewhere
// the INI file <config folder>/Software/<name>.conf, group [TFace]. Values are
// always written as strings (REG_SZ) and must be strings when read.

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "FormStorage.h"

namespace ztv {

class QtSettingsKey : public ISettingsKey {
 public:
  // `applicationName`: the key's name under Software, normally
  // ExecutableBaseName(). `group`: the subkey, the main window's class name.
  explicit QtSettingsKey(const QString& applicationName, const QString& group = "TFace");
  ~QtSettingsKey() override;

  std::optional<std::string> Read(const std::string& name) override;
  void Write(const std::string& name, const std::string& value) override;

  // The executable's file name without directory and extension, from
  // QCoreApplication::applicationFilePath() ("ZTV" for C:\Tools\ZTV.exe).
  static QString ExecutableBaseName();

  // The settings under Software\<applicationName> (all groups), as this key
  // opens them: for tests and tools that look at what the window stored.
  static std::unique_ptr<QSettings> OpenStore(const QString& applicationName);

 private:
  std::unique_ptr<QSettings> settings_;
  QString group_;
};

}  // namespace ztv
