#pragma once

#include <QString>

#include <string>

namespace ztv {

// The plain C++ layers speak UTF-8 in std::string; Qt speaks QString.
inline QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string ToUtf8(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace ztv
