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

namespace ztv {

namespace {

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
std::string S(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace

bool MakeNewFile(const std::string& path) {
  QFile file(Q(path));
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
  // A link that points nowhere is a name taken as well.
  const QFileInfo info(Q(path));
  if (info.exists() || info.isSymLink()) return false;
  throw Exception("не удалось создать файл " + path + ": " + S(file.errorString()));
}

std::string ReserveNewFile(const std::string& folder, const std::string& baseName,
                           const std::string& extension) {
  return ReserveNewFile(folder, baseName, extension, MakeNewFile);
}

bool CanMakeFileIn(const std::string& folder) {
  const QString dir = Q(folder);
  if (!QDir().mkpath(dir)) return false;
  QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".ztv-probe-XXXXXX")));
  return probe.open();
}

std::string UserDocumentsFolder() {
  return S(QDir::toNativeSeparators(
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
}

std::string LogFilePath(const std::string& appDir, const std::string& documentsDir) {
  return LogFolder(appDir, documentsDir, CanMakeFileIn) + kLogFileName;
}

}  // namespace ztv
