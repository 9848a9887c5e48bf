// The archive in its SQLite file: schema and migration, the key, the
// periods and their thinning, files that are not ours, and the recorder.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "ArchiveFixture.h"
#include "ArchiveRecorder.h"
#include "ArchiveTexts.h"
#include "CurrentDataLog.h"
#include "LogImport.h"
#include "Records.h"

namespace ztv {
namespace {

using test::ArchiveFolder;
using test::BankReading;
using test::FileBytes;
using test::LogReading;
using test::SqlInt;

TEST(ArchiveStamp, MillisecondsSince1970OfTheLocalTimeAsItIs) {
  struct Case {
    DateTime stamp;
    std::int64_t ms;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0, 0}, 0},
      {{2026, 3, 10, 10, 0, 0, 100}, 1773136800100},
      {{2000, 2, 29, 23, 59, 59, 999}, 951868799999},
      {{2100, 3, 1, 0, 0, 0, 0}, 4107542400000},
      {{1969, 12, 31, 23, 59, 59, 0}, -1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArchiveStampMs(c.stamp), c.ms) << c.ms;
    EXPECT_EQ(ArchiveStampFromMs(c.ms), c.stamp) << c.ms;
  }
}

// One wording for every front end: the brief form the window's status line
// shows is the start of the whole text ztv-cli says and the window's tooltip
// shows, never with brackets of its own (those hold the database's words).
TEST(ArchiveTexts, TheBriefTextIsTheStartOfTheWholeOneAndTheMessageFollowsInBrackets) {
  using Kind = ArchiveStatus::Kind;
  const struct {
    Kind kind;
    std::string whole;
    std::string brief;
  } cases[] = {
      {Kind::Busy, "архив занят другой программой", "архив занят другой программой"},
      {Kind::DiskFull, "нет места на диске", "нет места на диске"},
      {Kind::ReadOnly, "архив только для чтения: его файл или папка не для записи",
       "архив только для чтения"},
      {Kind::NotAnArchive,
       "файл — не архив ZTV (или архив более новой версии); он оставлен как есть",
       "файл — не архив ZTV"},
      {Kind::Damaged, "файл архива повреждён; в него ничего не пишется", "файл архива повреждён"},
      {Kind::Missing, "архива нет", "архива нет"},
      {Kind::Failed, "ошибка базы данных", "ошибка базы данных"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArchiveKindText(c.kind), c.whole);
    EXPECT_EQ(ArchiveBriefText(c.kind), c.brief);
    EXPECT_EQ(c.whole.rfind(c.brief, 0), 0u) << c.whole;
    EXPECT_EQ(c.brief.find('('), std::string::npos) << c.brief;
    EXPECT_EQ(ArchiveStatusText({c.kind, "/a/archive.sqlite: disk I/O error"}),
              c.whole + " (/a/archive.sqlite: disk I/O error)");
    EXPECT_EQ(ArchiveStatusText({c.kind, ""}), c.whole);
    // A server archive has words of its own for every failure.
    EXPECT_FALSE(ArchiveKindText(c.kind, true).empty());
    EXPECT_NE(ArchiveKindText(c.kind, true), c.whole);
  }
  EXPECT_EQ(ArchiveKindText(Kind::Ok), "");
  EXPECT_EQ(ArchiveBriefText(Kind::Ok), "");
  EXPECT_EQ(ArchiveStatusText({Kind::Ok, "not an error"}), "");
  EXPECT_EQ(ArchiveStatusText({Kind::ReadOnly, "role ztv"}, true),
            "у роли на сервере нет на это права (role ztv)");
}

#ifdef _WIN32
TEST(ArchiveDefaultPath, IsInTheLocalApplicationDataFolder) {
  // The variable as the system gives it, a user name in Cyrillic included.
  _wputenv_s(L"LOCALAPPDATA", L"C:\\Users\\Иван\\AppData\\Local");
  EXPECT_EQ(DefaultArchivePath(), "C:\\Users\\Иван\\AppData\\Local\\ZTV\\archive.sqlite");
}
#else
TEST(ArchiveDefaultPath, FollowsXdgDataHomeAndFallsBackToHome) {
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string keepData = oldData ? oldData : "";
  const std::string keepHome = oldHome ? oldHome : "";
  setenv("XDG_DATA_HOME", "/data/me", 1);
  EXPECT_EQ(DefaultArchivePath(), "/data/me/ztv/archive.sqlite");
  setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(DefaultArchivePath(), "/home/me/.local/share/ztv/archive.sqlite");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultArchivePath(), "/home/me/.local/share/ztv/archive.sqlite");
  if (oldData) setenv("XDG_DATA_HOME", keepData.c_str(), 1);
  if (oldHome) setenv("HOME", keepHome.c_str(), 1);
}
#endif

TEST(LogLines, DatesAndTimesReadAsTheRegionalFormatsWriteThem) {
  RegionalFormats us;
  us.shortDatePattern = "M/d/yyyy";
  us.longTimePattern = "h:mm:ss AP";
  RegionalFormats named = RegionalFormats::Russian();
  named.shortDatePattern = "dd MMM yyyy";
  const struct {
    std::string text;
    std::string pattern;
    RegionalFormats formats;
    std::optional<DateTime> stamp;
  } cases[] = {
      {"10.03.2026 9:05:07", "dd.MM.yyyy H:mm:ss", RegionalFormats::Russian(), DateTime{2026, 3, 10, 9, 5, 7, 0}},
      {"3/10/2026 1:30:05 PM", "M/d/yyyy h:mm:ss AP", us, DateTime{2026, 3, 10, 13, 30, 5, 0}},
      {"3/10/2026 12:00:00 AM", "M/d/yyyy h:mm:ss AP", us, DateTime{2026, 3, 10, 0, 0, 0, 0}},
      {"10 мар. 2026", "dd MMM yyyy", named, DateTime{2026, 3, 10, 0, 0, 0, 0}},
      {"31.02.2026 10:00:00", "dd.MM.yyyy H:mm:ss", RegionalFormats::Russian(), std::nullopt},
      {"10.03.2026 24:00:00", "dd.MM.yyyy H:mm:ss", RegionalFormats::Russian(), std::nullopt},
      {"10.03.2026 10:00", "dd.MM.yyyy H:mm:ss", RegionalFormats::Russian(), std::nullopt},
      {"1.03.2026 10:00:00", "dd.MM.yyyy H:mm:ss", RegionalFormats::Russian(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDateTimeText(c.text, c.pattern, c.formats), c.stamp) << c.text;
    if (c.stamp) {
      EXPECT_EQ(FormatDateTime(*c.stamp, c.pattern, c.formats), c.text);
    }
  }
  // A line from a computer with Russian settings reads on one with others.
  const auto line = ParseLogLine("10.03.2026 10:30:00 1.5 15 1E-7\r\n", us, {1, 2, 3}, 5);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->stamp, (DateTime{2026, 3, 10, 10, 30, 0, 0}));
  EXPECT_DOUBLE_EQ(line->temperature, 288);
  EXPECT_FALSE(ParseLogLine("10.03.2026 10:30:00 1.5 15", us, {1, 2, 3}, 5));
  EXPECT_FALSE(ParseLogLine("10.03.2026 10:30:00 x 15 1E-7", us, {1, 2, 3}, 5));
}

// Every value a record's words give, written as the log writes it, reads
// back; one step beyond the words' range is refused as out of range.
TEST(LogLines, EveryValueTheInstrumentGivesReadsBackAndNothingBeyond) {
  const RegionalFormats ru = RegionalFormats::Russian();
  LogLineReader reader({ru}, {1, 2, 3}, 5);
  const DateTime at{2026, 12, 17, 20, 45, 16, 0};
  const auto read = [&](const std::string& line) { return reader.Read(line); };
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    DeviceRecord r;
    r.doseRate = static_cast<std::uint16_t>(word);
    r.flowSpeed = static_cast<std::uint16_t>(word);
    r.temperature = static_cast<std::uint16_t>(word);
    const std::string line = LogLine(at, r, ru);
    const LogLineOutcome outcome = read(line);
    ASSERT_EQ(outcome.kind, LogLineOutcome::Kind::Reading) << line << ": " << outcome.problem;
    EXPECT_EQ(outcome.reading.doseRate, DoseRateValue(r.doseRate)) << line;
    EXPECT_EQ(outcome.reading.flowSpeed, FlowSpeedValue(r.flowSpeed)) << line;
    EXPECT_EQ(outcome.reading.temperature, static_cast<double>(r.temperature)) << line;
  }
  const LogValueLimits& limits = InstrumentLogLimits();
  EXPECT_EQ(limits.maxFlowSpeed, 655.35);
  EXPECT_EQ(limits.minCelsius, -273);
  EXPECT_EQ(limits.maxCelsius, 65262);
  EXPECT_EQ(limits.minDoseRate, 1E-34);
  EXPECT_EQ(limits.maxDoseRate, 1.023E32);

  const std::string stamp = "17.12.2026 20:45:16 ";
  const struct {
    std::string values;
    std::string problem;  // empty: not a line of the log at all
  } refused[] = {
      {"655.36 15 1E-7", "скорость потока «655.36» м/с: прибор даёт от 0 до 655.35"},
      {"-0.01 15 1E-7", "скорость потока «-0.01» м/с: прибор даёт от 0 до 655.35"},
      {"1e308 15 1E-7", "скорость потока «1e308» м/с: прибор даёт от 0 до 655.35"},
      {"1e999 15 1E-7", "скорость потока «1e999» м/с: прибор даёт от 0 до 655.35"},
      {"nan 15 1E-7", "скорость потока «nan» м/с: прибор даёт от 0 до 655.35"},
      {"inf 15 1E-7", "скорость потока «inf» м/с: прибор даёт от 0 до 655.35"},
      {"-inf 15 1E-7", "скорость потока «-inf» м/с: прибор даёт от 0 до 655.35"},
      {"1.5 2147483647 1E-7", "температура «2147483647» °C: прибор даёт от -273 до 65262"},
      {"1.5 99999999999999999999 1E-7",
       "температура «99999999999999999999» °C: прибор даёт от -273 до 65262"},
      {"1.5 -300 1E-7", "температура «-300» °C: прибор даёт от -273 до 65262"},
      {"1.5 -274 1E-7", "температура «-274» °C: прибор даёт от -273 до 65262"},
      {"1.5 65263 1E-7", "температура «65263» °C: прибор даёт от -273 до 65262"},
      {"1.5 15 -0.5", "мощность дозы «-0.5» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32"},
      {"1.5 15 NaN", "мощность дозы «NaN» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32"},
      {"1.5 15 INF", "мощность дозы «INF» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32"},
      {"1.5 15 1.1E32", "мощность дозы «1.1E32» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32"},
      {"1.5 15 9E-35", "мощность дозы «9E-35» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32"},
      {"1.5 15 1e-400", "мощность дозы «1e-400» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32"},
      {"1.5 15.5 1E-7", ""},
      {"1.5 15 x", ""},
      {"0x10 15 1E-7", ""},
      {"1.5 15", ""},
  };
  for (const auto& c : refused) {
    const LogLineOutcome outcome = read(stamp + c.values);
    EXPECT_EQ(outcome.kind, c.problem.empty() ? LogLineOutcome::Kind::NotALine
                                              : LogLineOutcome::Kind::OutOfRange)
        << c.values;
    EXPECT_EQ(outcome.problem, c.problem) << c.values;
  }
  // The bounds themselves, and a dose of 0, are readings.
  for (const char* values : {"0 -273 0", "655.35 65262 1.023E32", "0.01 0 1E-34", "-0 0 0"}) {
    EXPECT_EQ(read(stamp + values).kind, LogLineOutcome::Kind::Reading) << values;
  }
  // A zero written with a sign is the instrument's zero: no negative zero
  // goes on to the archive and its tables.
  const LogLineOutcome signedZeros = read(stamp + "-0 0 -0.0");
  ASSERT_EQ(signedZeros.kind, LogLineOutcome::Kind::Reading);
  EXPECT_FALSE(std::signbit(signedZeros.reading.flowSpeed));
  EXPECT_FALSE(std::signbit(signedZeros.reading.doseRate));
  EXPECT_EQ(read("   \r").kind, LogLineOutcome::Kind::Blank);
}

// A file's dates in any of the forms, whichever the first: the form that read
// one line reads the next, so a day and month that could be read either way
// are read as the file's other lines are.
TEST(LogLines, EachFormTheLogIsWrittenInReadsBackWhateverTheCurrentOne) {
  RegionalFormats us;
  us.shortDatePattern = "M/d/yy";
  us.longTimePattern = "h:mm:ss AP";
  RegionalFormats gb;
  gb.shortDatePattern = "dd/MM/yyyy";
  gb.longTimePattern = "HH:mm:ss";
  RegionalFormats gbShort = gb;
  gbShort.shortDatePattern = "d/M/yy";
  gbShort.longTimePattern = "h:mm:ss AP";
  const std::vector<DateTime> stamps = {
      {2026, 12, 17, 20, 45, 16, 0}, {2027, 1, 2, 3, 4, 5, 0}, {2027, 2, 5, 0, 0, 0, 0}};
  DeviceRecord record;
  record.flowSpeed = 150;
  record.temperature = 288;
  record.doseRate = 0x0401;
  for (const RegionalFormats& current : {RegionalFormats::Russian(), us, gb}) {
    std::vector<RegionalFormats> forms = UsualLogDateForms(current);
    forms.push_back(gbShort);  // reads "1/2/27" as 1 February
    forms.push_back(us);
    for (const RegionalFormats& written : forms) {
      LogLineReader reader(forms, {1, 2, 3}, 5);
      for (const DateTime& stamp : stamps) {
        const std::string line = LogLine(stamp, record, written);
        const LogLineOutcome outcome = reader.Read(line + "\r\n");
        ASSERT_EQ(outcome.kind, LogLineOutcome::Kind::Reading) << line;
        EXPECT_EQ(outcome.reading.stamp, stamp) << line;
      }
    }
  }
  // The usual forms: the current ones first, then the Russian, the C
  // locale's and ISO.
  const auto usual = UsualLogDateForms(us);
  ASSERT_EQ(usual.size(), 4u);
  EXPECT_EQ(usual[0].shortDatePattern, "M/d/yy");
  EXPECT_EQ(DateTimeText({2026, 12, 17, 20, 45, 16, 0}, usual[2]), "17 Dec 2026 20:45:16");
  EXPECT_EQ(DateTimeText({2026, 12, 17, 20, 45, 16, 0}, usual[3]), "2026-12-17 20:45:16");
  EXPECT_EQ(UsualLogDateForms(RegionalFormats::Russian()).size(), 3u);
}

TEST(LogLines, LinesAreCutFromPiecesOfAnySizeKeepingABoundedStartOfEach) {
  struct Line {
    long long number;
    std::string text;
    bool cut;
    bool operator==(const Line&) const = default;
  };
  const std::string kept(kLogLineKept, 'a');
  const std::string file = "\xEF\xBB\xBF" "one\r\n"
                           "\n"
                           "\xCF\xF0\xE8\xE2\xE5\xF2\r\n"  // "Привет" in Windows-1251
                           "\xEF\xBB\xBF" "два\n" +
                           kept + "\n" + kept + "b\n" +
                           std::string(kLogLineKept - 1, 'c') + "\xD0\x96\xD0\x96\n"
                           "last";
  const std::vector<Line> expected = {
      {1, "one", false},
      {2, "", false},
      {3, "Привет", false},
      {4, "\xEF\xBB\xBF" "два", false},
      {5, kept, false},
      {6, kept, true},
      // A character the cut goes through is dropped whole.
      {7, std::string(kLogLineKept - 1, 'c'), true},
      {8, "last", false},
  };
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096},
                                  file.size()}) {
    std::vector<Line> lines;
    LogLineSplitter splitter([&](long long n, const std::string& text, bool cut) {
      lines.push_back({n, text, cut});
    });
    for (std::size_t at = 0; at < file.size(); at += piece) {
      splitter.Add(std::string_view(file).substr(at, piece));
    }
    splitter.End();
    EXPECT_EQ(lines, expected) << "pieces of " << piece;
  }
  // 50 MB of one line, in pieces as a file is read: one line, cut, whose
  // kept start never grows past the bound.
  std::size_t longest = 0;
  int count = 0;
  LogLineSplitter splitter([&](long long, const std::string& text, bool cut) {
    ++count;
    longest = std::max(longest, text.size());
    EXPECT_TRUE(cut);
  });
  const std::string piece(64 * 1024, '\x1B');
  for (std::size_t total = 0; total < 50u * 1024 * 1024; total += piece.size()) splitter.Add(piece);
  splitter.End();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(longest, kLogLineKept);
}

// A file is taken for UTF-8 only when it is UTF-8 as defined; bytes with
// the shape of a character that UTF-8 excludes (an overlong form, a
// surrogate, a code above U+10FFFF) are Windows-1251 text.
TEST(LogLines, OnlyRealUtf8IsTakenForUtf8) {
  const struct {
    std::string bytes;
    std::string text;
    bool cp1251;
  } cases[] = {
      {"\xD0\x96 \xE2\x80\xA6 \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF",
       "Ж … \U0001F600 \uD7FF \U0010FFFF", false},
      {"\xEF\xBB\xBF" "abc", "abc", false},
      {"\xE0\x80\x80", "аЂЂ", true},                // overlong U+0000
      {"\xE0\x9F\xBF", "аџї", true},                // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", "рЏїї", true},           // overlong U+FFFF
      {"\xED\xAC\xB3", "н¬і", true},                // the surrogate U+DB33
      {"\xED\xA0\x80", "н\u00A0Ђ", true},           // U+D800
      {"\xF4\x90\x80\x80", "фђЂЂ", true},           // U+110000
      {"\xC3\x28", "Г(", true},
  };
  for (const auto& c : cases) {
    bool cp1251 = !c.cp1251;
    EXPECT_EQ(LogTextAsUtf8(c.bytes, &cp1251), c.text) << c.text;
    EXPECT_EQ(cp1251, c.cp1251) << c.text;
  }
  // A line of the log, as the splitter hands it on.
  std::vector<std::string> lines;
  LogLineSplitter splitter([&](long long, const std::string& text, bool) { lines.push_back(text); });
  splitter.Add("ok\n\xED\xAC\xB3\n");
  splitter.End();
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "н¬і"}));
}

TEST(LogLines, AShownLineIsItsFirst80CharactersWithControlCharactersEscaped) {
  const struct {
    std::string text;
    bool cut;
    std::string shown;
  } cases[] = {
      {"Привет", false, "Привет"},
      {"\x1B[31mred\x1B[0m\ttab\x7F", false, "\\x1B[31mred\\x1B[0m\\x09tab\\x7F"},
      {"a\xC2\x85z", false, "a\\u0085z"},
      {std::string(80, 'x'), false, std::string(80, 'x')},
      {std::string(81, 'x'), false, std::string(80, 'x') + "…"},
      {std::string(10, 'x'), true, std::string(10, 'x') + "…"},
      {[] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "Ж";
         return s;
       }(),
       false,
       [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "Ж";
         return s + "…";
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownLineText(c.text, c.cut), c.shown) << c.text;
  }
  EXPECT_EQ(ShownLineText("\x01\x02", false), "\\x01\\x02");
}

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveFolder folder_;

  std::unique_ptr<IArchive> Open(const std::string& path) {
    auto opened = OpenArchive(path);
    EXPECT_TRUE(opened.status.Ok()) << opened.status.message;
    return std::move(opened.archive);
  }
  std::vector<ArchivedReading> All(IArchive& archive, ArchiveAddress address = {255, 255, 255}) {
    std::vector<ArchivedReading> out;
    ArchiveQuery query{address, {1990, 1, 1}, {2100, 1, 1}, 0};
    EXPECT_TRUE(archive.Readings(query, out).Ok());
    return out;
  }
};

TEST_F(ArchiveTest, FirstUseMakesTheFolderAndAFileOfTheCurrentSchemaInWalMode) {
  const std::string path = folder_.Path("new/deeper/archive.sqlite");
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(SqlInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
  EXPECT_EQ(SqlInt(path, "PRAGMA application_id"), 0x5A545641);
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), 0);
  const auto check = archive->Check();
  EXPECT_TRUE(check.status.Ok());
  EXPECT_TRUE(check.intact);
  EXPECT_EQ(check.schemaVersion, kArchiveSchemaVersion);
  // The journal mode is kept in the file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(ArchiveTest, WithoutLeaveToCreateAMissingArchiveIsSaidAndNothingIsMade) {
  const std::string path = folder_.Path("new/deeper/archive.sqlite");
  ArchiveOpenOptions options;
  options.mayCreate = false;
  const auto opened = OpenArchive(path, options);
  EXPECT_EQ(opened.status.kind, ArchiveStatus::Kind::Missing);
  EXPECT_EQ(opened.status.message, path);
  EXPECT_FALSE(opened.archive);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("new")));
  // One that is there opens as always.
  ASSERT_TRUE(Open(path));
  EXPECT_TRUE(OpenArchive(path, options).status.Ok());
}

TEST_F(ArchiveTest, AnEmptyFileBecomesAnArchive) {
  const std::string path = folder_.Path("empty.sqlite");
  std::ofstream(path).close();
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Store({BankReading(1, 100)}).added, 1);
}

TEST_F(ArchiveTest, AnArchiveOfVersionOneIsBroughtUpToDateKeepingItsReadings) {
  const std::string path = folder_.Path("v1.sqlite");
  std::filesystem::copy_file(test::FixturePath("archive-v1.sqlite"), path);
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  std::vector<ArchiveInstrumentSummary> instruments;
  ASSERT_TRUE(archive->Instruments(instruments).Ok());
  ASSERT_EQ(instruments.size(), 2u);
  EXPECT_EQ(instruments[0].address, (ArchiveAddress{1, 2, 3}));
  EXPECT_EQ(instruments[0].source, ArchiveSource::Log);
  EXPECT_EQ(instruments[0].readings, 2);
  EXPECT_EQ(instruments[1].address, (ArchiveAddress{255, 255, 255}));
  EXPECT_EQ(instruments[1].source, ArchiveSource::BankExport);
  EXPECT_EQ(instruments[1].readings, 3);
  EXPECT_EQ(instruments[1].first, (DateTime{2026, 3, 10, 10, 0, 0, 100}));
  EXPECT_EQ(instruments[1].last, (DateTime{2026, 3, 10, 10, 2, 0, 100}));

  // The minute summary, made from the readings there: the three bank records
  // in three minutes, the two logged ones (a second apart) in one.
  EXPECT_EQ(SqlInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM minutes"), 4);
  EXPECT_EQ(SqlInt(path, "SELECT readings FROM minutes WHERE address = 66051"), 2);
  EXPECT_EQ(SqlInt(path, "SELECT sum(readings) FROM minutes"), 5);
  EXPECT_EQ(SqlInt(path, "SELECT high_dose FROM minutes WHERE minute = 1773136920100 / 60000"), 1240);

  const auto bank = All(*archive);
  ASSERT_EQ(bank.size(), 3u);
  EXPECT_EQ(bank[0].bank, 7);
  EXPECT_EQ(bank[0].position, 1);
  EXPECT_EQ(bank[0].recordIndex, 7);
  EXPECT_EQ(bank[0].raw, (std::array<std::uint16_t, 3>{1234, 293, 0x0C7B}));
  EXPECT_DOUBLE_EQ(bank[0].doseRate, 1230);
  const auto logged = All(*archive, {1, 2, 3});
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_FALSE(logged[0].recordIndex);
  EXPECT_FALSE(logged[0].raw);
  EXPECT_EQ(logged[1].recordIndex, 4);

  // The same first record again adds nothing; a new one is added.
  auto again = BankReading(1, 7, {2026, 3, 10, 10, 0, 0, 100});
  again.bank = 7;
  again.raw = {1234, 293, 0x0C7B};
  auto result = archive->Store({again, BankReading(4, 10, {2026, 3, 10, 10, 3, 0, 100})});
  EXPECT_TRUE(result.status.Ok());
  EXPECT_EQ(result.added, 1);
  EXPECT_EQ(result.duplicates, 1);
  EXPECT_EQ(archive->Check().bankReadings, 4);
}

// Version 2 summed both sources in one row a minute; version 3 keeps a row
// per minute and source, made anew from the readings.
TEST_F(ArchiveTest, AnArchiveOfVersionTwoGetsItsMinutesPerSourceKeepingItsReadings) {
  const std::string path = folder_.Path("v2.sqlite");
  std::filesystem::copy_file(test::FixturePath("archive-v2.sqlite"), path);
  ASSERT_EQ(SqlInt(path, "SELECT count(*) FROM minutes"), 2);
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(SqlInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
  const std::int64_t ten = ArchiveStampMs({2026, 3, 10, 10, 0, 0, 0}) / 60000;
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM minutes"), 3);
  const std::string minute = "SELECT %s FROM minutes WHERE minute = " + std::to_string(ten);
  const auto at = [&](const char* what, int source) {
    std::string sql = minute;
    sql.replace(sql.find("%s"), 2, what);
    return SqlInt(path, sql + " AND source = " + std::to_string(source));
  };
  EXPECT_EQ(at("readings", 1), 1);
  EXPECT_EQ(at("readings", 2), 60);
  EXPECT_EQ(at("high_flow", 1), 90);  // the bank record's 90 m/s
  EXPECT_EQ(at("low_flow_at", 2), ArchiveStampMs({2026, 3, 10, 10, 0, 0, 0}));   // 1.00 m/s
  EXPECT_EQ(at("high_flow_at", 2), ArchiveStampMs({2026, 3, 10, 10, 0, 59, 0}));  // 1.59 m/s
  EXPECT_EQ(SqlInt(path, "SELECT sum(readings) FROM minutes"), 62);
  EXPECT_EQ(All(*archive).size(), 62u);

  // Thinned to one bucket, both bank records are there beside the log's
  // extremes.
  std::vector<ArchivedReading> out;
  ASSERT_TRUE(archive->Readings({{255, 255, 255}, {2026, 3, 10, 10, 0, 0, 0},
                                 {2026, 3, 10, 10, 5, 59, 999}, 8},
                                out)
                  .Ok());
  EXPECT_LT(out.size(), 62u);
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const auto& r) { return r.source == ArchiveSource::BankExport; }),
            2);
}

TEST_F(ArchiveTest, ANewerSchemaIsNotOursAndItsFileIsLeftByteForByte) {
  const std::string path = folder_.Path("v2.sqlite");
  std::filesystem::copy_file(test::FixturePath("archive-v1.sqlite"), path);
  test::SqlExec(path, "PRAGMA user_version = " + std::to_string(kArchiveSchemaVersion + 1));
  const auto before = FileBytes(path);
  const auto opened = OpenArchive(path);
  EXPECT_EQ(opened.status.kind, ArchiveStatus::Kind::NotAnArchive);
  EXPECT_NE(opened.status.message.find("newer"), std::string::npos) << opened.status.message;
  EXPECT_FALSE(opened.archive);
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST_F(ArchiveTest, FilesThatAreNotOursAreReportedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    ArchiveStatus::Kind kind;
  } cases[] = {
      {"text", [](const std::string& p) { std::ofstream(p) << "10.03.2026 10:00:00 1 20 0.1\r\n"; },
       ArchiveStatus::Kind::NotAnArchive},
      {"other program's database",
       [](const std::string& p) { test::SqlExec(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1)"); },
       ArchiveStatus::Kind::NotAnArchive},
      {"damaged first page",
       [this](const std::string& p) {
         {
           auto a = Open(p);
           a->Store({BankReading(1, 1), BankReading(2, 2)});
         }
         // The schema's tree on the first page, overwritten.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         const std::string junk(200, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       },
       ArchiveStatus::Kind::Damaged},
      {"SQLite's header over garbage",
       [](const std::string& p) {
         std::string bytes("SQLite format 3\0", 16);
         bytes += std::string(4080, '\x7f');
         std::ofstream(p, std::ios::binary) << bytes;
       },
       ArchiveStatus::Kind::Damaged},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = folder_.Path("foreign" + std::to_string(++n) + ".sqlite");
    c.make(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    const auto before = FileBytes(path);
    // Only to read (list, check, export): said, and left as it is.
    ArchiveOpenOptions reading;
    reading.readOnly = true;
    auto opened = OpenArchive(path, reading);
    EXPECT_EQ(opened.status.kind, c.kind) << c.name << ": " << opened.status.message;
    EXPECT_FALSE(opened.archive) << c.name;
    EXPECT_NE(opened.status.message.find(path), std::string::npos) << c.name;
    EXPECT_TRUE(FileBytes(path) == before) << c.name;
    EXPECT_TRUE(opened.damagedMovedTo.empty()) << c.name;

    // To write: another program's file is left as it is; a damaged archive
    // is never written to but moved aside whole, and a new one takes its
    // place.
    opened = OpenArchive(path);
    if (c.kind == ArchiveStatus::Kind::NotAnArchive) {
      EXPECT_EQ(opened.status.kind, c.kind) << c.name << ": " << opened.status.message;
      EXPECT_FALSE(opened.archive) << c.name;
      EXPECT_TRUE(FileBytes(path) == before) << c.name;
      EXPECT_TRUE(opened.damagedMovedTo.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(opened.status.Ok()) << c.name << ": " << opened.status.message;
    EXPECT_EQ(opened.damagedMovedTo.rfind(path + ".damaged-", 0), 0u) << opened.damagedMovedTo;
    EXPECT_TRUE(FileBytes(opened.damagedMovedTo) == before) << c.name;
    EXPECT_EQ(opened.archive->Store({BankReading(9, 9)}).added, 1) << c.name;
    const auto check = opened.archive->Check();
    EXPECT_TRUE(check.intact) << c.name;
    EXPECT_EQ(check.bankReadings, 1) << c.name;
  }
}

// An archive of 2000 bank records (positions 0..1999) whose readings' tree
// has its last leaf overwritten: the records before it can still be read,
// and a later record is stored into that leaf. `beforeDamage` runs on the
// intact file first.
void MakeDamagedArchive(const std::string& path,
                        const std::function<void()>& beforeDamage = [] {}) {
  {
    auto opened = OpenArchive(path);
    ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
    std::vector<ArchivedReading> many;
    for (int i = 0; i < 2000; ++i) many.push_back(BankReading(i, i % 5000));
    ASSERT_EQ(opened.archive->Store(many).added, 2000);
  }
  beforeDamage();
  test::SqlExec(path, "PRAGMA wal_checkpoint(TRUNCATE)");
  const auto pageSize = SqlInt(path, "PRAGMA page_size");
  const auto root = SqlInt(path, "SELECT rootpage FROM sqlite_master WHERE name = 'readings'");
  ASSERT_GT(root, 1);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // The root is an interior page (type 2): its right-most child at byte 8.
  unsigned char header[12] = {};
  f.seekg(static_cast<std::streamoff>((root - 1) * pageSize));
  f.read(reinterpret_cast<char*>(header), sizeof header);
  ASSERT_EQ(header[0], 2);
  const long long last = (header[8] << 24) | (header[9] << 16) | (header[10] << 8) | header[11];
  f.seekp(static_cast<std::streamoff>((last - 1) * pageSize));
  const std::string junk(static_cast<std::size_t>(pageSize), '\x33');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST_F(ArchiveTest, DamageInsideTheReadingsShowsInTheCheckWithWhatCouldStillBeRead) {
  const std::string path = folder_.Path("a.sqlite");
  MakeDamagedArchive(path);
  const auto before = FileBytes(path);
  ArchiveOpenOptions reading;
  reading.readOnly = true;
  auto opened = OpenArchive(path, reading);
  ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
  const auto check = opened.archive->Check();
  EXPECT_FALSE(check.intact);
  EXPECT_FALSE(check.problems.empty());
  EXPECT_FALSE(check.countsComplete);
  // Read up to the damage: some, not all, and not nothing.
  EXPECT_GT(check.bankReadings, 0);
  EXPECT_LT(check.bankReadings, 2000);
  EXPECT_EQ(opened.archive->Store({BankReading(5000, 1)}).status.kind,
            ArchiveStatus::Kind::ReadOnly);
  opened.archive.reset();
  EXPECT_TRUE(FileBytes(path) == before);
}

TEST_F(ArchiveTest, AWriterFindsDamageAnywhereBeforeItWritesAndMovesTheFileAside) {
  // When the whole file is checked: never checked before (an archive of an
  // older version), a check older than the period, a file shorter than at
  // its last check, a check asked for at every opening.
  struct Case {
    const char* name;
    std::string sql;  // run on the intact archive, before the damage
    std::int64_t checkEveryMs;
  } cases[] = {
      {"never checked", "DELETE FROM meta WHERE name LIKE 'checked%'", 86'400'000},
      {"checked two days ago",
       "UPDATE meta SET value = CAST(value AS INTEGER) - 2 * 86400000 WHERE name = 'checked_at'",
       86'400'000},
      {"shorter than at its check",
       "UPDATE meta SET value = '1099511627776' WHERE name = 'checked_size'",
       86'400'000},
      {"checked at every opening", "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = folder_.Path("d" + std::to_string(++n) + ".sqlite");
    MakeDamagedArchive(path, [&] {
      if (!c.sql.empty()) test::SqlExec(path, c.sql);
    });
    const auto before = FileBytes(path);
    ArchiveOpenOptions options;
    options.checkEveryMs = c.checkEveryMs;
    auto opened = OpenArchive(path, options);
    ASSERT_TRUE(opened.status.Ok()) << c.name << ": " << opened.status.message;
    ASSERT_FALSE(opened.damagedMovedTo.empty()) << c.name;
    EXPECT_TRUE(FileBytes(opened.damagedMovedTo) == before) << c.name;
    EXPECT_EQ(opened.archive->Store({BankReading(1, 1)}).added, 1) << c.name;
    EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), 1) << c.name;
  }

  // Checked a moment ago and as long as then: opened without reading it
  // all, so a writer every minute does not pay for a whole check each time.
  const std::string path = folder_.Path("recent.sqlite");
  MakeDamagedArchive(path);
  auto opened = OpenArchive(path);
  ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
  EXPECT_TRUE(opened.damagedMovedTo.empty());
  // Its first store into the damaged tree says so: the file is moved
  // aside, the reading goes into a new archive, and the result says where
  // the damaged one went.
  const auto stored = opened.archive->Store({BankReading(3000, 77)});
  EXPECT_TRUE(stored.status.Ok()) << stored.status.message;
  EXPECT_EQ(stored.added, 1);
  ASSERT_EQ(stored.damagedMovedTo.rfind(path + ".damaged-", 0), 0u) << stored.damagedMovedTo;
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), 1);
  EXPECT_EQ(opened.archive->Store({BankReading(3001, 78)}).damagedMovedTo, "");
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), 2);
  // The damaged file as it was: its last leaf cannot be read.
  EXPECT_EQ(SqlInt(stored.damagedMovedTo, "SELECT count(*) FROM readings WHERE position >= 1000"),
            -1);

  // Damage met by any call (here a check through the writer's connection)
  // keeps the next store out of the file, wherever that store would write.
  const std::string checked = folder_.Path("checked.sqlite");
  MakeDamagedArchive(checked);
  auto writer = OpenArchive(checked);
  ASSERT_TRUE(writer.status.Ok()) << writer.status.message;
  EXPECT_FALSE(writer.archive->Check().intact);
  const auto first = writer.archive->Store({BankReading(-5, 5)});  // before every other record
  EXPECT_TRUE(first.status.Ok()) << first.status.message;
  EXPECT_EQ(first.damagedMovedTo.rfind(checked + ".damaged-", 0), 0u) << first.damagedMovedTo;
  EXPECT_EQ(SqlInt(checked, "SELECT count(*) FROM readings"), 1);
}

TEST_F(ArchiveTest, ADamagedArchiveOpenInAnotherConnectionIsNotWrittenAndMovedOnceClosed) {
  const std::string path = folder_.Path("a.sqlite");
  MakeDamagedArchive(path, [&] { test::SqlExec(path, "DELETE FROM meta WHERE name LIKE 'checked%'"); });
  const auto before = FileBytes(path);
  // Another reader holds it (as a chart or another program would).
  ArchiveOpenOptions reading;
  reading.readOnly = true;
  auto reader = OpenArchive(path, reading);
  ASSERT_TRUE(reader.status.Ok()) << reader.status.message;
  std::vector<ArchiveInstrumentSummary> instruments;
  reader.archive->Instruments(instruments);
  auto writer = OpenArchive(path);
  EXPECT_EQ(writer.status.kind, ArchiveStatus::Kind::Damaged) << writer.status.message;
  EXPECT_FALSE(writer.archive);
  EXPECT_TRUE(writer.damagedMovedTo.empty());
  EXPECT_TRUE(FileBytes(path) == before);
  reader.archive.reset();
  writer = OpenArchive(path);
  ASSERT_TRUE(writer.status.Ok()) << writer.status.message;
  EXPECT_FALSE(writer.damagedMovedTo.empty());
  EXPECT_TRUE(FileBytes(writer.damagedMovedTo) == before);
}

TEST_F(ArchiveTest, TheSameBankExportedTwiceAddsNothing) {
  auto archive = Open(folder_.Path("a.sqlite"));
  std::vector<ArchivedReading> bank;
  for (int p = 1; p <= 288; ++p) bank.push_back(BankReading(p, 1000 + p));
  auto first = archive->Store(bank);
  EXPECT_EQ(first.added, 288);
  EXPECT_EQ(first.duplicates, 0);
  auto second = archive->Store(bank);
  EXPECT_TRUE(second.status.Ok());
  EXPECT_EQ(second.added, 0);
  EXPECT_EQ(second.duplicates, 288);
  EXPECT_EQ(All(*archive).size(), 288u);
}

TEST_F(ArchiveTest, ABankOverwrittenInPartAddsOnlyItsNewRecords) {
  auto archive = Open(folder_.Path("a.sqlite"));
  std::vector<ArchivedReading> bank;
  for (int p = 1; p <= 288; ++p) bank.push_back(BankReading(p, p));
  ASSERT_EQ(archive->Store(bank).added, 288);
  // The instrument wrote 20 new records over positions 1..20 since: later
  // stamps, new indexes, new words.
  for (int p = 1; p <= 20; ++p) {
    bank[p - 1] = BankReading(p, 288 + p, {2026, 3, 11, 0, p, 0, 100});
    bank[p - 1].raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(2000 + p), 300, 0x0C10};
  }
  const auto result = archive->Store(bank);
  EXPECT_EQ(result.added, 20);
  EXPECT_EQ(result.duplicates, 268);
  EXPECT_EQ(All(*archive).size(), 308u);
}

TEST_F(ArchiveTest, TwoInstrumentsAtTheSameAddressAreBothKept) {
  auto archive = Open(folder_.Path("a.sqlite"));
  // The same stamps and indexes, other measurements.
  std::vector<ArchivedReading> a, b;
  for (int p = 1; p <= 10; ++p) {
    a.push_back(BankReading(p, p));
    b.push_back(BankReading(p, p));
    b.back().raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(p), 280, 0x0C01};
  }
  EXPECT_EQ(archive->Store(a).added, 10);
  EXPECT_EQ(archive->Store(b).added, 10);
  // And one that happened to use the same indexes at other times.
  std::vector<ArchivedReading> c;
  for (int p = 1; p <= 10; ++p) c.push_back(BankReading(p, p, {2025, 1, 1, 0, p, 0, 100}));
  EXPECT_EQ(archive->Store(c).added, 10);
  EXPECT_EQ(All(*archive).size(), 30u);
}

TEST_F(ArchiveTest, LoggedReadingsOfOneMomentAreKeptWhenTheirValuesDiffer) {
  auto archive = Open(folder_.Path("a.sqlite"));
  const DateTime at{2026, 3, 10, 10, 30, 0, 0};
  // A reading, the same one again (logged twice, or read within the same
  // second), another value at the same moment, and the first one as an
  // imported log line gives it (no index, no raw words).
  auto reading = LogReading(at, 1234, 293, 0x0C7B);
  auto again = reading;
  again.stamp.millisecond = 640;
  again.readAtUtcMs += 640;
  auto other = LogReading(at, 1235, 293, 0x0C7B);
  auto imported = reading;
  imported.recordIndex.reset();
  imported.raw.reset();
  const auto result = archive->Store({reading, again, other, imported});
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.duplicates, 2);
  const auto all = All(*archive);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].source, ArchiveSource::Log);
  EXPECT_EQ(all[0].stamp, at);
  EXPECT_EQ(all[0].recordIndex, reading.recordIndex);
  EXPECT_DOUBLE_EQ(all[1].flowSpeed, 12.35);
  // A bank record at the very same stamp with the same values is another reading.
  auto record = BankReading(1, 1, at);
  record.raw = reading.raw;
  EXPECT_EQ(archive->Store({record}).added, 1);
}

TEST_F(ArchiveTest, APeriodComesBackInTimeOrderWithBothEndsAndOneAddressOnly) {
  auto archive = Open(folder_.Path("a.sqlite"));
  std::vector<ArchivedReading> readings;
  for (int m = 59; m >= 0; --m) readings.push_back(BankReading(m + 1, m, {2026, 3, 10, 10, m, 0, 0}));
  auto elsewhere = BankReading(1, 1, {2026, 3, 10, 10, 30, 0, 0});
  elsewhere.address = {1, 2, 3};
  readings.push_back(elsewhere);
  readings.push_back(LogReading({2026, 3, 10, 10, 20, 30, 0}, 1, 290, 0x0C00));
  ASSERT_EQ(archive->Store(readings).added, 62);

  std::vector<ArchivedReading> out;
  ASSERT_TRUE(archive->Readings({{255, 255, 255}, {2026, 3, 10, 10, 10, 0, 0},
                                 {2026, 3, 10, 10, 20, 30, 0}, 0},
                                out)
                  .Ok());
  ASSERT_EQ(out.size(), 12u);  // 10:10 .. 10:20 and the log at 10:20:30
  EXPECT_EQ(out.front().stamp.minute, 10);
  EXPECT_EQ(out.back().source, ArchiveSource::Log);
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return ArchiveStampMs(a.stamp) < ArchiveStampMs(b.stamp);
  }));
}

TEST_F(ArchiveTest, ALongPeriodIsThinnedToItsExtremesPerBucket) {
  auto archive = Open(folder_.Path("a.sqlite"));
  std::mt19937 random(7);
  std::vector<ArchivedReading> readings;
  const std::int64_t start = ArchiveStampMs({2026, 3, 1, 0, 0, 0, 0});
  for (int i = 0; i < 20000; ++i) {
    auto r = LogReading(ArchiveStampFromMs(start + i * 1000LL), 1000 + random() % 100,
                        280 + random() % 20, static_cast<std::uint16_t>(0x0C00 + random() % 500));
    readings.push_back(r);
  }
  // Spikes the chart must show.
  readings[12345].flowSpeed = 99;
  readings[777].temperature = 10;
  readings[45].flowSpeed = 0.5;
  readings[19999].doseRate = 1e6;
  ASSERT_EQ(archive->Store(readings).added, 20000);

  std::vector<ArchivedReading> out;
  const ArchiveQuery query{{255, 255, 255}, ArchiveStampFromMs(start),
                           ArchiveStampFromMs(start + 20000 * 1000LL), 400};
  ASSERT_TRUE(archive->Readings(query, out).Ok());
  EXPECT_LE(out.size(), 400u);
  EXPECT_GE(out.size(), 100u);
  EXPECT_EQ(out.front().stamp, readings.front().stamp);
  EXPECT_EQ(out.back().stamp, readings.back().stamp);
  auto has = [&](const DateTime& stamp) {
    return std::any_of(out.begin(), out.end(), [&](const auto& r) { return r.stamp == stamp; });
  };
  EXPECT_TRUE(has(readings[12345].stamp));
  EXPECT_TRUE(has(readings[777].stamp));
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return ArchiveStampMs(a.stamp) < ArchiveStampMs(b.stamp);
  }));
  // Every reading given back is one of the archive's, whole.
  const auto spike = std::find_if(out.begin(), out.end(),
                                  [&](const auto& r) { return r.stamp == readings[12345].stamp; });
  EXPECT_DOUBLE_EQ(spike->flowSpeed, 99);
  EXPECT_EQ(spike->raw, readings[12345].raw);
  // A period cut mid-minute at both ends: nothing from outside it, its
  // first and last readings, and a spike in the cut minute at its start.
  const ArchiveQuery cut{{255, 255, 255}, readings[30].stamp, readings[19969].stamp, 400};
  ASSERT_TRUE(archive->Readings(cut, out).Ok());
  EXPECT_LE(out.size(), 400u);
  EXPECT_EQ(out.front().stamp, readings[30].stamp);
  EXPECT_EQ(out.back().stamp, readings[19969].stamp);
  EXPECT_TRUE(has(readings[45].stamp));
  EXPECT_TRUE(has(readings[777].stamp));
  EXPECT_TRUE(has(readings[12345].stamp));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](const auto& r) {
    return ArchiveStampMs(r.stamp) >= ArchiveStampMs(cut.from) &&
           ArchiveStampMs(r.stamp) <= ArchiveStampMs(cut.to);
  }));
  // A period that holds fewer readings than asked comes back whole.
  ASSERT_TRUE(archive->Readings({query.address, query.from, ArchiveStampFromMs(start + 299000), 400}, out).Ok());
  EXPECT_EQ(out.size(), 300u);
}

// A bank's records every five minutes amid a log of every second: thinned,
// the log gives its extremes per bucket and the bank every record, since
// no bucket holds more of them than it keeps.
TEST_F(ArchiveTest, ThinningKeepsTheBankRecordsAmidADenseLog) {
  auto archive = Open(folder_.Path("a.sqlite"));
  const std::int64_t start = ArchiveStampMs({2026, 3, 1, 0, 0, 0, 0});
  std::vector<ArchivedReading> readings;
  for (int i = 0; i < 20000; ++i) {
    readings.push_back(LogReading(ArchiveStampFromMs(start + i * 1000LL), 1000 + i % 97,
                                  280 + i % 13, 0x0C00 + i % 400));
  }
  int bankRecords = 0;
  for (std::int64_t at = start + 100; at < start + 20000 * 1000LL; at += 300000) {
    ++bankRecords;
    readings.push_back(BankReading(bankRecords, bankRecords, ArchiveStampFromMs(at)));
  }
  ASSERT_EQ(archive->Store(readings).added, 20000 + bankRecords);

  std::vector<ArchivedReading> out;
  const ArchiveQuery query{{255, 255, 255}, ArchiveStampFromMs(start),
                           ArchiveStampFromMs(start + 20000 * 1000LL), 400};
  ASSERT_TRUE(archive->Readings(query, out).Ok());
  const auto banks = std::count_if(out.begin(), out.end(), [](const auto& r) {
    return r.source == ArchiveSource::BankExport;
  });
  EXPECT_EQ(banks, bankRecords);
  EXPECT_LE(out.size() - static_cast<std::size_t>(banks), 400u);
  EXPECT_GE(out.size() - static_cast<std::size_t>(banks), 100u);
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return ArchiveStampMs(a.stamp) < ArchiveStampMs(b.stamp);
  }));
}

// ------------------------------------------------------------- the recorder

RecordEvent BankEvent(int position, std::uint16_t index) {
  RecordEvent e;
  e.source = RecordSource::BankExport;
  e.bank = 3;
  e.position = position;
  e.number = static_cast<std::uint16_t>(3 * 288 + position);
  e.record = {index, position % 60, 10, 10, 3, 26, 1234, 293, 0x0C7B};
  e.stamp = {2026, 3, 10, 10, position % 60, 0, 100};
  return e;
}

TEST(ArchivedReadingFromARecord, TakesTheAddressTheValuesAndTheRawWords) {
  const auto reading = ToArchivedReading(BankEvent(5, 77), "1.2.3", 1773130000000);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->address, (ArchiveAddress{1, 2, 3}));
  EXPECT_EQ(reading->source, ArchiveSource::BankExport);
  EXPECT_EQ(reading->bank, 3);
  EXPECT_EQ(reading->position, 5);
  EXPECT_EQ(reading->recordIndex, 77);
  EXPECT_EQ(reading->raw, (std::array<std::uint16_t, 3>{1234, 293, 0x0C7B}));
  EXPECT_DOUBLE_EQ(reading->flowSpeed, 12.34);
  EXPECT_DOUBLE_EQ(reading->temperature, 293);
  EXPECT_DOUBLE_EQ(reading->doseRate, 1230);
  EXPECT_EQ(reading->readAtUtcMs, 1773130000000);

  RecordEvent current = BankEvent(0, 0);
  current.source = RecordSource::CurrentData;
  current.bank = -1;
  const auto logged = ToArchivedReading(current, "255.255.255", 1);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->source, ArchiveSource::Log);
  EXPECT_EQ(logged->bank, -1);

  // Not archived: the bank list's records, impossible dates, bad addresses.
  RecordEvent listed = BankEvent(1, 1);
  listed.source = RecordSource::BankList;
  EXPECT_FALSE(ToArchivedReading(listed, "1.2.3", 1));
  RecordEvent badDate = BankEvent(1, 1);
  badDate.dateError = "''2026.13.10 10:01:0.100'' is not a valid date and time";
  EXPECT_FALSE(ToArchivedReading(badDate, "1.2.3", 1));
  EXPECT_FALSE(ToArchivedReading(BankEvent(1, 1), "1.2", 1));
}

TEST_F(ArchiveTest, TheRecorderOpensOnItsFirstRecordAndCommitsEachOne) {
  const std::string path = folder_.Path("lazy/archive.sqlite");
  int opens = 0;
  ArchiveRecorder recorder(
      [&] {
        ++opens;
        return OpenArchive(path);
      },
      [] { return std::int64_t{1773130000000}; });
  RecordEvent listed = BankEvent(1, 1);
  listed.source = RecordSource::BankList;
  recorder.Record(listed, "255.255.255");
  EXPECT_EQ(opens, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  for (int p = 1; p <= 5; ++p) {
    recorder.Record(BankEvent(p, static_cast<std::uint16_t>(p)), "255.255.255");
    // Committed: another connection sees it at once.
    EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), p);
  }
  recorder.Record(BankEvent(1, 1), "255.255.255");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(recorder.Added(), 5);
  EXPECT_EQ(recorder.Duplicates(), 1);
  EXPECT_FALSE(recorder.TakeFailure());
}

TEST_F(ArchiveTest, TheRecorderKeepsItsFirstFailureAndTriesAgainWithTheNextRecord) {
  const std::string path = folder_.Path("later/archive.sqlite");
  bool available = false;
  ArchiveRecorder recorder(
      [&] {
        if (!available) {
          return ArchiveOpenResult{{ArchiveStatus::Kind::ReadOnly, "first"}, nullptr};
        }
        return OpenArchive(path);
      },
      [] { return std::int64_t{0}; });
  recorder.Record(BankEvent(1, 1), "255.255.255");
  recorder.Record(BankEvent(2, 2), "255.255.255");
  const auto failure = recorder.TakeFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, ArchiveStatus::Kind::ReadOnly);
  EXPECT_EQ(failure->message, "first");
  EXPECT_FALSE(recorder.TakeFailure());
  available = true;
  recorder.Record(BankEvent(3, 3), "255.255.255");
  EXPECT_FALSE(recorder.TakeFailure());
  EXPECT_EQ(recorder.Added(), 1);
}

}  // namespace
}  // namespace ztv
