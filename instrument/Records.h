#pragma once
// How the instrument's records are asked for, laid out and decoded.
//
// Record number b * 288 + n is position n (1..288) of bank b (0..9); number 0
// is the current data. A record reply is a validated 31-byte frame whose
// bytes 14..26 are the record:
//   14 record index (LE16)   16 minute  17 hour  18 day  19 month  20 year-2000
//   21 flow speed, 0.01 m/s (LE16)   23 temperature, K (LE16)
//   25 dose rate, packed decimal (LE16)
// Time fields are packed BCD; month 0xFF, or all three measurements 0xFFFF,
// marks an empty record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Bytes.h"
#include "TextForms.h"

namespace ztv {

inline constexpr int kBankCount = 10;
inline constexpr int kRecordsPerBank = 288;
inline constexpr std::uint16_t kCurrentDataRecord = 0;
inline constexpr std::uint8_t kReadRecordCommand = 6;
inline constexpr std::uint8_t kSetClockCommand = 8;
inline constexpr std::size_t kRecordReplySize = 31;

// b * 288 + n.
std::uint16_t RecordNumber(int bank, int position);

// The read-record request frame for a record number (command 6, the number as
// a 2-byte payload, low byte first). Throws EFormatError for a bad address.
Bytes ReadRecordRequest(std::string_view deviceAddress, std::uint16_t recordNumber);

// A decoded record with data.
struct DeviceRecord {
  std::uint16_t index = 0;
  int minute = 0;
  int hour = 0;
  int day = 0;
  int month = 0;
  int yearSince2000 = 0;
  std::uint16_t flowSpeed = 0;    // raw, 0.01 m/s
  std::uint16_t temperature = 0;  // raw, K
  std::uint16_t doseRate = 0;     // raw packed decimal
  bool operator==(const DeviceRecord&) const = default;
};

struct NotARecord {};
struct EmptyRecord {
  std::uint16_t index = 0;
};

using DecodedReply = std::variant<NotARecord, EmptyRecord, DeviceRecord>;

DecodedReply DecodeRecord(const Bytes& reply);

// Whether a reply answers the read of record `number`: a record, with data or
// empty, whose index is that number. Anything else (a record that names
// another one, a frame of another length) is no answer to that read, however
// it came to be on the line: a late or duplicated answer to an earlier
// request, or an instrument's mistake. Taking it would put another record's
// data in this record's row, or call this record empty on another's word.
// The current data (number 0) is read without this check.
bool AnswersRecord(const Bytes& reply, std::uint16_t number);

// The record index a reply names, when it is a record reply (31 bytes).
std::optional<std::uint16_t> ReplyRecordIndex(const Bytes& reply);

// The record's date and time (second 0, millisecond 100). Throws Exception
// "''2004.13.20 10:30:0.100'' is not a valid date and time" (with the user's
// date and time separators) when the fields make no valid date and time.
DateTime RecordTimeStamp(const DeviceRecord& record, const RegionalFormats& formats);

// The message RecordTimeStamp throws for the record; empty when its fields
// make a valid date and time. The operations that read banks use it to keep
// such a record's values and go on with the next record.
std::string RecordDateError(const DeviceRecord& record, const RegionalFormats& formats);

std::uint8_t ToBcd(std::uint16_t value);
int FromBcd(std::uint8_t byte);

// Dose rate, bits 15..10 = E (6-bit two's complement), bits 9..0 = M: the
// value M / 100 * 10^E as the double nearest to that decimal number (what
// every spreadsheet backend stores), and its text.
double DoseRateValue(std::uint16_t word);
std::string DoseRateToText(std::uint16_t word);

// Physical values and their texts.
double FlowSpeedValue(std::uint16_t raw);      // m/s
std::string FlowSpeedText(std::uint16_t raw);  // NumberText(raw / 100)

}  // namespace ztv
