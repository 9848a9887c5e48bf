/*
 * Reads and writes string values in one settings group over QSettings. It opens the per-user store
 * under Software with the given application name and enters the group once, at construction, so
 * every Read and Write names keys inside that group. Write syncs at once, so a failed write
 * surfaces as an exception right away.
 */
#include "QtSettingsKey.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaType>
#include <QVariant>

#include "Errors.h"
#include "QtText.h"

namespace ztv {

QtSettingsKey::QtSettingsKey(const QString& applicationName, const QString& group)
    : settings_(OpenStore(applicationName)), group_(group) {
  settings_->beginGroup(group_);
}

std::unique_ptr<QSettings> QtSettingsKey::OpenStore(const QString& applicationName) {
#ifdef Q_OS_WIN
  // The organisation form would give Software\Software\<name>: name the key.
  return std::make_unique<QSettings>("HKEY_CURRENT_USER\\Software\\" + applicationName,
                                     QSettings::NativeFormat);
#else
  // Away from Windows, the organisation "Software" and the application name together form the path
  // of the native settings file.
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Software",
                                     applicationName);
#endif
}

QtSettingsKey::~QtSettingsKey() = default;

std::optional<std::string> QtSettingsKey::Read(const std::string& name) {
  const QString key = ToQString(name);
  // A missing key gives no value. A key holding any type other than a string throws instead of
  // being converted.
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant value = settings_->value(key);
  if (value.typeId() != QMetaType::QString) {
    throw Exception("Значение \"" + ToUtf8(group_) + "\\" + name +
                    "\" в настройках хранится не как строка");
  }
  return ToUtf8(value.toString());
}

void QtSettingsKey::Write(const std::string& name, const std::string& value) {
  settings_->setValue(ToQString(name), ToQString(value));
  settings_->sync();
  // The status is checked only after sync, because that is when the store reports a failed write.
  if (settings_->status() != QSettings::NoError) {
    throw Exception("Не удалось записать значение \"" + ToUtf8(group_) + "\\" + name +
                    "\" в настройки");
  }
}

QString QtSettingsKey::ExecutableBaseName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace ztv
