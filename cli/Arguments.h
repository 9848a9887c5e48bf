#pragma once
// The command line of ztv-cli: COMMAND [options], GNU style. Long options as
// --name VALUE or --name=VALUE, -o FILE or -oFILE, "--" ends the options.
// Options may stand before or after the command. Plain C++, no I/O.

#include <optional>
#include <string>
#include <vector>

#include "TextForms.h"

namespace ztv::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;             // everything asked was done
inline constexpr int kExitFailed = 1;         // no answer, records not read, a file not written
inline constexpr int kExitUsage = 2;          // a bad command line or a malformed address
inline constexpr int kExitInterrupted = 130;  // stopped with Ctrl+C (128 + SIGINT)
inline constexpr int kExitTerminated = 143;   // told to end (128 + SIGTERM)

// An export stops after this many records in a row without a reply, unless
// --give-up-after says otherwise: a silent instrument would cost 288 x 7 s.
inline constexpr int kGiveUpAfterDefault = 3;

// How long a command waits for a port that another program holds, unless
// --port-wait says otherwise: log one interval (so it never falls behind its
// own schedule), every other command this many seconds.
inline constexpr long long kPortWaitDefault = 60;
inline constexpr long long kPortWaitMax = 86400;

// Whether a CSV file starts with a UTF-8 byte-order mark unless --bom or
// --no-bom says: on Windows, where the file is meant for Excel (which reads a
// CSV without one in the ANSI code page); elsewhere not, as the tools that
// read CSV there take a byte-order mark for part of the first field.
#ifdef _WIN32
inline constexpr bool kCsvByteOrderMarkByDefault = true;
#else
inline constexpr bool kCsvByteOrderMarkByDefault = false;
#endif

enum class Command { None, Ports, SetClock, Banks, Export, Read, Log, Archive };

// What `archive` does.
enum class ArchiveAction { List, Export, Import, Check, InitServer };

enum class FileFormat { Csv, Json, Xlsx };

struct Options {
  Command command = Command::None;
  bool help = false;
  bool version = false;

  // Every command that talks to the instrument.
  std::optional<std::string> port;     // --port: a device path, COMn or a name from `ports`
  std::optional<std::string> address;  // --address xxx.yyy.zzz
  bool fast = false;                   // --fast: the fast exchange
  bool json = false;                   // --json: machine-readable output
  bool quiet = false;                  // --quiet: only data and errors
  // --port-wait: seconds to wait for a port another program holds; none:
  // the command's default (PortWaitSeconds).
  std::optional<long long> portWait;

  // set-clock
  std::optional<DateTime> time;  // --time "YYYY-MM-DD HH:MM"; none: the computer's clock

  // export
  int bank = -1;  // 0..9; -1 with --all
  bool all = false;
  bool force = false;
  std::optional<FileFormat> format;  // --format; none: from the file's extension, else CSV
  // --give-up-after N: stop after N records in a row without a reply; 0: never.
  int giveUpAfter = kGiveUpAfterDefault;
  std::optional<bool> bom;  // --bom / --no-bom; none: the system's default (CsvByteOrderMark)

  // export and log: -o/--output ("-": standard output; with --all, a folder)
  std::optional<std::string> output;

  // log
  long long interval = 1;          // --interval, seconds
  std::optional<long long> count;  // --count: readings to take; none: until Ctrl+C

  // export, read, log and archive: the archive file (--archive); none: the
  // user's archive. export, read and log: --no-archive keeps nothing.
  std::optional<std::string> archivePath;
  bool noArchive = false;

  // archive
  ArchiveAction archiveAction = ArchiveAction::List;
  std::optional<DateTime> from;  // --from: the first moment taken
  std::optional<DateTime> to;    // --to: the last moment taken
  std::string importFile;        // archive import FILE
};

struct ParsedArguments {
  Options options;
  std::string error;  // a usage error in the user's words; empty when the line is good
};

// `arguments` without the program's name. `xlsxWriter`: whether this build
// can write .xlsx workbooks (every build of ztv-cli does).
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, bool xlsxWriter);

// The format an export writes: --format, else the output file's extension
// (.csv, .json, .xlsx, any letter case), else CSV. Standard output is CSV.
FileFormat ExportFormat(const Options& options);
const char* FormatExtension(FileFormat format);  // ".csv", ".json", ".xlsx"

// Whether the CSV of an export starts with a byte-order mark: --bom or
// --no-bom, else the system's default for a file; standard output never gets
// one unless --bom asks.
bool CsvByteOrderMark(const Options& options, bool toStandardOutput);

// The seconds a command waits for a port that another program holds:
// --port-wait, else one interval for log and kPortWaitDefault for the others.
long long PortWaitSeconds(const Options& options);

// "YYYY-MM-DD HH:MM" (or with "T" between date and time) as a date and time
// the instrument's clock can take: a real date in 2000..2099.
std::optional<DateTime> ParseClockTime(const std::string& text);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]" (or with "T"): a real date and
// time. A date alone is its first moment, or with `endOfDay` its last one
// (23:59:59.999), so that --to 2026-03-10 takes the whole day.
std::optional<DateTime> ParseArchiveTime(const std::string& text, bool endOfDay);

// The system the help speaks of: its ports and the signals that stop the
// program.
enum class HelpSystem { Posix, Windows };
#ifdef _WIN32
inline constexpr HelpSystem kThisSystem = HelpSystem::Windows;
#else
inline constexpr HelpSystem kThisSystem = HelpSystem::Posix;
#endif

// The help of the program (Command::None) or of one command.
std::string HelpText(Command command, HelpSystem system = kThisSystem);
std::string VersionText();

}  // namespace ztv::cli
