#pragma once
// Opens a finished workbook file in the program that the system associates
// with it (the desktop's default program for .xlsx).

#include <QString>
#include <string>

namespace ztv {

// Empty when the program was started, else why not, in the system's words
// where it gives them.
std::string OpenInAssociatedProgram(const QString& path);

}  // namespace ztv
