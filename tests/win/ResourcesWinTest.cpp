// The resources of ZTV.exe as Windows reads them: the version information,
// the icon and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinText.h"

namespace ztv {
namespace {

// Converts the UTF-8 path that the build supplies in ZTV_EXE_PATH to UTF-16, because every Windows
// call here uses the wide-character form.
std::wstring Executable() {
  return win::Utf8ToWide(ZTV_EXE_PATH);
}

// One string of the version information's Russian/Unicode block.
std::string VersionString(const std::vector<char>& info, const wchar_t* name) {
  // Only the 041904B0 block is searched, so a string placed under any other language block reads
  // as empty here.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
  // For string values VerQueryValueW counts characters including the terminating null, and length
  // - 1 drops that null; for example, "ZTV.exe" is reported as 8.
  return win::WideToUtf8(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ResourcesWinTest, VersionInformationNamesTheToolAndItsVersion) {
  DWORD ignored = 0;
  // The size is asked for first because GetFileVersionInfoW needs a buffer at least that large; a
  // size of zero means the image has no version resource.
  const DWORD size = GetFileVersionInfoSizeW(Executable().c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information in " << ZTV_EXE_PATH;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(Executable().c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two 16-bit parts, high part first: (1 << 16) | 1 is 0x00010001, which reads
  // as 1.1, and the next line's 0x00000008 reads as .0.8.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD((1u << 16) | 1u));  // 1.1
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD((0u << 16) | 8u));  // .0.8
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  EXPECT_EQ(VersionString(info, L"FileVersion"), "1.1.0.8");
  EXPECT_EQ(VersionString(info, L"Comments"), "Настройка приборов ZTV");
  EXPECT_EQ(VersionString(info, L"ProductName"), "Управление ZTV");
  EXPECT_EQ(VersionString(info, L"FileDescription"), "Управление ZTV");
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), "ZTV.exe");
}

TEST(ResourcesWinTest, IconAndManifestAreThere) {
  // Loading the image as a data file and image resource gives access to its resources without
  // running any of its code.
  HMODULE image = LoadLibraryExW(Executable().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << ZTV_EXE_PATH;

  // The icon group holds every size the tool draws.
  HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(image, group)));
  ASSERT_NE(directory, nullptr);
  // An icon group directory begins with two WORDs before the entry count at byte 4, and 14-byte
  // entries follow from byte 6, each starting with its width byte.
  const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
  EXPECT_EQ(count, 7);
  bool large = false;
  for (WORD i = 0; i < count; ++i) large |= directory[6 + 14 * i] == 0;  // 0 stands for 256
  EXPECT_TRUE(large) << "no 256 x 256 picture";

  HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
  // The manifest resource has no terminating null, so its length is taken from SizeofResource.
  const std::string xml(text, SizeofResource(image, manifest));
  EXPECT_NE(xml.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(xml.find("<dpiAwareness"), std::string::npos);
  EXPECT_NE(xml.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(xml.find(">true/pm<"), std::string::npos);
  FreeLibrary(image);
}

}  // namespace
}  // namespace ztv
