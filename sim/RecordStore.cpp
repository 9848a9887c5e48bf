/*
 * Keeps the instrument's records in one vector indexed by record number and fills it either from a
 * built-in sample or from a data file parsed line by line. Time stamps move by whole minutes
 * through a conversion to a day count and back, which both the sample and 'fill' lines use. Every
 * bad data-file line ends parsing with a DataFileError naming the file and line.
 */
#include "RecordStore.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace ztv::sim {

// One slot more than the last number, so number n sits at index n and slot 0 is never filled.
RecordStore::RecordStore() : records_(kLastRecordNumber + 1) {}

const std::optional<StoredRecord>& RecordStore::At(int number) const {
  // A function-local static lets an out-of-range number still return a reference to an empty
  // record.
  static const std::optional<StoredRecord> kEmpty;
  if (number < 1 || number > kLastRecordNumber) return kEmpty;
  return records_[static_cast<std::size_t>(number)];
}

void RecordStore::Put(int number, const StoredRecord& record) {
  if (number < 1 || number > kLastRecordNumber) {
    throw std::out_of_range("record number " + std::to_string(number) + " is not in 1..2880");
  }
  records_[static_cast<std::size_t>(number)] = record;
}

int RecordStore::Count() const {
  int count = 0;
  for (const auto& record : records_) count += record.has_value() ? 1 : 0;
  return count;
}

long long DaysFromCivil(int year, int month, int day) {
  // Counting years from March puts the leap day last, and 400-year eras of 146097 days keep the
  // arithmetic exact for either sign. Traced for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe
  // 135080, so 584388 + 135080 − 719468 = 0.
  const long long y = year - (month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long mp = (month + 9) % 12;
  const long long doy = (153 * mp + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  // Subtracting 146096 before dividing makes the era a floor for negative day counts, since
  // integer division truncates toward zero.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

StoredRecord WithMinutesAdded(StoredRecord record, long long minutes) {
  long long total = DaysFromCivil(record.year, record.month, record.day) * 1440 + record.hour * 60 +
                    record.minute + minutes;
  long long days = total / 1440;
  long long inDay = total % 1440;
  // Division truncates toward zero, so a negative remainder moves back a day: total −1 gives days
  // 0 and inDay −1, then days −1 and inDay 1439, which is 1969-12-31 23:59.
  if (inDay < 0) {
    inDay += 1440;
    --days;
  }
  CivilFromDays(days, record.year, record.month, record.day);
  record.hour = static_cast<int>(inDay / 60);
  record.minute = static_cast<int>(inDay % 60);
  return record;
}

namespace {

StoredRecord SampleRecord(StoredRecord start, int step, int i) {
  // The record sits 5·step minutes after start; each value is a sine of i with its own period (96,
  // 288 and 50 records), so flow runs 90..210 and temperature 282..294.
  StoredRecord record = WithMinutesAdded(start, 5LL * step);
  const double pi = std::numbers::pi;
  record.flowSpeed =
      static_cast<std::uint16_t>(std::lround(150 + 60 * std::sin(2 * pi * i / 96.0)));
  record.temperature =
      static_cast<std::uint16_t>(std::lround(288 + 6 * std::sin(2 * pi * i / 288.0)));
  // Mantissa 80..160 hundredths, exponent -7: 0.08 to 0.16 µSv/h.
  const auto mantissa =
      static_cast<std::uint16_t>(std::lround(120 + 40 * std::sin(2 * pi * i / 50.0)));
  // The exponent goes into bits 10..15 as a 6-bit two's-complement number (−7 gives 57), and the
  // mantissa, at most 160, into the low ten bits.
  record.doseRate = static_cast<std::uint16_t>(((-7 & 0x3F) << 10) | mantissa);
  return record;
}

}  // namespace

RecordStore BuiltInSample() {
  RecordStore store;
  const StoredRecord bank0Start{2024, 5, 20, 0, 0, 0, 0, 0};
  for (int n = 1; n <= kRecordsPerBank; ++n) {
    // Stamps follow step n − 1, so the first record is at 00:00 and the 288th at 23:55 on the same
    // day.
    store.Put(RecordNumber(0, n), SampleRecord(bank0Start, n - 1, n));
  }
  const StoredRecord bank3Start{2024, 6, 3, 8, 0, 0, 0, 0};
  for (int n = 1; n <= 100; ++n) {
    store.Put(RecordNumber(3, n), SampleRecord(bank3Start, n - 1, n + 40));
  }
  return store;
}

namespace {

class LineParser {
 public:
  LineParser(const std::string& source, int line)
      : where_(source + ":" + std::to_string(line) + ": ") {}

  [[noreturn]] void Fail(const std::string& message) const {
    throw DataFileError(where_ + message);
  }

  // A leading '+' or any non-digit fails from_chars and is reported as not a whole number; every
  // message carries the file and line prefix.
  long long Integer(const std::string& token, const char* what, long long low,
                    long long high) const {
    long long value = 0;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (ec != std::errc() || ptr != end)
      Fail(std::string(what) + " '" + token + "' is not a whole number");
    if (value < low || value > high) {
      Fail(std::string(what) + " " + token + " is not in " + std::to_string(low) + ".." +
           std::to_string(high));
    }
    return value;
  }

  std::uint16_t Word(const std::string& token, const char* what) const {
    return static_cast<std::uint16_t>(Integer(token, what, 0, 65535));
  }

  std::uint16_t HexWord(const std::string& token) const {
    // Exactly '0x' or '0X' plus four more characters; from_chars reads base 16 from after the
    // prefix, so four hex digits always fit in 16 bits.
    if (token.size() != 6 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) {
      Fail("dose word '" + token + "' must be written 0xHHHH");
    }
    unsigned value = 0;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data() + 2, end, value, 16);
    if (ec != std::errc() || ptr != end) Fail("dose word '" + token + "' must be written 0xHHHH");
    return static_cast<std::uint16_t>(value);
  }

  // "YYYY-MM-DD" and "HH:MM" into a record's time stamp.
  void Stamp(const std::string& date, const std::string& time, StoredRecord& record) const {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
      Fail("date '" + date + "' must be written YYYY-MM-DD");
    }
    if (time.size() != 5 || time[2] != ':') Fail("time '" + time + "' must be written HH:MM");
    record.year = static_cast<int>(Integer(date.substr(0, 4), "year", 2000, 2099));
    record.month = static_cast<int>(Integer(date.substr(5, 2), "month", 1, 12));
    // The day is read after the year and month because its upper bound depends on them.
    record.day = static_cast<int>(
        Integer(date.substr(8, 2), "day", 1, DaysInMonth(record.year, record.month)));
    record.hour = static_cast<int>(Integer(time.substr(0, 2), "hour", 0, 23));
    record.minute = static_cast<int>(Integer(time.substr(3, 2), "minute", 0, 59));
  }

 private:
  std::string where_;
};

}  // namespace

RecordStore ParseDataFile(std::istream& input, const std::string& sourceName) {
  RecordStore store;
  std::string line;
  int lineNumber = 0;
  while (std::getline(input, line)) {
    ++lineNumber;
    // Everything from '#' on is dropped before the line is split, so a comment may follow a
    // statement.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::vector<std::string> tokens;
    for (std::string token; fields >> token;) tokens.push_back(token);
    if (tokens.empty()) continue;

    const LineParser parser(sourceName, lineNumber);
    const auto put = [&](long long number, const StoredRecord& record) {
      // Duplicates are caught across both kinds of line, so a fill that overlaps an earlier record
      // fails too.
      if (store.Has(static_cast<int>(number))) {
        parser.Fail("record " + std::to_string(number) + " is given more than once");
      }
      store.Put(static_cast<int>(number), record);
    };

    if (tokens[0] == "fill") {
      if (tokens.size() != 9) {
        parser.Fail(
            "a fill line has 8 fields: fill <first> <count> <YYYY-MM-DD> <HH:MM> <step> "
            "<flow> <temp> <dose>");
      }
      const long long first = parser.Integer(tokens[1], "first record", 1, kLastRecordNumber);
      // Bounded so the last record stays within 2880: first 2800 allows a count of at most 81.
      const long long count = parser.Integer(tokens[2], "count", 1, kLastRecordNumber - first + 1);
      StoredRecord record;
      parser.Stamp(tokens[3], tokens[4], record);
      const long long step = parser.Integer(tokens[5], "step", 0, 527040);
      record.flowSpeed = parser.Word(tokens[6], "flow");
      record.temperature = parser.Word(tokens[7], "temperature");
      record.doseRate = parser.HexWord(tokens[8]);
      for (long long k = 0; k < count; ++k) {
        const StoredRecord stamped = WithMinutesAdded(record, k * step);
        // Checked per record; records put before the failing one go with the store when the error
        // is thrown.
        if (stamped.year > 2099) parser.Fail("fill runs past the year 2099");
        put(first + k, stamped);
      }
      continue;
    }

    if (tokens.size() != 6) {
      parser.Fail("a record line has 6 fields: <number> <YYYY-MM-DD> <HH:MM> <flow> <temp> <dose>");
    }
    const long long number = parser.Integer(tokens[0], "record number", 1, kLastRecordNumber);
    StoredRecord record;
    parser.Stamp(tokens[1], tokens[2], record);
    record.flowSpeed = parser.Word(tokens[3], "flow");
    record.temperature = parser.Word(tokens[4], "temperature");
    record.doseRate = parser.HexWord(tokens[5]);
    put(number, record);
  }
  return store;
}

RecordStore LoadDataFile(const std::string& path) {
  std::ifstream input(path);
  if (!input) throw DataFileError(path + ": cannot open the data file");
  return ParseDataFile(input, path);
}

}  // namespace ztv::sim
