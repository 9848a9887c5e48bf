#pragma once
// Blanks and whole numbers in plain text, read the same way by every layer:
// the device address, the port box's text, the saved settings and the
// command line's numbers.

#include <optional>
#include <string>
#include <string_view>

namespace ztv {

// The text without leading and trailing blanks and control characters (byte
// codes 0..32). Bytes of multi-byte UTF-8 characters are kept.
std::string TrimBlanks(std::string_view text);

enum class Sign { Allowed, NotAllowed };

// A whole decimal number: an optional + or - (unless `sign` is NotAllowed)
// and at least one digit, nothing else (no blanks), within int's range.
std::optional<int> ParseDecimalInt(std::string_view text, Sign sign = Sign::Allowed);

}  // namespace ztv
