#pragma once
// Where a save dialog opens: in the folder the user last saved into, kept per
// user beside the main window's settings ("SaveFolder"), while it still
// exists; else in the user's documents folder, never in the program's own
// (for the installed tool a folder under Program Files).

#include <QString>

#include "FormStorage.h"

namespace ztv {

inline constexpr const char* kSaveFolderSetting = "SaveFolder";

// The folder a save dialog starts in, as `key` keeps it.
QString SaveDialogFolder(ISettingsKey& key);
// Keeps the folder of `savedFile`, a file just saved, for the next dialog.
// A key that cannot be written keeps the old folder: nothing else fails.
void RememberSaveFolder(ISettingsKey& key, const QString& savedFile);

// The same on the tool's own settings key (QtSettingsKey::ExecutableBaseName()).
// SaveDialogStart gives the dialog's starting path: `fileName` in that folder.
QString SaveDialogStart(const QString& fileName);
void RememberSaveFolder(const QString& savedFile);

}  // namespace ztv
