#include "QtSettingsKey.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaType>
#include <QVariant>

#include "Errors.h"

namespace ztv {

namespace {

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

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
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Software",
                                     applicationName);
#endif
}

QtSettingsKey::~QtSettingsKey() = default;

std::optional<std::string> QtSettingsKey::Read(const std::string& name) {
  const QString key = FromUtf8(name);
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant value = settings_->value(key);
  if (value.typeId() != QMetaType::QString) {
    throw Exception("Значение \"" + Utf8(group_) + "\\" + name +
                    "\" в настройках хранится не как строка");
  }
  return Utf8(value.toString());
}

void QtSettingsKey::Write(const std::string& name, const std::string& value) {
  settings_->setValue(FromUtf8(name), FromUtf8(value));
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    throw Exception("Не удалось записать значение \"" + Utf8(group_) + "\\" + name +
                    "\" в настройки");
  }
}

QString QtSettingsKey::ExecutableBaseName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace ztv
