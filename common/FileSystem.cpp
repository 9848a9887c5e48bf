/*
 * Disk versions of the file helpers, through Qt Core: MakeNewFile claims a name only while it is
 * free, ReserveNewFile hands that test to the name search of NewFile.h, and LogFilePath asks
 * LogFolder for a folder with CanMakeFileIn as its test.
 */
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

#include "AppDir.h"
#include "CurrentDataLog.h"
#include "Errors.h"
#include "QtText.h"

namespace ztv {

bool MakeNewFile(const std::string& path) {
  QFile file(ToQString(path));
  // NewOnly makes the open fail when the name exists, so an existing file is never replaced or
  // emptied.
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
  // A link that points nowhere is a name taken as well.
  const QFileInfo info(ToQString(path));
  if (info.exists() || info.isSymLink()) return false;
  throw Exception("не удалось создать файл " + path + ": " + ToUtf8(file.errorString()));
}

std::string ReserveNewFile(const std::string& folder, const std::string& baseName,
                           const std::string& extension) {
  return ReserveNewFile(folder, baseName, extension, MakeNewFile);
}

bool CanMakeFileIn(const std::string& folder) {
  const QString dir = ToQString(folder);
  if (!QDir().mkpath(dir)) return false;
  QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".ztv-probe-XXXXXX")));
  // The probe file is removed again when it goes out of scope, so the folder is left as it was.
  return probe.open();
}

std::string UserDocumentsFolder() {
  return ToUtf8(QDir::toNativeSeparators(
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
}

std::string LogFilePath(const std::string& appDir, const std::string& documentsDir) {
  return LogFolder(appDir, documentsDir, CanMakeFileIn) + kLogFileName;
}

}  // namespace ztv
