// The dialog font on Windows: the message font of the non-client metrics,
// which message boxes and native dialogs use, named by the face that GDI
// really draws for it. The metrics may name a logical face ("MS Shell Dlg",
// as Wine does) that only GDI's font substitution resolves; Qt's font
// matching does not know such names and falls back to a serif face. Qt's own
// default family is that same name, so without this every text would be
// serif there.
#include <windows.h>

#include <cwchar>

#include "DialogFont.h"
#include "WinText.h"

namespace ztv {

namespace {

// The face GDI selects for `wanted`; empty when it cannot say.
std::wstring DrawnFace(const LOGFONTW& wanted) {
  HFONT font = CreateFontIndirectW(&wanted);
  if (!font) return {};
  std::wstring face;
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    const HGDIOBJ old = SelectObject(dc, font);
    wchar_t name[LF_FACESIZE] = {};
    if (GetTextFaceW(dc, LF_FACESIZE, name) > 0) face.assign(name, wcsnlen(name, LF_FACESIZE));
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  DeleteObject(font);
  return face;
}

}  // namespace

std::string SystemDialogFontFamily() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return {};
  const LOGFONTW& message = metrics.lfMessageFont;
  std::wstring face = DrawnFace(message);
  if (face.empty()) face.assign(message.lfFaceName, wcsnlen(message.lfFaceName, LF_FACESIZE));
  return win::WideToUtf8(face);
}

}  // namespace ztv
