/*
 * Keeps the folder of the last saved file in a settings key and reads it back as a save dialog's
 * start. A stored folder that is gone or unreadable falls back to the documents folder, then to
 * the home folder. The last two functions bind both to the program's own key.
 */
#include "SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Errors.h"
#include "QtSettingsKey.h"
#include "QtText.h"

namespace ztv {

QString SaveDialogFolder(ISettingsKey& key) {
  try {
    if (const auto stored = key.Read(kSaveFolderSetting)) {
      const QString folder = ToQString(*stored);
      // A folder deleted since it was stored is passed over.
      if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
  } catch (const Exception&) {
    // A value that is no text: as if none were kept.
  }
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? QDir::homePath() : documents;
}

void RememberSaveFolder(ISettingsKey& key, const QString& savedFile) {
  const QString folder = QFileInfo(savedFile).absolutePath();
  // An empty file name stores nothing.
  if (savedFile.isEmpty() || folder.isEmpty()) return;
  try {
    // Stored as UTF-8 with native separators; a failed write leaves the old value.
    key.Write(kSaveFolderSetting, ToUtf8(QDir::toNativeSeparators(folder)));
  } catch (const Exception&) {
    // The next dialog starts where it would have without it.
  }
}

QString SaveDialogStart(const QString& fileName) {
  QtSettingsKey key(QtSettingsKey::ExecutableBaseName());
  return QDir(SaveDialogFolder(key)).filePath(fileName);
}

void RememberSaveFolder(const QString& savedFile) {
  QtSettingsKey key(QtSettingsKey::ExecutableBaseName());
  RememberSaveFolder(key, savedFile);
}

}  // namespace ztv
