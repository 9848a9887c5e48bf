// Without Excel, no dead end: the workbook file that stands in for Excel when
// it cannot be attached to or started, its disk calls with wide-character
// paths and Windows' reasons, and opening it in the program Windows
// associates with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "BankExport.h"
#include "ComApartment.h"
#include "Errors.h"
#include "ExcelAutomation.h"
#include "FakeAutomation.h"
#include "FakeInstrument.h"
#include "Records.h"
#include "ShellOpen.h"
#include "Spreadsheet.h"
#include "SpreadsheetFallback.h"
#include "WinText.h"
#include "WorkbookDisk.h"

namespace ztv {
namespace {

using namespace test;

// Fixed Russian formats, so the export's number and date formatting does not depend on the
// machine's regional settings.
const FixedRegionalSettings kRussian{RegionalFormats::Russian()};

std::wstring W(const std::string& s) {
  return win::Utf8ToWide(s);
}

// Expected error texts come from the same Windows message table as the code under test, so the
// comparisons hold whatever the system language is.
std::string SystemMessage(DWORD code) {
  return win::SystemErrorText(code);
}

// A folder of this test's own under the temporary folder, with a name outside
// the ANSI code page (Greek, CJK) as well as Cyrillic.
class WorkbookFileWinTest : public ::testing::Test {
 protected:
  // The folder name joins the test's name and the process id, so tests and parallel runs never
  // share a folder; SetUp only chooses the name, and each test creates the folder itself or
  // through the export.
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = win::WideToUtf8(std::wstring(temp)) + "ztv-xlsx-" + info->name() + "-" +
           std::to_string(GetCurrentProcessId()) + " Ωμέγα 日本 Папка";
  }
  // Runs even when the test never created the folder: FindFirstFileW then fails and only
  // RemoveDirectoryW is attempted.
  void TearDown() override { RemoveTree(W(dir_)); }

  // Removes depth-first, because RemoveDirectoryW fails on a folder that still has entries, and
  // skips "." and ".." so it never climbs back to the parent.
  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        // Clears read-only and similar attributes first, because DeleteFileW refuses a read-only
        // file.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  }

  static std::string Contents(const std::string& path) {
    std::ifstream in(W(path).c_str(), std::ios::binary);
    // Reads every byte through the wide-path stream; a file that cannot be opened yields an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesW(W(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::string dir_;
};

// --------------------------------------------------------- Excel's stand-in

struct Finished {
  // The path and error from the latest completion callback, with calls counting how many callbacks
  // came in.
  std::string path;
  std::string error;
  int calls = 0;
};

// The window's export with the system's spreadsheet: Excel not registered in
// this prefix, so the bank goes into a new .xlsx file in the given folder
// (a second export makes a second file), and the export runs as with Excel.
TEST_F(WorkbookFileWinTest, WithoutExcelTheSystemSpreadsheetWritesTheBankIntoANewFile) {
  Finished finished;
  FakeSession face;
  for (int n = 1; n <= 288; ++n) {
    // Fills all 288 records so that the export reads a full bank, each with a distinct number and
    // a minute byte of n % 60 in BCD.
    face.instrument.SetRecord(n,
                              {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x12, 0x14, 0x03, 0x05},
                              static_cast<std::uint16_t>(1230 + n), 293, 0xF87B);
  }
  FakeProgress progress;
  FakeDialogs dialogs;
  BankExportResult result;
  // The export runs on its own thread with a ComApartment, so that COM is set up for that thread
  // only and not for the test runner's.
  std::thread([&] {
    ComApartment com;
    // Two runs with the same folder and base name: the second must not overwrite the first, and
    // gets " (2)" added to its name instead.
    for (int run = 0; run < 2; ++run) {
      auto sheet = MakeSystemSpreadsheet(RegionalFormats::Russian(),
                                         {dir_ + "\\Книги",
                                          "ZTV банк 0",
                                          [&](const std::string& path, const std::string& error) {
                                            finished = {path, error, finished.calls + 1};
                                          },
                                          {}});
      result = ExportBank(face, "0: 14.03.2005", progress, *sheet, dialogs, kRussian);
    }
  }).join();
  EXPECT_TRUE(result.end.Done()) << result.end.reason;
  EXPECT_EQ(result.read, 288);
  EXPECT_EQ(face.status.text, "");
  EXPECT_EQ(progress.shows, 2);
  EXPECT_EQ(finished.calls, 2);
  EXPECT_EQ(finished.error, "");
  // The folder is kept exactly as given, and the file name is joined to it with a forward slash.
  EXPECT_EQ(finished.path, dir_ + "\\Книги/ZTV банк 0 (2).xlsx");
  for (const std::string name : {"ZTV банк 0.xlsx", "ZTV банк 0 (2).xlsx"}) {
    const std::string data = Contents(dir_ + "\\Книги\\" + name);
    EXPECT_GT(data.size(), 5000u) << name;
    // A workbook is a zip archive, and every zip file starts with the bytes "PK".
    EXPECT_EQ(data.substr(0, 2), "PK") << name;  // a zip: the workbook
  }
}

// Without a folder for a file there is no stand-in: Excel's own failure.
TEST_F(WorkbookFileWinTest, WithoutAFolderTheExportReportsExcelCouldNotStart) {
  FakeSession face;
  FakeProgress progress;
  FakeDialogs dialogs;
  std::thread([&] {
    ComApartment com;
    // Without options there is no folder for a file, so the fallback cannot step in and Excel's
    // start failure reaches the status line.
    auto sheet = MakeSystemSpreadsheet(RegionalFormats::Russian());
    ExportBank(face, "0: 14.03.2005", progress, *sheet, dialogs, kRussian);
  }).join();
  // rfind(..., 0) == 0 is a prefix test: the status must begin with this text, followed by
  // Windows' reason.
  EXPECT_EQ(face.status.text.rfind("Не удалось запустить Excel: ", 0), 0u) << face.status.text;
  EXPECT_EQ(progress.shows, 0);
}

// The order of the two programs, over the fake Excel and a fake file.
TEST(SpreadsheetFallbackTest, ExcelStaysFirstAndTheFileTakesOverOnlyWhenExcelCannotStart) {
  struct Case {
    const char* name;
    bool running;
    bool registered;
  };
  for (const Case c :
       {Case{"running", true, true}, Case{"started", false, true}, Case{"missing", false, false}}) {
    SCOPED_TRACE(c.name);
    FakeExcel excel;
    excel.running = c.running;
    auto* file = new FakeSpreadsheet;
    int made = 0;
    std::string reason;
    {
      SpreadsheetFallback sheet(
          std::make_unique<ExcelAutomation>(
              RegionalFormats::Russian(), [&](IDispatch** o) { return excel.Attach(o); },
              [&](IDispatch** o) {
                // CO_E_CLASSSTRING is the failure COM gives when no class is registered under the
                // name, and it is what sends the work to the file.
                return c.registered ? excel.Create(o) : HRESULT(CO_E_CLASSSTRING);
              }),
          [&]() -> std::unique_ptr<ISpreadsheet> {
            ++made;
            return std::unique_ptr<ISpreadsheet>(file);
          },
          [&](const std::string& r) { reason = r; });
      sheet.AttachOrCreate();
      sheet.AddWorkbook();
      sheet.SetCell(1, 2, CellValue::Text("title"));
      sheet.SetFontSize(1, 2, 14);
      sheet.Finish();
      if (c.registered) {
        EXPECT_EQ(made, 0);
        EXPECT_EQ(reason, "");
        EXPECT_EQ(Utf8(excel.cells["book2.sheet1"].at({1, 2}).text), "title");
      } else {
        EXPECT_EQ(made, 1);
        // The reason passed on is Windows' message for the HRESULT itself, taken as a DWORD.
        EXPECT_EQ(reason, SystemMessage(static_cast<DWORD>(CO_E_CLASSSTRING)));
        EXPECT_EQ(file->calls, (std::vector<std::string>{"attach", "add", "cell", "font"}));
        EXPECT_EQ(file->finishes, 1);
        EXPECT_TRUE(excel.cells.empty());
      }
      EXPECT_TRUE(excel.Leaks().empty());
    }
    if (made == 0) delete file;
  }
}

TEST(SpreadsheetFallbackTest, WhenNeitherStartsBothReasonsAreSaid) {
  FakeExcel excel;
  excel.creatable = false;  // Excel is registered but does not start
  SpreadsheetFallback sheet(
      std::make_unique<ExcelAutomation>(
          RegionalFormats::Russian(), [&](IDispatch** o) { return excel.Attach(o); },
          [&](IDispatch** o) { return excel.Create(o); }),
      [] {
        auto file = std::make_unique<FakeSpreadsheet>();
        // Makes the fake fail at its first call, the attach, so neither program can start.
        file->failAtCall = 0;
        file->failure = "не удалось создать папку X: нет доступа";
        return file;
      });
  try {
    sheet.AttachOrCreate();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    const std::string message = e.Message();
    EXPECT_NE(message.find("; не удалось создать папку X: нет доступа"), std::string::npos)
        << message;
    // Excel's reason comes before the file's, so the ';' cannot stand at position 0.
    EXPECT_GT(message.find(';'), 0u) << message;  // Excel's reason first
  }
  // After a failed start, every later call throws too, rather than acting on a spreadsheet that is
  // not there.
  EXPECT_THROW(sheet.SetCell(1, 1, CellValue::Text("x")), Exception);
  EXPECT_TRUE(excel.Leaks().empty());
}

// ----------------------------------------------------------- the disk calls

TEST_F(WorkbookFileWinTest, FoldersAreMadeWithEveryMissingOneAboveAndFailuresNameTheirReason) {
  // Mixes backslash and forward slash, and Cyrillic with Latin, in one path, and all three levels
  // are missing.
  const std::string deep = dir_ + "\\а\\b/в";
  MakeFoldersOnDisk(deep);
  EXPECT_TRUE(IsFolder(deep));
  // Calling again on an existing folder, with or without a trailing separator, must succeed and
  // change nothing.
  MakeFoldersOnDisk(deep);  // there already: nothing to do
  MakeFoldersOnDisk(deep + "\\");

  std::ofstream(W(dir_ + "\\file").c_str()) << "x";
  try {
    // A file stands where a folder is needed, so creating the subfolder fails, and the message
    // names the full path asked for.
    MakeFoldersOnDisk(dir_ + "\\file\\sub");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("не удалось создать папку " + dir_ + "\\file\\sub: ", 0), 0u)
        << e.Message();
  }
  try {
    MakeFoldersOnDisk(dir_ + "\\file");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    // A path that exists as a file counts as "no folder", with Windows' ERROR_DIRECTORY text as
    // the reason.
    EXPECT_EQ(e.Message(), "нет папки " + dir_ + "\\file: " + SystemMessage(ERROR_DIRECTORY));
  }
}

TEST_F(WorkbookFileWinTest, WritingReplacingAndRemovingFilesWithWindowsReasons) {
  MakeFoldersOnDisk(dir_);
  const std::string path = dir_ + "\\книга Ω.xlsx";
  // FileWriteError only opens a file that already exists, so a path that was never created reports
  // file not found.
  EXPECT_EQ(FileWriteError(path), SystemMessage(ERROR_FILE_NOT_FOUND));  // never made here
  std::ofstream(W(path).c_str()) << "old";
  EXPECT_EQ(FileWriteError(path), "");
  // A successful check truncates the file, so the earlier "old" content is gone.
  EXPECT_EQ(Contents(path), "");  // emptied
  {
    // Held by another program without sharing.
    const HANDLE held = CreateFileW(W(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileWriteError(path), SystemMessage(ERROR_SHARING_VIOLATION));
    CloseHandle(held);
  }

  const std::string part = dir_ + "\\.книга Ω.xlsx.part.xlsx";
  std::ofstream(W(part).c_str()) << "new";
  // Replacing moves the part file over the target: the target gets the new content and the part
  // file no longer exists.
  EXPECT_EQ(ReplaceFileOnDisk(part, path), "");
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(GetFileAttributesW(W(part).c_str()), INVALID_FILE_ATTRIBUTES);
  // A second replace has no part file left to move, so it reports file not found.
  EXPECT_EQ(ReplaceFileOnDisk(part, path), SystemMessage(ERROR_FILE_NOT_FOUND));

  RemoveFileOnDisk(path);
  EXPECT_EQ(GetFileAttributesW(W(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

// ------------------------------------------------- the program for the file

TEST_F(WorkbookFileWinTest, OpeningAFileWithoutAProgramForItSaysWhy) {
  MakeFoldersOnDisk(dir_);
  const std::string orphan = dir_ + "\\книга.ztv-no-such-type";
  std::ofstream(W(orphan).c_str()) << "x";
  // An extension with no associated program gives Windows' "no association" reason instead of
  // opening anything.
  EXPECT_EQ(win::ShellOpen(orphan), SystemMessage(ERROR_NO_ASSOCIATION));
  // A file that does not exist is reported as not found, even though its extension also has no
  // program.
  EXPECT_EQ(win::ShellOpen(dir_ + "\\missing.ztv-no-such-type"),
            SystemMessage(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace ztv
