// Excel automation over a fake Excel: the automation calls of whole bank
// exports, failures at every step, references handed back, and the real
// "Excel.Application" lookup under a system without Excel.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "BankExport.h"
#include "ComApartment.h"
#include "Errors.h"
#include "ExcelAutomation.h"
#include "FakeAutomation.h"
#include "FakeInstrument.h"
#include "Records.h"
#include "Spreadsheet.h"
#include "SpreadsheetValues.h"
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

// The calls that write one cell: its range, its value as the fake shows it
// (typed), and for a time stamp its number format.
void AddCell(Calls& calls, const std::string& sheet, int row, int column, const std::string& value,
             const std::string& numberFormat = {}) {
  const std::string cell = std::to_string(row) + "," + std::to_string(column);
  const std::string range = sheet + ".R" + std::to_string(row) + "C" + std::to_string(column);
  calls.push_back(sheet + ".Cells(" + cell + ")");
  calls.push_back(range + ".value=" + value);
  if (!numberFormat.empty()) calls.push_back(range + ".NumberFormat=" + Quoted(numberFormat));
}

std::string Real(double value) {
  return "<R8 " + ShortestText(value) + ">";
}

const char* const kHeaders[] = {"Дата, время", "Скорость потока, м/с", "Температура, К",
                                "Мощность дозы, Зв/ч", "Индекс записи"};

// What the export calls before its first record: the application object,
// the new workbook's first sheet, the title with its font size, the headers.
Calls HeadCalls(bool created) {
  Calls calls{"attach"};
  if (created) {
    calls.insert(calls.end(), {"create", "app.visible=true", "app.DisplayAlerts=false"});
  }
  calls.insert(calls.end(),
               {"app.WorkBooks", "books.Add", "book2.Worksheets", "book2.sheets.Item(1)"});
  AddCell(calls, kNewSheet, 1, 2, Quoted("Отчёт по ZTV на  14.03.2005"));
  calls.insert(calls.end(), {"book2.sheet1.Cells(1,2)", "book2.sheet1.R1C2.font",
                             "book2.sheet1.R1C2.font.size=14"});
  for (int c = 1; c <= 5; ++c) AddCell(calls, kNewSheet, 2, c, Quoted(kHeaders[c - 1]));
  return calls;
}

// Bank 0 with data at positions 1, 2 and 288, an empty record at 3 and no
// answer for the rest; the rows that the export writes, in order: the time
// stamp as an OLE automation date with the format that shows its text, then
// flow speed, temperature, dose rate and record index as real numbers.
struct Row {
  int row;
  double date;
  const char* dateFormat;
  const char* dateText;  // what that format shows, as the tool's text form
  double numbers[4];     // the decimal values the instrument sent
  std::uint16_t dose;    // the dose-rate word, decoded in floating point
};
const Row kRows[] = {
    {3,
     38127 + 845 / 1440.0,
     "dd.mm.yyyy h:mm:ss",
     "20.05.2004 14:05:00",
     {12.3, 293, 0.0123, 1},
     0xF87B},
    // Midnight: the date alone.
    {4, 38425, "dd.mm.yyyy", "14.03.2005", {0.05, 0, 1.023, 2}, 0xFFFF},
    {290,
     40513 + 1439 / 1440.0,
     "dd.mm.yyyy h:mm:ss",
     "01.12.2010 23:59:00",
     {655.35, 300, 0.0123, 288},
     0xF87B},
};

// The value a cell of a row gets: the dose rate as the decoder computes it
// (up to an ulp from the decimal), the others exactly.
double CellNumber(const Row& r, int column) {
  return column == 4 ? DoseRateValue(r.dose) : r.numbers[column - 2];
}

void FillBank(FakeInstrument& instrument) {
  instrument.SetRecord(1, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B);
  instrument.SetRecord(2, {0x00, 0x00, 0x14, 0x03, 0x05}, 5, 0, 0xFFFF);
  instrument.SetEmpty(3);
  instrument.SetRecord(288, {0x59, 0x23, 0x01, 0x12, 0x10}, 65535, 300, 0xF87B);
}

// The calls that chart rows `first` to `last` of the new sheet: one chart
// per measurement right of the table, the time axis from `from` to `to` (OLE
// dates) in `timeFormat`, the dose rate's axis logarithmic from `lowDose` to
// `highDose`.
Calls ChartCalls(int first, int last, double from, double to, const std::string& timeFormat,
                 double lowDose, double highDose) {
  const std::string sheet = kNewSheet;
  Calls calls{sheet + ".ChartObjects"};
  const char* const columns[] = {"B", "C", "D"};
  for (int i = 0; i < 3; ++i) {
    const std::string object = sheet + ".chart" + std::to_string(i + 1);
    const std::string chart = object + ".chart";
    const std::string rows = std::to_string(first) + ":$";
    const std::string address = "$A$" + rows + "A$" + std::to_string(last) + ",$" + columns[i] +
                                "$" + rows + columns[i] + "$" + std::to_string(last);
    const std::string range = sheet + ".Range(" + address + ")";
    calls.insert(calls.end(),
                 {sheet + ".charts.Add(" + Real(560) + "," + Real(10 + 195 * i) + "," + Real(540) +
                      "," + Real(195) + ")",
                  object + ".Chart", chart + ".ChartType=75", sheet + ".Range(" + Quoted(address) + ")",
                  chart + ".SetSourceData(<object " + range + ">)", chart + ".HasTitle=true",
                  chart + ".ChartTitle", chart + ".title.Text=" + Quoted(kHeaders[i + 1]),
                  chart + ".HasLegend=false", chart + ".DisplayBlanksAs=1", chart + ".Axes(1)",
                  chart + ".axis1.MinimumScale=" + Real(from),
                  chart + ".axis1.MaximumScale=" + Real(to), chart + ".axis1.TickLabels",
                  chart + ".axis1.labels.NumberFormat=" + Quoted(timeFormat)});
    if (i == 2) {
      calls.insert(calls.end(), {chart + ".Axes(2)", chart + ".axis2.ScaleType=-4133",
                                 chart + ".axis2.MinimumScale=" + Real(lowDose),
                                 chart + ".axis2.MaximumScale=" + Real(highDose),
                                 chart + ".axis2.CrossesAt=" + Real(lowDose)});
    }
  }
  return calls;
}

Calls WholeExportCalls(bool created) {
  Calls calls = HeadCalls(created);
  for (const Row& r : kRows) {
    AddCell(calls, kNewSheet, r.row, 1, "<DATE " + ShortestText(r.date) + ">", r.dateFormat);
    for (int c = 2; c <= 5; ++c) AddCell(calls, kNewSheet, r.row, c, Real(CellNumber(r, c)));
  }
  // Rows 3 to 290 charted, from the first stamp to the last; dose rates
  // 0.0123 and 1.023 Sv/h: 10^-2 .. 10^1.
  const Calls chart =
      ChartCalls(3, 290, kRows[0].date, kRows[2].date, "dd.mm.yyyy h:mm:ss", 0.01, 10);
  calls.insert(calls.end(), chart.begin(), chart.end());
  return calls;
}

// One export against the fake Excel, with the fake instrument behind it.
struct ExportRun {
  explicit ExportRun(bool excelRunning) {
    excel.running = excelRunning;
    FillBank(face.instrument);
  }
  // As the window runs it: an error that ends the export goes on to the caller.
  void Export() { ExportBank(face, kChooser, progress, sheet, dialogs, kRussian).end.Rethrow(); }

  FakeExcel excel;  // outlives the automation that holds its objects
  FakeSession face;
  FakeProgress progress;
  FakeDialogs dialogs;
  ExcelAutomation sheet{RegionalFormats::Russian(),
                        [this](IDispatch** o) { return excel.Attach(o); },
                        [this](IDispatch** o) { return excel.Create(o); }};
};

// The automation straight over a running fake Excel, for what an export
// alone does not show.
struct RunningExcel {
  RunningExcel() { excel.running = true; }

  FakeExcel excel;  // outlives the automation that holds its objects
  ExcelAutomation sheet{RegionalFormats::Russian(),
                        [this](IDispatch** o) { return excel.Attach(o); },
                        [this](IDispatch** o) { return excel.Create(o); }};
};

// Where two call lists part, for a failure message (gtest shows only their
// starts).
std::string FirstDifference(const Calls& actual, const Calls& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return "call " + std::to_string(i) + ": " + (i < actual.size() ? actual[i] : "(none)") +
         " instead of " + (i < expected.size() ? expected[i] : "(none)") + "; " +
         std::to_string(actual.size()) + " calls, " + std::to_string(expected.size()) + " expected";
}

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
    EXPECT_EQ(run.excel.calls, WholeExportCalls(!c.running))
        << FirstDifference(run.excel.calls, WholeExportCalls(!c.running));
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
    EXPECT_EQ(Utf8(sheet->second.at({1, 2}).text), "Отчёт по ZTV на  14.03.2005");
    EXPECT_EQ(sheet->second.at({290, 2}).number, 655.35);
    EXPECT_EQ(run.excel.fontSizes[kNewSheet][std::make_pair(1, 2)], 14);
    EXPECT_EQ(run.excel.fontSizes.size(), 1u);
  }
}

TEST(ExcelExportTest, RecordRowsHoldRealNumbersAndDatesAndTheHeadHoldsTexts) {
  ExportRun run(false);
  run.Export();
  const auto& cells = run.excel.cells[kNewSheet];
  for (const Row& r : kRows) {
    SCOPED_TRACE("row " + std::to_string(r.row));
    const FakeCell& stamp = cells.at({r.row, 1});
    EXPECT_EQ(stamp.type, VT_DATE);
    EXPECT_DOUBLE_EQ(stamp.number, r.date);
    EXPECT_EQ(Utf8(stamp.numberFormat), r.dateFormat);
    // The system's own formatter shows the date through that format as the
    // tool's text form shows the stamp.
    VARIANT date;
    VariantInit(&date);
    V_VT(&date) = VT_DATE;
    V_DATE(&date) = stamp.number;
    BSTR shown = nullptr;
    ASSERT_EQ(VarFormat(&date, const_cast<LPOLESTR>(stamp.numberFormat.c_str()), 0, 0, 0, &shown),
              S_OK);
    EXPECT_EQ(Utf8(std::wstring(shown, SysStringLen(shown))), r.dateText);
    SysFreeString(shown);
    for (int c = 2; c <= 5; ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      const FakeCell& number = cells.at({r.row, c});
      EXPECT_EQ(number.type, VT_R8);
      EXPECT_EQ(number.number, CellNumber(r, c));
      EXPECT_DOUBLE_EQ(number.number, r.numbers[c - 2]);
      EXPECT_EQ(Utf8(number.numberFormat), "");  // General
      EXPECT_EQ(Utf8(number.text), "");
    }
  }
  const FakeCell& title = cells.at({1, 2});
  EXPECT_EQ(title.type, VT_BSTR);
  EXPECT_EQ(Utf8(title.text), "Отчёт по ZTV на  14.03.2005");
  for (int c = 1; c <= 5; ++c) {
    const FakeCell& header = cells.at({2, c});
    EXPECT_EQ(header.type, VT_BSTR);
    EXPECT_EQ(Utf8(header.text), kHeaders[c - 1]);
    EXPECT_EQ(Utf8(header.numberFormat), "");
  }
  // Nothing else: the empty and unread records leave their rows blank.
  EXPECT_EQ(cells.size(), 1u + 5 + std::size(kRows) * 5);
}

TEST(ExcelExportTest, TimeStampsFollowTheUsersDateAndTimePatterns) {
  RegionalFormats us;
  us.shortDatePattern = "M/d/yyyy";
  us.longTimePattern = "h:mm:ss AP";
  FakeExcel excel;
  excel.running = true;
  ExcelAutomation sheet(
      us, [&](IDispatch** o) { return excel.Attach(o); }, nullptr);
  sheet.AttachOrCreate();
  sheet.AddWorkbook();
  // A record's stamp carries 100 ms that the cell leaves out, as its text does.
  sheet.SetCell(3, 1, CellValue::Time({2004, 5, 20, 21, 5, 0, 100}, "5/20/2004 9:05:00 PM"));
  sheet.SetCell(4, 1, CellValue::Time({2004, 5, 20, 0, 0, 0, 100}, "5/20/2004"));
  const FakeCell& evening = excel.cells[kNewSheet][{3, 1}];
  EXPECT_EQ(evening.type, VT_DATE);
  EXPECT_EQ(evening.number, 38127 + 1265 / 1440.0);
  EXPECT_EQ(Utf8(evening.numberFormat), "m/d/yyyy h:mm:ss AM/PM");
  const FakeCell& midnight = excel.cells[kNewSheet][{4, 1}];
  EXPECT_EQ(midnight.number, 38127);
  EXPECT_EQ(Utf8(midnight.numberFormat), "m/d/yyyy");
}

TEST(ExcelExportTest, OleAutomationDatesAgreeWithTheSystemsVariantTime) {
  // Every 13th day and a changing time of day, from before day 0 to past the
  // last stamp a record can carry.
  int checked = 0;
  for (int year = 1899; year <= 2166; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1 + (year + month) % 13; day <= DaysInMonth(year, month); day += 13) {
        const DateTime value{year, month, day, (day * 7) % 24, (day * 11) % 60, (day * 13) % 60, 0};
        SYSTEMTIME system{};
        system.wYear = static_cast<WORD>(value.year);
        system.wMonth = static_cast<WORD>(value.month);
        system.wDay = static_cast<WORD>(value.day);
        system.wHour = static_cast<WORD>(value.hour);
        system.wMinute = static_cast<WORD>(value.minute);
        system.wSecond = static_cast<WORD>(value.second);
        double expected = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&system, &expected));
        ASSERT_NEAR(OleAutomationDate(value), expected, 1e-8) << year << "-" << month << "-" << day;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 7000);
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
  const Calls calls = WholeExportCalls(false);
  struct Case {
    const char* name;
    std::string failingCall;  // a call of the row of record 2
    HRESULT failure;
    std::string message;
  };
  const Case cases[] = {
      {"value of column 3, with a description", "book2.sheet1.R4C3.value=<R8 0>", DISP_E_EXCEPTION,
       "Сбой Excel: нет доступа"},
      {"Cells of column 1, a bare error code", "book2.sheet1.Cells(4,1)", E_ACCESSDENIED,
       win::SystemErrorText(static_cast<DWORD>(E_ACCESSDENIED))},
      {"number format of the time stamp", "book2.sheet1.R4C1.NumberFormat=\"dd.mm.yyyy\"",
       DISP_E_EXCEPTION, "Сбой Excel: нет доступа"},
  };
  for (const Case& c : cases) {
    const auto failing = std::find(calls.begin(), calls.end(), c.failingCall);
    ASSERT_NE(failing, calls.end()) << c.failingCall;
    const auto failAt = static_cast<std::size_t>(failing - calls.begin());
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.message.empty());
    ExportRun run(true);
    run.excel.failAt = static_cast<int>(failAt);
    run.excel.failure = c.failure;
    try {
      run.Export();
      ADD_FAILURE() << "the export went on";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Then the chart of the one row written, its stamp an hour either side.
    Calls expected(calls.begin(), failing + 1);
    const Calls chart = ChartCalls(3, 3, kRows[0].date - 1.0 / 24, kRows[0].date + 1.0 / 24,
                                   "dd.mm.yyyy h:mm:ss", 0.01, 0.1);
    expected.insert(expected.end(), chart.begin(), chart.end());
    EXPECT_EQ(run.excel.calls, expected) << FirstDifference(run.excel.calls, expected);
    EXPECT_EQ(run.face.instrument.RequestedRecords(), (std::vector<int>{1, 2}));
    // The first row stays; the export closed its progress window and port.
    EXPECT_EQ(run.excel.cells[kNewSheet][std::make_pair(3, 5)].number, 1);
    EXPECT_EQ(run.progress.closes, 1);
    EXPECT_FALSE(run.face.port.IsOpen());
    EXPECT_EQ(LeakText(run.excel), "");
  }
}

// Excel refuses the chart: the rows stay, the status line says so after the
// export's own last word, and every object is let go.
TEST(ExcelExportTest, RefusedChartKeepsTheRowsAndSaysSo) {
  const Calls calls = WholeExportCalls(false);
  const auto add = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("book2.sheet1.charts.Add(", 0) == 0;
  });
  ASSERT_NE(add, calls.end());
  ExportRun run(true);
  run.excel.failAt = static_cast<int>(add - calls.begin());
  run.Export();
  EXPECT_EQ(run.excel.calls, Calls(calls.begin(), add + 1));
  EXPECT_EQ(run.excel.cells[kNewSheet].at({290, 2}).number, 655.35);
  EXPECT_EQ(run.excel.cells[kNewSheet].size(), 1u + 5 + 3 * 5);
  const std::string status = run.face.status.text;
  const std::string said = "; не удалось построить график: Сбой Excel: нет доступа";
  ASSERT_GT(status.size(), said.size());
  EXPECT_EQ(status.substr(status.size() - said.size()), said) << status;
  EXPECT_EQ(LeakText(run.excel), "");
}

TEST(ExcelExportTest, FinishLetsGoOfEverythingAndLaterCellsFail) {
  RunningExcel fake;
  FakeExcel& excel = fake.excel;
  ExcelAutomation& sheet = fake.sheet;
  // A second attach must not keep the first application object.
  sheet.AttachOrCreate();
  sheet.AttachOrCreate();
  sheet.AddWorkbook();
  sheet.SetCell(3, 1, CellValue::Text("x"));
  sheet.SetCell(3, 2, CellValue::Number(2.5, "2.5"));
  EXPECT_NE(LeakText(excel), "");  // the application, workbook and sheet are held
  sheet.Finish();
  EXPECT_EQ(LeakText(excel), "");
  EXPECT_THROW(sheet.SetCell(3, 2, CellValue::Text("y")), Exception);
  EXPECT_THROW(sheet.SetFontSize(1, 2, 14), Exception);
  EXPECT_THROW(sheet.AddWorkbook(), Exception);
  EXPECT_EQ(excel.calls.back(), "book2.sheet1.R3C2.value=<R8 2.5>");
}

// Excel takes a text's leading apostrophe as its mark for "text as typed" and
// shows the text without it: such a text goes with one more, any other as it is.
TEST(ExcelExportTest, TextStartingWithAnApostropheKeepsItInExcel) {
  RunningExcel fake;
  FakeExcel& excel = fake.excel;
  ExcelAutomation& sheet = fake.sheet;
  sheet.AttachOrCreate();
  sheet.AddWorkbook();
  const struct {
    const char* text;
    const char* handed;
  } cases[] = {
      {"'x", "''x"}, {"''x", "'''x"}, {"'", "''"}, {"x'", "x'"}, {"a 'b'", "a 'b'"}, {"", ""},
      {"’x", "’x"},  // a typographic apostrophe is no mark
  };
  int row = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sheet.SetCell(row, 1, CellValue::Text(c.text));
    const FakeCell& cell = excel.cells[kNewSheet].at({row, 1});
    EXPECT_EQ(cell.type, VT_BSTR);
    EXPECT_EQ(Utf8(cell.text), c.handed);
    ++row;
  }
  sheet.Finish();
}

// A record whose time fields form no date: its time cell holds the
// date-conversion error's text, which starts with two apostrophes of its own.
TEST(ExcelExportTest, ImpossibleDatesTextReachesExcelWithItsApostrophes) {
  ExportRun run(true);
  run.face.instrument.replies[20] =
      ReplyFrame(6, RecordPayload(20, {0x30, 0x10, 0x20, 0x13, 0x04}, 1250, 293, 0xF87B));
  run.Export();
  const auto& cells = run.excel.cells[kNewSheet];
  const FakeCell& stamp = cells.at({22, 1});
  EXPECT_EQ(stamp.type, VT_BSTR);
  EXPECT_EQ(Utf8(stamp.text), "'''2004.13.20 10:30:0.100'' is not a valid date and time");
  EXPECT_EQ(cells.at({22, 2}).number, 12.5);
  EXPECT_EQ(run.face.status.text,
            "Не удалось прочитать данные №287; недопустимая дата в записях: 1");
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
      auto excel = MakeSystemSpreadsheet(RegionalFormats::Russian());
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
