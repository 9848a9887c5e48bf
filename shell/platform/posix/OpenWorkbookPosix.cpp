// The desktop's default program, through Qt's desktop services.
#include <QDesktopServices>
#include <QUrl>

#include "OpenWorkbook.h"

namespace ztv {

std::string OpenInAssociatedProgram(const QString& path) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return {};
  return "нет программы, которая открывает этот файл";
}

}  // namespace ztv
