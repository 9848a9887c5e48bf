// The record banks: the built-in sample and the data file.

#include "RecordStore.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ztv::sim {
namespace {

// Parses data-file text through a stream named "data.txt", so each error message can be checked
// for that name as its prefix. The tests cover the built-in sample banks, the valid record numbers
// 1..2880, and the calendar helpers WithMinutesAdded and DaysFromCivil. They also cover record
// lines, fill lines, comments and blank lines in a data file, the exact error message for each
// kind of bad line, the shipped sample file, and a missing file.
RecordStore Parse(const std::string& text) {
  std::istringstream input(text);
  return ParseDataFile(input, "data.txt");
}

TEST(BuiltInSample, BanksZeroAndThree) {
  const RecordStore store = BuiltInSample();
  // Bank zero holds 288 records, a day in 5-minute steps (24 × 12). Bank three holds 100 more.
  EXPECT_EQ(store.Count(), 288 + 100);
  for (int n = 1; n <= 288; ++n) ASSERT_TRUE(store.Has(n)) << n;
  // Flow, temperature and dose are copied from the record itself, so only its timestamp is
  // compared.
  EXPECT_EQ(*store.At(1), (StoredRecord{2024, 5, 20, 0, 0, store.At(1)->flowSpeed,
                                        store.At(1)->temperature, store.At(1)->doseRate}));
  const auto& last = *store.At(288);
  EXPECT_EQ((std::vector<int>{last.year, last.month, last.day, last.hour, last.minute}),
            (std::vector<int>{2024, 5, 20, 23, 55}));
  const auto& second = *store.At(2);
  EXPECT_EQ(second.minute, 5);
  EXPECT_FALSE(store.Has(289));
  // The banks are 288 numbers wide: 864 = 3 × 288 ends bank two, so bank three starts at 865 and
  // its 100 records end at 964.
  EXPECT_FALSE(store.Has(864));
  EXPECT_TRUE(store.Has(865));
  EXPECT_TRUE(store.Has(964));
  EXPECT_FALSE(store.Has(965));
  EXPECT_FALSE(store.Has(1152));
  EXPECT_FALSE(store.Has(2880));
  EXPECT_EQ(store.At(865)->day, 3);
  EXPECT_EQ(store.At(865)->hour, 8);
  // The values vary from record to record.
  EXPECT_NE(store.At(1)->flowSpeed, store.At(20)->flowSpeed);
  EXPECT_NE(store.At(1)->doseRate, store.At(20)->doseRate);
}

TEST(RecordStoreBasics, RangeOfNumbers) {
  RecordStore store;
  // Put throws out_of_range outside 1..2880, while Has just answers false, for negative numbers
  // too.
  EXPECT_THROW(store.Put(0, {}), std::out_of_range);
  EXPECT_THROW(store.Put(2881, {}), std::out_of_range);
  store.Put(2880, {2024, 1, 1, 0, 0, 1, 2, 3});
  EXPECT_TRUE(store.Has(2880));
  EXPECT_FALSE(store.Has(0));
  EXPECT_FALSE(store.Has(-1));
  EXPECT_FALSE(store.Has(2881));
}

TEST(Calendar, MinutesAddedAcrossDaysMonthsAndLeapDays) {
  struct Case {
    StoredRecord from;
    long long minutes;
    std::vector<int> expected;  // year, month, day, hour, minute
  };
  // The cases cross a day, the leap day of 2024, the missing February 29 of 2023, a year end, a
  // backwards step of one minute, and the 366 days of 2024.
  const std::vector<Case> cases = {
      {{2024, 5, 20, 23, 55}, 5, {2024, 5, 21, 0, 0}},
      {{2024, 2, 28, 23, 50}, 20, {2024, 2, 29, 0, 10}},
      {{2023, 2, 28, 23, 50}, 20, {2023, 3, 1, 0, 10}},
      {{2024, 12, 31, 23, 59}, 1, {2025, 1, 1, 0, 0}},
      {{2025, 1, 1, 0, 0}, -1, {2024, 12, 31, 23, 59}},
      {{2024, 1, 1, 0, 0}, 366LL * 1440, {2025, 1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    const StoredRecord r = WithMinutesAdded(c.from, c.minutes);
    EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute}), c.expected)
        << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.minutes;
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  // Days are counted from 1970-01-01, so 2000-03-01 lies 11017 days after it.
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
}

TEST(DataFile, RecordsFillsCommentsAndBlanks) {
  // Record lines have six fields separated by spaces or tabs, the dose in hex with either letter
  // case. A fill line has the word "fill" and then eight fields: first number, count, date, time,
  // step in minutes, flow, temperature and dose. So "fill 289 3 … 23:55 5" yields 289 at 23:55,
  // 290 at 00:00 the next day and 291 at 00:05.
  const RecordStore store = Parse(
      "# header comment\n"
      "\n"
      "   \t\n"
      "7 2024-09-02 06:05 131 285 0xE46E   # trailing comment\n"
      "\t8\t2024-09-02\t06:10\t0\t65535\t0xffff\n"
      "fill 289 3 2024-09-30 23:55 5 210 290 0xE496\n"
      "fill 2880 1 2099-12-31 23:59 0 1 2 0x0003\n");
  EXPECT_EQ(store.Count(), 6);
  EXPECT_EQ(*store.At(7), (StoredRecord{2024, 9, 2, 6, 5, 131, 285, 0xE46E}));
  EXPECT_EQ(*store.At(8), (StoredRecord{2024, 9, 2, 6, 10, 0, 65535, 0xFFFF}));
  EXPECT_EQ(*store.At(289), (StoredRecord{2024, 9, 30, 23, 55, 210, 290, 0xE496}));
  EXPECT_EQ(*store.At(290), (StoredRecord{2024, 10, 1, 0, 0, 210, 290, 0xE496}));
  EXPECT_EQ(*store.At(291), (StoredRecord{2024, 10, 1, 0, 5, 210, 290, 0xE496}));
  EXPECT_FALSE(store.Has(292));
  EXPECT_EQ(*store.At(2880), (StoredRecord{2099, 12, 31, 23, 59, 1, 2, 3}));
  // Empty text is no error and gives an empty store.
  EXPECT_EQ(Parse("").Count(), 0);
}

TEST(DataFile, ErrorsNameTheLineAndTheProblem) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"1 2024-09-02 06:05 131 285\n", "data.txt:1: a record line has 6 fields"},
      {"\n# c\n1 2024-09-02 06:05 131 285 0xE46E 9\n", "data.txt:3: a record line has 6 fields"},
      {"0 2024-09-02 06:05 131 285 0xE46E\n", "record number 0 is not in 1..2880"},
      {"2881 2024-09-02 06:05 131 285 0xE46E\n", "record number 2881 is not in 1..2880"},
      {"x1 2024-09-02 06:05 131 285 0xE46E\n", "record number 'x1' is not a whole number"},
      {"1 02.09.2024 06:05 131 285 0xE46E\n", "date '02.09.2024' must be written YYYY-MM-DD"},
      {"1 2024-13-02 06:05 131 285 0xE46E\n", "month 13 is not in 1..12"},
      {"1 2023-02-29 06:05 131 285 0xE46E\n", "day 29 is not in 1..28"},
      {"1 1999-02-01 06:05 131 285 0xE46E\n", "year 1999 is not in 2000..2099"},
      {"1 2024-09-02 6:05 131 285 0xE46E\n", "time '6:05' must be written HH:MM"},
      {"1 2024-09-02 24:00 131 285 0xE46E\n", "hour 24 is not in 0..23"},
      {"1 2024-09-02 06:60 131 285 0xE46E\n", "minute 60 is not in 0..59"},
      {"1 2024-09-02 06:05 65536 285 0xE46E\n", "flow 65536 is not in 0..65535"},
      {"1 2024-09-02 06:05 131 -1 0xE46E\n", "temperature -1 is not in 0..65535"},
      {"1 2024-09-02 06:05 131 285 E46E\n", "dose word 'E46E' must be written 0xHHHH"},
      {"1 2024-09-02 06:05 131 285 0xE46\n", "dose word '0xE46' must be written 0xHHHH"},
      {"1 2024-09-02 06:05 131 285 0xG46E\n", "dose word '0xG46E' must be written 0xHHHH"},
      {"1 2024-09-02 06:05 1 2 0x0001\n1 2024-09-02 06:10 1 2 0x0001\n",
       "data.txt:2: record 1 is given more than once"},
      {"fill 1 3 2024-09-02 06:05 5 1 2\n", "data.txt:1: a fill line has 8 fields"},
      {"fill 2880 2 2024-09-02 06:05 5 1 2 0x0001\n", "count 2 is not in 1..1"},
      {"fill 1 0 2024-09-02 06:05 5 1 2 0x0001\n", "count 0 is not in 1..2880"},
      {"fill 1 2 2099-12-31 23:55 5 1 2 0x0001\n", "fill runs past the year 2099"},
      {"5 2024-09-02 06:05 1 2 0x0001\nfill 1 10 2024-09-02 06:05 5 1 2 0x0001\n",
       "data.txt:2: record 5 is given more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const DataFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      // An rfind at position 0 returning 0 means the message starts with "data.txt:".
      EXPECT_EQ(std::string(error.what()).rfind("data.txt:", 0), 0u) << error.what();
    }
  }
}

TEST(DataFile, ShippedSampleLoads) {
  const RecordStore store = LoadDataFile(ZTV_SIM_SAMPLE_DATA);
  // The expected count of 341 is 5 + 288 + 48, and record 6 is absent. 576 = 2 × 288 ends bank one
  // at 23:55. 1153 = 4 × 288 + 1 starts bank four, whose 48th record, number 1200, is expected in
  // October.
  EXPECT_EQ(store.Count(), 5 + 288 + 48);
  EXPECT_EQ(*store.At(1), (StoredRecord{2024, 9, 2, 6, 0, 125, 285, 0xE464}));
  EXPECT_FALSE(store.Has(6));
  EXPECT_EQ(store.At(576)->hour, 23);
  EXPECT_EQ(store.At(576)->minute, 55);
  EXPECT_FALSE(store.Has(577));
  EXPECT_EQ(store.At(1153 + 47)->month, 10);
}

TEST(DataFile, MissingFileIsAnError) {
  // A file that cannot be opened is reported as DataFileError, the same type as a bad line.
  EXPECT_THROW(LoadDataFile("/nonexistent/ztv-sim-data.txt"), DataFileError);
}

}  // namespace
}  // namespace ztv::sim
