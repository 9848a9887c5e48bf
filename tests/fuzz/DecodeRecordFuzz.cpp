// Record replies from any bytes, and the texts made of them: DecodeRecord
// sorts every block into not-a-record, empty or a record; a record's time
// stamp is a valid date or the one date error; every text of its values
// reads back as the value.
#include <cmath>
#include <cstdlib>
#include <variant>

#include "CurrentDataLog.h"
#include "Errors.h"
#include "FuzzCheck.h"
#include "Records.h"

using namespace ztv;

namespace {

double ReadBack(const std::string& text) {
  // strtod must take the whole text: "1.5 " or "1,5" leaves a character behind and fails the
  // check.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  FUZZ_CHECK(end && *end == '\0', "\"%s\" is no number", text.c_str());
  return value;
}

void CheckNumberText(double value, const std::string& text) {
  FUZZ_CHECK(text.find(',') == std::string::npos, "\"%s\" has a comma", text.c_str());
  const double back = ReadBack(text);
  // The tolerance is relative, 1e-14 times the value, so a value of 0 must read back as exactly 0.
  FUZZ_CHECK(std::fabs(back - value) <= 1e-14 * std::fabs(value), "%.17g reads back as %s", value,
             text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes reply(data, data + size);
  const DecodedReply decoded = DecodeRecord(reply);
  // Any size other than kRecordReplySize is not a record, whatever its bytes.
  if (size != kRecordReplySize) {
    FUZZ_CHECK(std::holds_alternative<NotARecord>(decoded), "%zu bytes made a record", size);
    return 0;
  }
  // Reads a 16-bit word with the low byte first: bytes 0x34, 0x12 give 0x1234.
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(reply[at] | reply[at + 1] << 8);
  };
  // A record is empty when byte 19 is 0xFF or all three value words are 0xFFFF. The decoder must
  // agree in both directions.
  const bool empty =
      reply[19] == 0xFF || (word(21) == 0xFFFF && word(23) == 0xFFFF && word(25) == 0xFFFF);
  if (const auto* e = std::get_if<EmptyRecord>(&decoded)) {
    FUZZ_CHECK(empty, "a record with data read as empty");
    FUZZ_CHECK(e->index == word(14), "empty record index");
    return 0;
  }
  FUZZ_CHECK(!empty, "an empty record read as data");
  const auto& record = std::get<DeviceRecord>(decoded);
  FUZZ_CHECK(record.index == word(14) && record.flowSpeed == word(21) &&
                 record.temperature == word(23) && record.doseRate == word(25),
             "words");
  for (int field : {record.minute, record.hour, record.day, record.month, record.yearSince2000}) {
    FUZZ_CHECK(field >= 0 && field <= 165, "BCD field %d", field);
  }

  const RegionalFormats formats = RegionalFormats::Russian();
  const int year = 2000 + record.yearSince2000;
  // The calendar check uses the year 2000 + yearSince2000. Hour and minute need only an upper
  // bound, since the loop above already showed they are not negative.
  const bool valid = record.month >= 1 && record.month <= 12 && record.day >= 1 &&
                     record.day <= DaysInMonth(year, record.month) && record.hour <= 23 &&
                     record.minute <= 59;
  try {
    // Either returns a stamp at second 0 and millisecond 100, or throws. The message writes the
    // numbers unpadded: for example, 2024, month 4, day 31, 10:05 gives "''2024.4.31 10:5:0.100''
    // is not a valid date and time".
    const DateTime stamp = RecordTimeStamp(record, formats);
    FUZZ_CHECK(valid, "%d.%d.%d %d:%d taken as a date", year, record.month, record.day, record.hour,
               record.minute);
    FUZZ_CHECK(stamp.year == year && stamp.month == record.month && stamp.day == record.day &&
                   stamp.hour == record.hour && stamp.minute == record.minute &&
                   stamp.second == 0 && stamp.millisecond == 100,
               "stamp fields");
    const std::string text = DateTimeText(stamp, formats);
    const std::string date = DateText(stamp, formats);
    FUZZ_CHECK(text.rfind(date, 0) == 0, "\"%s\" does not start with \"%s\"", text.c_str(),
               date.c_str());
    // The date must be ten characters with points at positions 2 and 5. The time follows the date
    // only when the stamp is not midnight.
    FUZZ_CHECK(date.size() == 10 && date[2] == '.' && date[5] == '.', "date \"%s\"", date.c_str());
    FUZZ_CHECK((text.size() == date.size()) == (stamp.hour == 0 && stamp.minute == 0),
               "time shown for \"%s\"", text.c_str());
  } catch (const Exception& error) {
    FUZZ_CHECK(!valid, "%d.%d.%d %d:%d refused", year, record.month, record.day, record.hour,
               record.minute);
    const std::string expected = "''" + std::to_string(year) + "." + std::to_string(record.month) +
                                 "." + std::to_string(record.day) + " " +
                                 std::to_string(record.hour) + ":" + std::to_string(record.minute) +
                                 ":0.100'' is not a valid date and time";
    FUZZ_CHECK(error.Message() == expected, "message \"%s\"", error.what());
  }

  // Each value's text must read back as its value and use no comma.
  CheckNumberText(FlowSpeedValue(record.flowSpeed), FlowSpeedText(record.flowSpeed));
  CheckNumberText(DoseRateValue(record.doseRate), DoseRateToText(record.doseRate));
  FUZZ_CHECK(DoseRateValue(record.doseRate) >= 0, "negative dose rate");

  // The log line: date and time, then three numbers that read back.
  const DateTime now{2024, 5, 20, 14, 5, 9, 0};
  // With the fixed moment, the line must start with the known head. The rest is three numbers
  // split by exactly two blanks, and the middle one must equal temperature - 273 as a whole
  // number.
  const std::string line = LogLine(now, record, formats);
  const std::string head = "20.05.2024 14:05:09 ";
  FUZZ_CHECK(line.rfind(head, 0) == 0, "line \"%s\"", line.c_str());
  const std::string numbers = line.substr(head.size());
  const auto blank1 = numbers.find(' ');
  const auto blank2 = numbers.find(' ', blank1 + 1);
  FUZZ_CHECK(blank1 != std::string::npos && blank2 != std::string::npos &&
                 numbers.find(' ', blank2 + 1) == std::string::npos,
             "line \"%s\"", line.c_str());
  FUZZ_CHECK(ReadBack(numbers.substr(blank1 + 1, blank2 - blank1 - 1)) ==
                 static_cast<int>(record.temperature) - 273,
             "temperature in \"%s\"", line.c_str());
  return 0;
}
