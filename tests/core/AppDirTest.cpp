// AppDir: the executable's directory with its trailing backslash; the
// program's folder on any system; the folder of the log file.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

TEST(AppDirTest, ProgramFolderOnEitherSystem) {
  const AppDirCase cases[] = {
      {"C:\\Tools\\ZTV.exe", "C:\\Tools\\"},  // Windows paths follow AppDir's rules
      {"C:\\ZTV.exe", "C:\\"},
      {"ZTV.exe", "./"},  // a bare name, no separator of either kind
      {"", "./"},
      {"/usr/bin/ZTV", "/usr/bin/"},
      {"/opt/ztv/bin/ZTV", "/opt/ztv/bin/"},
      {"/home/техник/ztv/ZTV", "/home/техник/ztv/"},
      {"/ZTV", "/"},  // the root is a folder of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramFolderFromExecutablePath(c.executable), c.appDir) << c.executable;
  }
}

// The log stays in the program's folder while it can be written there; an
// installed program logs into the user's documents folder instead.
TEST(AppDirTest, LogFolderIsTheProgramsFolderUnlessItCannotBeWritten) {
  struct Case {
    const char* name;
    std::string appDir;
    std::string documents;
    std::set<std::string> writable;
    std::string logFolder;
  };
  const Case cases[] = {
      {"writable program folder",
       "/home/u/ztv/",
       "/home/u/Documents",
       {"/home/u/ztv/", "/home/u/Documents"},
       "/home/u/ztv/"},
      {"installed in /usr/bin",
       "/usr/bin/",
       "/home/u/Documents",
       {"/home/u/Documents"},
       "/home/u/Documents/"},
      {"installed in /opt, documents with a separator",
       "/opt/ztv/",
       "/home/u/Documents/",
       {"/home/u/Documents/"},
       "/home/u/Documents/"},
      {"Program Files",
       "C:\\Program Files\\ZTV\\",
       "C:\\Users\\u\\Documents",
       {"C:\\Users\\u\\Documents"},
       "C:\\Users\\u\\Documents\\"},
      {"no documents folder", "/usr/bin/", "", {}, "/usr/bin/"},
      {"documents folder not writable either", "/usr/bin/", "/home/u/Documents", {}, "/usr/bin/"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const std::string folder = LogFolder(c.appDir, c.documents, [&](const std::string& f) {
      asked.push_back(f);
      return c.writable.count(f) > 0;
    });
    EXPECT_EQ(folder, c.logFolder) << c.name;
    ASSERT_FALSE(asked.empty()) << c.name;
    EXPECT_EQ(asked.front(), c.appDir) << c.name;
  }
}

}  // namespace
}  // namespace ztv
