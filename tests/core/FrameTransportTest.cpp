/*
 * Pins the frame layer with worked bytes: FrameChecksum and its field written low byte first,
 * ParseDeviceAddress as BuildFrame applies it to the address text, the frames BuildFrame lays out,
 * and what AcceptReply keeps of a received block. The examples fix a frame as a 14-byte header
 * followed by the payload and a 4-byte payload checksum. The header holds the destination address,
 * the own address, two single bytes, a 16-bit length stored low byte first and a 4-byte header
 * checksum. Replies are built with BuildFrame too, so the tests tie the sending and receiving
 * sides to one layout.
 */
#include "FrameTransport.h"

#include <gtest/gtest.h>

#include <string>

#include "Errors.h"

namespace ztv {
namespace {

// Each character becomes one byte of its value, so "abc" gives 61 62 63.
Bytes Ascii(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// An empty input sums to zero, and a single byte stands as itself.
TEST(FrameChecksum, WorkedExamples) {
  EXPECT_EQ(FrameChecksum(Bytes{}), 0u);
  EXPECT_EQ(FrameChecksum(Bytes{0x7F}), 0x7Fu);
  EXPECT_EQ(FrameChecksum(Ascii("abc")), 0x6E43u);
  EXPECT_EQ(FrameChecksum(Ascii("abcd")), 0x000C4F24u);
}

TEST(FrameChecksum, RotationCarriesHighBitsAround) {
  // Seven words push the first one's bits past bit 31; a shift instead of a
  // rotation would lose them.
  Bytes bytes(16, 0);
  bytes[0] = 0xFF;
  bytes[1] = 0xFF;
  const std::uint32_t r = FrameChecksum(bytes);
  std::uint32_t expected = 0xFFFF;
  // Seven rotations by 5 come to 35 bits, which is a rotation by 3 modulo 32, so expected ends as
  // 0x7FFF8.
  for (int i = 0; i < 7; ++i) expected = (expected << 5) | (expected >> 27);
  EXPECT_EQ(r, expected);
}

// The 0x6E43 of "abc" from the worked examples is laid out as 43 6E, followed by two zero bytes.
TEST(ChecksumField, LeastSignificantByteFirst) {
  const auto abc = ChecksumField(Ascii("abc"));
  EXPECT_EQ(HexText(Bytes(abc.begin(), abc.end())), "43 6E 00 00");
  const auto empty = ChecksumField(Bytes{});
  EXPECT_EQ(HexText(Bytes(empty.begin(), empty.end())), "00 00 00 00");
}

struct AddressCase {
  const char* text;
  const char* bytes;  // nullptr: malformed
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseDeviceAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseDeviceAddressTable, GivesBytesOrFormatError) {
  const AddressCase& c = GetParam();
  // The address table is about the text as BuildFrame passes it: cut first.
  auto build = [&] { return BuildFrame(c.text, "1.1.1", 6, 1, Bytes{0x01, 0x00}); };
  // An accepted text is checked by the frame's first three bytes, where BuildFrame puts the
  // destination address.
  if (c.bytes) {
    const Bytes frame = build();
    EXPECT_EQ(HexText(Bytes(frame.begin(), frame.begin() + 3)), c.bytes) << '"' << c.text << '"';
  } else {
    // A rejected text must throw EFormatError carrying the fixed address message; returning any
    // frame fails the case.
    try {
      build();
      FAIL() << "accepted \"" << c.text << '"';
    } catch (const EFormatError& e) {
      EXPECT_STREQ(e.what(), "Неправильно задан адрес устройства");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AddressTexts, ParseDeviceAddressTable,
    ::testing::Values(AddressCase{" 1.2.3 ", "01 02 03"}, AddressCase{"0.0.0", "00 00 00"},
                      AddressCase{"300.1.-1", "2C 01 FF"}, AddressCase{"100.200.250.1", "64 C8 FA"},
                      AddressCase{"    100.100.100", nullptr}, AddressCase{"1.2", nullptr},
                      AddressCase{"1..3", nullptr}, AddressCase{"1.2.", nullptr},
                      AddressCase{"a.b.c", nullptr}, AddressCase{"1.2.3.4", nullptr},
                      AddressCase{"1.2.3 x", nullptr}, AddressCase{"", nullptr},
                      AddressCase{"256.+7. 9", "00 07 09"},
                      AddressCase{"1.2.3456789012", "01 02 15"}, AddressCase{"1.-.3", nullptr},
                      AddressCase{"\t1.2.3\r\n", "01 02 03"},
                      // Inside the address only spaces before a number are skipped.
                      AddressCase{"1.  2.3", "01 02 03"}, AddressCase{"1 .2.3", nullptr},
                      AddressCase{"1.\t2.3", nullptr}, AddressCase{"1.- 2.3", nullptr}));

// Each number must fit a signed 32-bit int. 2147483647 gives FF and -2147483648 gives 00, while
// one past either end is a format error rather than a wrap to the low byte.
TEST(ParseDeviceAddress, Int32Limits) {
  EXPECT_EQ(ParseDeviceAddress("2147483647.-2147483648.0"), (DeviceAddress{0xFF, 0x00, 0x00}));
  EXPECT_THROW(ParseDeviceAddress("2147483648.0.0"), EFormatError);
  EXPECT_THROW(ParseDeviceAddress("-2147483649.0.0"), EFormatError);
}

// In order: destination FF FF FF, own 01 01 01, the bytes 06 and 01, length 02 00, four header
// checksum bytes, the payload 01 00, then its checksum field.
TEST(BuildFrame, ReadRecordOneWorkedExample) {
  EXPECT_EQ(HexText(BuildFrame("255.255.255", "1.1.1", 6, 1, Bytes{0x01, 0x00})),
            "FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 01 00 00 01 00 00");
}

// 14 header bytes, 7 payload bytes and 4 checksum bytes make 25. The length 7 sits at bytes 8 and
// 9, low byte first.
TEST(BuildFrame, SevenBytePayload) {
  const Bytes frame = BuildFrame("255.255.255", "1.1.1", 8, 1, Bytes(7, 0x11));
  ASSERT_EQ(frame.size(), 25u);
  EXPECT_EQ(frame[8], 0x07);
  EXPECT_EQ(frame[9], 0x00);
}

// 14 + 0 + 4 = 18 bytes. The checksum of an empty payload is zero, as FrameChecksum(Bytes{}) is.
TEST(BuildFrame, EmptyPayloadStillGetsItsChecksumField) {
  const Bytes frame = BuildFrame("1.2.3", "1.1.1", 6, 1, Bytes{});
  ASSERT_EQ(frame.size(), 18u);
  EXPECT_EQ(HexText(Bytes(frame.end() - 4, frame.end())), "00 00 00 00");
}

// 65539 is 0x10003, so the length field keeps only 03 00, while the whole payload is still
// written.
TEST(BuildFrame, LengthFieldIsModulo65536) {
  const Bytes frame = BuildFrame("1.2.3", "1.1.1", 6, 1, Bytes(65536 + 3, 0));
  EXPECT_EQ(frame[8], 0x03);
  EXPECT_EQ(frame[9], 0x00);
  EXPECT_EQ(frame.size(), 18u + 65536 + 3);
}

// The own address goes through the same parsing, so "1.1" is rejected as well.
TEST(BuildFrame, BadOwnAddressIsAFormatErrorToo) {
  EXPECT_THROW(BuildFrame("1.2.3", "1.1", 6, 1, Bytes{}), EFormatError);
}

// A well-formed reply with a payload of `length` bytes of `fill`.
Bytes Reply(std::size_t length, std::uint8_t fill = 0x5A) {
  // The frame is addressed to 1.1.1 from 9.9.9, and its size is length + 18.
  return BuildFrame("1.1.1", "9.9.9", 6, 1, Bytes(length, fill));
}

// An empty block means nothing arrived: the result is empty and no exception is thrown.
TEST(AcceptReply, EmptyBlockIsNoReply) {
  EXPECT_TRUE(AcceptReply(Bytes{}).empty());
}

// Blocks shorter than the 14-byte header throw EProtocolCancel with the bad-packet message. A full
// header with a bad checksum only gives an empty result.
TEST(AcceptReply, ShortBlocksAreBadPackets) {
  for (std::size_t n : {1u, 5u, 13u}) {
    try {
      AcceptReply(Bytes(n, 0));
      FAIL() << n;
    } catch (const EProtocolCancel& e) {
      EXPECT_STREQ(e.what(), "Ошибочный пакет");
    }
  }
}

// With a zero length field, the 14-byte block is accepted whole. Bytes after it are kept, not
// checked.
TEST(AcceptReply, ZeroLengthPayloadTakesTheWholeBlock) {
  Bytes ack = Reply(0);
  ack.resize(14);  // an acknowledgement carries no payload checksum
  EXPECT_EQ(AcceptReply(ack), ack);
  Bytes longer = ack;
  longer.insert(longer.end(), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(AcceptReply(longer), longer);
}

// Flipping one bit of a header checksum byte makes the acknowledgement no reply.
TEST(AcceptReply, BadHeaderChecksumIsNoReply) {
  Bytes ack = Reply(0);
  ack.resize(14);
  ack[12] ^= 0x01;
  EXPECT_TRUE(AcceptReply(ack).empty());
}

// 13 payload bytes make 14 + 13 + 4 = 31. A changed payload byte, a block one byte short, or two
// frames back to back are each rejected as no reply.
TEST(AcceptReply, RecordSizedReply) {
  const Bytes good = Reply(13);
  ASSERT_EQ(good.size(), 31u);
  EXPECT_EQ(AcceptReply(good), good);

  Bytes changed = good;
  changed[20] ^= 0x40;
  EXPECT_TRUE(AcceptReply(changed).empty());

  Bytes cut(good.begin(), good.end() - 1);
  EXPECT_TRUE(AcceptReply(cut).empty());

  Bytes two = good;
  two.insert(two.end(), good.begin(), good.end());
  EXPECT_TRUE(AcceptReply(two).empty());
}

// 14 + 262 + 4 = 280 bytes, the largest block accepted.
TEST(AcceptReply, LongestAcceptablePayload) {
  const Bytes longest = Reply(262);
  EXPECT_EQ(longest.size(), kMaxBlockSize);
  EXPECT_EQ(AcceptReply(longest), longest);
}

}  // namespace
}  // namespace ztv
