// The program Windows associates with the file's type (ShellExecuteW).
#include "OpenWorkbook.h"
#include "ShellOpen.h"

namespace ztv {

std::string OpenInAssociatedProgram(const QString& path) {
  return win::ShellOpen(path.toUtf8().toStdString());
}

}  // namespace ztv
