#include "Records.h"

#include "Errors.h"
#include "FrameTransport.h"

namespace ztv {

std::uint16_t RecordNumber(int bank, int position) {
  return static_cast<std::uint16_t>(bank * kRecordsPerBank + position);
}

Bytes ReadRecordRequest(std::string_view deviceAddress, std::uint16_t recordNumber) {
  const Bytes payload{static_cast<std::uint8_t>(recordNumber & 0xFF),
                      static_cast<std::uint8_t>(recordNumber >> 8)};
  return BuildFrame(deviceAddress, kOwnAddress, kReadRecordCommand, kRequestFlag, payload);
}

namespace {
std::uint16_t Word(const Bytes& b, std::size_t offset) {
  return static_cast<std::uint16_t>(b[offset] | b[offset + 1] << 8);
}
}  // namespace

DecodedReply DecodeRecord(const Bytes& reply) {
  if (reply.size() != kRecordReplySize) return NotARecord{};
  const std::uint16_t index = Word(reply, 14);
  const std::uint16_t flow = Word(reply, 21);
  const std::uint16_t temperature = Word(reply, 23);
  const std::uint16_t dose = Word(reply, 25);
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

DateTime RecordTimeStamp(const DeviceRecord& r, const RegionalFormats& formats) {
  const int year = 2000 + r.yearSince2000;
  const bool valid = r.month >= 1 && r.month <= 12 && r.day >= 1 &&
                     r.day <= DaysInMonth(year, r.month) && r.hour >= 0 && r.hour <= 23 &&
                     r.minute >= 0 && r.minute <= 59;
  if (!valid) {
    const std::string stamp =
        std::to_string(year) + formats.dateSeparator + std::to_string(r.month) +
        formats.dateSeparator + std::to_string(r.day) + " " + std::to_string(r.hour) +
        formats.timeSeparator + std::to_string(r.minute) + formats.timeSeparator + "0.100";
    throw Exception("''" + stamp + "'' is not a valid date and time");
  }
  return DateTime{year, r.month, r.day, r.hour, r.minute, 0, 100};
}

std::uint8_t ToBcd(std::uint16_t value) {
  return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

int FromBcd(std::uint8_t byte) {
  return (byte >> 4) * 10 + (byte & 0x0F);
}

double DoseRateValue(std::uint16_t word) {
  const int mantissa = word & 0x3FF;
  int exponent;
  if (word & 0x8000) {
    exponent = -((((~word) & 0xFFFF) >> 10) + 1);
  } else {
    exponent = (word >> 10) & 0x1F;
  }
  // 10^|E| by repeated squaring.
  double power = 1.0, base = 10.0;
  for (int e = exponent < 0 ? -exponent : exponent; e > 0; e >>= 1) {
    if (e & 1) power *= base;
    base *= base;
  }
  const double scale = exponent < 0 ? 1.0 / power : power;
  return (mantissa / 100.0) * scale;
}

std::string DoseRateToText(std::uint16_t word) {
  return NumberText(DoseRateValue(word));
}

double FlowSpeedValue(std::uint16_t raw) {
  return raw / 100.0;
}

std::string FlowSpeedText(std::uint16_t raw) {
  return NumberText(FlowSpeedValue(raw));
}

}  // namespace ztv
