// A ZTV.txt log's bytes through what `archive import` reads them with: the
// line splitter, handed the bytes in pieces of any size, and the line reader
// behind it. The lines come out the same however the bytes were cut, one per
// line end, as UTF-8, at most kLogLineKept bytes of each kept; a reading has
// a date and time that one of the date forms writes as the line's start
// (leading zeros aside) and the three values that the line ends with, each
// one the instrument can give; a refused line says why and yields no
// reading. A long input is read in memory that does not grow with it.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "LogImport.h"
#include "Records.h"

using namespace ztv;

namespace {

// The date forms of the computer that imports: the usual Russian ones, the
// US ones (12-hour clock), and one with month names.
RegionalFormats CurrentForms(std::uint8_t choice) {
  RegionalFormats f = RegionalFormats::Russian();
  switch (choice % 3) {
    case 1:
      f = RegionalFormats{};
      f.shortDatePattern = "M/d/yyyy";
      f.longTimePattern = "h:mm:ss AP";
      f.dateSeparator = "/";
      break;
    case 2:
      f.shortDatePattern = "d MMMM yyyy";
      f.longTimePattern = "HH:mm";
      f.dateSeparator = " ";
      break;
    default:
      break;
  }
  return f;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool StrictUtf8(std::string_view s, std::size_t* characters = nullptr) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t more = 0;
    char32_t value = 0;
    if (c < 0x80) {
      more = 0;
      value = c;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (value < least[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  if (characters) *characters = count;
  return true;
}

// A date text compared leaving out leading zeros and the letter case of
// ASCII: each run of digits as its value, every other byte as it is.
std::string Normalized(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] >= '0' && text[i] <= '9') {
      std::size_t end = i;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      std::size_t first = i;
      while (first + 1 < end && text[first] == '0') ++first;
      out += '#';
      out.append(text.substr(first, end - first));
      out += '#';
      i = end;
    } else {
      const auto c = static_cast<unsigned char>(text[i]);
      out += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
      ++i;
    }
  }
  return out;
}

bool ValidStamp(const DateTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
         t.second <= 59 && t.millisecond >= 0 && t.millisecond <= 999;
}

// A number as the C library reads it: the whole word or nothing; `exact`
// false when it lies beyond a double's range (too large, or too small for a
// normal double).
std::optional<double> Number(const std::string& word, bool* exact = nullptr) {
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(word.c_str(), &end);
  if (exact) *exact = errno != ERANGE;
  if (end != word.c_str() + word.size()) return std::nullopt;
  return value;
}

// What the record words give: a flow speed of 0..65535 hundredths of m/s, a
// dose rate of 0 or 1E-34..1.023E32 Sv/h (a 10-bit mantissa times a power of
// ten), a temperature of 0..65535 K.
constexpr double kMostFlowSpeed = 655.35;
constexpr double kLeastDoseRate = 1E-34;
constexpr double kMostDoseRate = 1.023E32;

bool DoseTheInstrumentGives(double dose) {
  return dose == 0 || (dose >= kLeastDoseRate && dose <= kMostDoseRate);
}

// One line's outcome against the line itself.
void CheckOutcome(const std::string& line, const LogLineOutcome& outcome,
                  const std::vector<RegionalFormats>& forms) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  const bool blank = text.find_first_not_of(" \t\r") == std::string::npos;
  FUZZ_CHECK(blank == (outcome.kind == LogLineOutcome::Kind::Blank), "blank %d, kind %d", blank,
             static_cast<int>(outcome.kind));
  FUZZ_CHECK(outcome.problem.empty() == (outcome.kind != LogLineOutcome::Kind::OutOfRange),
             "kind %d with problem \"%s\"", static_cast<int>(outcome.kind),
             outcome.problem.c_str());
  if (outcome.kind == LogLineOutcome::Kind::Blank ||
      outcome.kind == LogLineOutcome::Kind::NotALine) {
    return;
  }
  // The start and the last three words, split on every blank.
  std::vector<std::string> words;
  for (std::size_t start = 0;;) {
    const std::size_t blankAt = text.find(' ', start);
    words.push_back(text.substr(start, blankAt - start));
    if (blankAt == std::string::npos) break;
    start = blankAt + 1;
  }
  FUZZ_CHECK(words.size() >= 4, "a reading from %zu words", words.size());
  const std::string& flowWord = words[words.size() - 3];
  const std::string& celsiusWord = words[words.size() - 2];
  const std::string& doseWord = words[words.size() - 1];
  const std::size_t startLength =
      text.size() - flowWord.size() - celsiusWord.size() - doseWord.size() - 3;
  const std::string start = text.substr(0, startLength);
  bool flowExact = false;
  bool celsiusExact = false;
  bool doseExact = false;
  const auto flow = Number(flowWord, &flowExact);
  const auto celsius = Number(celsiusWord, &celsiusExact);
  const auto dose = Number(doseWord, &doseExact);

  if (outcome.kind == LogLineOutcome::Kind::OutOfRange) {
    // At least one value is really beyond what the instrument gives.
    const bool flowOk = flow && flowExact && *flow >= 0 && *flow <= kMostFlowSpeed;
    const bool celsiusOk = celsius && celsiusExact && std::floor(*celsius) == *celsius &&
                           *celsius >= -273 && *celsius <= 0xFFFF - 273 &&
                           celsiusWord.find_first_not_of("-0123456789") == std::string::npos;
    const bool doseOk = dose && doseExact && DoseTheInstrumentGives(*dose);
    FUZZ_CHECK(!(flowOk && celsiusOk && doseOk), "\"%s\" refused: %s", text.c_str(),
               outcome.problem.c_str());
    return;
  }

  // A reading: its values are the line's, each one the instrument gives.
  const ArchivedReading& r = outcome.reading;
  FUZZ_CHECK(r.source == ArchiveSource::Log, "source");
  FUZZ_CHECK(flow && celsius && dose, "\"%s\" read without three numbers", text.c_str());
  FUZZ_CHECK(
      std::isfinite(r.flowSpeed) && std::isfinite(r.temperature) && std::isfinite(r.doseRate),
      "\"%s\": a value not finite", text.c_str());
  FUZZ_CHECK(r.flowSpeed == *flow && r.flowSpeed >= 0 && r.flowSpeed <= kMostFlowSpeed,
             "\"%s\": flow %.17g", text.c_str(), r.flowSpeed);
  FUZZ_CHECK(r.temperature == *celsius + 273 && r.temperature >= 0 && r.temperature <= 0xFFFF &&
                 std::floor(r.temperature) == r.temperature,
             "\"%s\": temperature %.17g K", text.c_str(), r.temperature);
  FUZZ_CHECK(r.doseRate == *dose && DoseTheInstrumentGives(r.doseRate), "\"%s\": dose rate %.17g",
             text.c_str(), r.doseRate);
  FUZZ_CHECK(!std::signbit(r.flowSpeed) && !std::signbit(r.doseRate), "\"%s\": a negative zero",
             text.c_str());

  // The time: a real one, and the line's start is how one of the forms
  // writes it (with the time, or the date alone at midnight).
  FUZZ_CHECK(ValidStamp(r.stamp), "\"%s\": %d-%d-%d %d:%d:%d.%d", text.c_str(), r.stamp.year,
             r.stamp.month, r.stamp.day, r.stamp.hour, r.stamp.minute, r.stamp.second,
             r.stamp.millisecond);
  const std::string wanted = Normalized(start);
  bool written = false;
  for (const RegionalFormats& f : forms) {
    const std::string withTime =
        FormatDateTime(r.stamp, f.shortDatePattern + " " + f.longTimePattern, f);
    if (Normalized(withTime) == wanted) written = true;
    if (!HasTimeOfDay(r.stamp) && Normalized(DateText(r.stamp, f)) == wanted) written = true;
  }
  FUZZ_CHECK(written, "\"%s\": the time %d-%d-%d %d:%d:%d is not the line's", text.c_str(),
             r.stamp.year, r.stamp.month, r.stamp.day, r.stamp.hour, r.stamp.minute,
             r.stamp.second);
}

// The most memory in use since Watch(): the allocator's own count, looked at
// on every allocation while watched.
struct MemoryPeak {
  static inline bool watching = false;
  static inline std::size_t base = 0;
  static inline std::size_t peak = 0;
  static void OnAllocation(const volatile void*, std::size_t) {
    if (!watching) return;
    const std::size_t now = __sanitizer_get_current_allocated_bytes();
    if (now > base) peak = std::max(peak, now - base);
  }
  static void OnFree(const volatile void*) {}
  static void Watch() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnFree) != 0;
    FUZZ_CHECK(installed, "no allocation hook");
    base = __sanitizer_get_current_allocated_bytes();
    peak = 0;
    watching = true;
  }
  static std::size_t Stop() {
    watching = false;
    return peak;
  }
};

struct Line {
  long long number;
  std::string text;
  bool cut;
  bool operator==(const Line&) const = default;
};

// A tiny generator for the piece sizes, so that the input's bytes all go to
// the file.
struct Pieces {
  std::uint32_t state;
  std::size_t Next(std::size_t most) {
    state = state * 1103515245u + 12345u;
    return 1 + (state >> 8) % most;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  const std::uint8_t seed = data[1];
  const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::vector<RegionalFormats> forms = UsualLogDateForms(CurrentForms(choice));

  // The whole file at once, then in pieces of 1..N bytes: the same lines.
  std::vector<Line> whole;
  LogLineSplitter once([&](long long n, const std::string& t, bool cut) {
    whole.push_back({n, t, cut});
  });
  once.Add(file);
  once.End();
  std::vector<Line> pieces;
  LogLineSplitter bit([&](long long n, const std::string& t, bool cut) {
    pieces.push_back({n, t, cut});
  });
  Pieces cutter{seed};
  const std::size_t most = 1 + seed % 64;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t n = std::min(cutter.Next(most), file.size() - at);
    bit.Add(file.substr(at, n));
    bit.Add({});  // an empty read changes nothing
    at += n;
  }
  bit.End();
  FUZZ_CHECK(whole == pieces, "%zu lines at once, %zu in pieces", whole.size(), pieces.size());

  // One line per line end, and the last one when it has none.
  std::vector<std::string_view> raw;
  for (std::size_t start = 0; start < file.size();) {
    const std::size_t end = file.find('\n', start);
    raw.push_back(file.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  FUZZ_CHECK(whole.size() == raw.size(), "%zu lines, %zu line ends", whole.size(), raw.size());

  LogLineReader reader(forms, {1, 2, 3}, 5);
  std::size_t readings = 0;
  std::size_t refused = 0;
  std::size_t blanks = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const Line& line = whole[i];
    FUZZ_CHECK(line.number == static_cast<long long>(i) + 1, "line %lld at %zu", line.number, i);
    std::size_t characters = 0;
    FUZZ_CHECK(StrictUtf8(line.text, &characters), "line %lld is no UTF-8", line.number);
    FUZZ_CHECK(line.cut == (raw[i].size() > kLogLineKept), "line %lld of %zu bytes: cut %d",
               line.number, raw[i].size(), line.cut);
    std::string_view kept = raw[i];
    if (line.cut) {
      FUZZ_CHECK(characters <= kLogLineKept, "line %lld keeps %zu characters", line.number,
                 characters);
    } else {
      if (!kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
      if (i == 0 && kept.substr(0, 3) == "\xEF\xBB\xBF" && StrictUtf8(kept)) kept.remove_prefix(3);
      if (StrictUtf8(kept)) {
        FUZZ_CHECK(line.text == kept, "line %lld: UTF-8 changed", line.number);
      } else {
        // Read as a one-byte code page: a character per byte, the ASCII
        // ones as they were.
        FUZZ_CHECK(characters == kept.size(), "line %lld: %zu characters of %zu bytes", line.number,
                   characters, kept.size());
        std::string ascii;
        for (const char c : kept) {
          if (static_cast<unsigned char>(c) < 0x80) ascii += c;
        }
        std::string asciiOut;
        for (const char c : line.text) {
          if (static_cast<unsigned char>(c) < 0x80) asciiOut += c;
        }
        FUZZ_CHECK(ascii == asciiOut, "line %lld: ASCII changed", line.number);
      }
    }

    const std::string shown = ShownLineText(line.text, line.cut);
    std::size_t shownCharacters = 0;
    FUZZ_CHECK(StrictUtf8(shown, &shownCharacters), "shown line %lld is no UTF-8", line.number);
    for (const char c : shown) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "shown line %lld: control",
                 line.number);
    }
    FUZZ_CHECK(shownCharacters <= kShownLineCharacters * 6 + 1, "shown line %lld: %zu", line.number,
               shownCharacters);

    const LogLineOutcome outcome = reader.Read(line.text);
    CheckOutcome(line.text, outcome, forms);
    switch (outcome.kind) {
      case LogLineOutcome::Kind::Reading:
        ++readings;
        break;
      case LogLineOutcome::Kind::Blank:
        ++blanks;
        break;
      default:
        ++refused;
        FUZZ_CHECK(outcome.reading.stamp == DateTime{} && outcome.reading.flowSpeed == 0 &&
                       outcome.reading.temperature == 0 && outcome.reading.doseRate == 0 &&
                       outcome.reading.readAtUtcMs == 0,
                   "a refused line carries a reading");
        break;
    }
  }
  FUZZ_CHECK(readings + refused + blanks == whole.size(), "lines lost");

  // A long file: the bytes again and again, the lines read but not kept,
  // while the memory in use stays within what one line needs: its kept part
  // (under 8 KiB as the string grows), that as UTF-8 (up to three bytes a
  // byte: 12 KiB) and the reader's copies of it and its words (2 x 12 KiB),
  // 44 KiB at most; the bound, 64 KiB, is a quarter of the longest file fed.
  // Without a line end the file is one line of 256 KiB; with line ends its
  // lines are short, and they are read up to kMostLines of them. The bytes
  // go in as a file is read: pieces of some KiB, here the file again and
  // again.
  const auto lineEnds = static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n'));
  if ((choice & 0x80) && !file.empty()) {
    constexpr std::size_t kMostLines = 64;
    constexpr std::size_t kBound = 16 * kLogLineKept;
    const std::size_t times = lineEnds == 0 ? (256 * 1024 + file.size() - 1) / file.size()
                                            : std::max<std::size_t>(1, kMostLines / lineEnds);
    std::string piece;
    const std::size_t perPiece = std::max<std::size_t>(1, std::min(times, 4096 / file.size()));
    for (std::size_t k = 0; k < perPiece; ++k) piece.append(file);
    const std::size_t longSize = times * file.size();
    long long lines = 0;
    // One line of UTF-8 keeps its start as it was, less a character the cut
    // went through.
    const bool oneUtf8Line =
        lineEnds == 0 && StrictUtf8(file) && file.substr(0, 3) != "\xEF\xBB\xBF";
    LogLineSplitter longSplitter([&](long long n, const std::string& t, bool cut) {
      FUZZ_CHECK(t.size() <= 3 * kLogLineKept, "line %lld of %zu bytes", n, t.size());
      std::size_t characters = 0;
      FUZZ_CHECK(StrictUtf8(t, &characters) && (!cut || characters <= kLogLineKept),
                 "long line %lld: %zu characters, cut %d", n, characters, cut);
      if (oneUtf8Line) {
        FUZZ_CHECK(cut && t.size() <= kLogLineKept && t.size() + 3 >= kLogLineKept,
                   "a long line keeps %zu bytes", t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
          FUZZ_CHECK(t[i] == file[i % file.size()], "a long line changed at byte %zu", i);
        }
      }
      (void)reader.Read(t);
      lines = n;
    });
    MemoryPeak::Watch();
    for (std::size_t fed = 0; fed < times; fed += perPiece) {
      longSplitter.Add(
          std::string_view(piece).substr(0, std::min(perPiece, times - fed) * file.size()));
    }
    longSplitter.End();
    const std::size_t peak = MemoryPeak::Stop();
    FUZZ_CHECK(peak <= kBound, "%zu bytes in use for %lld lines of %zu bytes", peak, lines,
               longSize);
  }
  return 0;
}
