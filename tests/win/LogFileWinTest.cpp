// The log file on Windows: appended, never truncated, ANSI code page bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "Errors.h"
#include "LogFile.h"
#include "WinText.h"

namespace ztv {
namespace {

class LogFileWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = win::WideToUtf8(std::wstring(temp)) + "ztv-log-" + info->name() + "-" +
           std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(W(dir_).c_str(), nullptr));
    path_ = dir_ + "\\ZTV.txt";
  }
  void TearDown() override {
    SetFileAttributesW(W(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(W(path_).c_str());
    RemoveDirectoryW(W(dir_ + "\\sub").c_str());
    RemoveDirectoryW(W(dir_).c_str());
  }

  static std::wstring W(const std::string& s) { return win::Utf8ToWide(s); }

  std::string Contents() const {
    std::ifstream in(W(path_).c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& bytes) const {
    std::ofstream(W(path_).c_str(), std::ios::binary) << bytes;
  }
  // One whole logging step: open, write, close.
  void Log(const std::string& line) const {
    auto file = MakeLogFile(path_);
    ASSERT_TRUE(file->OpenForAppend());
    file->WriteLine(line);
    file->Close();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(LogFileWinTest, AMissingFileIsCreatedAndAnExistingOneOnlyGrows) {
  Log("20.05.2004 14:05:09 12.3 20 0.0123\r\n");
  EXPECT_EQ(Contents(), "20.05.2004 14:05:09 12.3 20 0.0123\r\n");
  Log("second\r\n");
  EXPECT_EQ(Contents(), "20.05.2004 14:05:09 12.3 20 0.0123\r\nsecond\r\n");

  // A file written by someone else keeps its bytes, even opened and closed
  // without a line.
  Put("kept\r\n");
  {
    auto file = MakeLogFile(path_);
    ASSERT_TRUE(file->OpenForAppend());
    file->Close();
  }
  EXPECT_EQ(Contents(), "kept\r\n");
  Log("more\r\n");
  EXPECT_EQ(Contents(), "kept\r\nmore\r\n");
}

TEST_F(LogFileWinTest, LinesAreWrittenInTheAnsiCodePage) {
  const std::string line = "Привет 12.3 -273\r\n";
  Log(line);
  const std::wstring wide = W(line);
  char expected[64] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), expected,
                                    sizeof expected, nullptr, nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(Contents(), std::string(expected, static_cast<std::size_t>(n))) << "ACP " << GetACP();
  if (GetACP() == 1251) {
    EXPECT_EQ(Contents(), "\xCF\xF0\xE8\xE2\xE5\xF2 12.3 -273\r\n");
  }
  // The tests run with a Russian locale, so Wine's ANSI code page is 1251;
  // under any single-byte code page the six letters take six bytes.
  EXPECT_EQ(Contents().size(), line.size() - 6);
}

// The system's message for an error code, in the user's language, in UTF-8,
// without its line end: what a failed open must name.
std::string SystemMessage(DWORD code) {
  wchar_t text[512] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  return win::WideToUtf8(text, n);
}

bool HasCyrillic(const std::string& utf8) {
  for (wchar_t c : win::Utf8ToWide(utf8)) {
    if (c >= 0x0410 && c <= 0x044F) return true;
  }
  return false;
}

TEST_F(LogFileWinTest, AFileThatCannotBeOpenedForWritingIsReportedWithTheSystemsReason) {
  HANDLE held = INVALID_HANDLE_VALUE;
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // gives the path to open
    DWORD reason;                          // the error Windows gives for it
  };
  const Case cases[] = {
      {"read-only file",
       [&] {
         Put("old\r\n");
         EXPECT_TRUE(SetFileAttributesW(W(path_).c_str(), FILE_ATTRIBUTE_READONLY));
         return path_;
       },
       ERROR_ACCESS_DENIED},
      {"a directory of that name",
       [&] {
         CreateDirectoryW(W(dir_ + "\\sub").c_str(), nullptr);
         return dir_ + "\\sub";
       },
       ERROR_ACCESS_DENIED},
      {"missing directory", [&] { return dir_ + "\\missing\\ZTV.txt"; }, ERROR_PATH_NOT_FOUND},
      {"a file another program holds open without sharing",
       [&] {
         held = CreateFileW(W(dir_ + "\\held.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
         EXPECT_NE(held, INVALID_HANDLE_VALUE);
         return dir_ + "\\held.txt";
       },
       ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.prepare();
    auto file = MakeLogFile(path);
    EXPECT_FALSE(file->OpenForAppend());
    const std::string expected = SystemMessage(c.reason);
    ASSERT_FALSE(expected.empty()) << "the system has no text for " << c.reason;
    EXPECT_EQ(file->OpenError(), expected);
    // The tests run with a Russian locale: the reason is in the user's language.
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN) {
      EXPECT_TRUE(HasCyrillic(file->OpenError())) << file->OpenError();
    }
    EXPECT_THROW(file->WriteLine("x\r\n"), Exception);
    EXPECT_NO_THROW(file->Close());
  }
  EXPECT_EQ(Contents(), "old\r\n");

  // Once the other program lets go, the same file opens and forgets the reason.
  auto file = MakeLogFile(dir_ + "\\held.txt");
  EXPECT_FALSE(file->OpenForAppend());
  EXPECT_EQ(file->OpenError(), SystemMessage(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(CloseHandle(held));
  EXPECT_TRUE(file->OpenForAppend()) << file->OpenError();
  EXPECT_EQ(file->OpenError(), "");
  file->Close();
  DeleteFileW(W(dir_ + "\\held.txt").c_str());
}

TEST_F(LogFileWinTest, WritingWithoutOpeningFailsAndLeavesNoFile) {
  auto file = MakeLogFile(path_);
  try {
    file->WriteLine("x\r\n");
    ADD_FAILURE() << "a line was written to a file never opened";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
  }
  EXPECT_EQ(GetFileAttributesW(W(path_).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace ztv
