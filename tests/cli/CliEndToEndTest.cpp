// ztv-cli end to end: the program itself against ztv-sim on a pseudo-terminal,
// in real time. Each case is its own CTest test, so `ctest -j` overlaps the
// waits; the fast exchange is used wherever the exchange's speed is not what
// a case is about.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <atomic>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "Archive.h"
#include "Faults.h"
#include "LinkHarness.h"
#include "RecordStore.h"
#include "Records.h"
#include "SimProcess.h"
#include "TextForms.h"

namespace ztv::e2e {
namespace {

using sim::FaultKind;
using sim::FaultKindName;
using sim::FaultName;
using sim::FaultText;
using sim::kFaultKinds;

const RegionalFormats kRussian = RegionalFormats::Russian();
constexpr const char* kNoPort = "/nonexistent/ttyZTV";
constexpr const char* kNoPortReason =
    " (порт /nonexistent/ttyZTV не открыт: No such file or directory)";

// ------------------------------------------------------------ the program

struct CliRun {
  int status = -1;  // the exit status; 128 + the signal when a signal ended it
  std::string out;
  std::string err;
  double seconds = 0;
  long maxRssKb = 0;  // the most memory the program held, in KiB
};

struct CliCall {
  std::vector<std::string> args;
  std::string folder;             // the working folder; settings under folder/config
  bool stderrOnTerminal = false;  // standard error on a pseudo-terminal
  int terminalColumns = 0;        // ... of this width; 0: the pty's own
  // Sends SIGINT once, as soon as this says so (looked at every 20 ms).
  std::function<bool(const std::string& out)> interruptWhen;
  int interruptSignal = SIGINT;  // what interruptWhen sends
  int interrupts = 1;            // ... so many times,
  int interruptGapMs = 0;        // ... this far apart
  double timeLimit = 120;
  std::string stdoutPath;  // standard output into this file instead of a pipe
  std::string stderrPath;  // standard error into this file instead of a pipe
  // Environment variables set last (LC_ALL=C: the program under another locale).
  std::vector<std::pair<std::string, std::string>> environment;
};

CliRun RunCli(const CliCall& call) {
  CliRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  int errRead = -1;
  int errWrite = -1;
  if (call.stderrOnTerminal) {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(call.terminalColumns);
    if (openpty(&errRead, &errWrite, nullptr, &raw, call.terminalColumns > 0 ? &size : nullptr) !=
        0) {
      return run;
    }
  } else {
    int err[2];
    if (pipe(err) != 0) return run;
    errRead = err[0];
    errWrite = err[1];
  }
  const auto start = Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(call.folder.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", (call.folder + "/config").c_str(), 1);
    // The archive of the test's own, never the user's.
    setenv("XDG_DATA_HOME", (call.folder + "/data").c_str(), 1);
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    for (const auto& [name, value] : call.environment) setenv(name.c_str(), value.c_str(), 1);
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    if (call.stdoutPath.empty()) {
      dup2(out[1], STDOUT_FILENO);
    } else {
      const int file = open(call.stdoutPath.c_str(), O_WRONLY);
      if (file < 0) _exit(126);
      dup2(file, STDOUT_FILENO);
      close(file);
    }
    if (call.stderrPath.empty()) {
      dup2(errWrite, STDERR_FILENO);
    } else {
      const int file = open(call.stderrPath.c_str(), O_WRONLY);
      if (file < 0) _exit(126);
      dup2(file, STDERR_FILENO);
      close(file);
    }
    for (int fd : {none, out[0], out[1], errRead, errWrite}) close(fd);
    std::vector<std::string> args{ZTV_CLI_PATH};
    args.insert(args.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(errWrite);
  bool interrupted = false;
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? errRead : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;  // the end, or EIO of a closed terminal
      }
    }
    if (!interrupted && call.interruptWhen && call.interruptWhen(run.out)) {
      for (int i = 0; i < call.interrupts; ++i) {
        if (i > 0) usleep(static_cast<useconds_t>(call.interruptGapMs) * 1000);
        kill(pid, call.interruptSignal);
      }
      interrupted = true;
    }
    if (SecondsSince(start) > call.timeLimit) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "ztv-cli ran past " << call.timeLimit << " s";
      break;
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.maxRssKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.seconds = SecondsSince(start);
  close(out[0]);
  close(errRead);
  return run;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The lines of a text, each without its LF or CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The files in a folder.
QStringList FilesIn(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
}

// ----------------------------------------------------------- the simulator

using test::ReadSimRequests;
using test::SimProcess;

// The records with data that the simulator sent, in order.
std::vector<DeviceRecord> SentRecords(const std::string& log) {
  std::vector<DeviceRecord> records;
  for (const test::SimRequest& r : ReadSimRequests(log)) {
    const DecodedReply decoded = DecodeRecord(BytesFromHex(r.tx));
    if (const auto* record = std::get_if<DeviceRecord>(&decoded)) {
      records.push_back(*record);
    }
  }
  return records;
}

// A record as a CSV row of the export; a record with an impossible date has
// the date-conversion error's text in place of the date.
std::string CsvRow(const DeviceRecord& r) {
  const std::string dateError = RecordDateError(r, kRussian);
  if (!dateError.empty()) {
    return dateError + "," + FlowSpeedText(r.flowSpeed) + "," + std::to_string(r.temperature) +
           "," + DoseRateToText(r.doseRate) + "," + std::to_string(r.index);
  }
  const DateTime t = RecordTimeStamp(r, kRussian);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:00", t.year, t.month, t.day, t.hour,
                t.minute);
  return std::string(stamp) + "," + FlowSpeedText(r.flowSpeed) + "," +
         std::to_string(r.temperature) + "," + DoseRateToText(r.doseRate) + "," +
         std::to_string(r.index);
}

const std::string kCsvHeader =
    "\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\",\"Мощность дозы, Зв/ч\","
    "Индекс записи";

// The CSV of an export: lines ending in CR LF.
std::string CsvOf(const std::vector<DeviceRecord>& records) {
  std::string csv = kCsvHeader + "\r\n";
  for (const auto& r : records) csv += CsvRow(r) + "\r\n";
  return csv;
}

// The values of a current reading as the log writes them.
std::string LogValues(const DeviceRecord& r) {
  return FlowSpeedText(r.flowSpeed) + " " + std::to_string(static_cast<int>(r.temperature) - 273) +
         " " + DoseRateToText(r.doseRate);
}

// The date and time of a log line with Russian settings, then its values.
const QRegularExpression kLogLine(R"(^(\d\d)\.(\d\d)\.(\d{4})(?: (\d{1,2}):(\d\d):(\d\d))? (.*)$)");

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempDir(::testing::TempDir());
    ASSERT_FALSE(folder_.empty());
  }

  void StartSim(const std::vector<std::string>& args = {}) {
    sim_ = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim_->Start(args, 400)) << "the simulator did not start";
  }
  std::string Device() const { return sim_ ? sim_->Device() : kNoPort; }
  // The simulator's request log; empty when it was not started.
  std::string SimLog() const { return sim_ ? sim_->LogPath() : std::string(); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // ztv-cli ARGS... on the simulator's device (unless ARGS name a port).
  CliRun Cli(std::vector<std::string> args, CliCall call = {}) {
    const bool hasPort = std::find(args.begin(), args.end(), "--port") != args.end();
    const bool device =
        !args.empty() && args[0] != "ports" && args[0] != "archive" && args[0][0] != '-';
    if (device && !hasPort) args.insert(args.end(), {"--port", Device()});
    call.args = args;
    call.folder = folder_;
    return RunCli(call);
  }

  std::string folder_;
  std::unique_ptr<SimProcess> sim_;
};

// ------------------------------------------------------------- command line

TEST_F(CliTest, VersionHelpAndUsageErrors) {
  CliRun run = Cli({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "ztv-cli 1.1.0.8\n");
  run = Cli({"banks", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Использование: ztv-cli banks [параметры]\n", 0), 0u) << run.out;
  run = Cli({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command : {"ports", "set-clock", "banks", "export", "read", "log"}) {
    EXPECT_NE(run.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  const struct {
    std::vector<std::string> args;
    const char* err;
  } usage[] = {
      {{"frobnicate"}, "ztv-cli: неизвестная команда «frobnicate»\nСправка: ztv-cli --help\n"},
      {{"export", "12", "--port", kNoPort},
       "ztv-cli: номер банка — цифра от 0 до 9, а не «12»\nСправка: ztv-cli --help\n"},
      {{"banks", "--port", "ttyNOSUCH"},
       "ztv-cli: порт «ttyNOSUCH» не найден; порты системы: ztv-cli ports\n"},
  };
  for (const auto& u : usage) {
    run = Cli(u.args);
    EXPECT_EQ(run.status, 2) << u.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, u.err);
  }
}

TEST_F(CliTest, PortsListsEveryPortTheSystemReportsInTextAndJson) {
  const CliRun text = Cli({"ports"});
  const CliRun json = Cli({"ports", "--json"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"command\":\"ports\",\"ports\":[", 0), 0u) << json.out;
  EXPECT_EQ(json.out.substr(json.out.size() - 3), "]}\n");
  const auto lines = Lines(text.out);
  const QString doc = QString::fromStdString(json.out);
  EXPECT_EQ(static_cast<int>(lines.size()), doc.count("{\"device\":")) << text.out << json.out;
  for (const std::string& line : lines) {
    const std::string device = line.substr(0, line.find("  "));
    EXPECT_TRUE(doc.contains(QString::fromStdString("{\"device\":\"" + device + "\","))) << line;
  }
}

// -------------------------------------------- what every command shares

struct DeviceCommand {
  const char* name;
  std::vector<std::string> args;
  const char* unopenedErr;  // standard error when the port cannot be opened
};

const DeviceCommand kDeviceCommands[] = {
    {"set-clock", {"set-clock"}, "От прибора нет ответа"},
    {"banks", {"banks"}, "Нет активных банков%s\nОт прибора нет ответа: 10 из 10 запросов"},
    // Given up after three records in a row without a reply.
    {"export",
     {"export", "0"},
     "Чтение банка остановлено: записей подряд без ответа — 3 (--give-up-after 3)\n"
     "Не удалось прочитать данные №3%s\nБанк 0: записано строк 0, пустых записей 0, не "
     "прочитано 3"},
    {"read", {"read"}, "Не удалось прочитать текущие данные"},
    {"log",
     {"log", "--count", "1"},
     "Текущие данные в файл ZTV.txt каждые 1 с; Ctrl+C — остановить\nНе удалось прочитать "
     "данные для обновления в файле"},
};

// The reason goes where the text shows %s, else at the end.
std::string WithReason(const std::string& text) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) return text.substr(0, at) + kNoPortReason + text.substr(at + 2);
  return text + kNoPortReason;
}

// The last line of a failure where a request went unanswered.
std::string PortLine(const std::string& device) {
  return "Порт " + device + " задан параметром --port\n";
}

TEST_F(CliTest, MalformedAddressStopsEveryCommandBeforeAnythingIsSentOrMade) {
  StartSim();
  for (const auto& c : kDeviceCommands) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--address", "255.255"});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, "Неправильно задан адрес устройства («255.255»)\n") << c.name;
  }
  EXPECT_TRUE(ReadSimRequests(SimLog()).empty()) << "a request was sent";
  EXPECT_TRUE(FilesIn(folder_).isEmpty()) << FilesIn(folder_).join(", ").toStdString();
}

TEST_F(CliTest, PortThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  for (const auto& c : kDeviceCommands) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--port", kNoPort});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, WithReason(c.unopenedErr) + "\n" + PortLine(kNoPort)) << c.name;
    // No exchange runs its windows when there is no port.
    EXPECT_LT(run.seconds, 5) << c.name;
  }
  EXPECT_TRUE(FilesIn(folder_).isEmpty())
      << "nothing read, nothing kept: " << FilesIn(folder_).join(", ").toStdString();
}

// A silent instrument: every command waits out the full reply wait of each
// request and says so.
struct SilentCase {
  const char* name;
  std::vector<std::string> args;
  const char* silent;  // the requests left without an answer, as a fault's scope; "": all
  int requests;        // requests the simulator sees (six sends each)
  const char* err;
  const char* out;
  friend void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }
};

class CliSilentInstrument : public CliTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(CliSilentInstrument, WaitsOutEachRequestAndSaysSo) {
  const SilentCase c = GetParam();
  StartSim({"--fault", FaultText(FaultKind::Silence, c.silent)});
  const CliRun run = Cli(c.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, c.err + PortLine(Device()));
  EXPECT_EQ(QRegularExpression(c.out).match(QString::fromStdString(run.out)).hasMatch(), true)
      << run.out;
  const auto requests = ReadSimRequests(SimLog());
  EXPECT_EQ(static_cast<int>(requests.size()), c.requests);
  if (c.name != std::string("export")) {
    EXPECT_TRUE(FilesIn(folder_).isEmpty()) << FilesIn(folder_).join(", ").toStdString();
  }
}

const SilentCase kSilentCases[] = {
    {"set_clock", {"set-clock"}, "", 6, "От прибора нет ответа\n", "^$"},
    {"banks",
     {"banks"},
     "",
     60,
     "Нет активных банков\nОт прибора нет ответа: 10 из 10 запросов\n",
     "^$"},
    {"read", {"read"}, "", 6, "Не удалось прочитать текущие данные\n", "^$"},
    {"log",
     {"log", "--count", "1", "--quiet"},
     "",
     6,
     "Не удалось прочитать данные для обновления в файле\n",
     "^$"},
    // Three records of bank 0 do not answer; the other 285 rows are written
    // (it gives up only after four in a row).
    {"export",
     {"export", "0", "--fast", "-o", "bank0.csv", "--give-up-after", "4"},
     "record=4-6",
     288 + 3 * 5,
     "Не удалось прочитать данные №6\nБанк 0: записано строк 285, пустых записей 0, не прочитано "
     "3\n",
     "^bank0.csv\n$"},
};

INSTANTIATE_TEST_SUITE_P(Commands, CliSilentInstrument, ::testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, ExportGivesUpOnAnInstrumentThatFellSilentKeepingTheRowsRead) {
  // Bank 0 answers its first three records, then nothing more.
  StartSim({"--fault", FaultText(FaultKind::Silence, "record=4-288")});
  const CliRun run = Cli({"export", "0", "--fast", "-o", "bank0.csv", "--give-up-after", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Чтение банка остановлено: записей подряд без ответа — 2 (--give-up-after 2)\n"
            "Не удалось прочитать данные №5\n"
            "Банк 0: записано строк 3, пустых записей 0, не прочитано 2\n" +
                PortLine(Device()));
  EXPECT_EQ(run.out, "bank0.csv\n");
  // The rows read stay, the file complete as far as it went.
  const auto records = SentRecords(SimLog());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(ReadFile(Path("bank0.csv")), CsvOf(records));
  EXPECT_EQ(FilesIn(folder_), QStringList{"bank0.csv"});
  // Records 4 and 5 waited out (six sends each), record 6 never asked.
  std::vector<int> asked;
  for (const test::SimRequest& r : ReadSimRequests(SimLog())) asked.push_back(r.record);
  std::vector<int> expected{1, 2, 3};
  for (int record : {4, 5}) expected.insert(expected.end(), 6, record);
  EXPECT_EQ(asked, expected);
  EXPECT_LT(run.seconds, 2 * 10 + 5) << "two reply waits, not 285";
}

// --------------------------------------------------------------- set-clock

// ------------------------------------------------- two programs, one port

// The record asked for by each request the simulator logged, with the
// moment (ms since its start) it came.
std::vector<std::pair<long, int>> TimedRecordRequests(const std::vector<std::string>& lines) {
  std::vector<std::pair<long, int>> requests;
  for (const std::string& line : lines) {
    const auto record = line.find("| record ");
    if (record == std::string::npos || line.find(" ms |") == std::string::npos) continue;
    const std::string number = line.substr(record + 9, line.find(' ', record + 9) - record - 9);
    if (number == "-") continue;
    requests.emplace_back(std::stol(line), std::stoi(number));
  }
  return requests;
}

// Two ztv-cli on one port: an export started while a log holds the port
// waits for it, reads every record and holds the port to its end; the log
// says each reading the export kept it from taking as the port being busy,
// never as the instrument not answering. A read that finds the port busy
// past its --port-wait says so.
TEST_F(CliTest, ExportWhileALogRunsOnTheSamePortLosesNoRowAndTheLogSaysBusyNotSilent) {
  StartSim();
  std::atomic<bool> logging{false};
  std::atomic<bool> exported{false};
  CliRun log;
  std::thread logger([&] {
    CliCall call;
    call.interruptWhen = [&](const std::string& out) {
      if (!out.empty()) logging = true;
      return exported.load();
    };
    call.timeLimit = 150;
    log = Cli({"log", "--interval", "1", "-o", Path("ZTV.txt"), "--no-archive"}, call);
  });
  const auto waitFor = [](const std::function<bool()>& done, double seconds) {
    const auto start = Steady::now();
    while (!done() && SecondsSince(start) < seconds) usleep(5000);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return logging.load(); }, 20)) << "the log did not start";
  // Right after the log's next request the log holds the port for its read
  // (500 ms of silence after the reply): the export starts then.
  const std::size_t seen = sim_->LogLines().size();
  ASSERT_TRUE(waitFor([&] { return sim_->LogLines().size() > seen; }, 5));
  CliRun exportRun;
  std::thread exporter([&] {
    exportRun = Cli({"export", "0", "--fast", "-o", Path("bank0.csv"), "--no-archive"});
    exported = true;
  });
  // While the export holds the port: a read that waits 2 s in vain.
  const bool exporting = waitFor(
      [&] {
        const auto requests = TimedRecordRequests(sim_->LogLines());
        return !requests.empty() && requests.back().second >= 10;
      },
      30);
  const CliRun read = Cli({"read", "--port-wait", "2", "--no-archive"});
  exporter.join();
  logger.join();
  ASSERT_TRUE(exporting) << "the export never got going";

  const std::string busy = " (порт " + Device() + " занят другой программой)";
  // The export: every record, all in the file, nothing unanswered.
  EXPECT_EQ(exportRun.status, 0) << exportRun.err;
  std::vector<DeviceRecord> bank;
  for (const DeviceRecord& r : SentRecords(SimLog())) {
    if (r.index >= 1 && r.index <= 288) bank.push_back(r);
  }
  ASSERT_EQ(bank.size(), 288u);
  EXPECT_EQ(ReadFile(Path("bank0.csv")), CsvOf(bank));
  EXPECT_EQ(exportRun.err, "Банк 0: записано строк 288, пустых записей 0, не прочитано 0\n");
  // It waited for the log's exchange: its first request came after the
  // log's read of 500 ms of silence, not beside it.
  const auto requests = TimedRecordRequests(sim_->LogLines());
  const auto first = std::find_if(requests.begin(), requests.end(),
                                  [](const auto& r) { return r.second == 1; });
  ASSERT_NE(first, requests.end());
  ASSERT_NE(first, requests.begin());
  EXPECT_EQ(std::prev(first)->second, 0) << "a log request just before";
  EXPECT_GE(first->first - std::prev(first)->first, 450);
  // Nothing of the log's in the middle of the export's session.
  const auto last = std::find_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.second == 288; });
  ASSERT_NE(last, requests.end());
  EXPECT_TRUE(std::all_of(first, last + 1, [](const auto& r) { return r.second >= 1; }));

  // The log: each reading taken or said to be kept back by the busy port.
  EXPECT_EQ(log.status, 1) << log.err;  // readings were lost to the export, and said
  const auto logLines = Lines(log.out);
  const std::string notRead = "Не удалось прочитать данные для обновления в файле" + busy;
  int busyLines = 0;
  for (const std::string& line : Lines(log.err)) {
    if (line.rfind("Текущие данные в файл", 0) == 0) continue;
    EXPECT_EQ(line, notRead);
    ++busyLines;
  }
  EXPECT_GE(busyLines, 3) << "the export held the port for seconds:\n" << log.err;
  EXPECT_EQ(Lines(ReadFile(Path("ZTV.txt"))), logLines);
  // One reading or one busy line a second, none lost in silence.
  EXPECT_GE(static_cast<double>(logLines.size()) + busyLines, log.seconds - 2.5)
      << log.seconds << " s: " << logLines.size() << " readings, " << busyLines << " busy";

  // The read that came while the export held the port.
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err, "Не удалось прочитать текущие данные" + busy + "\n");
  EXPECT_EQ(read.out, "");
  EXPECT_GE(read.seconds, 2.0);
  EXPECT_LT(read.seconds, 4.0);
}

TEST_F(CliTest, SetClockSendsTheTimeGivenOrNowAndSaysSo) {
  StartSim();
  CliRun run = Cli({"set-clock", "--time", "2024-05-20 10:30"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Время установленно корректно\n");
  EXPECT_EQ(run.err, "");
  auto requests = ReadSimRequests(SimLog());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].outcome, "ack: clock set to 2024-05-20 10:30");

  run = Cli({"set-clock", "--json", "--fast"});
  EXPECT_EQ(run.status, 0) << run.err;
  requests = ReadSimRequests(SimLog());
  ASSERT_EQ(requests.size(), 2u);
  // "ack: clock set to 2026-12-17 02:44" -> "2026-12-17T02:44"
  std::string sent = requests[1].outcome.substr(std::string("ack: clock set to ").size());
  sent[10] = 'T';
  EXPECT_EQ(run.out, "{\"command\":\"set-clock\",\"ok\":true,\"time\":\"" + sent +
                         "\",\"status\":\"Время установленно корректно\"}\n");
}

// ------------------------------------------------------------------- banks

TEST_F(CliTest, BanksListsTheBanksWithDataAsTheWindowsChooserDoes) {
  StartSim();
  CliRun run = Cli({"banks"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "0: 20.05.2024\n3: 03.06.2024\n");
  EXPECT_EQ(run.err, "Список банков обновлён\n");
  EXPECT_EQ(ReadSimRequests(SimLog()).size(), 10u);

  run = Cli({"banks", "--json", "--fast"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "{\"command\":\"banks\",\"ok\":true,\"banks\":[{\"bank\":0,\"date\":\"2024-05-20\"},{"
            "\"bank\":3,\"date\":\"2024-06-03\"}],\"unanswered\":0,\"indexMismatches\":0,"
            "\"invalidDates\":0,\"status\":\"Список банков "
            "обновлён\"}\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, StandardOutputThatCannotBeWrittenIsAnError) {
  StartSim();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"banks"}, std::vector<std::string>{"read", "--json"},
        std::vector<std::string>{"--help"}}) {
    CliCall call;
    call.stdoutPath = "/dev/full";
    CliRun run = Cli(args, call);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_NE(run.err.find("ztv-cli: не удалось записать на стандартный вывод\n"),
              std::string::npos)
        << args[0] << ": " << run.err;
  }
}

TEST_F(CliTest, StandardErrorThatCannotBeWrittenMakesASuccessExitOne) {
  StartSim();
  CliCall call;
  call.stderrPath = "/dev/full";
  CliRun run = Cli({"banks", "--fast"}, call);
  EXPECT_EQ(run.status, 1) << "the outcome could not be said";
  EXPECT_EQ(run.out, "0: 20.05.2024\n3: 03.06.2024\n");
  run = Cli({"banks", "--fast", "--quiet"}, call);
  EXPECT_EQ(run.status, 0) << "nothing to say, nothing lost";
}

TEST_F(CliTest, SigtermEndsTheLogAndTheExportQuietlyWith143KeepingWhatWasWritten) {
  StartSim();
  CliCall call;
  call.interruptSignal = SIGTERM;
  call.interruptWhen = [](const std::string& out) {
    return std::count(out.begin(), out.end(), '\n') >= 2;
  };
  CliRun run = Cli({"log", "--fast", "-q", "-o", "current.txt"}, call);
  EXPECT_EQ(run.status, 143) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(Lines(run.out).size(), 2u);
  EXPECT_EQ(Lines(ReadFile(Path("current.txt"))).size(), Lines(run.out).size());

  // The export, told to end once it is under way: the rows read are kept.
  const std::string log = SimLog();
  const std::size_t before = FileLines(log).size();
  call.interruptWhen = [&](const std::string&) { return FileLines(log).size() >= before + 3; };
  run = Cli({"export", "0", "-o", "bank0.csv"}, call);
  EXPECT_EQ(run.status, 143) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "bank0.csv\n");
  const auto rows = Lines(ReadFile(Path("bank0.csv")));
  ASSERT_GE(rows.size(), 4u) << "the header and the rows read";
  EXPECT_EQ(rows[0].rfind("\"Дата, время\"", 0), 0u);
  EXPECT_LT(run.seconds, 8) << "it ends at the next record, not after the bank";
}

TEST_F(CliTest, PortAndAddressComeFromTheWindowsSettings) {
  StartSim({"--address", "10.20.30"});
  QDir().mkpath(QString::fromStdString(Path("config/Software")));
  WriteFile(Path("config/Software/ZTV.conf"),
            "[TFace]\nLE_DeviceAdr_Text= 10.20.30 \nCB_ComPort_Text=" + Device() + "\n");
  const CliRun run = Cli({"banks", "--fast", "--quiet", "--port", Device()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0: 20.05.2024\n3: 03.06.2024\n");
  CliCall call;
  call.args = {"banks", "--fast", "--quiet"};
  call.folder = folder_;
  const CliRun fromSettings = RunCli(call);
  EXPECT_EQ(fromSettings.status, 0) << fromSettings.err;
  EXPECT_EQ(fromSettings.out, run.out);
}

// -------------------------------------------------------------------- read

// The values of the latest reading the simulator sent, the `count`-th.
DeviceRecord LatestReading(const std::string& log, std::size_t count) {
  const auto records = SentRecords(log);
  EXPECT_EQ(records.size(), count);
  return records.empty() ? DeviceRecord{} : records.back();
}

TEST_F(CliTest, ReadGivesOneLineInTheLogsFormatOrJson) {
  StartSim();
  CliRun run = Cli({"read"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  const auto match = kLogLine.match(QString::fromStdString(run.out).chopped(1));
  ASSERT_TRUE(match.hasMatch()) << run.out;
  EXPECT_EQ(match.captured(7).toStdString(), LogValues(LatestReading(SimLog(), 1)));

  run = Cli({"read", "--json", "--fast"});
  EXPECT_EQ(run.status, 0) << run.err;
  const DeviceRecord r = LatestReading(SimLog(), 2);
  // {"command":"read","ok":true,"time":"...","flowSpeed":...,"line":"..."}
  const QRegularExpression json(
      R"re(^\{"command":"read","ok":true,"time":"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)",)re"
      R"re("flowSpeed":([^,]+),"temperatureC":([^,]+),"doseRate":([^,]+),"line":"([^"]+)"\}\n$)re");
  const auto got = json.match(QString::fromStdString(run.out));
  ASSERT_TRUE(got.hasMatch()) << run.out;
  EXPECT_EQ(got.captured(7).toStdString(), FlowSpeedText(r.flowSpeed));
  EXPECT_EQ(got.captured(8).toInt(), r.temperature - 273);
  EXPECT_EQ(got.captured(9).toStdString(), DoseRateToText(r.doseRate));
  const auto line = kLogLine.match(got.captured(10));
  ASSERT_TRUE(line.hasMatch());
  EXPECT_EQ(line.captured(3) + line.captured(2) + line.captured(1),
            got.captured(1) + got.captured(2) + got.captured(3));
  EXPECT_EQ(line.captured(7).toStdString(), LogValues(r));
}

// --------------------------------------------------------------------- log

TEST_F(CliTest, LogAppendsLinesInTheLogsFormatToAFileThatOnlyGrows) {
  StartSim();
  const std::string earlier = "17.12.2026 00:00:00 1 2 3\r\nnot a line of ours";
  WriteFile(Path("ZTV.txt"), earlier);
  const CliRun run = Cli({"log", "--count", "2", "--fast"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Текущие данные в файл ZTV.txt каждые 1 с; Ctrl+C — остановить\n");

  const std::string file = ReadFile(Path("ZTV.txt"));
  ASSERT_EQ(file.rfind(earlier, 0), 0u) << "the earlier contents stay as they were";
  const std::string added = file.substr(earlier.size());
  const auto records = SentRecords(SimLog());
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < added.size();) {
    const std::size_t end = added.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(added.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 2u) << added;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto match = kLogLine.match(QString::fromStdString(lines[i]));
    ASSERT_TRUE(match.hasMatch()) << lines[i];
    EXPECT_EQ(match.captured(7).toStdString(), LogValues(records[i]));
  }
  // Each line is echoed.
  EXPECT_EQ(run.out, lines[0] + "\n" + lines[1] + "\n");
  // One reading a second, the first at once.
  EXPECT_GE(run.seconds, 1.0);
  EXPECT_LT(run.seconds, 2.5);
}

TEST_F(CliTest, LogSaysWhichFileItCannotWriteAndWhy) {
  StartSim();
  const std::string path = Path("no-such-folder/current.txt");
  const CliRun run = Cli({"log", "--count", "1", "-q", "-o", path});
  EXPECT_EQ(run.status, 1);
  const std::string said = "Не удалось записать данные обновления в файле " + path + ": ";
  ASSERT_EQ(run.err.rfind(said, 0), 0u) << run.err;
  EXPECT_GT(run.err.size(), said.size() + 1) << "the system's reason follows: " << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(CliTest, LogRunsUntilCtrlCWithOneJsonObjectPerReading) {
  StartSim();
  CliCall call;
  call.interruptWhen = [](const std::string& out) {
    return std::count(out.begin(), out.end(), '\n') >= 2;
  };
  const CliRun run = Cli({"log", "--json", "--fast", "-o", "current.txt"}, call);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto records = SentRecords(SimLog());
  const auto out = Lines(run.out);
  const auto file = Lines(ReadFile(Path("current.txt")));
  ASSERT_GE(out.size(), 2u);
  ASSERT_EQ(out.size(), records.size());
  ASSERT_EQ(file.size(), records.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string values =
        "\"flowSpeed\":" + FlowSpeedText(records[i].flowSpeed) +
        ",\"temperatureC\":" + std::to_string(static_cast<int>(records[i].temperature) - 273) +
        ",\"doseRate\":" + DoseRateToText(records[i].doseRate);
    EXPECT_EQ(out[i].rfind("{\"ok\":true,\"time\":\"", 0), 0u) << out[i];
    EXPECT_NE(out[i].find(values), std::string::npos) << out[i];
    // The file has the line the object carries.
    std::string line = file[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_NE(out[i].find(",\"line\":\"" + line + "\"}"), std::string::npos) << out[i];
  }
}

// The archive that export, read and log keep (XDG_DATA_HOME of the test).

// Every reading of 255.255.255 in the test's archive (XDG_DATA_HOME).
std::vector<ArchivedReading> ArchivedIn(const std::string& folder,
                                        ArchiveAddress address = {255, 255, 255}) {
  auto opened = OpenArchive(folder + "/data/ztv/archive.sqlite");
  EXPECT_TRUE(opened.status.Ok()) << opened.status.message;
  std::vector<ArchivedReading> out;
  if (opened.archive) opened.archive->Readings({address, {1970, 1, 1}, {2100, 1, 1}, 0}, out);
  return out;
}

// The archive holds exactly the records the simulator sent: stamps, indexes
// and raw words, each once.
void ExpectArchived(const std::vector<ArchivedReading>& archived,
                    const std::vector<DeviceRecord>& sent) {
  ASSERT_EQ(archived.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(archived[i].source, ArchiveSource::BankExport) << i;
    EXPECT_EQ(archived[i].recordIndex, sent[i].index) << i;
    EXPECT_EQ(archived[i].raw, (std::array<std::uint16_t, 3>{sent[i].flowSpeed, sent[i].temperature,
                                                              sent[i].doseRate}))
        << i;
    EXPECT_EQ(archived[i].stamp, RecordTimeStamp(sent[i], kRussian)) << i;
  }
}

// ------------------------------------------------------------------ export

TEST_F(CliTest, ExportWritesTheRecordsWithDataAsCsvWithProgressOnATerminal) {
  StartSim();
  CliCall call;
  call.stderrOnTerminal = true;
  const CliRun run = Cli({"export", "3", "--fast"}, call);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto files = FilesIn(folder_);
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  // The window's name, with the extension of the format.
  EXPECT_TRUE(QRegularExpression(R"(^ZTV банк 3 \d{4}-\d\d-\d\d \d\d-\d\d\.csv$)")
                  .match(files[0])
                  .hasMatch())
      << files[0].toStdString();
  EXPECT_EQ(run.out, files[0].toStdString() + "\n");

  const auto records = SentRecords(SimLog());
  ASSERT_EQ(records.size(), 100u);
  EXPECT_EQ(ReadFile(Path(files[0].toStdString())), CsvOf(records));
  // The first record as the simulator holds it: 2024-06-03 08:00.
  const auto first = sim::BuiltInSample().At(865);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(CsvRow(records[0]), "2024-06-03T08:00:00," + FlowSpeedText(first->flowSpeed) + "," +
                                    std::to_string(first->temperature) + "," +
                                    DoseRateToText(first->doseRate) + ",865");

  // The progress line, rewritten in place, then cleared for the outcome.
  EXPECT_NE(run.err.find("\r\033[K[#"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("] записи 100/288, "), std::string::npos);
  const std::size_t cleared = run.err.rfind("\033[K");
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(run.err.substr(cleared + 3),
            "Банк 3: записано строк 100, пустых записей 188, не прочитано 0\n");

  // The archive holds exactly the records sent, and says so.
  ExpectArchived(ArchivedIn(folder_), records);
  CliRun archive = Cli({"archive", "list", "-q"});
  EXPECT_EQ(archive.status, 0) << archive.err;
  EXPECT_EQ(archive.out, "255.255.255  банки   2024-06-03T08:00:00  2024-06-03T16:15:00  100\n");
  archive = Cli({"archive", "check", "--json"});
  EXPECT_EQ(archive.status, 0) << archive.err;
  EXPECT_NE(archive.out.find("\"ok\":true,\"schema\":3,\"bankReadings\":100,\"logReadings\":0"),
            std::string::npos)
      << archive.out;
  archive = Cli({"archive", "export", "--to", "2024-06-03 08:30", "-o", "period.csv"});
  EXPECT_EQ(archive.status, 0) << archive.err;
  const std::string csv = ReadFile(Path("period.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 7) << csv;  // 08:00 .. 08:30, 5 min apart
}

TEST_F(CliTest, TheProgressLineFitsANarrowTerminalAndNeverWraps) {
  StartSim();
  CliCall call;
  call.stderrOnTerminal = true;
  call.terminalColumns = 40;
  const CliRun run = Cli({"export", "3", "--fast", "-o", "bank3.csv"}, call);
  EXPECT_EQ(run.status, 0) << run.err;
  // Every drawing: the line cleared, then fewer characters than the
  // terminal's 40 columns, no line end; the report after the last one.
  const QStringList drawings = QString::fromStdString(run.err).split("\r\033[K");
  ASSERT_GT(drawings.size(), 100) << run.err;
  for (qsizetype i = 1; i + 1 < drawings.size(); ++i) {
    EXPECT_LT(drawings[i].size(), 40) << drawings[i].toStdString();
    EXPECT_FALSE(drawings[i].contains('\n')) << drawings[i].toStdString();
  }
  EXPECT_TRUE(drawings[drawings.size() / 2].contains("/288")) << run.err;
  EXPECT_EQ(drawings.back().toStdString(),
            "Банк 3: записано строк 100, пустых записей 188, не прочитано 0\n");
}

TEST_F(CliTest, ExportWritesAFullBankAsJsonAndSaysWhatItDidInJson) {
  StartSim();
  const CliRun run = Cli({"export", "0", "--fast", "-o", "bank0.json", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "{\"command\":\"export\",\"bank\":0,\"ok\":true,\"file\":\"bank0.json\",\"rows\":288,"
            "\"empty\":0,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":0,\"lastFailure\":"
            "null,\"error\":null}\n");
  // The title dated as after a bank list: the bank's first record.
  std::string expected =
      "{\"title\":\"Отчёт по ZTV на  20.05.2024\",\n\"columns\":[\"Дата, время\",\"Скорость "
      "потока, "
      "м/с\",\"Температура, К\",\"Мощность дозы, Зв/ч\",\"Индекс записи\"],\n\"rows\":[";
  const auto records = SentRecords(SimLog());
  ASSERT_EQ(records.size(), 288u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string row = CsvRow(records[i]);
    const std::size_t comma = row.find(',');
    expected += (i ? ",\n[\"" : "\n[\"") + row.substr(0, comma) + "\"" + row.substr(comma) + "]";
  }
  expected += "\n]}\n";
  EXPECT_EQ(ReadFile(Path("bank0.json")), expected);
}

// Record 870 (bank 3, position 6) comes with month 13: its row holds its
// values with the date-conversion error in place of the date, every other
// record of the bank is there, and the export says so with exit status 1.
TEST_F(CliTest, ExportKeepsARecordWithAnImpossibleDateAndEveryOtherRow) {
  StartSim({"--fault", sim::FaultText(sim::FaultKind::InvalidDate, "record=870")});
  const CliRun run = Cli({"export", "3", "--fast", "-o", "bank3.csv", "-q"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err,
            "Предупреждение: недопустимая дата в записях: 1 (строки сохранены с текстом ошибки "
            "вместо даты)\n"
            "Банк 3: записано строк 100, пустых записей 188, не прочитано 0, с недопустимой "
            "датой 1\n");
  const auto records = SentRecords(SimLog());
  ASSERT_EQ(records.size(), 100u);
  EXPECT_EQ(records[5].index, 870);
  EXPECT_EQ(RecordDateError(records[5], kRussian),
            "''2024.13.3 8:25:0.100'' is not a valid date and time");
  const std::string csv = ReadFile(Path("bank3.csv"));
  EXPECT_EQ(csv, CsvOf(records));
  EXPECT_NE(csv.find("\n''2024.13.3 8:25:0.100'' is not a valid date and time,"),
            std::string::npos);

  const CliRun json = Cli({"export", "3", "--fast", "-o", "bank3.json", "--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_EQ(json.out,
            "{\"command\":\"export\",\"bank\":3,\"ok\":false,\"file\":\"bank3.json\",\"rows\":100,"
            "\"empty\":188,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":1,"
            "\"lastFailure\":null,\"error\":null}\n");
  const std::string table = ReadFile(Path("bank3.json"));
  EXPECT_NE(table.find("\n[null,"), std::string::npos) << table;
  EXPECT_NE(table.find("\"dateErrors\":[{\"row\":5,\"error\":\"''2024.13.3 8:25:0.100'' is "
                       "not a valid date and time\"}]}"),
            std::string::npos)
      << table;
}

TEST_F(CliTest, ExportToStandardOutputWritesCsvThere) {
  StartSim();
  const CliRun run = Cli({"export", "3", "--fast", "-o", "-", "--quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, CsvOf(SentRecords(SimLog())));
  EXPECT_TRUE(FilesIn(folder_).isEmpty());
}

TEST_F(CliTest, CtrlCEndsTheExportAtTheNextRecordAndKeepsTheRowsRead) {
  StartSim();
  const std::string log = SimLog();
  CliCall call;
  call.interruptWhen = [&](const std::string&) { return FileLines(log).size() >= 3; };
  const CliRun run = Cli({"export", "0", "-o", "bank0.csv"}, call);
  EXPECT_EQ(run.status, 130) << run.err;
  const auto records = SentRecords(log);
  ASSERT_GE(records.size(), 3u);
  EXPECT_LT(records.size(), 10u);
  EXPECT_EQ(run.err, "Обмен прерван пользователем\nБанк 0: записано строк " +
                         std::to_string(records.size()) + ", пустых записей 0, не прочитано 0\n");
  EXPECT_EQ(run.out, "bank0.csv\n");
  EXPECT_EQ(ReadFile(Path("bank0.csv")), CsvOf(records));
  // It ends at the next record, not after the bank.
  EXPECT_LT(run.seconds, 8);
  // The archive keeps what was read, as the file does.
  ExpectArchived(ArchivedIn(folder_), records);
}

// ----------------------------------------------------------------- archive

TEST_F(CliTest, ALogSessionLandsItsReadingsAndItsFileImportsAsTheSameReadings) {
  StartSim();
  CliRun run = Cli({"log", "--count", "2", "--fast", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto records = SentRecords(SimLog());
  ASSERT_EQ(records.size(), 2u);
  const auto archived = ArchivedIn(folder_);
  ASSERT_EQ(archived.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(archived[i].source, ArchiveSource::Log);
    EXPECT_EQ(archived[i].raw, (std::array<std::uint16_t, 3>{records[i].flowSpeed,
                                                              records[i].temperature,
                                                              records[i].doseRate}));
  }
  // The log file read back: the very readings the archive has, nothing added.
  run = Cli({"archive", "import", "ZTV.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Из ZTV.txt в архив: добавлено 0, уже были 2, нечитаемых строк 0\n");
  // In Windows-1251 with a bad line, as another instrument.
  WriteFile(Path("old.txt"), ReadFile(Path("ZTV.txt")) + "\xCE\xF8\xE8\xE1\xEA\xE0\r\n");
  run = Cli({"archive", "import", "old.txt", "--address", "1.2.3"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "old.txt:3: строка не прочитана: «Ошибка»\n"
                     "Из old.txt в архив: добавлено 2, уже были 0, нечитаемых строк 1\n");
  EXPECT_EQ(ArchivedIn(folder_, {1, 2, 3}).size(), 2u);
}

TEST_F(CliTest, NoArchiveKeepsNothing) {
  StartSim();
  const CliRun run = Cli({"read", "--fast", "--no-archive"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder_ + "/data/ztv/archive.sqlite")));
}

// Ctrl+C once, twice or three times in quick succession while an export
// waits for a record, in each format: the first two keep the rows read in a
// whole file (the second cancels the wait); the third ends the program at
// once, with nothing written. No empty file and no hidden or partial file is
// left either way.
TEST_F(CliTest, AnyNumberOfCtrlCLeavesNoEmptyAndNoPartialFile) {
  // Bank 0 answers three records, then keeps the export waiting.
  StartSim({"--fault", FaultText(FaultKind::Silence, "record=4-288")});
  const std::string log = SimLog();
  for (const char* format : {"csv", "json", "xlsx"}) {
    for (const int presses : {1, 2, 3}) {
      const std::string name = std::string(format) + " x" + std::to_string(presses);
      const std::string file = "bank0-" + std::to_string(presses) + "." + format;
      const std::size_t before = ReadSimRequests(log).size();
      CliCall call;
      call.interrupts = presses;
      call.interruptGapMs = 30;
      // Once record 4 is asked for.
      call.interruptWhen = [&](const std::string&) {
        return ReadSimRequests(log).size() >= before + 4;
      };
      const CliRun run = Cli({"export", "0", "-o", file, "--give-up-after", "0"}, call);
      EXPECT_EQ(run.status, 130) << name << ": " << run.err;
      const std::string text = ReadFile(Path(file));
      if (presses == 3) {
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path(file))))
            << name << ": " << text.size() << " bytes";
        continue;
      }
      ASSERT_FALSE(text.empty()) << name;
      if (std::string(format) == "csv") {
        const auto records = SentRecords(log);
        ASSERT_GE(records.size(), 3u);
        EXPECT_EQ(text, CsvOf({records.end() - 3, records.end()})) << name;
      } else if (std::string(format) == "json") {
        EXPECT_EQ(text.substr(text.size() - 4), "\n]}\n") << name;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 3)
            << name;  // title, columns, rows: 3, end
      } else {
        EXPECT_EQ(text.rfind("PK", 0), 0u) << name << ": a workbook";
      }
    }
  }
  const QStringList files = FilesIn(folder_);
  EXPECT_EQ(files.size(), 6) << files.join(", ").toStdString();
  for (const QString& file : files) {
    EXPECT_FALSE(file.startsWith('.')) << "a hidden file " << file.toStdString();
    EXPECT_GT(QFileInfo(QString::fromStdString(Path(file.toStdString()))).size(), 0)
        << "an empty file " << file.toStdString();
  }
}

TEST_F(CliTest, ExistingFileIsReplacedOnlyWithForce) {
  StartSim();
  WriteFile(Path("bank.csv"), "keep me\n");
  CliRun run = Cli({"export", "3", "--fast", "-o", "bank.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ztv-cli: файл «bank.csv» уже есть; --force заменит его\n");
  EXPECT_EQ(ReadFile(Path("bank.csv")), "keep me\n");
  EXPECT_TRUE(ReadSimRequests(SimLog()).empty()) << "nothing is asked of the instrument";

  run = Cli({"export", "3", "--fast", "-o", "bank.csv", "--force", "--quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "bank.csv\n");
  EXPECT_EQ(ReadFile(Path("bank.csv")), CsvOf(SentRecords(SimLog())));
  EXPECT_EQ(FilesIn(folder_), QStringList{"bank.csv"});
}

// --force replaces a regular file whole, as a new file put in its place;
// a device or a FIFO named with -o is written in place as "> path" would
// (never removed, never made a regular file); a folder is refused. The
// bank's export to a device once, the rest through the archive's export
// (the same targets, without the instrument's wait).
TEST_F(CliTest, ForceWritesADeviceOrAFifoInPlaceAndRefusesAFolder) {
  StartSim();
  QDir().mkpath(QString::fromStdString(Path("tmp")));
  CliCall call;
  call.environment = {{"TMPDIR", Path("tmp")}};
  const auto kind = [&](const std::string& name) {
    struct stat info {};
    if (lstat(Path(name).c_str(), &info) != 0) return std::string("missing");
    if (S_ISCHR(info.st_mode)) {
      return "char " + std::to_string(major(info.st_rdev)) + "," + std::to_string(minor(info.st_rdev));
    }
    if (S_ISFIFO(info.st_mode)) return std::string("fifo");
    if (S_ISDIR(info.st_mode)) return std::string("folder");
    if (S_ISREG(info.st_mode)) return "file " + std::to_string(info.st_ino);
    return std::string("other");
  };
  WriteFile(Path("log.txt"), "17.12.2026 20:45:16 1.5 15 1E-7\r\n17.12.2026 20:45:17 1.5 16 1E-7\r\n");
  ASSERT_EQ(Cli({"archive", "import", "log.txt", "-q"}).status, 0);
  const auto archiveExport = [&](const std::string& target, const std::string& format) {
    return Cli({"archive", "export", "-o", target, "--force", "-q", "--format", format}, call);
  };
  const std::string csv = "\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\","
                          "\"Мощность дозы, Зв/ч\",Индекс записи,Источник\r\n"
                          "2026-12-17T20:45:16,1.5,288,1E-7,,журнал\r\n"
                          "2026-12-17T20:45:17,1.5,289,1E-7,,журнал\r\n";

  // A regular file: replaced by a new one (another inode), nothing left beside it.
  WriteFile(Path("all.csv"), "keep me\n");
  const std::string before = kind("all.csv");
  CliRun run = archiveExport("all.csv", "csv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("all.csv")), csv);
  EXPECT_NE(kind("all.csv"), before);
  EXPECT_EQ(kind("all.csv").rfind("file ", 0), 0u);

  // A folder: refused, as it is.
  QDir().mkpath(QString::fromStdString(Path("folder")));
  run = Cli({"export", "3", "--fast", "-o", "folder", "--force"}, call);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ztv-cli: «folder» — папка; -o называет файл (папку — вместе с --all)\n");
  EXPECT_EQ(kind("folder"), "folder");

  // A FIFO: its reader gets the table, in each format; it stays a FIFO.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  for (const char* format : {"csv", "xlsx"}) {
    // The reader is there first (opened without waiting for a writer) and
    // reads until the writer has come and gone, or the program has ended
    // without ever opening the FIFO.
    std::string got;
    std::atomic<bool> ended{false};
    const int fifo = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    std::thread reader([&] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(fifo, buffer, sizeof buffer);
        if (n > 0) {
          got.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 && (!got.empty() || ended)) {
          break;
        } else {
          usleep(5000);  // no writer yet, or nothing new
        }
      }
    });
    run = archiveExport("pipe", format);
    ended = true;
    reader.join();
    close(fifo);
    EXPECT_EQ(run.status, 0) << format << ": " << run.err;
    EXPECT_EQ(run.out, "pipe\n");
    if (std::string(format) == "csv") {
      EXPECT_EQ(got, csv);
    } else {
      EXPECT_EQ(got.rfind("PK", 0), 0u) << "a workbook, " << got.size() << " bytes";
    }
    EXPECT_EQ(kind("pipe"), "fifo") << format;
  }

  // Device nodes (made here as root): /dev/null's numbers and /dev/full's.
  if (mknod(Path("null-device").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  ASSERT_EQ(mknod(Path("full-device").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  run = Cli({"export", "3", "--fast", "-o", "null-device", "--force", "-q"}, call);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kind("null-device"), "char 1,3");
  for (const char* format : {"csv", "json", "xlsx"}) {
    run = archiveExport("null-device", format);
    EXPECT_EQ(run.status, 0) << format << ": " << run.err;
    EXPECT_EQ(kind("null-device"), "char 1,3") << format;
    run = archiveExport("full-device", format);
    EXPECT_EQ(run.status, 1) << format;
    // The system's reason (no room on the device), in the user's language.
    EXPECT_EQ(run.err.rfind("ztv-cli: не удалось записать файл full-device: ", 0), 0u)
        << format << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << format << ": " << run.err;
    EXPECT_EQ(kind("full-device"), "char 1,7") << format;
  }
  EXPECT_TRUE(FilesIn(Path("tmp")).isEmpty()) << FilesIn(Path("tmp")).join(", ").toStdString();
}

// A log written by the program under each regional setting reads back
// under others: Russian, C ("17 Dec 2026 20:45:16"), English (US), ISO
// (Swedish settings) and German.
TEST_F(CliTest, ImportReadsLogsWrittenUnderEachLocale) {
  StartSim();
  const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
  const struct {
    const char* locale;
    const char* looks;  // how a line starts
  } written[] = {
      {"ru_RU.UTF-8", R"(^\d\d\.\d\d\.\d{4} )"},
      {"C", R"(^\d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d )"},
      {"en_US.UTF-8", R"(^\d{1,2}/\d{1,2}/\d\d )"},
      {"sv_SE.UTF-8", R"(^\d{4}-\d\d-\d\d )"},
      {"de_DE.UTF-8", R"(^\d\d\.\d\d\.\d\d )"},
  };
  std::vector<std::vector<DeviceRecord>> records;
  for (std::size_t i = 0; i < std::size(written); ++i) {
    CliCall call;
    call.environment = {{"LC_ALL", written[i].locale}, {"LANG", written[i].locale}};
    const std::size_t before = SentRecords(SimLog()).size();
    const std::string file = "log" + std::to_string(i) + ".txt";
    const CliRun run = Cli({"log", "--count", "2", "--fast", "-q", "--no-archive", "-o", file}, call);
    ASSERT_EQ(run.status, 0) << written[i].locale << ": " << run.err;
    const auto sent = SentRecords(SimLog());
    records.emplace_back(sent.begin() + static_cast<long>(before), sent.end());
    for (const std::string& line : Lines(ReadFile(Path(file)))) {
      EXPECT_TRUE(QRegularExpression(written[i].looks).match(QString::fromStdString(line)).hasMatch())
          << written[i].locale << ": " << line;
    }
  }
  const QDateTime end = QDateTime::currentDateTime().addSecs(1);
  for (const char* locale : {"ru_RU.UTF-8", "C", "en_US.UTF-8"}) {
    CliCall call;
    call.environment = {{"LC_ALL", locale}, {"LANG", locale}};
    const std::string archive = Path(std::string("archive-") + locale + ".sqlite");
    for (std::size_t i = 0; i < std::size(written); ++i) {
      const std::string file = "log" + std::to_string(i) + ".txt";
      const CliRun run = Cli({"archive", "import", file, "-q", "--archive", archive, "--address",
                              "1.1." + std::to_string(i)},
                             call);
      EXPECT_EQ(run.status, 0) << written[i].locale << " under " << locale << ": " << run.err;
      EXPECT_EQ(run.err, "");
      auto opened = OpenArchive(archive);
      ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
      std::vector<ArchivedReading> kept;
      opened.archive->Readings(
          {{1, 1, static_cast<std::uint8_t>(i)}, {1970, 1, 1}, {2100, 1, 1}, 0}, kept);
      ASSERT_EQ(kept.size(), 2u) << written[i].locale << " under " << locale;
      for (std::size_t k = 0; k < 2; ++k) {
        const DateTime& t = kept[k].stamp;
        const QDateTime stamp(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
        EXPECT_TRUE(stamp >= start.addMSecs(-start.time().msec()) && stamp <= end)
            << written[i].locale << " under " << locale << ": "
            << stamp.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(kept[k].flowSpeed, FlowSpeedValue(records[i][k].flowSpeed));
        EXPECT_EQ(kept[k].temperature, records[i][k].temperature);
        EXPECT_EQ(kept[k].doseRate, DoseRateValue(records[i][k].doseRate));
      }
    }
  }
}

// 50 MB of junk on one line, with terminal escapes: named by its number and
// its start, read in bounded memory (the program holds about what it holds
// for a line of ten bytes).
TEST_F(CliTest, ImportOfA50MbJunkLineNamesItsStartInBoundedMemory) {
  const std::string good = "17.12.2026 20:45:16 1.5 15 1E-7\r\n";
  WriteFile(Path("small.txt"), good + "junk\r\n");
  {
    std::ofstream big(Path("big.txt"), std::ios::binary);
    big << good;
    std::string block;
    for (int i = 0; i < 1024; ++i) block += "\x1B[31mJUNK\x1B[0m\x07";
    for (std::size_t n = 0; n < 50u * 1024 * 1024; n += block.size()) big << block;
    big << "\r\n17.12.2026 20:45:17 1.5 15 1E-7\r\n";
  }
  const CliRun small = Cli({"archive", "import", "small.txt"});
  EXPECT_EQ(small.status, 1) << small.err;
  const CliRun run = Cli({"archive", "import", "big.txt"});
  EXPECT_EQ(run.status, 1);
  // 80 characters: "\x1B" counts as one.
  EXPECT_EQ(run.err.rfind("big.txt:2: строка не прочитана: «\\x1B[31mJUNK\\x1B[0m\\x07\\x1B[31mJUNK", 0), 0u)
      << run.err.substr(0, 300);
  EXPECT_NE(run.err.find("…»\nИз big.txt в архив: добавлено 1, уже были 1, нечитаемых строк 1\n"),
            std::string::npos)
      << run.err.substr(0, 300);
  EXPECT_LT(run.err.size(), 600u);
  EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << "no raw escape";
  EXPECT_LT(run.maxRssKb - small.maxRssKb, 8 * 1024)
      << "50 MB line: " << run.maxRssKb << " KiB, a short one: " << small.maxRssKb << " KiB";
}

TEST_F(CliTest, ExportAllWritesOneWorkbookPerBankWithData) {
  StartSim();
  QDir().mkpath(QString::fromStdString(Path("out")));
  const CliRun run = Cli({"export", "--all", "--fast", "--format", "xlsx", "-o", "out", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto paths = Lines(run.out);
  ASSERT_EQ(paths.size(), 2u) << run.out;
  const QStringList files = FilesIn(Path("out"));
  ASSERT_EQ(files.size(), 2) << "no part file is left: " << files.join(", ").toStdString();
  const struct {
    int bank;
    const char* title;
    int lastRow;
    const char* firstStamp;
  } banks[] = {{0, "Отчёт по ZTV на  20.05.2024", 290, "2024-05-20T00:00:00"},
               {3, "Отчёт по ZTV на  03.06.2024", 102, "2024-06-03T08:00:00"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const QString name = QFileInfo(QString::fromStdString(paths[i])).fileName();
    EXPECT_TRUE(name.startsWith(QString("ZTV банк %1 ").arg(banks[i].bank)) &&
                name.endsWith(".xlsx"))
        << paths[i];
    EXPECT_TRUE(files.contains(name)) << paths[i];
    // Read back: the title, the last row with data, the first time stamp.
    const std::string command =
        "/usr/bin/python3 -c 'import openpyxl,sys; ws = openpyxl.load_workbook(sys.argv[1]).active;"
        " print(ws[\"B1\"].value, ws.max_row, ws[\"A3\"].value.isoformat(), sep=\"|\")' '" +
        Path(paths[i]) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(got) << command;
    EXPECT_EQ(std::string(line), std::string(banks[i].title) + "|" +
                                     std::to_string(banks[i].lastRow) + "|" + banks[i].firstStamp +
                                     "\n");

    // The chart beside the table: one per measurement over the rows written,
    // the dose rate on a logarithmic axis.
    const std::string charts = "/usr/bin/python3 '" ZTV_XLSX_READER "' '" + Path(paths[i]) +
                               "' | /usr/bin/python3 -c 'import json,sys; d = json.load(sys.stdin);"
                               " print(\"|\".join(c[\"series\"][0][\"y\"] + \"@\" +"
                               " str(c[\"axes\"][1][\"logBase\"]) for c in d[\"charts\"]))'";
    pipe = popen(charts.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chartLine[512] = {};
    const bool gotCharts = std::fgets(chartLine, sizeof chartLine, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(gotCharts) << charts;
    const std::string last = std::to_string(banks[i].lastRow);
    EXPECT_EQ(std::string(chartLine), "Sheet1!$B$3:$B$" + last + "@None|Sheet1!$C$3:$C$" + last +
                                          "@None|Sheet1!$D$3:$D$" + last + "@10.0\n");
  }
}

}  // namespace
// ------------------------------------------------ every fault in both modes

// One fault of ztv-sim met by a command, run with the normal exchange and
// again with the fast one ("--fast"): both runs must give the same rows, the
// same texts on standard output and standard error, and the same exit
// status. Only the time may differ.
struct BothModesCase {
  FaultKind kind;
  std::vector<std::string> faults;  // --fault values
  bool banks = false;               // the bank list; else the export of bank 0
  int status = 130;                 // the exit status of both runs
  std::vector<std::string> line = {};  // ztv-sim's line options
  std::string tag = {};                // tells cases of one kind apart in the test name
  friend void PrintTo(const BothModesCase& c, std::ostream* os) {
    *os << FaultName(c.kind) << (c.banks ? " banks" : " export") << " " << c.tag;
  }
};

// A relay that splits a burst after its first frame and hands the rest over
// 64 ms later.
const std::vector<std::string> kSplitRelay = {"--split", "31:64"};

// The export of bank 0 meets its fault at record 2 and is stopped with
// Ctrl+C while record 3 is read (held back 400 ms, still in its first reply
// window in both exchanges): a few seconds a run. The bank list asks ten
// records and runs to its end.
std::vector<BothModesCase> BothModesCases() {
  const auto atRecord2 = [](FaultKind kind, std::uint64_t value = 0) {
    const FaultKindName* named = nullptr;
    for (const auto& k : kFaultKinds) {
      if (k.kind == kind) named = &k;
    }
    const std::string fault = named && !named->value.empty() ? FaultText(kind, value, "record=2")
                                                             : FaultText(kind, "record=2");
    return BothModesCase{kind, {fault}, false, 130};
  };
  return {
      atRecord2(FaultKind::Silence),
      atRecord2(FaultKind::Delay, 1200),
      atRecord2(FaultKind::BadHeader),
      atRecord2(FaultKind::BadPayload),
      atRecord2(FaultKind::Short),
      atRecord2(FaultKind::Double),
      atRecord2(FaultKind::Trailing),
      atRecord2(FaultKind::InvalidDate),
      atRecord2(FaultKind::AllFfff),
      atRecord2(FaultKind::WrongIndex),
      atRecord2(FaultKind::Index, 4660),
      atRecord2(FaultKind::Ack14),
      // The copy comes after the normal read's 500 ms of silence, so both
      // exchanges take the first reply and meet the copy in the next
      // exchange, where it must not become another record's row.
      atRecord2(FaultKind::TwiceLate, 600),
      atRecord2(FaultKind::Slowing, 600),
      // An empty record under another index is no answer either.
      {FaultKind::AllFfff,
       {FaultText(FaultKind::AllFfff, "record=2"), FaultText(FaultKind::WrongIndex, "record=2")},
       false,
       130,
       {},
       "wrong_index"},
      // Bursts over the split relay: the second frame, or the trailing
      // bytes, come 64 ms after the first frame, and both reads still see
      // one block.
      {FaultKind::Double, {FaultText(FaultKind::Double, "record=2")}, false, 130, kSplitRelay,
       "split_relay"},
      {FaultKind::Trailing, {FaultText(FaultKind::Trailing, "record=2")}, false, 130, kSplitRelay,
       "split_relay"},
      // Where the bank list meets it: the first record of a bank.
      {FaultKind::InvalidDate, {FaultText(FaultKind::InvalidDate, "record=865")}, true, 1},
      {FaultKind::AllFfff, {FaultText(FaultKind::AllFfff, "record=1")}, true, 0},
      // Bank 3's first record under another index: bank 3 is not listed.
      {FaultKind::WrongIndex, {FaultText(FaultKind::WrongIndex, "record=865")}, true, 1},
      {FaultKind::TwiceLate, {FaultText(FaultKind::TwiceLate, 600, "record=1")}, true, 0},
  };
}

class CliBothModes : public CliTest, public ::testing::WithParamInterface<BothModesCase> {
 protected:
  struct Outcome {
    CliRun run;
    std::string file;  // the export's CSV
  };
  Outcome RunOnce(const BothModesCase& c, bool fast) {
    std::vector<std::string> simArgs = c.line;
    for (const auto& fault : c.faults) simArgs.insert(simArgs.end(), {"--fault", fault});
    if (!c.banks)
      simArgs.insert(simArgs.end(), {"--fault", FaultText(FaultKind::Delay, 400, "record=3")});
    StartSim(simArgs);
    std::vector<std::string> args =
        c.banks ? std::vector<std::string>{"banks"}
                : std::vector<std::string>{"export", "0", "-o", "bank0.csv"};
    if (fast) args.push_back("--fast");
    CliCall call;
    const std::string log = SimLog();
    if (!c.banks) {
      call.interruptWhen = [log](const std::string&) {
        for (const auto& r : ReadSimRequests(log)) {
          if (r.record == 3) return true;
        }
        return false;
      };
    }
    Outcome o;
    o.run = Cli(args, call);
    // Each run has a simulator of its own: the port line names its device.
    for (std::size_t at; (at = o.run.err.find(Device())) != std::string::npos;) {
      o.run.err.replace(at, Device().size(), "DEVICE");
    }
    o.file = ReadFile(Path("bank0.csv"));
    std::remove(Path("bank0.csv").c_str());
    sim_.reset();
    return o;
  }
};

TEST_P(CliBothModes, GiveTheSameRowsTextsAndExitStatus) {
  const BothModesCase c = GetParam();
  const Outcome normal = RunOnce(c, false);
  const Outcome fast = RunOnce(c, true);
  EXPECT_EQ(normal.run.status, c.status) << normal.run.err;
  EXPECT_EQ(normal.run.status, fast.run.status);
  EXPECT_EQ(normal.run.out, fast.run.out);
  EXPECT_EQ(normal.run.err, fast.run.err);
  EXPECT_EQ(normal.file, fast.file);
  std::cout << "normal " << normal.run.seconds << " s, fast " << fast.run.seconds << " s\n"
            << normal.run.err << normal.run.out;

  if (c.banks) {
    // A late copy of bank 0's first record never lists bank 1; a first
    // record under another index lists no bank.
    if (c.kind == FaultKind::TwiceLate) {
      EXPECT_EQ(normal.run.out, "0: 20.05.2024\n3: 03.06.2024\n");
    }
    if (c.kind == FaultKind::WrongIndex) {
      EXPECT_EQ(normal.run.out, "0: 20.05.2024\n");
    }
    return;
  }
  // Every row is its own record's: its index is its position (the
  // simulator keeps record n of bank 0 under index n); records 1 and 3 are
  // there, and record 2 is not when its reply named another record.
  const std::vector<std::string> rows = Lines(normal.file);
  ASSERT_GE(rows.size(), 3u) << normal.file;
  EXPECT_EQ(rows[0], kCsvHeader);
  std::vector<std::string> indexes;
  for (std::size_t i = 1; i < rows.size(); ++i)
    indexes.push_back(rows[i].substr(rows[i].rfind(',') + 1));
  const bool namesAnother = c.kind == FaultKind::WrongIndex || c.kind == FaultKind::Index ||
                            c.tag == "wrong_index";
  if (namesAnother) {
    EXPECT_EQ(indexes, (std::vector<std::string>{"1", "3"}));
  } else if (indexes.size() == 3) {
    EXPECT_EQ(indexes, (std::vector<std::string>{"1", "2", "3"}));
  } else {
    EXPECT_EQ(indexes, (std::vector<std::string>{"1", "3"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CliBothModes, ::testing::ValuesIn(BothModesCases()),
                         [](const auto& info) {
                           std::string name(FaultName(info.param.kind));
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name + (info.param.banks ? "_banks" : "_export") +
                                  (info.param.tag.empty() ? "" : "_" + info.param.tag);
                         });

// Every fault kind of the simulator has its export case.
TEST(CliBothModesTable, EveryFaultKindIsMet) {
  std::set<FaultKind> met;
  for (const auto& c : BothModesCases()) {
    if (!c.banks) met.insert(c.kind);
  }
  EXPECT_EQ(met.size(), std::size(kFaultKinds));
}

}  // namespace ztv::e2e
