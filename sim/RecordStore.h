#pragma once
// The simulated instrument's memory: 10 banks of 288 records, numbers 1 to
// 2880, each either empty or holding a time stamp and three raw measurement
// words. Filled from the built-in sample or from a data file.
//
// Data file format (one statement per line, '#' starts a comment, blank lines
// are ignored, fields are separated by blanks or tabs):
//
//   <number> <YYYY-MM-DD> <HH:MM> <flow> <temp> <dose>
//       one record; number 1..2880, flow and temp decimal 0..65535,
//       dose a 16-bit word written 0xHHHH (packed decimal).
//   fill <first> <count> <YYYY-MM-DD> <HH:MM> <step minutes> <flow> <temp> <dose>
//       `count` records from number `first` on, the first stamped at the
//       given date and time, each later one `step` minutes after the one
//       before, all with the same three words.
//
// Records not listed are empty. A record may be given once only.

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Records.h"
#include "TextForms.h"

namespace ztv::sim {

inline constexpr int kLastRecordNumber = kBankCount * kRecordsPerBank;  // 2880

// One record with data. Time fields are plain numbers (year 2000..2099).
struct StoredRecord {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  std::uint16_t flowSpeed = 0;
  std::uint16_t temperature = 0;
  std::uint16_t doseRate = 0;
  bool operator==(const StoredRecord&) const = default;
};

class RecordStore {
 public:
  RecordStore();
  // Number 1..2880; out of that range (the current data 0 included) it is
  // always empty.
  const std::optional<StoredRecord>& At(int number) const;
  // Throws std::out_of_range for a number outside 1..2880.
  void Put(int number, const StoredRecord& record);
  bool Has(int number) const { return At(number).has_value(); }
  int Count() const;

 private:
  std::vector<std::optional<StoredRecord>> records_;
};

// A data file that cannot be used: the message names the file and line.
class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bank 0 full (288 records at 5-minute steps from 2024-05-20 00:00), bank 3
// with its first 100 records (from 2024-06-03 08:00), every other bank empty.
RecordStore BuiltInSample();

// `sourceName` prefixes every error message ("FILE:LINE: ...").
RecordStore ParseDataFile(std::istream& input, const std::string& sourceName);
RecordStore LoadDataFile(const std::string& path);

// Adds minutes to a record's time stamp across days, months and years.
StoredRecord WithMinutesAdded(StoredRecord record, long long minutes);

// Days since 1970-01-01 of a Gregorian date, and back.
long long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long long days, int& year, int& month, int& day);

}  // namespace ztv::sim
