#pragma once
// Byte strings: frames, payloads, addresses and replies. Any byte value,
// zero included, with an explicit length; the empty string stands for
// "no reply".

#include <cstdint>
#include <string>
#include <vector>

namespace ztv {

using Bytes = std::vector<std::uint8_t>;

// "FF FF 01" style text of a byte string, for messages and test output.
std::string HexText(const Bytes& bytes);

// Parses "FF FF 01" (blanks optional between pairs); throws std::invalid_argument.
Bytes BytesFromHex(const std::string& text);

}  // namespace ztv
