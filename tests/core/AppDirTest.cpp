// AppDir: the executable's directory with its trailing backslash.
#include <gtest/gtest.h>

#include "AppDir.h"

namespace ztv {
namespace {

struct AppDirCase {
  const char* executable;
  const char* appDir;
};

TEST(AppDirTest, DirectoryOfTheExecutableWithOneTrailingBackslash) {
  const AppDirCase cases[] = {
      {"C:\\ZTV.exe", "C:\\"},                                  // drive root: no second backslash
      {"C:\\Tools\\ZTV.exe", "C:\\Tools\\"},                    // one level down
      {"D:\\A\\B\\C\\ztv.EXE", "D:\\A\\B\\C\\"},                // deeper
      {"\\\\server\\share\\ZTV.exe", "\\\\server\\share\\"},    // a network share
      {"C:\\Программы\\ZTV\\ZTV.exe", "C:\\Программы\\ZTV\\"},  // UTF-8 names stay whole
      {"C:ZTV.exe", "C:\\"},                                    // bare drive: backslash appended
      {"ZTV.exe", ".\\"},                                       // no directory part
      {"", ".\\"},                                              // nothing at all
      {"\\ZTV.exe", ".\\"},                                     // a lone backslash is too short
      {"C:\\Tools\\", "C:\\Tools\\"},                           // a directory is its own AppDir
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppDirFromExecutablePath(c.executable), c.appDir) << c.executable;
  }
}

}  // namespace
}  // namespace ztv
