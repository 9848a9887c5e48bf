/*
 * Turns the ztv-cli command line into Options and builds the program's version and help texts.
 * ParseArguments works in passes. First it splits the arguments into option occurrences, looked up
 * in kOptions by long or short name, and plain arguments. Next it takes the command from the first
 * plain argument and returns early for help or version. It then checks each occurrence against the
 * command's bit and stores its converted value in Options, and finally consumes the command's
 * positional arguments and checks combinations. PortWaitSeconds, ExportFormat and CsvByteOrderMark
 * later derive defaults from the parsed Options.
 */
#include "Arguments.h"

#include <algorithm>
#include <cctype>

#include "Archive.h"
#include "ArchiveLocation.h"
#include "FormStorage.h"
#include "PlainText.h"
#include "Records.h"
#include "TextForms.h"

#ifndef ZTV_VERSION
// Fallback used when the build defines no version string; VersionText prints whatever this macro
// holds.
#define ZTV_VERSION "unknown"
#endif

namespace ztv::cli {

namespace {

// Which commands take an option.
enum : unsigned {
  // Each command gets its own bit. An option's `commands` field ORs the bits of the commands it
  // applies to, and ParseArguments tests it against CommandBit of the chosen command. kNone is
  // what CommandBit returns for a command absent from kCommands.
  kNone = 1u << 0,
  kPorts = 1u << 1,
  kSetClock = 1u << 2,
  kBanks = 1u << 3,
  kExport = 1u << 4,
  kRead = 1u << 5,
  kLog = 1u << 6,
  kArchive = 1u << 7,
  kDevice = kSetClock | kBanks | kExport | kRead | kLog,
  kArchiving = kExport | kRead | kLog,  // the commands that keep what they read
  kEvery = kNone | kPorts | kDevice | kArchive,
};

// Lets the switch in ParseArguments dispatch on an enum instead of comparing option strings a
// second time.
enum class Name {
  Help,
  Version,
  Port,
  PortWait,
  Address,
  Fast,
  Json,
  Quiet,
  Time,
  All,
  Force,
  Format,
  Output,
  Interval,
  Count,
  GiveUpAfter,
  Bom,
  NoBom,
  ArchivePath,
  NoArchive,
  From,
  To
};

// One row of the option table. When `takesValue` is set, the value comes after "=" in the long
// form, straight after the letter in the short form, or else from the next argument.
struct OptionRule {
  Name name;
  const char* longName;
  char shortName;  // 0: none
  bool takesValue;
  unsigned commands;
};

// Lookup scans every row by long name or short letter, so names must stay distinct. Adding an
// option needs a row here and a case in ParseArguments' switch.
constexpr OptionRule kOptions[] = {
    {Name::Help, "help", 'h', false, kEvery},
    {Name::Version, "version", 0, false, kEvery},
    {Name::Port, "port", 0, true, kDevice},
    {Name::PortWait, "port-wait", 0, true, kDevice},
    {Name::Address, "address", 0, true, kDevice | kArchive},
    {Name::Fast, "fast", 0, false, kDevice},
    {Name::Json, "json", 0, false, kPorts | kDevice | kArchive},
    {Name::Quiet, "quiet", 'q', false, kPorts | kDevice | kArchive},
    {Name::Time, "time", 0, true, kSetClock},
    {Name::All, "all", 0, false, kExport},
    {Name::Force, "force", 0, false, kExport | kArchive},
    {Name::Format, "format", 0, true, kExport | kArchive},
    {Name::Output, "output", 'o', true, kExport | kLog | kArchive},
    {Name::Interval, "interval", 0, true, kLog},
    {Name::Count, "count", 0, true, kLog},
    {Name::GiveUpAfter, "give-up-after", 0, true, kExport},
    {Name::Bom, "bom", 0, false, kExport | kArchive},
    {Name::NoBom, "no-bom", 0, false, kExport | kArchive},
    {Name::ArchivePath, "archive", 0, true, kArchiving | kArchive},
    {Name::NoArchive, "no-archive", 0, false, kArchiving},
    {Name::From, "from", 0, true, kArchive},
    {Name::To, "to", 0, true, kArchive},
};

// Ties a command word to its enum value and to its bit in the option masks.
struct CommandSpec {
  Command command;
  const char* name;
  unsigned bit;
};

// Scanned by CommandName, CommandBit and by ParseArguments when it matches the first plain
// argument.
constexpr CommandSpec kCommands[] = {
    {Command::Ports, "ports", kPorts}, {Command::SetClock, "set-clock", kSetClock},
    {Command::Banks, "banks", kBanks}, {Command::Export, "export", kExport},
    {Command::Read, "read", kRead},    {Command::Log, "log", kLog},
    {Command::Archive, "archive", kArchive},
};

struct ArchiveActionName {
  ArchiveAction action;
  const char* name;
};
// The words accepted right after "archive"; a word matching none of them is an error.
constexpr ArchiveActionName kArchiveActions[] = {
    {ArchiveAction::List, "list"},
    {ArchiveAction::Export, "export"},
    {ArchiveAction::Import, "import"},
    {ArchiveAction::Check, "check"},
    {ArchiveAction::InitServer, "init-server"},
};

// Gives "" for a command not in the table, such as Command::None.
const char* CommandName(Command command) {
  for (const auto& c : kCommands) {
    if (c.command == command) return c.name;
  }
  return "";
}

// Falls back to kNone for Command::None, which is in no table row.
unsigned CommandBit(Command command) {
  for (const auto& c : kCommands) {
    if (c.command == command) return c.bit;
  }
  return kNone;
}

// Wraps user text in guillemets so that blanks or empty values stay visible inside the Russian
// error messages.
std::string Quoted(const std::string& text) {
  return "«" + text + "»";
}

// The cast to unsigned char keeps bytes at 0x80 and above, such as those of UTF-8 letters, inside
// the range std::tolower accepts.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A whole decimal number from `min` to `max` (both within int's range),
// digits only (no sign), at most 12 of them.
std::optional<long long> WholeNumber(const std::string& text, long long min, long long max) {
  // The length cap rejects long digit strings before parsing, even ones with a small value:
  // "0000000000001" has 13 characters and fails although it means 1.
  if (text.size() > 12) return std::nullopt;
  const auto value = ParseDecimalInt(text, Sign::NotAllowed);
  // Out-of-range values fail like malformed ones, e.g. WholeNumber("60", 0, 59) gives nullopt.
  if (!value || *value < min || *value > max) return std::nullopt;
  return *value;
}

// The bytes of the UTF-8 character at `at`: its lead byte and the
// continuation bytes that follow (1 for a byte that starts none).
std::size_t Utf8CharacterLength(const std::string& text, std::size_t at) {
  // The lead byte gives the expected length: 0xF0 and up 4, 0xE0 and up 3, 0xC0 and up 2, anything
  // else 1. Example: lead 0xD0 followed by 0xB6 wants 2, and 0xB6 & 0xC0 == 0x80 so the length is
  // 2. Callers must pass `at` inside the string.
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t length = 1;
  // Stops at the end of the string or at the first byte that is not a continuation, so a cut-off
  // sequence yields a shorter length and nothing past the end is read.
  while (length < wanted && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// An option as found during the split. Whether it is allowed depends on the command, which may
// appear later on the line, so occurrences are collected first and checked afterwards.
struct Occurrence {
  const OptionRule* rule;
  std::string written;  // as the user wrote it, for messages
  std::optional<std::string> value;
};

}  // namespace

// Accepts exactly 16 characters, e.g. "2024-05-20T10:30" gives {2024, 5, 20, 10, 30, 0, 0}.
// Seconds and milliseconds are always 0, matching a clock that is set to the minute.
std::optional<DateTime> ParseClockTime(const std::string& text) {
  // YYYY-MM-DD HH:MM, 16 characters; a "T" may stand for the blank.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[13] != ':' ||
      (text[10] != ' ' && text[10] != 'T')) {
    return std::nullopt;
  }
  // Each field is a fixed slice passed to WholeNumber, which rejects signs, so a slice such as
  // "+5" fails.
  const auto part = [&](std::size_t at, std::size_t n, long long min, long long max) {
    return WholeNumber(text.substr(at, n), min, max);
  };
  const auto year = part(0, 4, 2000, 2099);
  const auto month = part(5, 2, 1, 12);
  const auto day = part(8, 2, 1, 31);
  const auto hour = part(11, 2, 0, 23);
  const auto minute = part(14, 2, 0, 59);
  if (!year || !month || !day || !hour || !minute) return std::nullopt;
  // The per-field ranges let 31 through for every month, so the day is checked again here:
  // "2023-02-29 10:00" fails.
  if (*day > DaysInMonth(static_cast<int>(*year), static_cast<int>(*month))) return std::nullopt;
  return DateTime{static_cast<int>(*year),
                  static_cast<int>(*month),
                  static_cast<int>(*day),
                  static_cast<int>(*hour),
                  static_cast<int>(*minute),
                  0,
                  0};
}

// Accepts a date (10 characters), a date with minutes (16) or a date with seconds (19). `endOfDay`
// widens a bound to the end of what was left out: "2024-05-20" becomes 23:59:59.999 and
// "2024-05-20 10:30" becomes 10:30:59.999. ParseArguments sets it only for --to.
std::optional<DateTime> ParseArchiveTime(const std::string& text, bool endOfDay) {
  // The date, then optionally " HH:MM" or " HH:MM:SS" ("T" for the blank).
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  // Position 0 is the four-digit year; every other field is two digits.
  const auto part = [&](std::size_t at, long long min, long long max) {
    return WholeNumber(text.substr(at, at == 0 ? 4 : 2), min, max);
  };
  // Years 1970..9999 are accepted here, wider than the 2000..2099 allowed for the device clock.
  const auto year = part(0, 1970, 9999);
  const auto month = part(5, 1, 12);
  const auto day = part(8, 1, 31);
  if (!year || !month || !day) return std::nullopt;
  if (*day > DaysInMonth(static_cast<int>(*year), static_cast<int>(*month))) return std::nullopt;
  DateTime t{static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day), 0, 0, 0, 0};
  if (text.size() == 10) {
    if (endOfDay) t = {t.year, t.month, t.day, 23, 59, 59, 999};
    return t;
  }
  // The separators after the date are checked only once the length is known to be 16 or 19, so
  // they are inside the string.
  if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':') return std::nullopt;
  const auto hour = part(11, 0, 23);
  const auto minute = part(14, 0, 59);
  if (!hour || !minute) return std::nullopt;
  t.hour = static_cast<int>(*hour);
  t.minute = static_cast<int>(*minute);
  if (text.size() == 19) {
    // Seconds need a ':' at position 16. With seconds given, milliseconds stay 0 even when
    // endOfDay is set.
    const auto second = text[16] == ':' ? part(17, 0, 59) : std::nullopt;
    if (!second) return std::nullopt;
    t.second = static_cast<int>(*second);
  } else if (endOfDay) {
    t.second = 59;
    t.millisecond = 999;
  }
  return t;
}

// An explicit --port-wait wins. Otherwise log waits one of its own intervals, and every other
// command waits kPortWaitDefault.
long long PortWaitSeconds(const Options& options) {
  if (options.portWait) return *options.portWait;
  return options.command == Command::Log ? options.interval : kPortWaitDefault;
}

// --format wins. With no file, standard output "-", or --all (where -o names a folder), the format
// is CSV. Otherwise the extension decides, ignoring case: "Data.JSON" gives Json. A name that is
// only ".json" is not longer than the extension and gives CSV.
FileFormat ExportFormat(const Options& options) {
  if (options.format) return *options.format;
  if (!options.output || options.all || *options.output == "-") return FileFormat::Csv;
  const std::string name = Lower(*options.output);
  const auto endsWith = [&](const char* ext) {
    const std::string e = ext;
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (endsWith(".json")) return FileFormat::Json;
  if (endsWith(".xlsx")) return FileFormat::Xlsx;
  return FileFormat::Csv;
}

// An explicit --bom or --no-bom wins. Otherwise the mark is written only to a file, and only if
// kCsvByteOrderMarkByDefault is set.
bool CsvByteOrderMark(const Options& options, bool toStandardOutput) {
  if (options.bom) return *options.bom;
  return !toStandardOutput && kCsvByteOrderMarkByDefault;
}

// The return after the switch covers enum values that no case names.
const char* FormatExtension(FileFormat format) {
  switch (format) {
    case FileFormat::Csv:
      return ".csv";
    case FileFormat::Json:
      return ".json";
    case FileFormat::Xlsx:
      return ".xlsx";
  }
  return ".csv";
}

// `xlsxWriter` tells whether this build can write .xlsx workbooks. On any error the result carries
// a Russian message in `error`, together with whatever options were stored before it.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, bool xlsxWriter) {
  ParsedArguments result;
  Options& o = result.options;
  // Each failure returns through this lambda, so `error` is set on the same object that holds the
  // options parsed so far.
  const auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  // Split the line into options (with their values) and plain arguments.
  std::vector<Occurrence> occurrences;
  std::vector<std::string> plain;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // A lone "-", an empty argument or anything not starting with '-' is plain. That is why "-o -"
    // works: "-" is taken whole as the value of -o.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      plain.push_back(arg);
      continue;
    }
    // After "--", every argument is plain, so a file named "-x" can still be given.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionRule* rule = nullptr;
    std::optional<std::string> value;
    std::string written;
    // Long form: the name runs up to the first '='. "--format=json" gives name "format" and value
    // "json"; "--output=" gives an empty value, which the Output case rejects later.
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      written = "--" + name;
      for (const auto& s : kOptions) {
        if (name == s.longName) rule = &s;
      }
      if (!rule) return fail("неизвестный параметр " + Quoted(written));
      // Text after '=' is the value even when it is empty, and a flag given with '=' is an error.
      if (eq != std::string::npos) {
        if (!rule->takesValue)
          return fail("параметр " + Quoted(written) + " не принимает значения");
        value = arg.substr(eq + 1);
      }
    } else {
      // "-" and the letter, the whole of it: a Cyrillic one ("-ж") is two
      // bytes, and half a character in a message is no text.
      written = arg.substr(0, 1 + Utf8CharacterLength(arg, 1));
      for (const auto& s : kOptions) {
        if (s.shortName != 0 && arg[1] == s.shortName) rule = &s;
      }
      if (!rule) return fail("неизвестный параметр " + Quoted(written));
      // Letters are not grouped: "-ofile.csv" gives -o the value "file.csv", but "-hq" fails, and
      // its message quotes the whole argument.
      if (arg.size() > 2) {
        if (!rule->takesValue) return fail("неизвестный параметр " + Quoted(arg));
        value = arg.substr(2);
      }
    }
    // A missing value is taken from the next argument even if it starts with '-'. "--port-wait -1"
    // therefore reaches WholeNumber and fails there, and "-o" as the last argument fails here.
    if (rule->takesValue && !value) {
      if (i + 1 >= arguments.size())
        return fail("параметру " + Quoted(written) + " нужно значение");
      value = arguments[++i];
    }
    occurrences.push_back({rule, written, value});
  }

  // The command: the first plain argument.
  if (!plain.empty()) {
    for (const auto& c : kCommands) {
      if (plain.front() == c.name) o.command = c.command;
    }
    if (o.command == Command::None) return fail("неизвестная команда " + Quoted(plain.front()));
    plain.erase(plain.begin());
  }
  // Help and version are found before any check that depends on the command. "export --help"
  // succeeds even without a bank number or with options that belong to other commands; only
  // options unknown altogether have already failed.
  for (const auto& occurrence : occurrences) {
    if (occurrence.rule->name == Name::Help) o.help = true;
    if (occurrence.rule->name == Name::Version) o.version = true;
  }
  if (o.help || o.version) return result;
  // Without help or version, a command is required.
  if (o.command == Command::None) return fail("не задана команда");

  const unsigned bit = CommandBit(o.command);
  for (const auto& occurrence : occurrences) {
    const OptionRule& rule = *occurrence.rule;
    // Example: "read --time ..." fails because the set-clock bit is not in the read bit.
    if ((rule.commands & bit) == 0) {
      return fail("параметр " + Quoted(occurrence.written) + " не относится к команде " +
                  Quoted(CommandName(o.command)));
    }
    // Flags carry no value and see "" here; options that take a value always have one by this
    // point.
    const std::string value = occurrence.value.value_or("");
    // A repeated option overwrites the earlier one; only --bom and --no-bom are checked against
    // each other.
    switch (rule.name) {
      case Name::Help:
      case Name::Version:
        break;
      case Name::Port:
        if (value.empty()) return fail("--port: не задан порт");
        o.port = value;
        break;
      case Name::PortWait: {
        const auto n = WholeNumber(value, 0, kPortWaitMax);
        if (!n) {
          return fail("--port-wait: целое число секунд от 0 (не ждать) до " +
                      std::to_string(kPortWaitMax) + ", а не " + Quoted(value));
        }
        o.portWait = *n;
        break;
      }
      // The address is stored as written, with no format check in this function.
      case Name::Address:
        o.address = value;
        break;
      case Name::Fast:
        o.fast = true;
        break;
      case Name::Json:
        o.json = true;
        break;
      case Name::Quiet:
        o.quiet = true;
        break;
      case Name::Time:
        // The field is assigned before the check, but a failure returns at once, so the bad value
        // is never used.
        o.time = ParseClockTime(value);
        if (!o.time) {
          return fail("--time: время в виде «ГГГГ-ММ-ДД ЧЧ:ММ» (годы 2000..2099), а не " +
                      Quoted(value));
        }
        break;
      case Name::All:
        o.all = true;
        break;
      case Name::Force:
        o.force = true;
        break;
      case Name::Format: {
        // Matching ignores case, so "XLSX" is accepted; the message quotes the value as the user
        // wrote it.
        const std::string f = Lower(value);
        if (f == "csv") {
          o.format = FileFormat::Csv;
        } else if (f == "json") {
          o.format = FileFormat::Json;
        } else if (f == "xlsx") {
          o.format = FileFormat::Xlsx;
        } else {
          return fail("--format: csv, json или xlsx, а не " + Quoted(value));
        }
        break;
      }
      case Name::Output:
        if (value.empty()) return fail(Quoted(occurrence.written) + ": не задан файл");
        o.output = value;
        break;
      case Name::Interval: {
        const auto n = WholeNumber(value, kIntervalMin, kIntervalMax);
        if (!n)
          return fail("--interval: целое число секунд от " + std::to_string(kIntervalMin) + " до " +
                      std::to_string(kIntervalMax) + ", а не " + Quoted(value));
        o.interval = *n;
        break;
      }
      case Name::Count: {
        // At least one reading, at most 1000000000; zero is rejected.
        const auto n = WholeNumber(value, 1, 1000000000);
        if (!n) return fail("--count: целое число от 1 до 1000000000, а не " + Quoted(value));
        o.count = *n;
        break;
      }
      case Name::GiveUpAfter: {
        // The upper bound kRecordsPerBank keeps the value small enough for the int cast; 0 means
        // never give up.
        const auto n = WholeNumber(value, 0, kRecordsPerBank);
        if (!n) {
          return fail("--give-up-after: целое число записей от 0 (не сдаваться) до " +
                      std::to_string(kRecordsPerBank) + ", а не " + Quoted(value));
        }
        o.giveUpAfter = static_cast<int>(*n);
        break;
      }
      case Name::ArchivePath:
        if (value.empty()) return fail("--archive: не задан файл архива");
        o.archivePath = value;
        break;
      case Name::NoArchive:
        o.noArchive = true;
        break;
      case Name::From:
      case Name::To: {
        // One branch serves both bounds; only --to passes endOfDay, so "--to 2024-05-20" takes in
        // all of that day.
        const bool to = rule.name == Name::To;
        (to ? o.to : o.from) = ParseArchiveTime(value, to);
        if (!(to ? o.to : o.from)) {
          return fail(std::string(to ? "--to" : "--from") +
                      ": дата «ГГГГ-ММ-ДД» или время «ГГГГ-ММ-ДД ЧЧ:ММ», а не " + Quoted(value));
        }
        break;
      }
      case Name::Bom:
      case Name::NoBom:
        // Repeating the same flag is allowed; only the opposite of an earlier one fails.
        if (o.bom && *o.bom != (rule.name == Name::Bom)) {
          return fail("--bom и --no-bom вместе не задаются");
        }
        o.bom = rule.name == Name::Bom;
        break;
    }
  }

  // A bank number is required unless --all is given. With --all, a bank digit stays in `plain` and
  // fails below as an extra argument.
  if (o.command == Command::Export && !o.all) {
    if (plain.empty()) return fail("export: укажите номер банка (0..9) или --all");
    const std::string& bank = plain.front();
    // Exactly one digit: "10" and "" both fail.
    if (bank.size() != 1 || bank[0] < '0' || bank[0] > '9') {
      return fail("номер банка — цифра от 0 до 9, а не " + Quoted(bank));
    }
    o.bank = bank[0] - '0';
    plain.erase(plain.begin());
  }
  // Only import takes a further plain argument, the log file to read.
  if (o.command == Command::Archive) {
    if (plain.empty()) return fail("archive: укажите действие: list, export, import, check или init-server");
    bool known = false;
    for (const auto& a : kArchiveActions) {
      if (plain.front() == a.name) {
        o.archiveAction = a.action;
        known = true;
      }
    }
    if (!known) return fail("неизвестное действие archive " + Quoted(plain.front()));
    plain.erase(plain.begin());
    if (o.archiveAction == ArchiveAction::Import) {
      if (plain.empty()) return fail("archive import: укажите файл журнала (ZTV.txt)");
      o.importFile = plain.front();
      plain.erase(plain.begin());
    }
    // init-server only prints SQL, so it refuses an archive to open and JSON output.
    if (o.archiveAction == ArchiveAction::InitServer && (o.archivePath || o.json)) {
      return fail("archive init-server только печатает SQL: --archive и --json к нему не относятся");
    }
    const bool exporting = o.archiveAction == ArchiveAction::Export;
    // These options mean something only for archive export, so any other action given them fails
    // instead of quietly ignoring them.
    if (!exporting && (o.from || o.to || o.output || o.format || o.force || o.bom)) {
      return fail("--from, --to, -o, --format, --force и --bom относятся только к archive export");
    }
    // The address picks the device for both export and import; list, check and init-server refuse
    // it.
    if (!exporting && o.archiveAction != ArchiveAction::Import && o.address) {
      return fail("--address относится только к archive export и archive import");
    }
    // Bounds are compared through ArchiveStampMs. Equal bounds pass, which an exact instant for
    // both allows.
    if (o.from && o.to && ArchiveStampMs(*o.to) < ArchiveStampMs(*o.from)) {
      return fail("--to раньше, чем --from");
    }
  }
  // Any plain argument that no command consumed is an error.
  if (!plain.empty()) return fail("лишний аргумент " + Quoted(plain.front()));
  // A server's name is never a file's. `archive` reads from and imports
  // into a server archive where this build has one; the other commands are
  // refused for now (the password in such a name is never shown).
  if (o.archivePath && IsServerArchiveName(*o.archivePath)) {
#ifdef ZTV_HAVE_POSTGRESQL
    // With PostgreSQL support, only the archive command may use a server archive.
    const bool served = o.command == Command::Archive;
#else
    const bool served = false;
#endif
    // The message shows the name through RedactedArchiveName, and its wording depends on whether
    // the command could use a server archive in another build.
    if (!served) {
      return fail("--archive: архив на сервере PostgreSQL (" + RedactedArchiveName(*o.archivePath) +
                  ") " +
                  (o.command == Command::Archive ? "эта сборка не поддерживает"
                                                 : "эта команда пока не поддерживает") +
                  "; укажите файл архива");
    }
  }

  // Output checks run for both the bank export and the archive export, since both write through
  // ExportFormat.
  if (o.command == Command::Export ||
      (o.command == Command::Archive && o.archiveAction == ArchiveAction::Export)) {
    const bool toStdout = o.output && *o.output == "-";
    // With --all, -o names a folder, so standard output cannot be the target.
    if (o.all && toStdout) return fail("с --all параметр -o задаёт папку, а не стандартный вывод");
    const FileFormat format = ExportFormat(o);
    if (toStdout && format == FileFormat::Xlsx) {
      return fail("книга .xlsx на стандартный вывод не пишется: укажите файл (-o ФАЙЛ.xlsx)");
    }
    // The check uses the resolved format, so "-o a.json --bom" fails just like "--format json
    // --bom".
    if (o.bom && format != FileFormat::Csv) {
      return fail(std::string(*o.bom ? "--bom" : "--no-bom") + " относится только к CSV");
    }
    // The format may come from the file extension, so this check runs even without --format.
    if (format == FileFormat::Xlsx && !xlsxWriter) {
      return fail(
          "книгу .xlsx эта сборка не пишет: выберите .csv или .json");
    }
  }
  // log appends to its file, so standard output is refused.
  if (o.command == Command::Log && o.output && *o.output == "-") {
    return fail("log дописывает файл: укажите файл, а не стандартный вывод");
  }
  return result;
}

// Always one line: the program name, the build's version string and a newline.
std::string VersionText() {
  return std::string("ztv-cli ") + ZTV_VERSION + "\n";
}

// Command::None gives the general usage. `system` chooses between the Windows and other wording
// for port examples and exit codes. kCommon depends on that choice and is built on each call;
// kArchiving is fixed text and built once.
std::string HelpText(Command command, HelpSystem system) {
  const bool windows = system == HelpSystem::Windows;
  const std::string kCommon =
      std::string(windows
                      ? "Общие параметры команд, работающих с прибором:\n"
                        "  --port ПОРТ        порт (COM1, \\\\.\\COM10) или имя из ztv-cli ports;\n"
                        "                     по умолчанию порт, выбранный в окне ZTV, иначе "
                      : "Общие параметры команд, работающих с прибором:\n"
                        "  --port ПОРТ        путь устройства (/dev/ttyUSB0), COMn или имя из\n"
                        "                     ztv-cli ports; по умолчанию порт, выбранный в окне "
                        "ZTV, иначе ") +
      kDefaultComPort +
      "\n"
      "  --address АДРЕС    адрес прибора xxx.yyy.zzz; по умолчанию адрес из окна ZTV,\n"
      "                     иначе " +
      kDefaultDeviceAddress +
      "\n"
      "  --fast             быстрый обмен (как «Быстрый обмен» в окне)\n"
      "  --port-wait СЕК    сколько ждать порт, занятый другой программой: по\n"
      "                     умолчанию " +
      std::to_string(kPortWaitDefault) +
      " с, для log — один интервал; 0 — не ждать\n"
      "  --json             вывод для программ: JSON\n"
      "  -q, --quiet        выводить только данные и ошибки\n"
      "  -h, --help         эта справка\n";
  static const std::string kArchiving =
      "Прочитанное сохраняется и в архиве показаний (см. ztv-cli archive --help), если\n"
      "архив не выключен в окне ZTV (Сервис → «Архив»):\n"
      "  --archive ФАЙЛ     файл архива вместо архива пользователя\n"
      "  --no-archive       ничего не сохранять в архиве\n"
      "Архив — лишняя копия: если он не пополнился, выводится предупреждение, а\n"
      "файл и код завершения остаются такими, как без архива.\n";
  // Only the non-Windows text lists 143, the code for SIGTERM.
  const char* const kExitCodes =
      windows ? "Код завершения: 0 — всё сделано; 1 — прибор не ответил, порт занят другой\n"
                "программой, записи не прочитаны, файл не записан или сказанное не удалось\n"
                "вывести; 2 — ошибка в командной строке или неправильный адрес; 130 —\n"
                "остановлено по Ctrl+C или Ctrl+Break.\n"
              : "Код завершения: 0 — всё сделано; 1 — прибор не ответил, порт занят другой\n"
                "программой, записи не прочитаны, файл не записан или сказанное не удалось\n"
                "вывести; 2 — ошибка в командной строке или неправильный адрес; 130 —\n"
                "остановлено по Ctrl+C; 143 — завершено сигналом SIGTERM.\n";
  // Each case returns its own text; the return after the switch covers enum values that no case
  // names.
  switch (command) {
    case Command::None:
      return std::string(
                 "Использование: ztv-cli КОМАНДА [параметры]\n"
                 "Работа с прибором ZTV из командной строки.\n"
                 "\n"
                 "Команды:\n"
                 "  ports       последовательные порты системы\n"
                 "  set-clock   установить часы прибора (по умолчанию по часам компьютера)\n"
                 "  banks       банки с данными и дата первой записи каждого\n"
                 "  export      прочитать банк в файл .csv, .json или .xlsx\n"
                 "  read        одно текущее показание\n"
                 "  log         записывать текущие данные в файл ZTV.txt каждые N секунд\n"
                 "  archive     архив показаний: list, export, import, check, init-server\n"
                 "\n") +
             kCommon +
             "  --version          версия программы\n"
             "\n"
             "ztv-cli КОМАНДА --help — справка по команде.\n" +
             kExitCodes;
    // The device parameters do not apply to ports, so kCommon is left out.
    case Command::Ports:
      return "Использование: ztv-cli ports [--json] [-q]\n"
             "Последовательные порты, которые видит система: путь устройства, описание,\n"
             "USB-идентификаторы производителя и изделия и серийный номер, где они известны.\n";
    case Command::SetClock:
      return std::string(
                 "Использование: ztv-cli set-clock [--time \"ГГГГ-ММ-ДД ЧЧ:ММ\"] [параметры]\n"
                 "Устанавливает часы прибора с точностью до минуты: по часам компьютера\n"
                 "или на заданное время.\n"
                 "  --time ВРЕМЯ       например \"2024-05-20 10:30\"\n"
                 "\n") +
             kCommon + "\n" + kExitCodes;
    case Command::Banks:
      return std::string(
                 "Использование: ztv-cli banks [параметры]\n"
                 "Банки, в которых есть данные, с датой первой записи каждого\n"
                 "(«0: 20.05.2024»; с --json — номер и дата ГГГГ-ММ-ДД).\n"
                 "\n") +
             kCommon + "\n" + kExitCodes;
    // Both export forms are shown, and kArchiving is appended because export also saves what it
    // reads into the archive.
    case Command::Export:
      return std::string(
                 "Использование: ztv-cli export БАНК [-o ФАЙЛ] [параметры]\n"
                 "       ztv-cli export --all [-o ПАПКА] [параметры]\n"
                 "Читает 288 записей банка (0..9) в файл: .csv (по умолчанию; UTF-8, строка\n"
                 "заголовков, время ГГГГ-ММ-ДДTЧЧ:ММ:СС, десятичная точка, пустые записи\n"
                 "пропущены, строки кончаются CR LF), .json или .xlsx. Время записей — местное\n"
                 "время часов прибора, без часового пояса. Имя по умолчанию —\n"
                 "«ZTV банк Б ГГГГ-ММ-ДД ЧЧ-ММ» в текущей папке. Существующий файл заменяется\n"
                 "только с --force.\n"
                 "Ctrl+C останавливает чтение на следующей записи, второе — и ожидание\n"
                 "ответа; прочитанные строки сохраняются. Третье завершает программу сразу:\n"
                 "строки теряются, пустой или недописанный файл не остаётся.\n"
                 "  -o, --output ФАЙЛ  файл; «-» — CSV (или JSON с --format json) на\n"
                 "                     стандартный вывод\n"
                 "  --format ФОРМАТ    csv, json или xlsx (иначе по расширению файла)\n"
                 "  --all              все банки с данными, по файлу на банк\n"
                 "  --force            заменить существующий файл\n"
                 "  --give-up-after N  остановить чтение после N записей подряд без ответа\n"
                 "                     (по умолчанию ") +
             std::to_string(kGiveUpAfterDefault) +
             "; 0 — не останавливать); прочитанные\n"
             "                     строки сохраняются, код завершения 1\n"
             "  --bom, --no-bom    писать ли в начале CSV метку порядка байтов UTF-8 (для\n"
             "                     Excel); по умолчанию " +
             (kCsvByteOrderMarkByDefault ? "да для файла, нет для стандартного вывода" : "нет") +
             "\n"
             "\n" +
             kCommon + "\n" + kArchiving + "\n" + kExitCodes;
    // Gets kArchiving like export and log, since read is one of the archiving commands.
    case Command::Read:
      return std::string(
                 "Использование: ztv-cli read [параметры]\n"
                 "Одно текущее показание строкой журнала: дата и время, скорость потока (м/с),\n"
                 "температура (°C), мощность дозы (Зв/ч); с --json — объект JSON. Время —\n"
                 "местное время компьютера в момент показания, без часового пояса.\n"
                 "\n") +
             kCommon + "\n" + kArchiving + "\n" + kExitCodes;
    case Command::Log:
      return std::string(
                 "Использование: ztv-cli log [--interval N] [--count K] [-o ФАЙЛ] [параметры]\n"
                 "Сразу и затем каждые N секунд читает текущие данные и дописывает строку\n"
                 "в файл журнала (по умолчанию ZTV.txt в текущей папке), как окно ZTV;\n"
                 "каждая строка выводится и на экран. Работает до Ctrl+C или K показаний.\n"
                 "Время — местное время компьютера, без часового пояса.\n"
                 "  --interval N       секунд между показаниями (") +
             std::to_string(kIntervalMin) + ".." + std::to_string(kIntervalMax) +
             ", по умолчанию 1)\n"
             "  --count K          сколько показаний снять\n"
             "  -o, --output ФАЙЛ  файл журнала\n"
             "\n" +
             kCommon + "\n" + kArchiving + "\n" + kExitCodes;
    // The archive command does not talk to the device, so kCommon is left out and --address is
    // described here instead.
    case Command::Archive:
      return std::string(
          "Использование: ztv-cli archive list [--json]\n"
          "       ztv-cli archive export [--from ДАТА] [--to ДАТА] [--address АДРЕС] [-o ФАЙЛ]\n"
          "       ztv-cli archive import ФАЙЛ\n"
          "       ztv-cli archive check [--json]\n"
          "       ztv-cli archive init-server\n"
          "Архив показаний: каждая запись банка, прочитанная export (и окном ZTV), и\n"
          "каждое текущее показание log и read, в одном файле SQLite пользователя\n"
          "(Linux: $XDG_DATA_HOME/ztv/archive.sqlite, по умолчанию\n"
          "~/.local/share/ztv/archive.sqlite; Windows: %LOCALAPPDATA%\\ZTV\\archive.sqlite).\n"
          "Одно и то же показание хранится один раз.\n"
          "  list               приборы (адреса): первая и последняя метка времени и число\n"
          "                     показаний, отдельно записи банков и журнал\n"
          "  export             показания прибора за период в файл .csv (по умолчанию),\n"
          "                     .json или .xlsx (с диаграммой), как export банка; колонка\n"
          "                     «Источник» отличает записи банков от журнала\n"
          "  import ФАЙЛ        строки журнала ZTV.txt (Windows-1251 или UTF-8) в архив;\n"
          "                     уже известные пропускаются, нечитаемые называются по номеру\n"
          "                     строки и пропускаются (код завершения 1)\n"
          "  check              проверка целостности файла и число показаний\n"
          "  init-server        SQL для администратора сервера PostgreSQL: таблицы архива,\n"
          "                     роль записи (только добавляет показания) и роль чтения\n"
          "  --from ДАТА        начало периода: ГГГГ-ММ-ДД или \"ГГГГ-ММ-ДД ЧЧ:ММ\"\n"
          "  --to ДАТА          конец периода (дата без времени — весь этот день)\n"
          "  --address АДРЕС    прибор; по умолчанию адрес из окна ZTV, иначе ") +
             kDefaultDeviceAddress +
             "\n"
             "  -o, --output ФАЙЛ  файл; «-» — CSV или JSON на стандартный вывод; по\n"
             "                     умолчанию «ZTV архив ГГГГ-ММ-ДД ЧЧ-ММ» в текущей папке\n"
             "  --format, --force, --bom, --no-bom  как у export\n"
             "  --archive ФАЙЛ     файл архива вместо архива пользователя; или архив на\n"
             "                     сервере PostgreSQL: postgresql://пользователь@сервер/база\n"
             "                     или \"host=сервер dbname=база\" (пароль — в ~/.pgpass)\n"
             "  --json             list и check: вывод JSON\n"
             "\n" + kExitCodes;
  }
  // Reached only for a Command value that no case names; the result is an empty string.
  return {};
}

}  // namespace ztv::cli
