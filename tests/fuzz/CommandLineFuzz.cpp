// ztv-cli's command line from any arguments (the input split at NUL bytes,
// at most kMostArguments of them): the parse ends in a usage error with a
// message, in help or the version, or in a command whose options hold what
// the parser promises (a bank 0..9 for export, an interval and a count in
// their ranges, real dates, each option only with a command that takes it);
// that command, written back as a plain command line, parses to the same
// options. The date readers take exactly their written forms.
#include <cstdio>
#include <tuple>

#include "Archive.h"
#include "ArchiveLocation.h"
#include "Arguments.h"
#include "FormStorage.h"
#include "FuzzCheck.h"
#include "Records.h"

using namespace ztv;
using namespace ztv::cli;

namespace {

constexpr std::size_t kMostArguments = 24;

// Walks the text one encoded character at a time. The lead byte decides how many continuation
// bytes follow (0 to 3), and 9 marks a byte that cannot start a character. For example, "\xC3\xA9"
// gives more = 1; its second byte masks to 0x80 and i ends at 2, so the text is valid.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t more = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 9;
    // When the bytes left are no more than `more`, the sequence is cut short. For example, a lone
    // 0xC3 at the end leaves one byte with more = 1, so the text is invalid.
    if (more == 9 || s.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// Every field must lie in its calendar range, and the day is bounded by DaysInMonth, so February
// 30 fails. The year is not bounded here; each caller checks its own year range.
bool RealMoment(const DateTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
         t.second <= 59 && t.millisecond >= 0 && t.millisecond <= 999;
}

// The fields are tied from the most significant down, so comparing two tuples with <= compares the
// moments in time order.
auto Ordered(const DateTime& t) {
  return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

// Pads to at least two digits: 7 gives "07". Wider values are not cut, so 123 stays "123".
std::string Two(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// Gives YYYY-MM-DD with the year padded to four digits. For example, 2024, 5, 3 gives
// "2024-05-03".
std::string DateWritten(const DateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-", t.year);
  return text + Two(t.month) + "-" + Two(t.day);
}

// An archive moment as the user writes it: the shortest form that reads
// back to it (--to fills a date alone or a minute to its last moment).
std::string ArchiveMomentWritten(const DateTime& t, bool to) {
  // A --to moment at second 59.999 is written in its shorter form. For example, 2024-05-03
  // 23:59:59.999 gives "2024-05-03", and 10:15:59.999 gives "2024-05-03 10:15". Every other moment
  // is written with its seconds, and its milliseconds are dropped.
  if (to && t.second == 59 && t.millisecond == 999) {
    if (t.hour == 23 && t.minute == 59) return DateWritten(t);
    return DateWritten(t) + " " + Two(t.hour) + ":" + Two(t.minute);
  }
  return DateWritten(t) + " " + Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first so that text.size() - tail.size() cannot wrap around.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Some argument ends with the value: it came from the command line.
bool Given(const std::vector<std::string>& arguments, const std::string& value) {
  // Matching on the end counts "--port=COM3" and a separate "COM3" alike. An empty value matches
  // any argument, so the port, output and archive path checks also require the value to be
  // non-empty.
  for (const auto& a : arguments) {
    if (EndsWith(a, value)) return true;
  }
  return false;
}

// Command::None and any value outside the cases give an empty word.
const char* CommandWord(Command command) {
  switch (command) {
    case Command::Ports:
      return "ports";
    case Command::SetClock:
      return "set-clock";
    case Command::Banks:
      return "banks";
    case Command::Export:
      return "export";
    case Command::Read:
      return "read";
    case Command::Log:
      return "log";
    case Command::Archive:
      return "archive";
    case Command::None:
      break;
  }
  return "";
}

const char* ActionWord(ArchiveAction action) {
  switch (action) {
    case ArchiveAction::List:
      return "list";
    case ArchiveAction::Export:
      return "export";
    case ArchiveAction::Import:
      return "import";
    case ArchiveAction::Check:
      return "check";
    case ArchiveAction::InitServer:
      return "init-server";
  }
  return "";
}

// The options as a plain command line: every option in its --name=VALUE
// form, then "--" and the plain arguments.
std::vector<std::string> Written(const Options& o) {
  // Each set option goes into the list in its long form, in a fixed order. The command words come
  // after the "--".
  std::vector<std::string> line;
  const auto value = [&](const char* name, const std::string& v) {
    line.push_back(std::string("--") + name + "=" + v);
  };
  if (o.port) value("port", *o.port);
  if (o.address) value("address", *o.address);
  if (o.fast) line.push_back("--fast");
  if (o.json) line.push_back("--json");
  // Quiet is written in its short form, so the reparse also exercises "-q".
  if (o.quiet) line.push_back("-q");
  if (o.portWait) value("port-wait", std::to_string(*o.portWait));
  // The clock time is written with a "T" between date and time, for example "2024-05-03T10:15". It
  // carries no seconds, since CheckCommand requires them to be 0.
  if (o.time)
    value("time", DateWritten(*o.time) + "T" + Two(o.time->hour) + ":" + Two(o.time->minute));
  if (o.all) line.push_back("--all");
  if (o.force) line.push_back("--force");
  // The format names are written in mixed case. The round trip passes only if the parser reads
  // "CSV", "json" and "Xlsx" back to the same format.
  if (o.format)
    value("format", *o.format == FileFormat::Csv    ? "CSV"
                    : *o.format == FileFormat::Json ? "json"
                                                    : "Xlsx");
  // Default values are left out, so the reparse must restore them by itself, and the written line
  // carries no give-up-after or interval for a command that does not take them.
  if (o.giveUpAfter != kGiveUpAfterDefault) value("give-up-after", std::to_string(o.giveUpAfter));
  // bom has three states: unset writes nothing, true writes --bom and false writes --no-bom.
  if (o.bom) line.push_back(*o.bom ? "--bom" : "--no-bom");
  if (o.output) value("output", *o.output);
  if (o.interval != 1) value("interval", std::to_string(o.interval));
  if (o.count) value("count", std::to_string(*o.count));
  if (o.archivePath) value("archive", *o.archivePath);
  if (o.noArchive) line.push_back("--no-archive");
  if (o.from) value("from", ArchiveMomentWritten(*o.from, false));
  if (o.to) value("to", ArchiveMomentWritten(*o.to, true));
  line.push_back("--");
  line.push_back(CommandWord(o.command));
  // A bank number is written only for an export without --all, matching CheckCommand's rule that
  // the bank is -1 in every other case.
  if (o.command == Command::Export && !o.all) line.push_back(std::to_string(o.bank));
  if (o.command == Command::Archive) {
    line.push_back(ActionWord(o.archiveAction));
    if (o.archiveAction == ArchiveAction::Import) line.push_back(o.importFile);
  }
  return line;
}

// Compares every option field, including help and version. It serves both the check that two
// parses agree and the round-trip check.
bool Same(const Options& a, const Options& b) {
  return a.command == b.command && a.help == b.help && a.version == b.version && a.port == b.port &&
         a.address == b.address && a.fast == b.fast && a.json == b.json && a.quiet == b.quiet &&
         a.portWait == b.portWait && a.time == b.time && a.bank == b.bank && a.all == b.all &&
         a.force == b.force && a.format == b.format && a.giveUpAfter == b.giveUpAfter &&
         a.bom == b.bom && a.output == b.output && a.interval == b.interval && a.count == b.count &&
         a.archivePath == b.archivePath && a.noArchive == b.noArchive &&
         a.archiveAction == b.archiveAction && a.from == b.from && a.to == b.to &&
         a.importFile == b.importFile;
}

// What a parsed command's options promise.
void CheckCommand(const Options& o, const std::vector<std::string>& arguments, bool xlsxWriter) {
  const Command c = o.command;
  // device groups the five commands that may take a port, --fast or a port wait; ports and archive
  // are not in it.
  const bool device = c == Command::SetClock || c == Command::Banks || c == Command::Export ||
                      c == Command::Read || c == Command::Log;
  const bool archiveExport = c == Command::Archive && o.archiveAction == ArchiveAction::Export;
  const bool archiveImport = c == Command::Archive && o.archiveAction == ArchiveAction::Import;
  FUZZ_CHECK(c != Command::None, "no command and no error");

  // Only an export of one bank has a bank in 0..9. Every other case, export --all included, must
  // leave it at -1.
  if (c == Command::Export && !o.all) {
    FUZZ_CHECK(o.bank >= 0 && o.bank <= 9, "bank %d", o.bank);
  } else {
    FUZZ_CHECK(o.bank == -1, "bank %d with command %d, --all %d", o.bank, static_cast<int>(c),
               o.all);
  }
  FUZZ_CHECK(!o.all || c == Command::Export, "--all with command %d", static_cast<int>(c));
  FUZZ_CHECK(o.interval >= kIntervalMin && o.interval <= kIntervalMax, "interval %lld", o.interval);
  FUZZ_CHECK(o.interval == 1 || c == Command::Log, "an interval for command %d",
             static_cast<int>(c));
  // A count is allowed only with log, and only from 1 to 1000000000.
  FUZZ_CHECK(!o.count || (c == Command::Log && *o.count >= 1 && *o.count <= 1000000000),
             "count %lld", o.count.value_or(0));
  FUZZ_CHECK(!o.portWait || (device && *o.portWait >= 0 && *o.portWait <= kPortWaitMax),
             "port wait %lld", o.portWait.value_or(-1));
  // The wait may go up to the larger of kPortWaitMax and the interval, so a long log interval may
  // raise it past kPortWaitMax.
  const long long wait = PortWaitSeconds(o);
  FUZZ_CHECK(wait >= 0 && wait <= std::max<long long>(kPortWaitMax, o.interval), "waits %lld",
             wait);
  FUZZ_CHECK(o.giveUpAfter >= 0 && o.giveUpAfter <= kRecordsPerBank, "give up after %d",
             o.giveUpAfter);
  FUZZ_CHECK(o.giveUpAfter == kGiveUpAfterDefault || c == Command::Export,
             "--give-up-after with command %d", static_cast<int>(c));
  // A clock time is allowed only with set-clock, must fall in 2000..2099 and must be on a whole
  // minute.
  if (o.time) {
    FUZZ_CHECK(c == Command::SetClock && RealMoment(*o.time) && o.time->year >= 2000 &&
                   o.time->year <= 2099 && o.time->second == 0 && o.time->millisecond == 0,
               "clock time %d-%d-%d", o.time->year, o.time->month, o.time->day);
  }
  // Loops over pointers to both optionals so that one check covers --from and --to. Each needs
  // archive export, a real moment and a year in 1970..9999.
  for (const auto* moment : {&o.from, &o.to}) {
    if (!*moment) continue;
    const DateTime& t = **moment;
    FUZZ_CHECK(archiveExport && RealMoment(t) && t.year >= 1970 && t.year <= 9999,
               "archive moment %d-%d-%d %d:%d:%d.%d", t.year, t.month, t.day, t.hour, t.minute,
               t.second, t.millisecond);
  }
  // Equal moments pass; only a --to earlier than --from fails.
  if (o.from && o.to) FUZZ_CHECK(Ordered(*o.from) <= Ordered(*o.to), "--to before --from");
  // Given ties the port to some argument, so a parsed port must come from the command line.
  FUZZ_CHECK(!o.port || (device && !o.port->empty() && Given(arguments, *o.port)), "port");
  FUZZ_CHECK(!o.fast || device, "--fast with command %d", static_cast<int>(c));
  FUZZ_CHECK(!o.address || device || archiveExport || archiveImport, "address with %d",
             static_cast<int>(c));
  if (o.address) FUZZ_CHECK(Given(arguments, *o.address), "address not given");
  FUZZ_CHECK(!o.output || (!o.output->empty() && Given(arguments, *o.output) &&
                           (c == Command::Export || c == Command::Log || archiveExport)),
             "output");
  FUZZ_CHECK(!o.archivePath || (!o.archivePath->empty() && Given(arguments, *o.archivePath) &&
                                (c == Command::Export || c == Command::Read || c == Command::Log ||
                                 c == Command::Archive)),
             "archive path");
  FUZZ_CHECK(!o.noArchive || c == Command::Export || c == Command::Read || c == Command::Log,
             "--no-archive with %d", static_cast<int>(c));
  FUZZ_CHECK(archiveImport || o.importFile.empty(), "an import file without import");
  if (archiveImport) FUZZ_CHECK(Given(arguments, o.importFile), "import file not given");
  FUZZ_CHECK(!(c == Command::Archive && o.archiveAction == ArchiveAction::InitServer &&
               (o.archivePath || o.json)),
             "init-server with --archive or --json");
  // A server archive name passes only with the archive command, and only in builds that define
  // ZTV_HAVE_POSTGRESQL; in other builds any such name fails.
  if (o.archivePath && IsServerArchiveName(*o.archivePath)) {
#ifdef ZTV_HAVE_POSTGRESQL
    FUZZ_CHECK(c == Command::Archive, "a server archive with command %d", static_cast<int>(c));
#else
    FUZZ_CHECK(false, "a server archive in a build without one");
#endif
  }
  // An output of "-" stands for standard output, which log may not write to.
  if (c == Command::Log) FUZZ_CHECK(!o.output || *o.output != "-", "log to standard output");
  const bool exporting = c == Command::Export || archiveExport;
  FUZZ_CHECK(exporting || (!o.format && !o.bom && !o.force), "export options with %d",
             static_cast<int>(c));
  if (exporting) {
    // ExportFormat gives the format the export will use, so the rules check that format whether it
    // came from --format or from elsewhere.
    const FileFormat format = ExportFormat(o);
    const bool toStdout = o.output && *o.output == "-";
    FUZZ_CHECK(!(toStdout && format == FileFormat::Xlsx), "a workbook to standard output");
    FUZZ_CHECK(!(o.all && toStdout), "--all to standard output");
    FUZZ_CHECK(!o.bom || format == FileFormat::Csv, "--bom for format %d",
               static_cast<int>(format));
    FUZZ_CHECK(xlsxWriter || format != FileFormat::Xlsx, "a workbook without the writer");
    // The format's extension must be at least four characters long.
    FUZZ_CHECK(std::string(FormatExtension(format)).size() >= 4, "extension");
  }
}

// The date readers on one text: what they take is exactly what they write.
void CheckDateTexts(const std::string& text) {
  // Any text the clock reader takes must give a real whole-minute time in 2000..2099, and must be
  // exactly the 16-character written form. Setting character 10 to a blank lets a "T" or a blank
  // separator compare equal.
  if (const auto t = ParseClockTime(text)) {
    FUZZ_CHECK(RealMoment(*t) && t->year >= 2000 && t->year <= 2099 && t->second == 0 &&
                   t->millisecond == 0,
               "clock time from \"%s\"", text.c_str());
    std::string again = text;
    again[10] = ' ';
    FUZZ_CHECK(DateWritten(*t) + " " + Two(t->hour) + ":" + Two(t->minute) == again,
               "\"%s\" read as another time", text.c_str());
  }
  // Both ends read the same text and must agree on whether it is a time at all.
  const auto from = ParseArchiveTime(text, false);
  const auto to = ParseArchiveTime(text, true);
  FUZZ_CHECK(from.has_value() == to.has_value(), "\"%s\" reads as one end only", text.c_str());
  if (from) {
    FUZZ_CHECK(RealMoment(*from) && RealMoment(*to) && from->year >= 1970 && from->year <= 9999,
               "archive time from \"%s\"", text.c_str());
    FUZZ_CHECK(Ordered(*from) <= Ordered(*to), "\"%s\": its end before its start", text.c_str());
    // A --from moment never carries milliseconds. A --to moment carries 0 or 999, and 999 when it
    // is filled to its last moment.
    FUZZ_CHECK(from->millisecond == 0 && (to->millisecond == 0 || to->millisecond == 999),
               "\"%s\": milliseconds", text.c_str());
    std::string again = text;
    // The text's length tells which form it was written in: 10 characters is a date, 16 adds hours
    // and minutes, 19 adds seconds. For example, "2024-05-03T10:15" must match "2024-05-03 10:15".
    if (again.size() > 10) again[10] = ' ';
    std::string written = DateWritten(*from);
    if (text.size() >= 16) written += " " + Two(from->hour) + ":" + Two(from->minute);
    if (text.size() == 19) written += ":" + Two(from->second);
    FUZZ_CHECK(written == again, "\"%s\" read as another time", text.c_str());
    // The --to moment, written in the form Written uses, must parse back to the same moment, so
    // the round trip of --to rests on this.
    FUZZ_CHECK(ParseArchiveTime(ArchiveMomentWritten(*to, true), true) == to,
               "\"%s\": its end does not read back", text.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The low bit of the first byte chooses whether the workbook writer counts as present; the other
  // bytes are the arguments.
  if (size == 0) return 0;
  const bool xlsxWriter = (data[0] & 1) == 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> arguments;
  // Because of `start <= rest.size()`, a trailing NUL yields a last empty argument: "a\0" gives
  // "a" and "". With npos, substr takes the rest of the text.
  for (std::size_t start = 0; start <= rest.size() && arguments.size() < kMostArguments;) {
    const std::size_t end = rest.find('\0', start);
    arguments.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // An empty rest would have yielded one empty argument. Clearing it lets a one-byte input test an
  // empty command line.
  if (rest.empty()) arguments.clear();  // no arguments at all

  const ParsedArguments parsed = ParseArguments(arguments, xlsxWriter);
  // A second parse of the same arguments must give the same error and options.
  const ParsedArguments again = ParseArguments(arguments, xlsxWriter);
  FUZZ_CHECK(parsed.error == again.error && Same(parsed.options, again.options),
             "two parses differ");
  bool allUtf8 = true;
  for (const auto& a : arguments) {
    allUtf8 = allUtf8 && ValidUtf8(a);
    // Each argument, and the text after its first '=', goes to the date readers, so
    // "--from=2024-05-03" tests the date as well.
    CheckDateTexts(a);
    const auto eq = a.find('=');
    if (eq != std::string::npos) CheckDateTexts(a.substr(eq + 1));
  }

  const Options& o = parsed.options;
  if (!parsed.error.empty()) {
    // The message must be UTF-8 only when every argument is; otherwise it is not checked.
    FUZZ_CHECK(!allUtf8 || ValidUtf8(parsed.error), "the message is no UTF-8: %s",
               parsed.error.c_str());
    return 0;
  }
  if (o.help || o.version) {
    // Help and version end the run. The help texts for both systems and the version text must not
    // be empty.
    FUZZ_CHECK(!HelpText(o.command, HelpSystem::Posix).empty() &&
                   !HelpText(o.command, HelpSystem::Windows).empty() && !VersionText().empty(),
               "no help");
    return 0;
  }
  CheckCommand(o, arguments, xlsxWriter);

  // Written back as a plain command line, the command reads the same.
  const std::vector<std::string> written = Written(o);
  // The reparse uses the same writer flag. The failure message puts each written argument in
  // brackets, so blanks and empty arguments show.
  const ParsedArguments reread = ParseArguments(written, xlsxWriter);
  std::string line;
  for (const auto& w : written) line += "[" + w + "] ";
  FUZZ_CHECK(reread.error.empty(), "%s: %s", line.c_str(), reread.error.c_str());
  FUZZ_CHECK(Same(reread.options, o), "%s reads otherwise", line.c_str());
  return 0;
}
