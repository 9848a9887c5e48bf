#pragma once
// The face the system's own dialogs are drawn in, for windows that should
// look like them.

#include <string>

namespace ztv {

// The family name (UTF-8) of the system's dialog and message box font, as
// native programs draw it (on Windows the message font of the non-client
// metrics, named by the face the system selects for it, so never a logical
// name such as "MS Shell Dlg"). Empty where the system names none for
// programs to take: there the toolkit's default, which follows the desktop's
// settings, is right.
std::string SystemDialogFontFamily();

}  // namespace ztv
