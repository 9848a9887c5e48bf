/*
 * Builds read-record requests, decodes 31-byte replies into no record, an empty record or a record
 * with data, and checks that a reply names the record asked for. It also turns the raw BCD time
 * fields and measurement words into dates, numbers and texts. RecordTimeStamp throws exactly the
 * message that RecordDateError returns.
 */
#include "Records.h"

#include <charconv>

#include "Errors.h"
#include "FrameTransport.h"

namespace ztv {

std::uint16_t RecordNumber(int bank, int position) {
  // Example: bank 2, position 5 gives 2 * 288 + 5 = 581, and bank 9, position 288 gives 2880,
  // which fits in 16 bits.
  return static_cast<std::uint16_t>(bank * kRecordsPerBank + position);
}

Bytes ReadRecordRequest(std::string_view deviceAddress, std::uint16_t recordNumber) {
  // Low byte first: record 581 (0x0245) goes out as 45 02.
  const Bytes payload{static_cast<std::uint8_t>(recordNumber & 0xFF),
                      static_cast<std::uint8_t>(recordNumber >> 8)};
  return BuildFrame(deviceAddress, kOwnAddress, kReadRecordCommand, kRequestFlag, payload);
}

namespace {
std::uint16_t Word(const Bytes& b, std::size_t offset) {
  // Little-endian with no bounds check, so callers test the size first. Bytes 0x44 0x05 give
  // 0x0544.
  return static_cast<std::uint16_t>(b[offset] | b[offset + 1] << 8);
}
}  // namespace

DecodedReply DecodeRecord(const Bytes& reply) {
  if (reply.size() != kRecordReplySize) return NotARecord{};
  const std::uint16_t index = Word(reply, 14);
  const std::uint16_t flow = Word(reply, 21);
  const std::uint16_t temperature = Word(reply, 23);
  const std::uint16_t dose = Word(reply, 25);
  // Month byte 0xFF, or all three measurements at 0xFFFF, means no data; the index is still
  // returned so the caller can check which record was empty.
  if (reply[19] == 0xFF || (flow == 0xFFFF && temperature == 0xFFFF && dose == 0xFFFF)) {
    return EmptyRecord{index};
  }
  DeviceRecord record;
  record.index = index;
  record.minute = FromBcd(reply[16]);
  record.hour = FromBcd(reply[17]);
  record.day = FromBcd(reply[18]);
  record.month = FromBcd(reply[19]);
  record.yearSince2000 = FromBcd(reply[20]);
  record.flowSpeed = flow;
  record.temperature = temperature;
  record.doseRate = dose;
  return record;
}

std::optional<std::uint16_t> ReplyRecordIndex(const Bytes& reply) {
  if (reply.size() != kRecordReplySize) return std::nullopt;
  return Word(reply, 14);
}

bool AnswersRecord(const Bytes& reply, std::uint16_t number) {
  // A reply of another length gives nullopt, which never equals a number, so it never answers.
  return ReplyRecordIndex(reply) == number;
}

std::string RecordDateError(const DeviceRecord& r, const RegionalFormats& formats) {
  // The year is 2000 plus the decoded field, so DaysInMonth rejects 29 February outside leap
  // years.
  const int year = 2000 + r.yearSince2000;
  const bool valid = r.month >= 1 && r.month <= 12 && r.day >= 1 &&
                     r.day <= DaysInMonth(year, r.month) && r.hour >= 0 && r.hour <= 23 &&
                     r.minute >= 0 && r.minute <= 59;
  if (valid) return {};
  // The stamp is rebuilt unpadded with the user's separators, e.g. 2004.13.20 10:30:0.100 for
  // month 13.
  const std::string stamp = std::to_string(year) + formats.dateSeparator + std::to_string(r.month) +
                            formats.dateSeparator + std::to_string(r.day) + " " +
                            std::to_string(r.hour) + formats.timeSeparator +
                            std::to_string(r.minute) + formats.timeSeparator + "0.100";
  return "''" + stamp + "'' is not a valid date and time";
}

DateTime RecordTimeStamp(const DeviceRecord& r, const RegionalFormats& formats) {
  const std::string error = RecordDateError(r, formats);
  if (!error.empty()) throw Exception(error);
  return DateTime{2000 + r.yearSince2000, r.month, r.day, r.hour, r.minute, 0, 100};
}

std::uint8_t ToBcd(std::uint16_t value) {
  return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

int FromBcd(std::uint8_t byte) {
  // The nibbles are not checked: 0x1A gives 1 * 10 + 10 = 20.
  return (byte >> 4) * 10 + (byte & 0x0F);
}

namespace {

struct PackedDecimal {
  int mantissa;  // hundredths, 0..1023
  int exponent;  // -32..31
};

PackedDecimal Unpack(std::uint16_t word) {
  // The low 10 bits are the mantissa: for 0x0544 that is 0x144 = 324, and the exponent below is 1.
  PackedDecimal d{word & 0x3FF, 0};
  if (word & 0x8000) {
    // A set sign bit gives a negative 6-bit exponent: for 0xFC00 the complement 0x03FF shifted by
    // 10 is 0, so the exponent is -1.
    d.exponent = -((((~word) & 0xFFFF) >> 10) + 1);
  } else {
    d.exponent = (word >> 10) & 0x1F;
  }
  return d;
}

// M / 100 * 10^E in floating point, 10^|E| by repeated squaring: the text's
// source. Its rounding noise is below the 15 digits the text keeps.
double DoseRateProduct(std::uint16_t word) {
  const PackedDecimal d = Unpack(word);
  double power = 1.0, base = 10.0;
  for (int e = d.exponent < 0 ? -d.exponent : d.exponent; e > 0; e >>= 1) {
    if (e & 1) power *= base;
    base *= base;
  }
  const double scale = d.exponent < 0 ? 1.0 / power : power;
  return (d.mantissa / 100.0) * scale;
}

}  // namespace

double DoseRateValue(std::uint16_t word) {
  // The decimal number M * 10^(E - 2) read as decimal text, which gives the
  // double nearest to it: the value a reader of the text means. (The plain
  // product carries the rounding of each step: 0x0544 would be
  // 32.40000000000001 instead of 32.4.) from_chars ignores the locale.
  const PackedDecimal d = Unpack(word);
  // For 0x0544 the text is 324e-1, which reads as 32.4.
  const std::string text = std::to_string(d.mantissa) + "e" + std::to_string(d.exponent - 2);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string DoseRateToText(std::uint16_t word) {
  // The text comes from the floating product, not from DoseRateValue; NumberText's 15 digits hide
  // their difference.
  return NumberText(DoseRateProduct(word));
}

double FlowSpeedValue(std::uint16_t raw) {
  return raw / 100.0;
}

std::string FlowSpeedText(std::uint16_t raw) {
  return NumberText(FlowSpeedValue(raw));
}

}  // namespace ztv
