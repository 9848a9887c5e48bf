// New file names that never replace a file: "name.ext", "name (2).ext", ...
// in a folder, each taken by making the file; and the folder of a path.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Errors.h"
#include "NewFile.h"

namespace ztv {
namespace {

// Count 1 gives the bare name; counts from 2 up put " (n)" before the extension, so 17 gives "book
// (17).xlsx".
TEST(NewFileTest, NamesCountUpFromTwoAfterTheBareName) {
  EXPECT_EQ(NumberedFileName("ZTV банк 3", 1, ".csv"), "ZTV банк 3.csv");
  EXPECT_EQ(NumberedFileName("ZTV банк 3", 2, ".csv"), "ZTV банк 3 (2).csv");
  EXPECT_EQ(NumberedFileName("book", 17, ".xlsx"), "book (17).xlsx");
}

// An empty folder or "." gives the bare name, a trailing separator is not doubled, and a folder
// ending in a backslash is joined with nothing added.
TEST(NewFileTest, PathsInAFolder) {
  const struct {
    const char* folder;
    const char* path;
  } cases[] = {
      {"", "a.csv"},
      {".", "a.csv"},
      {"out", "out/a.csv"},
      {"out/", "out/a.csv"},
      {"/home/u/Documents", "/home/u/Documents/a.csv"},
      {"/", "/a.csv"},
      {"C:\\Users\\u\\", "C:\\Users\\u\\a.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathInFolder(c.folder, "a.csv"), c.path) << c.folder;
}

// A path with no separator lies in ".", and one whose only separator is the leading slash lies in
// "/".
TEST(NewFileTest, TheFolderOfAPath) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"bank.csv", "."},           {"out/bank.csv", "out"},
      {"/bank.csv", "/"},          {"/srv/ztv/out/bank.json", "/srv/ztv/out"},
      {"папка/банк.csv", "папка"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

// `make` stands in for creating the file. It records every path tried and returns false for a path
// already in `existing`, or true after adding a new one.
TEST(NewFileTest, TheFirstNameThatCouldBeMadeIsTaken) {
  std::set<std::string> existing{"out/ZTV банк 0.csv", "out/ZTV банк 0 (2).csv",
                                 "out/ZTV банк 0 (4).csv"};
  std::vector<std::string> tried;
  const auto make = [&](const std::string& path) {
    tried.push_back(path);
    return existing.insert(path).second;
  };
  // The bare name and "(2)" exist, so the third try, "(3)", is made and returned.
  EXPECT_EQ(ReserveNewFile("out", "ZTV банк 0", ".csv", make), "out/ZTV банк 0 (3).csv");
  EXPECT_EQ(tried, (std::vector<std::string>{"out/ZTV банк 0.csv", "out/ZTV банк 0 (2).csv",
                                             "out/ZTV банк 0 (3).csv"}));
  // The bare name, "(2)" and the "(3)" just made are taken, and "(4)" was there from the start, so
  // "(5)" is made.
  EXPECT_EQ(ReserveNewFile("out", "ZTV банк 0", ".csv", make), "out/ZTV банк 0 (5).csv");
  // With folder "." the name is returned without a "./" before it.
  EXPECT_EQ(ReserveNewFile(".", "ZTV банк 0", ".csv", make), "ZTV банк 0.csv");
}

// An exception from `make` reaches the caller at once, with its message naming /ro/book.xlsx.
TEST(NewFileTest, AFolderThatCannotHoldTheFileStopsTheSearch) {
  int calls = 0;
  const auto refuse = [&](const std::string& path) -> bool {
    ++calls;
    throw Exception("не удалось создать файл " + path + ": Permission denied");
  };
  try {
    ReserveNewFile("/ro", "book", ".xlsx", refuse);
    FAIL() << "a name was reserved";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "не удалось создать файл /ro/book.xlsx: Permission denied");
  }
  // One call only: no further name was tried after the throw.
  EXPECT_EQ(calls, 1);
  // Every name taken: the search ends with its own reason.
  EXPECT_THROW(ReserveNewFile("full", "x", ".csv", [](const std::string&) { return false; }),
               Exception);
}

}  // namespace
}  // namespace ztv
