#pragma once
// Request frames, their checksums and the rules by which a received block is
// accepted as a reply. Pure functions without state.
//
// Frame layout (n = payload length):
//   0  3  device address        3  3  own address (01 01 01)
//   6  1  command               7  1  flag (1)
//   8  2  payload length, low byte first
//  10  4  checksum field of bytes 0..9
//  14  n  payload
//  14+n 4 checksum field of the payload
// A reply with payload length 0 ends after the header checksum (14 bytes).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace ztv {

inline constexpr std::string_view kOwnAddress = "1.1.1";
inline constexpr std::uint8_t kRequestFlag = 1;
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kMinFrameSize = 14;      // header + its checksum field
inline constexpr std::size_t kMaxBlockSize = 280;     // the most one read takes
inline constexpr std::size_t kAddressTextWidth = 11;  // "xxx.yyy.zzz"

using DeviceAddress = std::array<std::uint8_t, 3>;

// Odd length: starts with the first byte alone; then every pair of bytes,
// high byte first, is xor-ed in after a 5-bit left rotation.
std::uint32_t FrameChecksum(const std::uint8_t* data, std::size_t size);
std::uint32_t FrameChecksum(const Bytes& bytes);

// The checksum as 4 bytes, least significant first.
std::array<std::uint8_t, 4> ChecksumField(const std::uint8_t* data, std::size_t size);
std::array<std::uint8_t, 4> ChecksumField(const Bytes& bytes);

// "xxx.yyy.zzz" -> 3 bytes (low 8 bits of each signed 32-bit integer).
// Throws EFormatError "Неправильно задан адрес устройства".
DeviceAddress ParseDeviceAddress(std::string_view text);

// The complete request frame. Each address text is cut to its first 11
// characters before it is parsed. Throws EFormatError for a bad address.
Bytes BuildFrame(std::string_view deviceAddress, std::string_view ownAddress, std::uint8_t command,
                 std::uint8_t flag, const Bytes& payload);

// The reply acceptance rules for one received block: returns the whole block
// when it is a reply, the empty string when it is none; throws
// EProtocolCancel "Ошибочный пакет" for a block of 1 to 13 bytes.
Bytes AcceptReply(const Bytes& block);

// True when the block is exactly one frame by its header's own length, as the
// acceptance rules judge it: 14 bytes with a good header checksum and payload
// length 0, or payload length + 18 bytes with both checksums good. A block
// with anything after such a frame is not complete in this sense.
bool IsCompleteBlock(const Bytes& block);

}  // namespace ztv
