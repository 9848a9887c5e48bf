// Address texts and request frames from any text: ParseDeviceAddress gives
// three bytes or the one format error; BuildFrame gives 18 + payload bytes
// that the reply acceptance rules take whole, with both addresses in place.
#include <algorithm>
#include <climits>
#include <optional>

#include "Errors.h"
#include "FrameTransport.h"
#include "FuzzCheck.h"

using namespace ztv;

namespace {

// A second reading of the address text, kept as plain as the rules: trim
// codes <= 32, split at the first two dots, each part blanks + sign + digits
// within 32 bits.
std::optional<DeviceAddress> Reference(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  const auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('.', first + 1);
  if (second == std::string_view::npos || second + 1 == text.size()) return std::nullopt;
  const std::string_view parts[3] = {
      text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
  DeviceAddress address{};
  for (int k = 0; k < 3; ++k) {
    std::string_view p = parts[k];
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    bool negative = false;
    if (!p.empty() && (p.front() == '-' || p.front() == '+')) {
      negative = p.front() == '-';
      p.remove_prefix(1);
    }
    if (p.empty()) return std::nullopt;
    long long value = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
      value = std::min(value * 10 + (c - '0'), 1LL << 40);
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    address[k] = static_cast<std::uint8_t>(value & 0xFF);
  }
  return address;
}

std::optional<DeviceAddress> Parsed(std::string_view text) {
  try {
    return ParseDeviceAddress(text);
  } catch (const EFormatError& error) {
    FUZZ_CHECK(error.Message() == text::kBadDeviceAddress, "message %s", error.what());
    return std::nullopt;
  }
}

// The first 11 characters of a UTF-8 text.
std::string_view First11(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == 11) {
      return text.substr(0, i);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string address = in.Text(40);
  const std::uint8_t command = in.Byte();
  const std::uint8_t flag = in.Byte();
  const std::string_view rest = in.Rest();
  const Bytes payload(rest.begin(), rest.end());

  const auto parsed = Parsed(address);
  const auto reference = Reference(address);
  FUZZ_CHECK(parsed.has_value() == reference.has_value(), "\"%s\": parsed %d, reference %d",
             address.c_str(), parsed.has_value(), reference.has_value());
  if (parsed) FUZZ_CHECK(*parsed == *reference, "\"%s\": bytes differ", address.c_str());

  Bytes frame;
  try {
    frame = BuildFrame(address, kOwnAddress, command, flag, payload);
  } catch (const EFormatError&) {
    FUZZ_CHECK(!Parsed(First11(address)), "\"%s\" parses but builds no frame", address.c_str());
    return 0;
  }
  const auto device = Parsed(First11(address));
  FUZZ_CHECK(device.has_value(), "\"%s\" builds a frame but does not parse", address.c_str());
  FUZZ_CHECK(frame.size() == 18 + payload.size(), "frame %zu bytes for a %zu-byte payload",
             frame.size(), payload.size());
  FUZZ_CHECK(std::equal(device->begin(), device->end(), frame.begin()), "device address");
  FUZZ_CHECK(frame[3] == 1 && frame[4] == 1 && frame[5] == 1, "own address");
  FUZZ_CHECK(frame[6] == command && frame[7] == flag, "command and flag");
  FUZZ_CHECK(frame[8] + 256u * frame[9] == payload.size() % 65536, "payload length");
  FUZZ_CHECK(std::equal(payload.begin(), payload.end(), frame.begin() + 14), "payload");
  // What we send is what an instrument would have to send back: accepted whole.
  if (!payload.empty() && payload.size() <= kMaxBlockSize - 18) {
    FUZZ_CHECK(AcceptReply(frame) == frame, "a built frame is no reply");
  }
  return 0;
}
