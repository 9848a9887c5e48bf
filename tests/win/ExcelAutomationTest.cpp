// Excel automation over a fake Excel: the automation calls of whole bank
// exports, failures at every step, references handed back, and the real
// "Excel.Application" lookup under a system without Excel.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "BankExport.h"
#include "ComApartment.h"
#include "Errors.h"
#include "ExcelAutomation.h"
#include "FakeAutomation.h"
#include "FakeInstrument.h"
#include "Records.h"
#include "Spreadsheet.h"
#include "WinText.h"

namespace ztv {
namespace {

using namespace test;

const FixedRegionalSettings kRussian{RegionalFormats::Russian()};
constexpr const char* kChooser = "0: 14.03.2005";
constexpr const char* kNewSheet = "book2.sheet1";

using Calls = std::vector<std::string>;

// The status line when no workbook could be prepared: the fixed text, then
// the reason that Excel or the system gave.
bool ExcelCouldNotStart(const std::string& status) {
  const std::string start = "Не удалось запустить Excel: ";
  return status.size() > start.size() && status.compare(0, start.size(), start) == 0;
}

void AddCell(Calls& calls, const std::string& sheet, int row, int column, const std::string& text) {
  const std::string cell = std::to_string(row) + "," + std::to_string(column);
  calls.push_back(sheet + ".Cells(" + cell + ")");
  calls.push_back(sheet + ".R" + std::to_string(row) + "C" + std::to_string(column) + ".value=\"" +
                  text + "\"");
}

// What the export calls before its first record: the application object,
// the new workbook's first sheet, the title with its font size, the headers.
Calls HeadCalls(bool created) {
  Calls calls{"attach"};
  if (created) {
    calls.insert(calls.end(), {"create", "app.visible=true", "app.DisplayAlerts=false"});
  }
  calls.insert(calls.end(),
               {"app.WorkBooks", "books.Add", "book2.Worksheets", "book2.sheets.Item(1)"});
  AddCell(calls, kNewSheet, 1, 2, "Отчёт по ZTV на  14.03.2005");
  calls.insert(calls.end(), {"book2.sheet1.Cells(1,2)", "book2.sheet1.R1C2.font",
                             "book2.sheet1.R1C2.font.size=14"});
  const char* headers[] = {"Дата, время", "Скорость потока, м/с", "Температура, К",
                           "Мощность дозы, Зв/ч", "Индекс записи"};
  for (int c = 1; c <= 5; ++c) AddCell(calls, kNewSheet, 2, c, headers[c - 1]);
  return calls;
}

// Bank 0 with data at positions 1, 2 and 288, an empty record at 3 and no
// answer for the rest; the rows that the export writes, in order.
struct Row {
  int row;
  const char* texts[5];
};
const Row kRows[] = {
    {3, {"20.05.2004 14:05:00", "12.3", "293", "0.0123", "1"}},
    {4, {"14.03.2005", "0.05", "0", "1.023", "2"}},  // midnight: the date alone
    {290, {"01.12.2010 23:59:00", "655.35", "300", "0.0123", "288"}},
};

void FillBank(FakeInstrument& instrument) {
  instrument.SetRecord(1, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B);
  instrument.SetRecord(2, {0x00, 0x00, 0x14, 0x03, 0x05}, 5, 0, 0xFFFF);
  instrument.SetEmpty(3);
  instrument.SetRecord(288, {0x59, 0x23, 0x01, 0x12, 0x10}, 65535, 300, 0xF87B);
}

Calls WholeExportCalls(bool created) {
  Calls calls = HeadCalls(created);
  for (const Row& r : kRows) {
    for (int c = 1; c <= 5; ++c) AddCell(calls, kNewSheet, r.row, c, r.texts[c - 1]);
  }
  return calls;
}

// One export against the fake Excel, with the fake instrument behind it.
struct ExportRun {
  explicit ExportRun(bool excelRunning) {
    excel.running = excelRunning;
    FillBank(face.instrument);
  }
  void Export() { ExportBank(face, kChooser, progress, sheet, dialogs, kRussian); }

  FakeExcel excel;  // outlives the automation that holds its objects
  FakeSession face;
  FakeProgress progress;
  FakeDialogs dialogs;
  ExcelAutomation sheet{[this](IDispatch** o) { return excel.Attach(o); },
                        [this](IDispatch** o) { return excel.Create(o); }};
};

std::string LeakText(const FakeExcel& excel) {
  std::string text;
  for (const auto& [name, count] : excel.Leaks()) text += name + "=" + std::to_string(count) + " ";
  return text;
}

// ------------------------------------------------------------ whole exports

TEST(ExcelExportTest, WholeExportMakesExactlyTheseCalls) {
  struct Case {
    const char* name;
    bool running;
    bool visibleAfter;
    bool alertsAfter;
  };
  const Case cases[] = {
      // A running instance keeps its own visibility and alerts.
      {"attached", true, false, true},
      // A new one is made visible, then its alerts are turned off.
      {"created", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportRun run(c.running);
    run.Export();
    EXPECT_EQ(run.excel.calls, WholeExportCalls(!c.running));
    EXPECT_EQ(run.excel.visible, c.visibleAfter);
    EXPECT_EQ(run.excel.displayAlerts, c.alertsAfter);
    // Every record once at least, in order (silent ones are asked again).
    std::vector<int> asked = run.face.instrument.RequestedRecords();
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    ASSERT_EQ(asked.size(), 288u);
    EXPECT_EQ(asked.front(), 1);
    EXPECT_EQ(asked.back(), 288);
    EXPECT_EQ(run.progress.closes, 1);
    EXPECT_EQ(LeakText(run.excel), "");
    EXPECT_GT(run.excel.ObjectCount(), 20u);  // the check above covered the ranges and fonts
  }
}

TEST(ExcelExportTest, CellsGoToTheNewWorkbooksFirstSheetWhateverIsActive) {
  // The sheet the user has active when the rows arrive.
  for (const char* active : {"book2.sheet1", "book1.sheet1", "book2.sheet2"}) {
    SCOPED_TRACE(active);
    ExportRun run(true);
    run.excel.activeAfterAdd = active;
    run.Export();
    ASSERT_EQ(run.excel.cells.size(), 1u);
    const auto& sheet = run.excel.cells.begin();
    EXPECT_EQ(sheet->first, kNewSheet);
    EXPECT_EQ(sheet->second.size(), 1u + 5 + 3 * 5);
    EXPECT_EQ(Utf8(sheet->second.at({1, 2})), "Отчёт по ZTV на  14.03.2005");
    EXPECT_EQ(Utf8(sheet->second.at({290, 2})), "655.35");
    EXPECT_EQ(run.excel.fontSizes[kNewSheet][std::make_pair(1, 2)], 14);
    EXPECT_EQ(run.excel.fontSizes.size(), 1u);
  }
}

// ------------------------------------------------------------------ failures

TEST(ExcelExportTest, AnyFailureBeforeTheFirstRecordReportsExcelCouldNotStart) {
  for (const bool running : {true, false}) {
    const std::size_t head = HeadCalls(!running).size();
    // Call 0 is the attach: its failure is the way to a new instance.
    for (std::size_t failAt = 1; failAt < head; ++failAt) {
      SCOPED_TRACE((running ? "attached, failing call " : "created, failing call ") +
                   std::to_string(failAt) + " " + HeadCalls(!running)[failAt]);
      ExportRun run(running);
      run.excel.failAt = static_cast<int>(failAt);
      run.Export();
      EXPECT_TRUE(ExcelCouldNotStart(run.face.status.text)) << run.face.status.text;
      // Nothing after the failed call; what was written stays.
      const Calls expected = HeadCalls(!running);
      EXPECT_EQ(run.excel.calls, Calls(expected.begin(), expected.begin() + failAt + 1));
      EXPECT_EQ(run.progress.shows, 0);
      EXPECT_TRUE(run.face.instrument.requests.empty());
      EXPECT_EQ(LeakText(run.excel), "");
    }
  }
}

TEST(ExcelExportTest, ExcelThatCannotBeReachedReportsExcelCouldNotStart) {
  struct Case {
    const char* name;
    bool creatable;
    bool addReturnsNothing;
    Calls calls;
  };
  const Case cases[] = {
      {"neither running nor installed", false, false, {"attach", "create"}},
      {"Add gives no workbook",
       true,
       true,
       {"attach", "create", "app.visible=true", "app.DisplayAlerts=false", "app.WorkBooks",
        "books.Add"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportRun run(false);
    run.excel.creatable = c.creatable;
    run.excel.addReturnsNothing = c.addReturnsNothing;
    run.Export();
    EXPECT_TRUE(ExcelCouldNotStart(run.face.status.text)) << run.face.status.text;
    EXPECT_EQ(run.excel.calls, c.calls);
    EXPECT_EQ(run.progress.shows, 0);
    EXPECT_TRUE(run.face.instrument.requests.empty());
    EXPECT_EQ(LeakText(run.excel), "");
  }
}

TEST(ExcelExportTest, FailureWhileARowIsWrittenEndsTheExportWithExcelsMessage) {
  const std::size_t head = HeadCalls(false).size();
  struct Case {
    const char* name;
    std::size_t failAt;  // a call of the row of record 2
    HRESULT failure;
    std::string message;
  };
  const Case cases[] = {
      {"value of column 3, with a description", head + 10 + 5, DISP_E_EXCEPTION,
       "Сбой Excel: нет доступа"},
      {"Cells of column 1, a bare error code", head + 10, E_ACCESSDENIED,
       win::SystemErrorText(static_cast<DWORD>(E_ACCESSDENIED))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.message.empty());
    ExportRun run(true);
    run.excel.failAt = static_cast<int>(c.failAt);
    run.excel.failure = c.failure;
    try {
      run.Export();
      ADD_FAILURE() << "the export went on";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(run.excel.calls.size(), c.failAt + 1);
    EXPECT_EQ(run.face.instrument.RequestedRecords(), (std::vector<int>{1, 2}));
    // The first row stays; the export closed its progress window and port.
    EXPECT_EQ(Utf8(run.excel.cells[kNewSheet][std::make_pair(3, 5)]), "1");
    EXPECT_EQ(run.progress.closes, 1);
    EXPECT_FALSE(run.face.port.IsOpen());
    EXPECT_EQ(LeakText(run.excel), "");
  }
}

TEST(ExcelExportTest, FinishLetsGoOfEverythingAndLaterCellsFail) {
  FakeExcel excel;
  excel.running = true;
  ExcelAutomation sheet([&](IDispatch** o) { return excel.Attach(o); },
                        [&](IDispatch** o) { return excel.Create(o); });
  // A second attach must not keep the first application object.
  sheet.AttachOrCreate();
  sheet.AttachOrCreate();
  sheet.AddWorkbook();
  sheet.SetCell(3, 1, CellValue::Text("x"));
  EXPECT_NE(LeakText(excel), "");  // the application, workbook and sheet are held
  sheet.Finish();
  EXPECT_EQ(LeakText(excel), "");
  EXPECT_THROW(sheet.SetCell(3, 2, CellValue::Text("y")), Exception);
  EXPECT_THROW(sheet.SetFontSize(1, 2, 14), Exception);
  EXPECT_THROW(sheet.AddWorkbook(), Exception);
  EXPECT_EQ(excel.calls.back(), "book2.sheet1.R3C1.value=\"x\"");
}

// ------------------------------------------------- the real lookup, no Excel

TEST(ExcelExportTest, WithoutExcelTheRealLookupReportsExcelCouldNotStart) {
  // With the apartment that start-up sets up, and without one.
  for (const bool apartment : {true, false}) {
    SCOPED_TRACE(apartment ? "apartment" : "no apartment");
    std::string message;
    FakeSession face;
    FakeProgress progress;
    FakeDialogs dialogs;
    // A thread of its own: its apartment state is this case's alone.
    std::thread([&] {
      std::unique_ptr<ComApartment> com;
      if (apartment) com = std::make_unique<ComApartment>();
      auto excel = MakeSystemSpreadsheet();
      try {
        excel->AttachOrCreate();
      } catch (const Exception& e) {
        message = e.Message();
      }
      ExportBank(face, kChooser, progress, *excel, dialogs, kRussian);
    }).join();
    EXPECT_NE(message, "");
    EXPECT_EQ(face.status.text, "Не удалось запустить Excel: " + message);
    EXPECT_EQ(progress.shows, 0);
    EXPECT_TRUE(face.instrument.requests.empty());
  }
}

}  // namespace
}  // namespace ztv
