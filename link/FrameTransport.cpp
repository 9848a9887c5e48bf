/*
 * Builds request frames in the header's layout and judges received blocks by the same layout.
 * BuildFrame parses both address texts, fills the 10 header bytes, then appends ChecksumField over
 * the header and over the payload. AcceptReply recomputes those fields on a block, and
 * IsCompleteBlock also demands that the block end exactly where the header's length says.
 */
#include "FrameTransport.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "Errors.h"
#include "PlainText.h"

namespace ztv {

// An odd first byte seeds r so that the pairs after it end on the last byte: 01 02 03 gives r = 1,
// rotated to 0x20, xor 0x0203 = 0x0223; no bytes at all give 0.
std::uint32_t FrameChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t r = 0;
  std::size_t j = 0;
  if (size % 2 == 1) {
    r = data[0];
    j = 1;
  }
  for (; j < size; j += 2) {
    r = (r << 5) | (r >> 27);
    r ^= static_cast<std::uint32_t>(data[j]) << 8 | data[j + 1];
  }
  return r;
}

std::uint32_t FrameChecksum(const Bytes& bytes) {
  return FrameChecksum(bytes.data(), bytes.size());
}

std::array<std::uint8_t, 4> ChecksumField(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t r = FrameChecksum(data, size);
  // So 0x0223 is stored as 23 02 00 00.
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
          static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24)};
}

std::array<std::uint8_t, 4> ChecksumField(const Bytes& bytes) {
  return ChecksumField(bytes.data(), bytes.size());
}

namespace {

static_assert(sizeof(int) == sizeof(std::int32_t), "an address part is a 32-bit integer");

// The standard signed 32-bit conversion: leading blanks (spaces only), an
// optional sign, then decimal digits and nothing else.
std::optional<std::int32_t> ToInt32(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return ParseDecimalInt(text);
}

// The first `count` characters of a UTF-8 text.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool startsCharacter = (byte & 0xC0) != 0x80;
    // Only lead bytes count as characters, so the cut falls before the (count+1)th character and
    // never splits a multi-byte one; shorter text comes back whole.
    if (startsCharacter && characters++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace

DeviceAddress ParseDeviceAddress(std::string_view text) {
  const EFormatError malformed(text::kBadDeviceAddress);
  const std::string trimmed = TrimBlanks(text);
  std::string_view rest = trimmed;
  std::string_view parts[3];
  for (int k = 0; k < 2; ++k) {
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) throw malformed;
    parts[k] = rest.substr(0, dot);
    rest = rest.substr(dot + 1);
  }
  if (rest.empty()) throw malformed;
  parts[2] = rest;
  DeviceAddress address{};
  for (int k = 0; k < 3; ++k) {
    const auto value = ToInt32(parts[k]);
    if (!value) throw malformed;
    // Only the low byte is kept: 257 gives 01, -1 gives FF.
    address[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFF);
  }
  return address;
}

Bytes BuildFrame(std::string_view deviceAddress, std::string_view ownAddress, std::uint8_t command,
                 std::uint8_t flag, const Bytes& payload) {
  const DeviceAddress device =
      ParseDeviceAddress(FirstCharacters(deviceAddress, kAddressTextWidth));
  const DeviceAddress own = ParseDeviceAddress(FirstCharacters(ownAddress, kAddressTextWidth));
  // The length field holds the size modulo 65536 while the whole payload is copied: 300 bytes give
  // 2C 01.
  const std::size_t length = payload.size() % 65536;

  // Requests always carry the payload checksum field, even with no payload, where it is four zero
  // bytes.
  Bytes frame(kMinFrameSize + payload.size() + 4);
  std::copy(device.begin(), device.end(), frame.begin());
  std::copy(own.begin(), own.end(), frame.begin() + 3);
  frame[6] = command;
  frame[7] = flag;
  frame[8] = static_cast<std::uint8_t>(length & 0xFF);
  frame[9] = static_cast<std::uint8_t>(length >> 8);
  // Computed only after bytes 0..9 are all written.
  const auto headerField = ChecksumField(frame.data(), kHeaderSize);
  std::copy(headerField.begin(), headerField.end(), frame.begin() + kHeaderSize);
  std::copy(payload.begin(), payload.end(), frame.begin() + kMinFrameSize);
  const auto payloadField = ChecksumField(payload);
  std::copy(payloadField.begin(), payloadField.end(), frame.end() - 4);
  return frame;
}

Bytes AcceptReply(const Bytes& block) {
  const std::size_t n = block.size();
  if (n == 0) return {};
  if (n < kMinFrameSize) throw EProtocolCancel(text::kBadPacket);
  const auto headerField = ChecksumField(block.data(), kHeaderSize);
  if (!std::equal(headerField.begin(), headerField.end(), block.begin() + kHeaderSize)) return {};
  const std::size_t length = block[8] + 256u * block[9];
  // With length 0 the block is accepted whatever follows its 14 bytes; IsCompleteBlock is what
  // checks the size.
  if (length == 0) return block;
  // 14 + length + 4: length 6 needs 24 bytes.
  if (n != length + 18) return {};
  const auto payloadField = ChecksumField(block.data() + kMinFrameSize, length);
  if (!std::equal(payloadField.begin(), payloadField.end(), block.end() - 4)) return {};
  return block;
}

bool IsCompleteBlock(const Bytes& block) {
  if (block.size() < kMinFrameSize) return false;
  const std::size_t length = block[8] + 256u * block[9];
  const std::size_t whole = length == 0 ? kMinFrameSize : length + 18;
  // 20 bytes whose header says length 0 pass AcceptReply, yet are no complete block here.
  return block.size() == whole && !AcceptReply(block).empty();
}

}  // namespace ztv
