/*
 * Checks the record layer of the instrument protocol: BCD conversion of time bytes, the record
 * number and its read request, the decoding of a reply into a data, empty or not-a-record result,
 * turning a record's time into a date with its error text, and the dose-rate word's text and
 * value. Replies are built with BuildFrame around payloads from test::RecordPayload, so the
 * decoder sees the same framing the transport accepts. The last two dose-rate tests run over all
 * 65536 words.
 */
#include "Records.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Errors.h"
#include "FakeInstrument.h"
#include "FrameTransport.h"

namespace ztv {
namespace {

// A 31-byte record reply around the 13 record bytes given.
Bytes RecordReply(const Bytes& record) {
  return BuildFrame("1.1.1", "255.255.255", 6, 1, record);
}

// index, minute..year as BCD bytes, flow, temperature, dose.
Bytes RecordBytes(std::uint16_t index, std::array<std::uint8_t, 5> time, std::uint16_t flow,
                  std::uint16_t temperature, std::uint16_t dose) {
  return test::RecordPayload(index, time, flow, temperature, dose);
}

// FromBcd takes the high nibble times ten plus the low nibble with no digit check, so 0x1A gives
// 1*10+10 = 20 and 0xFF gives 165; ToBcd puts n/10 in the high nibble, so 100 becomes 0xA0.
TEST(Bcd, ToAndFrom) {
  EXPECT_EQ(FromBcd(0x00), 0);
  EXPECT_EQ(FromBcd(0x59), 59);
  EXPECT_EQ(FromBcd(0x99), 99);
  EXPECT_EQ(FromBcd(0x1A), 20);
  EXPECT_EQ(FromBcd(0xFF), 165);
  EXPECT_EQ(ToBcd(0), 0x00);
  EXPECT_EQ(ToBcd(7), 0x07);
  EXPECT_EQ(ToBcd(59), 0x59);
  EXPECT_EQ(ToBcd(99), 0x99);
  EXPECT_EQ(ToBcd(100), 0xA0);
}

TEST(RecordNumbers, RequestsAndPayloads) {
  EXPECT_EQ(RecordNumber(0, 1), 1);
  EXPECT_EQ(RecordNumber(9, 288), 2880);
  const auto payload = [](std::uint16_t number) {
    const Bytes f = ReadRecordRequest("255.255.255", number);
    // Bytes 14 and 15 of the request hold the number low byte first: 2880 is 0x0B40, read as "40
    // 0B".
    return HexText(Bytes(f.begin() + 14, f.begin() + 16));
  };
  EXPECT_EQ(payload(1), "01 00");
  EXPECT_EQ(payload(2880), "40 0B");
  EXPECT_EQ(payload(0), "00 00");
  // Whole frames pin every byte of the request, not only the number's two bytes.
  EXPECT_EQ(HexText(ReadRecordRequest("255.255.255", 289)),
            "FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 21 01 01 21 00 00");
  EXPECT_EQ(HexText(ReadRecordRequest("255.255.255", 2593)),
            "FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 21 0A 0A 21 00 00");
  EXPECT_EQ(HexText(ReadRecordRequest("255.255.255", 0)),
            "FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 00 00 00 00 00 00");
}

TEST(DecodeRecord, DataRecord) {
  // Time bytes run minute, hour, day, month, year in BCD, so 0x30 0x10 0x20 0x05 0x04 decode to
  // 10:30 on the 20th of May of year 4.
  const Bytes reply =
      RecordReply(RecordBytes(581, {0x30, 0x10, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B));
  const auto decoded = DecodeRecord(reply);
  ASSERT_TRUE(std::holds_alternative<DeviceRecord>(decoded));
  const auto& r = std::get<DeviceRecord>(decoded);
  EXPECT_EQ(r, (DeviceRecord{581, 30, 10, 20, 5, 4, 1230, 293, 0xF87B}));
  // The two-digit year becomes 2004, and the stamp carries 0 seconds and 100 in its last field,
  // which the message test prints as ".100".
  EXPECT_EQ(RecordTimeStamp(r, RegionalFormats::Russian()),
            (DateTime{2004, 5, 20, 10, 30, 0, 100}));
}

TEST(DecodeRecord, EmptinessTest) {
  const std::array<std::uint8_t, 5> valid{0x30, 0x10, 0x20, 0x05, 0x04};
  const std::array<std::uint8_t, 5> monthFF{0x30, 0x10, 0x20, 0xFF, 0x04};
  struct Case {
    Bytes record;
    bool empty;
  } cases[] = {
      {RecordBytes(7, monthFF, 1, 2, 3), true},
      {RecordBytes(8, valid, 0xFFFF, 0xFFFF, 0xFFFF), true},
      {RecordBytes(9, valid, 0xFFFF, 0xFFFF, 0x0001), false},
      {RecordBytes(10, valid, 0x0001, 0xFFFF, 0xFFFF), false},
      {RecordBytes(11, valid, 0xFFFF, 0x0001, 0xFFFF), false},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeRecord(RecordReply(c.record));
    EXPECT_EQ(std::holds_alternative<EmptyRecord>(decoded), c.empty) << HexText(c.record);
    if (c.empty) {
      // The empty result still keeps its index, which for these small indices equals the record's
      // first byte.
      EXPECT_EQ(std::get<EmptyRecord>(decoded).index, c.record[0]);
    }
  }
  // The two-of-three cases read as 655.35 m/s, 65535 K and 1.023 Sv/h.
  const auto r =
      std::get<DeviceRecord>(DecodeRecord(RecordReply(RecordBytes(9, valid, 0xFFFF, 0xFFFF, 1))));
  EXPECT_EQ(FlowSpeedText(r.flowSpeed), "655.35");
  EXPECT_EQ(r.temperature, 65535);
  EXPECT_EQ(DoseRateToText(0xFFFF), "1.023");
}

TEST(DecodeRecord, OnlyThirtyOneBytesIsARecord) {
  const Bytes reply = RecordReply(RecordBytes(1, {0, 0, 1, 1, 0}, 0, 0, 0));
  // Only a reply of exactly 31 bytes decodes: one byte short, one byte over, or no bytes at all
  // give NotARecord.
  EXPECT_TRUE(
      std::holds_alternative<NotARecord>(DecodeRecord(Bytes(reply.begin(), reply.end() - 1))));
  Bytes longer = reply;
  longer.push_back(0);
  EXPECT_TRUE(std::holds_alternative<NotARecord>(DecodeRecord(longer)));
  EXPECT_TRUE(std::holds_alternative<NotARecord>(DecodeRecord(Bytes{})));
  // A 31-byte block accepted with payload length 0 is decoded all the same.
  Bytes zeroLength = BuildFrame("1.1.1", "255.255.255", 6, 1, Bytes{});
  // Cutting the frame to its 14 header bytes before growing it to 31 makes every byte after the
  // header 0xEE; the copy then writes the 13 record bytes at offsets 14 to 26, leaving four 0xEE
  // bytes at the end.
  zeroLength.resize(14);
  const Bytes record = RecordBytes(77, {0x01, 0x02, 0x03, 0x04, 0x05}, 10, 20, 30);
  zeroLength.resize(31, 0xEE);
  std::copy(record.begin(), record.end(), zeroLength.begin() + 14);
  // The block is accepted whole despite its zero payload length, and the decoder still reads the
  // index 77 from the copied bytes.
  ASSERT_EQ(AcceptReply(zeroLength).size(), 31u);
  const auto decoded = DecodeRecord(zeroLength);
  ASSERT_TRUE(std::holds_alternative<DeviceRecord>(decoded));
  EXPECT_EQ(std::get<DeviceRecord>(decoded).index, 77);
}

TEST(RecordTimeStamp, InvalidDatesRaiseTheConversionError) {
  struct Case {
    int year, month, day, hour, minute;
  } bad[] = {{4, 0, 1, 0, 0},  {4, 13, 20, 10, 30}, {5, 4, 31, 0, 0}, {5, 2, 29, 0, 0},
             {5, 1, 1, 24, 0}, {5, 1, 1, 0, 60},    {5, 1, 0, 0, 0}};
  for (const auto& c : bad) {
    // DeviceRecord fields run index, minute, hour, day, month, year, flow, temperature, dose, so
    // each case is written in minute-first order.
    DeviceRecord r{1, c.minute, c.hour, c.day, c.month, c.year, 0, 0, 0};
    EXPECT_THROW(RecordTimeStamp(r, RegionalFormats::Russian()), Exception)
        << c.month << "/" << c.day;
    // The bank operations read the same message without the throw.
    try {
      RecordTimeStamp(r, RegionalFormats::Russian());
    } catch (const Exception& e) {
      // RecordDateError returns the same message as the thrown exception, and the empty string for
      // a valid date such as the 29th of February of year 4.
      EXPECT_EQ(RecordDateError(r, RegionalFormats::Russian()), e.Message());
    }
  }
  DeviceRecord leap{1, 0, 0, 29, 2, 4, 0, 0, 0};
  EXPECT_EQ(RecordTimeStamp(leap, RegionalFormats::Russian()),
            (DateTime{2004, 2, 29, 0, 0, 0, 100}));
  EXPECT_EQ(RecordDateError(leap, RegionalFormats::Russian()), "");
}

TEST(RecordTimeStamp, MessageUsesTheUsersSeparators) {
  // Time bytes 30 10 20 13 04 (minute to year).
  const Bytes reply = RecordReply(RecordBytes(5, {0x30, 0x10, 0x20, 0x13, 0x04}, 0, 0, 0));
  const auto r = std::get<DeviceRecord>(DecodeRecord(reply));
  try {
    RecordTimeStamp(r, RegionalFormats::Russian());
    FAIL();
  } catch (const Exception& e) {
    // Month byte 0x13 decodes to 13; the message quotes the bad stamp between doubled single
    // quotes, with unpadded seconds and the milliseconds after a dot, using the separators passed
    // in.
    EXPECT_EQ(e.Message(), "''2004.13.20 10:30:0.100'' is not a valid date and time");
  }
  RegionalFormats us;
  us.dateSeparator = "/";
  us.timeSeparator = "-";
  try {
    RecordTimeStamp(r, us);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "''2004/13/20 10-30-0.100'' is not a valid date and time");
  }
}

TEST(DoseRate, WorkedExamples) {
  const std::pair<std::uint16_t, const char*> table[] = {
      {0x0000, "0"},      {0x0001, "0.01"},     {0x007B, "1.23"},  {0x03FF, "10.23"},
      {0x047B, "12.3"},   {0xF87B, "0.0123"},   {0xFC01, "0.001"}, {0xF019, "2.5E-5"},
      {0xE464, "1E-7"},   {0x7FFF, "1.023E32"}, {0x8001, "1E-34"}, {0xFFFF, "1.023"},
      {0xF064, "0.0001"}, {0x7C00, "0"},        {0x8000, "0"},
  };
  // Small and large values take exponent form: 0xF019 has exponent 60-64 = -4 and mantissa 25, so
  // 25 * 10^-6 reads "2.5E-5"; a zero mantissa gives "0" whatever the exponent, as 0x7C00 and
  // 0x8000 show.
  for (const auto& [word, text] : table) EXPECT_EQ(DoseRateToText(word), text) << std::hex << word;
}

TEST(DoseRate, EveryWordIsExactlyItsDecimalValue) {
  // M * 10^(E-2), written out from the bits as a decimal digit string.
  for (int w = 0; w < 65536; ++w) {
    const std::uint16_t word = static_cast<std::uint16_t>(w);
    const int m = word & 0x3FF;
    // Bit 15 set makes the 6-bit exponent negative: 0xFFFF has word>>10 = 63, so e = -1 and the
    // value is 1023e-3 = 1.023.
    const int e = (word & 0x8000) ? static_cast<int>(word >> 10) - 64 : word >> 10;
    // Building the expected value from a decimal string avoids the rounding that multiplying by a
    // power of ten would bring in.
    const double expected = std::stod(std::to_string(m) + "e" + std::to_string(e - 2));
    const std::string text = DoseRateToText(word);
    ASSERT_EQ(std::stod(text), expected) << std::hex << w << " " << text;
    // No floating-point noise: at most the mantissa's four significant digits.
    const std::string mantissa = text.substr(0, text.find('E'));
    // Leading zeros and the point are dropped, then trailing ones, leaving the significant digits;
    // a text of "0" leaves the empty string.
    const auto first = mantissa.find_first_not_of("0.");
    const std::string significant =
        first == std::string::npos
            ? ""
            : mantissa.substr(first, mantissa.find_last_not_of("0.") - first + 1);
    // A point inside the digits is not counted, so "1.023" counts as four digits.
    ASSERT_LE(significant.size() - (significant.find('.') != std::string::npos), 4u) << text;
  }
}

// The value is the number its text reads, not the binary product with its
// rounding noise (0x0544 is 32.4, never 32.40000000000001).
TEST(DoseRate, ValueIsTheDecimalNumberOfItsText) {
  // 0x0544 is mantissa 324 with exponent 1, so its value must equal the literal 32.4.
  const std::pair<std::uint16_t, double> table[] = {
      {0x0544, 32.4},     {0x0000, 0},      {0x0001, 0.01},  {0x007B, 1.23},     {0x03FF, 10.23},
      {0x047B, 12.3},     {0xF87B, 0.0123}, {0xFC01, 0.001}, {0xF019, 0.000025}, {0xE464, 1e-7},
      {0x7FFF, 1.023e32}, {0x8001, 1e-34},  {0xFFFF, 1.023}, {0xF064, 0.0001},
  };
  for (const auto& [word, value] : table) EXPECT_EQ(DoseRateValue(word), value) << std::hex << word;
}

TEST(DoseRate, EveryWordsValuePrintsAsItsText) {
  for (int w = 0; w < 65536; ++w) {
    const std::uint16_t word = static_cast<std::uint16_t>(w);
    const double value = DoseRateValue(word);
    const std::string text = DoseRateToText(word);
    // 15 significant digits of the value give the text, and the text reads
    // back as exactly the value.
    ASSERT_EQ(NumberText(value), text) << std::hex << w;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << std::hex << w << " " << text;
  }
}

}  // namespace
}  // namespace ztv
