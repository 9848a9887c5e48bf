// The small Windows platform pieces: the Escape key, the component-object
// apartment, the serial line's settings and the dialog font.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>

#include "ComApartment.h"
#include "DialogFont.h"
#include "EscapeProbe.h"
#include "SerialLineWin.h"
#include "WinText.h"

namespace ztv {
namespace {

// The face GDI draws for a font, and whether it has the Cyrillic letters of
// the windows' texts.
struct Drawn {
  std::string face;
  bool cyrillic = false;
};

Drawn DrawnWith(const LOGFONTW& wanted) {
  Drawn drawn;
  HFONT font = CreateFontIndirectW(&wanted);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  if (GetTextFaceW(dc, LF_FACESIZE, face) > 0) {
    drawn.face = win::WideToUtf8(face, wcsnlen(face, LF_FACESIZE));
  }
  WORD glyphs[2] = {};
  drawn.cyrillic = GetGlyphIndicesW(dc, L"Жя", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 2 &&
                   glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return drawn;
}

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return 1;
}

TEST(DialogFontWinTest, IsTheFaceTheSystemDrawsItsMessageBoxesIn) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0));
  const std::string named = win::WideToUtf8(
      metrics.lfMessageFont.lfFaceName, wcsnlen(metrics.lfMessageFont.lfFaceName, LF_FACESIZE));
  const std::string family = SystemDialogFontFamily();
  ASSERT_FALSE(family.empty());
  // The face of the message font as GDI selects it: the metrics' own name
  // where that is a real face (Windows' "Segoe UI"), the face it stands for
  // where it is a logical name (Wine's "MS Shell Dlg").
  const Drawn message = DrawnWith(metrics.lfMessageFont);
  EXPECT_EQ(family, message.face) << "the message font names " << named;
  EXPECT_NE(family, "MS Shell Dlg");
  EXPECT_NE(family, "MS Shell Dlg 2");

  // A family the system lists, as Qt's font database finds families, which
  // draws itself when asked for by name, with the windows' Cyrillic letters.
  LOGFONTW byName{};
  byName.lfCharSet = DEFAULT_CHARSET;
  const std::wstring wide = win::Utf8ToWide(family);
  ASSERT_LT(wide.size(), static_cast<std::size_t>(LF_FACESIZE));
  wcsncpy(byName.lfFaceName, wide.c_str(), LF_FACESIZE - 1);
  int listed = 0;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &byName, CountFamily, reinterpret_cast<LPARAM>(&listed), 0);
  ReleaseDC(nullptr, screen);
  EXPECT_GT(listed, 0) << family;
  byName.lfHeight = -11;
  const Drawn itself = DrawnWith(byName);
  EXPECT_EQ(itself.face, family);
  EXPECT_TRUE(itself.cyrillic) << family;
}

TEST(EscapeProbeWinTest, NoKeyIsDownOnAHeadlessDesktop) {
  auto probe = MakeEscapeProbe();
  ASSERT_NE(probe, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(probe->EscapeDown()) << i;
}

// Runs `body` on a thread of its own, so each case starts without an apartment.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

TEST(ComApartmentTest, AnApartmentItOpenedIsClosedAtTheEnd) {
  HRESULT afterwards = E_FAIL;
  bool initialised = false;
  OnFreshThread([&] {
    {
      ComApartment apartment;
      initialised = apartment.Initialised();
    }
    // S_OK only when nothing is left open on this thread.
    afterwards = CoInitialize(nullptr);
    if (SUCCEEDED(afterwards)) CoUninitialize();
  });
  EXPECT_TRUE(initialised);
  EXPECT_EQ(afterwards, S_OK);
}

TEST(ComApartmentTest, AnApartmentThatFailedIsNotClosed) {
  // A thread already in the multithreaded apartment cannot enter a
  // single-threaded one; the object must then leave the thread's one alone.
  bool initialised = true;
  HRESULT stillThere = E_FAIL;
  OnFreshThread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    {
      ComApartment apartment;
      initialised = apartment.Initialised();
    }
    stillThere = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: already in it
    if (SUCCEEDED(stillThere)) CoUninitialize();
    CoUninitialize();
  });
  EXPECT_FALSE(initialised);
  EXPECT_EQ(stillThere, S_FALSE);
}

TEST(SerialLineWinTest, DsrIsNeitherFlowControlNorSensitivityAnyMore) {
  // As another program may have left the port: DSR watched both ways.
  DCB before{};
  before.DCBlength = sizeof(before);
  before.BaudRate = CBR_9600;
  before.ByteSize = 8;
  before.fBinary = TRUE;
  before.fOutxDsrFlow = TRUE;
  before.fDsrSensitivity = TRUE;
  before.fOutxCtsFlow = FALSE;
  before.fDtrControl = DTR_CONTROL_ENABLE;
  before.fRtsControl = RTS_CONTROL_DISABLE;
  const DCB after = win::WithoutDsrWatching(before);
  EXPECT_FALSE(after.fOutxDsrFlow);
  EXPECT_FALSE(after.fDsrSensitivity);
  // The rest is the Qt port's and stays as it was.
  EXPECT_EQ(after.BaudRate, DWORD(CBR_9600));
  EXPECT_EQ(after.ByteSize, 8);
  EXPECT_TRUE(after.fBinary);
  EXPECT_FALSE(after.fOutxCtsFlow);
  EXPECT_EQ(after.fDtrControl, DWORD(DTR_CONTROL_ENABLE));
  EXPECT_EQ(after.fRtsControl, DWORD(RTS_CONTROL_DISABLE));
}

TEST(SerialLineWinTest, APortThatIsNotOpenRefusesTheChange) {
  EXPECT_FALSE(win::TurnOffDsrWatching(INVALID_HANDLE_VALUE));
}

}  // namespace
}  // namespace ztv
