#pragma once
// Opens a file in the program that Windows associates with its type.

#include <string>

namespace ztv::win {

// ShellExecuteW's "open" of `path` (UTF-8): empty when the program started,
// else Windows' reason in the user's language.
std::string ShellOpen(const std::string& path);

}  // namespace ztv::win
