// The console pieces of ztv-cli without a device: the command line, the CSV
// and JSON texts, the bank tables the export fills, and the progress line.
#include <gtest/gtest.h>

#include <map>

#include "Arguments.h"
#include "BankExport.h"
#include "BankList.h"
#include "ConsoleAdapters.h"
#include "ConsoleText.h"
#include "DeviceChoice.h"
#include "Errors.h"
#include "FakeInstrument.h"
#include "TableSheets.h"
#include "TextOutput.h"

namespace ztv::cli {
namespace {

// ------------------------------------------------------------ command line

ParsedArguments Parse(std::vector<std::string> args, bool xlsx = true) {
  // The default of true parses as a build with a workbook writer would; tests pass false only to
  // check that .xlsx is refused.
  return ParseArguments(args, xlsx);
}

// The three orders must give the same options: the option before or after the command, "--opt
// value" or "--opt=value", a short option's value glued on as in "-oa.json", and "--" ending the
// options so that "3" is taken as the bank.
TEST(CommandLine, OptionsStandBeforeOrAfterTheCommandInEveryGnuForm) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"export", "3", "--port", "/dev/ttyUSB0", "-o", "a.json", "--fast"},
           {"--port=/dev/ttyUSB0", "export", "--fast", "-oa.json", "3"},
           {"--fast", "--output", "a.json", "export", "--port", "/dev/ttyUSB0", "--", "3"},
       }) {
    const auto p = Parse(args);
    // ASSERT rather than EXPECT: after a parse error the options that follow would mean nothing,
    // so this iteration stops.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.command, Command::Export);
    EXPECT_EQ(p.options.bank, 3);
    EXPECT_EQ(p.options.port, "/dev/ttyUSB0");
    EXPECT_EQ(p.options.output, "a.json");
    EXPECT_TRUE(p.options.fast);
    // No --format is given, so the format comes from the extension of the output name.
    EXPECT_EQ(ExportFormat(p.options), FileFormat::Json);
  }
}

TEST(CommandLine, EachCommandTakesItsOwnValues) {
  // A leap day in a leap year must be accepted; the seconds and the last field come out as zero.
  auto p = Parse({"set-clock", "--time", "2024-02-29 23:59", "--address", "1.2.3"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.time, (DateTime{2024, 2, 29, 23, 59, 0, 0}));
  EXPECT_EQ(p.options.address, "1.2.3");
  p = Parse({"log", "--interval", "60", "--count=3", "-o", "/tmp/ZTV.txt", "--json"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.interval, 60);
  EXPECT_EQ(p.options.count, 3);
  EXPECT_EQ(p.options.output, "/tmp/ZTV.txt");
  EXPECT_TRUE(p.options.json);
  // The --format value is matched without regard to case, so "XLSX" gives Xlsx.
  p = Parse({"export", "--all", "--format", "XLSX", "-q"});
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.options.all);
  EXPECT_TRUE(p.options.quiet);
  EXPECT_EQ(ExportFormat(p.options), FileFormat::Xlsx);
  // With neither -o nor --format the export is CSV, and "-o -" for standard output is CSV too. The
  // extension check ignores case ("B.XLSX"), and an explicit --format overrides the
  // standard-output default.
  EXPECT_EQ(ExportFormat(Parse({"export", "0"}).options), FileFormat::Csv);
  EXPECT_EQ(ExportFormat(Parse({"export", "0", "-o", "B.XLSX"}).options), FileFormat::Xlsx);
  EXPECT_EQ(ExportFormat(Parse({"export", "0", "-o", "-"}).options), FileFormat::Csv);
  EXPECT_EQ(ExportFormat(Parse({"export", "0", "-o", "-", "--format", "json"}).options),
            FileFormat::Json);
  // Absent, the option takes kGiveUpAfterDefault; 0 is accepted and 288 is the top of the range,
  // with either the "=" or the separate form.
  EXPECT_EQ(Parse({"export", "0"}).options.giveUpAfter, kGiveUpAfterDefault);
  EXPECT_EQ(Parse({"export", "0", "--give-up-after", "0"}).options.giveUpAfter, 0);
  EXPECT_EQ(Parse({"export", "0", "--give-up-after=288"}).options.giveUpAfter, 288);
}

// Help is set even where the rest would be an error, such as export without a bank. An unknown
// command is still reported as an error and not taken as a request for help.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"export", "--help"}).options.help);  // no bank needed
  // -h keeps the command it follows, so the help can be the one for that command.
  EXPECT_EQ(Parse({"export", "-h"}).options.command, Command::Export);
  EXPECT_TRUE(Parse({"--version"}).options.version);
  EXPECT_EQ(Parse({"frobnicate", "--help"}).error, "неизвестная команда «frobnicate»");
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  // Each case pairs the arguments with the whole expected message, so any change of wording or
  // quoting fails here. Multi-byte letters after a single dash are named as one whole character,
  // never a cut byte.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "не задана команда"},
      {{"bank"}, "неизвестная команда «bank»"},
      {{"banks", "--porch", "x"}, "неизвестный параметр «--porch»"},
      {{"banks", "-x"}, "неизвестный параметр «-x»"},
      // A letter of more than one byte is named whole.
      {{"banks", "-жсон"}, "неизвестный параметр «-ж»"},
      {{"banks", "-\xF0\x9F\x98\x80!"}, "неизвестный параметр «-\xF0\x9F\x98\x80»"},
      {{"banks", "--port"}, "параметру «--port» нужно значение"},
      {{"banks", "--fast=1"}, "параметр «--fast» не принимает значения"},
      {{"ports", "--address", "1.1.1"}, "параметр «--address» не относится к команде «ports»"},
      {{"banks", "--interval", "5"}, "параметр «--interval» не относится к команде «banks»"},
      {{"banks", "3"}, "лишний аргумент «3»"},
      {{"export"}, "export: укажите номер банка (0..9) или --all"},
      {{"export", "10"}, "номер банка — цифра от 0 до 9, а не «10»"},
      {{"export", "--all", "3"}, "лишний аргумент «3»"},
      {{"export", "1", "-o", "-", "--format", "xlsx"},
       "книга .xlsx на стандартный вывод не пишется: укажите файл (-o ФАЙЛ.xlsx)"},
      {{"export", "1", "--bom", "--no-bom"}, "--bom и --no-bom вместе не задаются"},
      {{"export", "1", "-o", "a.json", "--bom"}, "--bom относится только к CSV"},
      {{"banks", "--bom"}, "параметр «--bom» не относится к команде «banks»"},
      {{"export", "1", "--give-up-after", "289"},
       "--give-up-after: целое число записей от 0 (не сдаваться) до 288, а не «289»"},
      {{"export", "1", "--give-up-after", "-1"},
       "--give-up-after: целое число записей от 0 (не сдаваться) до 288, а не «-1»"},
      {{"export", "--all", "-o", "-"}, "с --all параметр -o задаёт папку, а не стандартный вывод"},
      {{"export", "1", "--format", "ods"}, "--format: csv, json или xlsx, а не «ods»"},
      {{"log", "--interval", "0"}, "--interval: целое число секунд от 1 до 1000000000, а не «0»"},
      {{"log", "--count", "-1"}, "--count: целое число от 1 до 1000000000, а не «-1»"},
      {{"log", "-o", "-"}, "log дописывает файл: укажите файл, а не стандартный вывод"},
      {{"set-clock", "--time", "2023-02-29 10:00"},
       "--time: время в виде «ГГГГ-ММ-ДД ЧЧ:ММ» (годы 2000..2099), а не «2023-02-29 10:00»"},
  };
  for (const auto& c : cases) {
    // PrintToString labels the failing case with its argument vector.
    EXPECT_EQ(Parse(c.args).error, c.error) << ::testing::PrintToString(c.args);
  }
}

// Both routes to a workbook, the .xlsx extension and --format xlsx, are refused with the same
// message when the flag is false, while a CSV export still parses without error.
TEST(CommandLine, XlsxIsRefusedWhereTheBuildHasNoWorkbookWriter) {
  const std::string refused =
      "книгу .xlsx эта сборка не пишет: выберите .csv или .json";
  EXPECT_EQ(Parse({"export", "1", "-o", "a.xlsx"}, false).error, refused);
  EXPECT_EQ(Parse({"export", "--all", "--format", "xlsx"}, false).error, refused);
  EXPECT_EQ(Parse({"export", "1", "-o", "a.csv"}, false).error, "");
}

TEST(CommandLine, ClockTimesAreRealMinutesOfThisCentury) {
  // Both a space and 'T' are accepted between date and time.
  EXPECT_EQ(ParseClockTime("2005-12-31 23:59"), (DateTime{2005, 12, 31, 23, 59, 0, 0}));
  EXPECT_EQ(ParseClockTime("2000-01-01T00:00"), (DateTime{2000, 1, 1, 0, 0, 0, 0}));
  // Rejected: hour 24, minute 60, a day the month does not have, years outside 2000..2099, a
  // one-digit month, seconds, a doubled space with a short minute, and missing separators.
  for (const char* bad : {"2005-12-31 24:00", "2005-12-31 23:60", "2005-04-31 10:00",
                          "1999-12-31 10:00", "2100-01-01 10:00", "2005-1-31 10:00",
                          "2005-12-31 10:00:00", "2005-12-31  10:0", "20051231 1000"}) {
    EXPECT_EQ(ParseClockTime(bad), std::nullopt) << bad;
  }
}

// ------------------------------------------------------------- text forms

TEST(TextForms, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  // Quoting happens only for a comma, a quote, LF, CR or a leading space. Inner quotes are
  // doubled, and an empty field stays empty, not "".
  const std::pair<const char*, const char*> cases[] = {
      {"12.3", "12.3"},
      {"Скорость потока, м/с", "\"Скорость потока, м/с\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" padded", "\" padded\""},
      {"", ""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(TextForms, JsonStringsEscapeWhatJsonForbids) {
  // Non-ASCII UTF-8 passes through unescaped, and the double space in the title is kept as it is.
  EXPECT_EQ(JsonString("Отчёт по ZTV на  20.05.2024"), "\"Отчёт по ZTV на  20.05.2024\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("\n\r\t\x01\x1f"), "\"\\n\\r\\t\\u0001\\u001f\"");
  // The length 5 is given explicitly so the std::string keeps the embedded NUL.
  EXPECT_EQ(JsonString(std::string("nul\0x", 5)), "\"nul\\u0000x\"");
}

TEST(TextForms, NumberTextsOfTheToolAreJsonNumbers) {
  // JsonNumber returns accepted text unchanged and quotes anything else as a JSON string. Capital
  // E exponents are accepted, but leading zeros, bare dots, incomplete exponents, NaN, inf, a
  // comma decimal and trailing spaces are not.
  for (const char* number :
       {"0", "12.3", "655.35", "-273", "2.5E-5", "1E-7", "1.023E32", "1E-34"}) {
    EXPECT_TRUE(IsJsonNumber(number)) << number;
    EXPECT_EQ(JsonNumber(number), number);
  }
  for (const char* text : {"", "-", "01", "1.", ".5", "1E", "1e+", "NaN", "inf", "1,5", "12 "}) {
    EXPECT_FALSE(IsJsonNumber(text)) << text;
  }
  EXPECT_EQ(JsonNumber("1,5"), "\"1,5\"");
}

// Zero columns is treated as 80. The full line at this progress is 70 columns, so it fits at 71
// but not at 70, where the bar shrinks to 23 cells and 72/288 of 23 gives 5 marks. At 60 the bar
// is 13 cells (3 marks), leaving 59 columns. At 50 the rate is dropped first; lower widths drop
// the bar, then the time left, then the label, and finally cut the count itself.
TEST(TextForms, TheProgressLineIsShortenedToFitTheTerminalNeverReachingItsLastColumn) {
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {0, "[######------------------] записи 72/288, 1.8 в секунду, осталось 2:00"},  // as 80
      {80, "[######------------------] записи 72/288, 1.8 в секунду, осталось 2:00"},
      {71, "[######------------------] записи 72/288, 1.8 в секунду, осталось 2:00"},
      {70, "[#####------------------] записи 72/288, 1.8 в секунду, осталось 2:00"},
      {60, "[###----------] записи 72/288, 1.8 в секунду, осталось 2:00"},
      {50, "[####--------------] записи 72/288, осталось 2:00"},
      {35, "записи 72/288, осталось 2:00"},
      {20, "записи 72/288"},
      {10, "72/288"},
      {5, "72/2"},
      {1, ""},
  };
  for (const auto& c : cases) {
    const std::string line = FittedProgressLine("записи", 72, 288, 40, c.columns);
    EXPECT_EQ(line, c.line) << c.columns;
    if (c.columns > 0) {
      // The fitted line must stay strictly shorter than the width, so it never touches the
      // terminal's last column.
      EXPECT_LT(TextColumns(line), static_cast<std::size_t>(c.columns));
    }
  }
  // Before the first record: no rate, no time left yet.
  EXPECT_EQ(FittedProgressLine("банки", 0, 10, 0, 20), "банки 0/10");
  // Cut between characters, never inside one.
  EXPECT_EQ(FittedProgressLine("записи", 0, 288, 0, 4), "0/2");
  // TextColumns counts characters, not bytes: the six Cyrillic letters take two bytes each yet
  // count as 6 of the 10 columns.
  EXPECT_EQ(TextColumns("записи 1/2"), 10u);
}

TEST(TextForms, IsoStamps) {
  // The last field is ignored by all three forms, and IsoMinute drops the seconds.
  const DateTime at{2024, 5, 20, 9, 5, 7, 100};
  EXPECT_EQ(IsoDateTime(at), "2024-05-20T09:05:07");
  EXPECT_EQ(IsoMinute(at), "2024-05-20T09:05");
  EXPECT_EQ(IsoDate(at), "2024-05-20");
}

TEST(TextForms, ProgressLineShowsDoneRateAndTimeLeft) {
  // With an 8-cell bar, 72 of 288 gives 2 marks. The rate is 72/40 = 1.8, and the 216 records left
  // at 1.8 per second take 120 s, shown as 2:00.
  EXPECT_EQ(ProgressLine("записи", 0, 288, 0, 8), "[--------] записи 0/288");
  EXPECT_EQ(ProgressLine("записи", 72, 288, 40, 8),
            "[##------] записи 72/288, 1.8 в секунду, осталось 2:00");
  EXPECT_EQ(ProgressLine("записи", 288, 288, 160, 8),
            "[########] записи 288/288, 1.8 в секунду, осталось 0:00");
  // A silent instrument: one record in 7 s leaves more than half an hour.
  EXPECT_EQ(ProgressLine("записи", 1, 288, 7, 8),
            "[--------] записи 1/288, 0.1 в секунду, осталось 33:29");
  // 3 records in 1.5 s is a rate of 2.0, and the 7 left take 3.5 s, shown as 0:04.
  EXPECT_EQ(ProgressLine("банки", 3, 10, 1.5, 10),
            "[###-------] банки 3/10, 2.0 в секунду, осталось 0:04");
  // Hours appear once there is at least an hour, with minutes and seconds in two digits: 10861 s
  // is 3:01:01.
  EXPECT_EQ(ClockDuration(3 * 3600 + 61), "3:01:01");
}

// ------------------------------------------------------------ bank tables

using test::FakeDialogs;
using test::FakeProgress;
using test::FakeSession;

// One fixed set of Russian regional formats for every bank export in these tests.
const FixedRegionalSettings kRussian{RegionalFormats::Russian()};

// The bank export of the window into a table, against a fake instrument
// whose bank 0 holds three records: at midnight, a plain one and one with
// the smallest dose rate, then an empty record, the rest not answered.
template <typename Sheet, typename... Args>
std::string ExportedTable(std::string* status = nullptr, Args... args) {
  FakeSession face;
  face.instrument.SetRecord(1, {0x00, 0x00, 0x20, 0x05, 0x24}, 150, 288, 0xE464);
  face.instrument.SetRecord(2, {0x05, 0x00, 0x20, 0x05, 0x24}, 1230, 293, 0xF019);
  face.instrument.SetRecord(3, {0x10, 0x13, 0x20, 0x05, 0x24}, 65535, 0, 0x8001);
  face.instrument.SetEmpty(4);
  std::string text;
  // The store callback keeps the last whole text. Extra arguments go to the sheet's constructor,
  // such as CsvSheet's byte-order-mark flag, and JsonSheet takes none.
  Sheet sheet([&](const std::string& t) { text = t; }, args...);
  FakeProgress progress;
  FakeDialogs dialogs;
  // The JSON test shows that this bank title yields the document title with the date.
  ExportBank(face, "0: 20.05.2024", progress, sheet, dialogs, kRussian);
  // Error() is streamed only when the check fails, to show why nothing was written.
  EXPECT_TRUE(sheet.Written()) << sheet.Error();
  EXPECT_EQ(sheet.RecordRows(), 3);
  // The status text is returned only when the caller asks for it.
  if (status) *status = face.status.text;
  return text;
}

TEST(BankTables, CsvHasTheHeaderRowAndOneRowPerRecordWithDataEndingInCrLf) {
  // Header cells with a comma are quoted and the last is not. Every row ends in CRLF, the record
  // index is the last column, and numbers keep '.' as the decimal mark despite the Russian
  // settings.
  const std::string table =
      "\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\",\"Мощность дозы, "
      "Зв/ч\",Индекс записи\r\n"
      "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
      "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n"
      "2024-05-20T13:10:00,655.35,0,1E-34,3\r\n";
  EXPECT_EQ(ExportedTable<CsvSheet>(), table);
  // Passing false explicitly must equal the default.
  EXPECT_EQ(ExportedTable<CsvSheet>(nullptr, false), table);
  // For Excel: UTF-8's byte-order mark first, nothing else changed.
  EXPECT_EQ(ExportedTable<CsvSheet>(nullptr, true), "\xEF\xBB\xBF" + table);
}

// An explicit --bom or --no-bom wins. Otherwise a file, including every file of --all, takes
// kCsvByteOrderMarkByDefault, and standard output gets no mark. A repeated --no-bom is accepted,
// unlike --bom together with --no-bom.
TEST(CommandLine, TheByteOrderMarkIsTheOptionsElseTheSystemsForAFileAndNoneOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    bool toStdout;
    bool bom;
  } cases[] = {
      {{"export", "0", "-o", "a.csv"}, false, kCsvByteOrderMarkByDefault},
      {{"export", "--all"}, false, kCsvByteOrderMarkByDefault},
      {{"export", "0", "-o", "-"}, true, false},
      {{"export", "0", "-o", "a.csv", "--bom"}, false, true},
      {{"export", "0", "-o", "-", "--bom"}, true, true},
      {{"export", "0", "-o", "a.csv", "--no-bom"}, false, false},
      {{"export", "0", "--no-bom", "--no-bom"}, false, false},
  };
  for (const auto& c : cases) {
    const ParsedArguments parsed = Parse(c.args);
    ASSERT_EQ(parsed.error, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(CsvByteOrderMark(parsed.options, c.toStdout), c.bom)
        << ::testing::PrintToString(c.args);
  }
}

TEST(BankTables, JsonHasTitleColumnsAndRowsOfNumbers) {
  // Timestamps are JSON strings and measurements bare numbers. Rows are separated by ",\n" with no
  // comma after the last, and the whole text ends with "]}\n".
  EXPECT_EQ(ExportedTable<JsonSheet>(),
            "{\"title\":\"Отчёт по ZTV на  20.05.2024\",\n"
            "\"columns\":[\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\","
            "\"Мощность дозы, Зв/ч\",\"Индекс записи\"],\n"
            "\"rows\":[\n"
            "[\"2024-05-20T00:00:00\",1.5,288,1E-7,1],\n"
            "[\"2024-05-20T00:05:00\",12.3,293,2.5E-5,2],\n"
            "[\"2024-05-20T13:10:00\",655.35,0,1E-34,3]\n"
            "]}\n");
}

TEST(BankTables, TheTextIsStoredOnceWithTheRowsReadWhenTheExportStopsEarly) {
  FakeSession face;
  face.instrument.SetRecord(1, {0x00, 0x00, 0x20, 0x05, 0x24}, 150, 288, 0xE464);
  face.instrument.SetRecord(2, {0x05, 0x00, 0x20, 0x05, 0x24}, 1230, 293, 0xF019);
  int stores = 0;
  std::string text;
  CsvSheet sheet([&](const std::string& t) {
    ++stores;
    text = t;
  });
  FakeProgress progress;
  // The flag is reassigned on every pass, so it is true only on pass 3; by then two records have
  // been read, giving result.read of 2.
  progress.onPump = [&](int pump) { progress.cancel = pump == 3; };  // Ctrl+C after two records
  FakeDialogs dialogs;
  const BankExportResult result = ExportBank(face, "0", progress, sheet, dialogs, kRussian);
  EXPECT_EQ(result.end.ending, Ending::Cancelled);
  EXPECT_EQ(result.read, 2);
  // Finish is called again after ExportBank, yet the store count stays 1: the text is stored once,
  // not once per Finish.
  sheet.Finish();
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(sheet.RecordRows(), 2);
  // Three newlines: the header and the two rows read before the cancel.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(BankTables, AStoreThatFailsIsReportedNotThrown) {
  // The exception thrown from the store callback must be caught inside Finish and kept as Error(),
  // with Written() false, instead of escaping the test.
  CsvSheet sheet(
      [](const std::string&) { throw Exception("не удалось записать файл x: No space"); });
  sheet.AddWorkbook();
  // One cell gives the sheet content so that Finish has something to store.
  sheet.SetCell(2, 1, CellValue::Text("h"));
  sheet.Finish();
  EXPECT_FALSE(sheet.Written());
  EXPECT_EQ(sheet.Error(), "не удалось записать файл x: No space");
}

// --------------------------------------------------------- console pieces

TEST(ConsolePieces, ProgressCountsPassesWhereTheGaugeStandsStillAndCtrlCCancels) {
  test::VirtualClock clock;
  // The lambda returns a running count of interrupts; only a rise after the progress is built
  // requests a cancel, so this earlier one does not.
  int interrupts = 1;  // one that came before the operation
  ConsoleProgress progress(nullptr, "записи", 288, 1, clock, [&] { return interrupts; });
  progress.Show();
  EXPECT_FALSE(progress.CancelRequested());
  progress.ProcessMessages();  // pass 1
  progress.SetProgress(1);
  progress.ProcessMessages();  // pass 2: an empty record leaves the gauge
  progress.ProcessMessages();  // pass 3
  // Three passes with one gauge step between them yield 2 done, so the pass over the empty record
  // still counts.
  EXPECT_EQ(progress.Done(), 2);
  ++interrupts;
  // The count has risen past its value at construction, so a cancel is now requested.
  EXPECT_TRUE(progress.CancelRequested());

  // The second progress takes the current count, now 2, as its start. With no further rise it does
  // not cancel, and one step of kBankListGaugeStep counts as one bank.
  ConsoleProgress banks(nullptr, "банки", 10, kBankListGaugeStep, clock,
                        [&] { return interrupts; });
  banks.Show();
  banks.ProcessMessages();
  banks.SetProgress(kBankListGaugeStep);
  EXPECT_EQ(banks.Done(), 1);
  EXPECT_FALSE(banks.CancelRequested());
}

TEST(ConsolePieces, PortTextsOpenWhatThePortBoxWouldOrAPortTheSystemNames) {
  const std::vector<SystemPort> ports{{"ttyUSB0", "/dev/ttyUSB0"}, {"COM7", "\\\\.\\COM7"}};
  EXPECT_EQ(PortDevice("/dev/pts/5", ports, PortNaming::Posix), "/dev/pts/5");
  EXPECT_EQ(PortDevice("COM1", ports, PortNaming::Posix), "/dev/ttyS0");
  EXPECT_EQ(PortDevice("ttyusb0", ports, PortNaming::Posix), "/dev/ttyUSB0");
  EXPECT_EQ(PortDevice("COM5", ports, PortNaming::Windows), "\\\\.\\COM5");
  EXPECT_EQ(PortDevice("com7", ports, PortNaming::Windows), "\\\\.\\COM7");
  EXPECT_EQ(PortDevice("ttyACM9", ports, PortNaming::Posix), std::nullopt);
  EXPECT_EQ(PortDevice("", ports, PortNaming::Posix), std::nullopt);
}

}  // namespace
}  // namespace ztv::cli

// What reaches a Windows standard stream: a console window gets wide
// characters, a file or pipe the UTF-8 bytes as they are.
namespace {
// Appends each kind of write to its own buffer and counts the calls; both always report success.
struct RecordedOutput final : ztv::cli::IWindowsOutput {
  std::u16string wide;
  std::string bytes;
  int wideCalls = 0;
  int byteCalls = 0;
  bool WriteWide(std::u16string_view text) override {
    ++wideCalls;
    wide += text;
    return true;
  }
  bool WriteBytes(std::string_view text) override {
    ++byteCalls;
    bytes += text;
    return true;
  }
};
}  // namespace

// Each malformed byte becomes one U+FFFD, so an overlong pair gives two and a UTF-8-encoded
// surrogate three. A sequence cut short at the end gives one. A four-byte character becomes a
// surrogate pair.
TEST(WindowsConsole, Utf8BecomesUtf16CharacterByCharacter) {
  using ztv::cli::Utf8ToUtf16;
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"ztv-cli", u"ztv-cli"},
      {"Использование: ztv-cli", u"Использование: ztv-cli"},
      {"«Архив» — 5 °C, № 3", u"«Архив» — 5 °C, № 3"},
      {"\xF0\x9F\x93\x88", u"\U0001F4C8"},  // beyond the basic plane: a surrogate pair
      {"a\xFF"
       "b",
       u"a\uFFFD"
       "b"},                                    // a byte that starts nothing
      {"\xD0", u"\uFFFD"},                      // a character cut short at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // an overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written as UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(WindowsConsole, ConsoleGetsWideCharactersAndFilesGetUtf8Bytes) {
  const std::string help = "Использование: ztv-cli КОМАНДА\n";
  RecordedOutput console;
  // True marks a console: text goes out as UTF-16 and the byte path is never called.
  ztv::cli::WindowsStream toConsole(console, true);
  EXPECT_TRUE(toConsole.Write(help));
  EXPECT_EQ(console.wide, u"Использование: ztv-cli КОМАНДА\n");
  EXPECT_EQ(console.byteCalls, 0);

  RecordedOutput file;
  // False marks a file or pipe: bytes pass untouched, including the invalid 0xFF and the escape
  // sequence, and no wide write happens.
  ztv::cli::WindowsStream toFile(file, false);
  // A CSV on a pipe keeps every byte, a progress line's escape included.
  const std::string data = "Дата;Расход\r\n\033[K\xFF";
  EXPECT_TRUE(toFile.Write(data));
  EXPECT_EQ(file.bytes, data);
  EXPECT_EQ(file.wideCalls, 0);
}

TEST(WindowsConsole, ProgressLineRedrawsWithBlanksNotEscapes) {
  // As ConsoleProgress draws: "\r\033[K" and the line, each time; at the end
  // "\r\033[K" alone.
  RecordedOutput console;
  // On a console "\033[K" is replaced by as many blanks as the columns drawn since the last "\r",
  // then "\r" again. The first line is 19 columns, so the next clear writes 19 blanks; after "[#]
  // 5" it writes 5. After "\n" there is nothing to clear. In the last step the cursor stands at
  // column 1 of "abc", so two blanks cover "bc" and the "x" before the cursor is drawn again.
  ztv::cli::WindowsStream stream(console, true);
  const struct {
    std::string written;
    std::u16string shown;
  } steps[] = {
      {"\r\033[K[####    ] 4/8 банк", u"\r\r[####    ] 4/8 банк"},
      // Shorter than the line before (19 columns): blanks cover its end.
      {"\r\033[K[#] 5", u"\r" + std::u16string(19, u' ') + u"\r[#] 5"},
      {"\r\033[K", u"\r     \r"},
      // A new line starts with nothing to clear.
      {"Готово\n\r\033[K", u"Готово\n\r\r"},
      // Text before the cursor is drawn again after the blanks.
      {"ab\rabc\rx\033[K", u"ab\rabc\rx  \rx"},
  };
  for (const auto& step : steps) {
    console.wide.clear();
    EXPECT_TRUE(stream.Write(step.written));
    EXPECT_EQ(console.wide, step.shown) << step.written;
    // No escape character may ever reach the console.
    EXPECT_EQ(console.wide.find(u'\033'), std::u16string::npos);
  }
}

TEST(WindowsConsole, HelpNamesTheSystemsPortsAndSignals) {
  using ztv::cli::Command;
  using ztv::cli::HelpSystem;
  // Each system's help must not name the other's ports or signals. The general help of
  // Command::None must also show the system's own port examples and how to stop.
  for (const Command command : {Command::None, Command::Export, Command::Log}) {
    const std::string windows = ztv::cli::HelpText(command, HelpSystem::Windows);
    const std::string posix = ztv::cli::HelpText(command, HelpSystem::Posix);
    EXPECT_EQ(windows.find("/dev/"), std::string::npos) << windows;
    EXPECT_EQ(windows.find("SIGTERM"), std::string::npos) << windows;
    EXPECT_EQ(posix.find("COM10"), std::string::npos) << posix;
    if (command == Command::None) {
      EXPECT_NE(windows.find("COM1, \\\\.\\COM10"), std::string::npos) << windows;
      EXPECT_NE(windows.find("Ctrl+C или Ctrl+Break"), std::string::npos) << windows;
      EXPECT_NE(posix.find("/dev/ttyUSB0"), std::string::npos) << posix;
      EXPECT_NE(posix.find("SIGTERM"), std::string::npos) << posix;
    }
  }
}
