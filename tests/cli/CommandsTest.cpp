// ztv-cli's commands on a fake instrument and a virtual clock, with files,
// settings and the console in memory: the port and address they choose, the
// files they make, keep and remove, their outputs and exit statuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Archive.h"
#include "Arguments.h"
#include "BankExport.h"
#include "BankList.h"
#include "Commands.h"
#include "CurrentDataLog.h"
#include "DeviceChoice.h"
#include "ExportOutcome.h"
#include "FakeEnvironment.h"
#include "LogImport.h"
#include "PortChoice.h"
#include "ResultTexts.h"
#include "SetClock.h"
#include "TextOutput.h"

namespace ztv::cli {
namespace {

using test::FakeEnvironment;
using test::MemorySettingsKey;

// A device path on this system: the port opens as named.
const std::string kDevice = ComDeviceName(12);
// The text the tests expect right after a failure's first sentence, before its newline, when the
// session's port has openable set to false; it names kDevice because every device test here goes
// through RunOnDevice.
const std::string kNoPortReason = " (порт " + kDevice + " не открыт: No such file or directory)";
// Said after a failure where a request went unanswered.
const std::string kPortLine = "Порт " + kDevice + " задан параметром --port\n";

// The command line as the program gets it, on the environment.
int RunCli(FakeEnvironment& env, std::vector<std::string> args) {
  // The second argument is whether this build writes .xlsx books: the last part of
  // AWorkbookGoesWhereItWasAskedAndSaysWhyItDidNot parses with false, and the command line then
  // refuses the Xlsx format.
  const ParsedArguments parsed = ParseArguments(args, env.xlsxWriter);
  // A parse error fails the test here, with the arguments printed, so a case that means to test a
  // command never passes by failing at the command line instead.
  EXPECT_EQ(parsed.error, "") << ::testing::PrintToString(args);
  // -1 is returned without running anything, so a command never runs on options that were not
  // fully parsed.
  if (!parsed.error.empty()) return -1;
  return RunCommand(parsed.options, env);
}

// ... on kDevice.
int RunOnDevice(FakeEnvironment& env, std::vector<std::string> args) {
  // Appended after the caller's arguments, so every device test opens the port named kDevice and
  // never falls back to the window's saved port or to the default COM1.
  args.insert(args.end(), {"--port", kDevice});
  return RunCli(env, std::move(args));
}

// The instrument of the tests: bank 0 with three records from 2024-05-20
// 00:00 and bank 3 with two from 2024-06-03 08:00, the rest of both banks
// empty, the first record of every other bank empty.
void FillBanks(test::FakeInstrument& instrument) {
  // Every bank's first record is made empty first, so the bank list sees data only where SetRecord
  // below replaces it; banks other than 0 and 3 have no reply set beyond their first record.
  for (int bank = 0; bank < kBankCount; ++bank) instrument.SetEmpty(RecordNumber(bank, 1));
  // Only banks 0 and 3 get replies for positions 2 to kRecordsPerBank, so only those two can be
  // exported whole; an export of any other bank would find its later records unanswered.
  for (int position = 2; position <= kRecordsPerBank; ++position) {
    instrument.SetEmpty(RecordNumber(0, position));
    instrument.SetEmpty(RecordNumber(3, position));
  }
  // SetRecord runs after the empties, so it replaces them: records 1 to 3 are positions 1 to 3 of
  // bank 0, and records 865 and 866 are positions 1 and 2 of bank 3, since 3 × 288 + 1 = 865.
  instrument.SetRecord(1, {0x00, 0x00, 0x20, 0x05, 0x24}, 150, 288, 0xE464);
  instrument.SetRecord(2, {0x05, 0x00, 0x20, 0x05, 0x24}, 1230, 293, 0xF019);
  instrument.SetRecord(3, {0x10, 0x13, 0x20, 0x05, 0x24}, 65535, 0, 0x8001);
  instrument.SetRecord(865, {0x00, 0x08, 0x03, 0x06, 0x24}, 150, 288, 0xE464);
  instrument.SetRecord(866, {0x10, 0x08, 0x03, 0x06, 0x24}, 1230, 293, 0xF019);
}

// Fields that hold a comma are quoted and the one without a comma is not; every line ends in CR
// LF, as every expected row below does.
const std::string kCsvHeader =
    "\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\",\"Мощность дозы, Зв/ч\","
    "Индекс записи\r\n";
// The expected rows of FillBanks' bank 0: flow speed is the stored value divided by 100 (150 gives
// 1.5, 65535 gives 655.35), temperature is shown as stored, and the last column is the record
// index.
const std::string kBank0Csv = kCsvHeader +
                              "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                              "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n"
                              "2024-05-20T13:10:00,655.35,0,1E-34,3\r\n";
// Bank 3's rows carry indexes 865 and 866, the record numbers across all banks, not the positions
// 1 and 2 within the bank.
const std::string kBank3Csv = kCsvHeader +
                              "2024-06-03T08:00:00,1.5,288,1E-7,865\r\n"
                              "2024-06-03T08:10:00,12.3,293,2.5E-5,866\r\n";
// A CSV as a file holds it: with UTF-8's byte-order mark where files get one
// by default (Windows).
std::string InFile(const std::string& csv) {
  // Only files take the default mark: kBank3Csv is compared bare where rows go to standard output.
  return (kCsvByteOrderMarkByDefault ? "\xEF\xBB\xBF" : "") + csv;
}

// The default names at the fake local clock's time, 2004-05-20 14:05.
const std::string kBank0Name = "ZTV банк 0 2004-05-20 14-05";
// Both default names carry the same time stamp and differ only in the bank number.
const std::string kBank3Name = "ZTV банк 3 2004-05-20 14-05";

// Ctrl+C once the instrument has had `requests` requests.
std::function<int()> InterruptAfterRequests(FakeEnvironment& env, std::size_t requests) {
  // The returned number is how many times Ctrl+C was pressed, so 1 means once; env is captured by
  // reference, so the lambda must not outlive env. With requests 2, the second request is sent and
  // answered, then Ctrl+C is seen before a third one.
  return [&env, requests] { return env.session.instrument.requests.size() >= requests ? 1 : 0; };
}

// ------------------------------------------------------- port and address

TEST(DeviceChoice, PortAndAddressComeFromTheOptionsElseTheWindowsSettingsElseTheDefaults) {
  // One row per way of choosing: what the command line gives, what the window saved, which saved
  // values cannot be read, and whether the settings key opens at all.
  const struct Case {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> saved;
    std::set<std::string> unreadable;
    bool keyOpens;
    std::string device;
    std::string address;
    // How many times the settings key was opened: 0 when both --port and --address are given, 1
    // otherwise, even in the case where the key does not open.
    int settingsOpened;
  } cases[] = {
      {"defaults", {}, {}, {}, true, ComDeviceName(1), "255.255.255", 1},
      {"no settings key", {}, {}, {}, false, ComDeviceName(1), "255.255.255", 1},
      {"saved, blanks trimmed",
       {},
       {{kComPortSetting, " COM7 "}, {kDeviceAddressSetting, " 10.20.30 "}},
       {},
       true,
       ComDeviceName(7),
       "10.20.30",
       1},
      {"a saved value that cannot be read is not used",
       {},
       {{kComPortSetting, "COM7"}, {kDeviceAddressSetting, "10.20.30"}},
       {kComPortSetting},
       true,
       ComDeviceName(1),
       "10.20.30",
       1},
      {"options win",
       {"--port", "COM3", "--address", "1.2.3"},
       {{kComPortSetting, "COM7"}, {kDeviceAddressSetting, "10.20.30"}},
       {},
       true,
       ComDeviceName(3),
       "1.2.3",
       0},
      {"one option, the other saved",
       {"--address", "1.2.3"},
       {{kComPortSetting, "COM7"}},
       {},
       true,
       ComDeviceName(7),
       "1.2.3",
       1},
      {"a port the system names",
       {"--port", "ztvusb"},
       {},
       {},
       true,
       ComDeviceName(9),
       "255.255.255",
       1},
  };
  for (const Case& c : cases) {
    FakeEnvironment env;
    // The only port the system lists; the "a port the system names" case finds it from the
    // lower-case text ztvusb, though its name is upper-case.
    env.ports = {{ComDeviceName(9), "ZTVUSB", "", "", "", std::nullopt, std::nullopt}};
    if (c.keyOpens) {
      // unreadable lists setting names whose values exist but cannot be read; the case that uses
      // it keeps the saved address while the port falls back to COM1.
      env.settingsKey->values = c.saved;
      env.settingsKey->unreadable = c.unreadable;
    } else {
      // Without a key the settings cannot be opened at all, and the defaults are used.
      env.settingsKey.reset();
    }
    std::vector<std::string> args{"banks"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Parsed directly, not through RunCli, so only the choice is tested and no command runs.
    const ParsedArguments parsed = ParseArguments(args, true);
    ASSERT_EQ(parsed.error, "") << c.name;
    const auto chosen = ChooseDevice(parsed.options, env);
    ASSERT_TRUE(chosen) << c.name << ": " << env.err.text;
    EXPECT_EQ(chosen->device, c.device) << c.name;
    EXPECT_EQ(chosen->address, c.address) << c.name;
    EXPECT_EQ(env.settingsOpened, c.settingsOpened) << c.name;
    // Standard error stays empty in every case, including a saved value that cannot be read and a
    // missing key.
    EXPECT_EQ(env.err.text, "") << c.name;
  }
}

// Runs with no --port, so the port and address come from the settings, and checks that they reach
// the real exchange and not only the choice.
TEST(DeviceChoice, TheChosenPortIsTheOneOpenedWithTheAddressInEveryRequest) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  env.settingsKey->values = {{kComPortSetting, "COM5"}, {kDeviceAddressSetting, "10.20.30"}};
  // --fast is passed through to the exchange, as the check on exchanges[0].fast shows.
  EXPECT_EQ(RunCli(env, {"banks", "--fast"}), kExitOk) << env.err.text;
  ASSERT_EQ(env.exchanges.size(), 1u);
  EXPECT_EQ(env.exchanges[0].device, ComDeviceName(5));
  EXPECT_TRUE(env.exchanges[0].fast);
  EXPECT_EQ(env.session.port.PortName(), ComDeviceName(5));
  // Ten requests, one per bank, since kBankCount banks are listed and each bank list request reads
  // only its bank's first record.
  ASSERT_EQ(env.session.instrument.requests.size(), 10u);
  for (int bank = 0; bank < kBankCount; ++bank) {
    // Requests go out in bank order, each carrying the saved address.
    EXPECT_EQ(env.session.instrument.requests[static_cast<std::size_t>(bank)],
              ReadRecordRequest("10.20.30", RecordNumber(bank, 1)))
        << bank;
  }
}

struct DeviceCommand {
  const char* name;
  std::vector<std::string> args;
};
// One entry for each command that talks to the instrument; log gets --count 1 so that it would end
// if the address check ever let it start.
const DeviceCommand kDeviceCommands[] = {
    {"set-clock", {"set-clock"}},          {"banks", {"banks"}}, {"export", {"export", "0"}},
    {"export --all", {"export", "--all"}}, {"read", {"read"}},   {"log", {"log", "--count", "1"}},
};

// The malformed address is tried both as an option and as a saved window setting, and in both
// cases nothing may be sent, no file or log made, and no Ctrl+C handling started.
TEST(DeviceChoice, MalformedAddressStopsEveryCommandBeforeAnythingIsSentOrMade) {
  for (const auto& c : kDeviceCommands) {
    for (const bool saved : {false, true}) {
      FakeEnvironment env;
      std::vector<std::string> args = c.args;
      if (saved) {
        // Two parts instead of three: malformed for the saved path as for the option, unlike the
        // out-of-range 256.1.1 that the window's reading accepts.
        env.settingsKey->values[kDeviceAddressSetting] = "255.255";
      } else {
        args.insert(args.end(), {"--address", "255.255"});
      }
      EXPECT_EQ(RunOnDevice(env, args), kExitUsage) << c.name;
      EXPECT_EQ(env.out.text, "") << c.name;
      // The message says where the address came from only when it was saved by the window.
      EXPECT_EQ(env.err.text,
                saved ? "Неправильно задан адрес устройства (из настроек окна: «255.255»)\n"
                      : "Неправильно задан адрес устройства («255.255»)\n")
          << c.name;
      EXPECT_TRUE(env.exchanges.empty()) << c.name;
      EXPECT_TRUE(env.session.port.sends.empty()) << c.name;
      EXPECT_TRUE(env.files.empty()) << c.name;
      EXPECT_TRUE(env.logPaths.empty()) << c.name;
      // 0 here, against 1 in every set-clock case below: the command stops before the point where
      // those runs count a Ctrl+C.
      EXPECT_EQ(env.interruptsCaught, 0) << c.name;
    }
  }
}

// The check is strict: up to three decimal digits per part with leading zeros allowed, so
// "010.001.000" passes while "0255.1.1" and "255.255.2551" fail on their four digits, and no sign,
// blank, hex prefix or other separator passes.
TEST(DeviceChoice, TheAddressOptionIsThreeDecimalNumbersUpTo255AndNothingElse) {
  struct Case {
    const char* text;
    bool good;
  };
  const Case cases[] = {
      {"0.0.0", true},    {"255.255.255", true}, {"1.2.3", true},         {"010.001.000", true},
      {"10.20.30", true}, {"256.1.1", false},    {"1.256.1", false},      {"1.1.256", false},
      {"-1.2.3", false},  {"+1.2.3", false},     {"255.255.2551", false}, {"0255.1.1", false},
      {"1.2", false},     {"1.2.3.4", false},    {"1..3", false},         {".1.2.3", false},
      {"1.2.3.", false},  {"", false},           {" 1.2.3", false},       {"1.2.3 ", false},
      {"1. 2.3", false},  {"1.2 .3", false},     {"a.b.c", false},        {"1.2.3x", false},
      {"0x1.2.3", false}, {"1,2,3", false},      {"999.1.1", false},
  };
  for (const Case& c : cases) {
    // IsStrictAddress alone and the whole banks command must agree on every text.
    EXPECT_EQ(IsStrictAddress(c.text), c.good) << "«" << c.text << "»";
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    const int status = RunOnDevice(env, {"banks", "--address", c.text});
    if (c.good) {
      EXPECT_EQ(status, kExitOk) << c.text << ": " << env.err.text;
      ASSERT_FALSE(env.session.instrument.requests.empty()) << c.text;
      // A good text must reach the first request exactly as ReadRecordRequest builds a frame from
      // that text.
      EXPECT_EQ(env.session.instrument.requests[0], ReadRecordRequest(c.text, RecordNumber(0, 1)))
          << c.text;
    } else {
      EXPECT_EQ(status, kExitUsage) << c.text;
      // A bad text is echoed unchanged between the quotes, even when empty or padded with blanks.
      EXPECT_EQ(env.err.text,
                std::string("Неправильно задан адрес устройства («") + c.text + "»)\n");
      EXPECT_EQ(env.out.text, "") << c.text;
      EXPECT_TRUE(env.exchanges.empty()) << c.text;
      EXPECT_TRUE(env.session.port.sends.empty()) << c.text;
    }
  }
}

TEST(DeviceChoice, TheWindowsSavedAddressIsReadAsTheWindowReadsIt) {
  // The window sends 256.1.1 as 00 01 01; what it kept is used the same way.
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // 256.1.1 is refused when given as --address (see the previous test), but a saved value is read
  // the window's way and used.
  env.settingsKey->values[kDeviceAddressSetting] = "256.1.1";
  EXPECT_EQ(RunOnDevice(env, {"banks"}), kExitOk) << env.err.text;
  ASSERT_FALSE(env.session.instrument.requests.empty());
  // The first part, 256, goes out as 0, so the request equals one built from 0.1.1.
  EXPECT_EQ(env.session.instrument.requests[0], ReadRecordRequest("0.1.1", RecordNumber(0, 1)));
}

// Each case runs against a silent instrument so that the run fails with a request unanswered; the
// expected port line is then compared with everything on standard error from its first "Порт ".
TEST(DeviceChoice, AFailureNamesThePortAndWhereItsChoiceCameFrom) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> saved;
    std::string portLine;  // "": none
  } cases[] = {
      {"--port",
       {"read", "--port", "COM3"},
       {{kComPortSetting, "COM7"}},
       "Порт COM3 (" + ComDeviceName(3) + ") задан параметром --port\n"},
      {"a device path, as it is", {"read", "--port", kDevice}, {}, kPortLine},
      {"the window's",
       {"read"},
       {{kComPortSetting, "COM7"}},
       "Порт COM7 (" + ComDeviceName(7) + ") выбран в окне ZTV, из его сохранённых настроек\n"},
      {"the default",
       {"read"},
       {},
       "Порт COM1 (" + ComDeviceName(1) +
           ") — порт по умолчанию: в окне ZTV порт не выбран; другой задаёт --port\n"},
      {"every command", {"set-clock", "--port", kDevice}, {}, kPortLine},
      {"not in JSON", {"read", "--json"}, {}, ""},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    // A silent instrument makes every case exit with kExitFailed.
    env.session.instrument.silent = true;
    env.settingsKey->values = c.saved;
    EXPECT_EQ(RunCli(env, c.args), kExitFailed) << c.name;
    const std::size_t line = env.err.text.find("Порт ");
    // npos is turned into "" so a case that expects no port line compares equal only when none was
    // written.
    EXPECT_EQ(line == std::string::npos ? "" : env.err.text.substr(line), c.portLine) << c.name;
  }
  // Not when every request was answered, nor after Ctrl+C.
  FakeEnvironment empty;
  // The instrument answers with an empty record: a failure, but every request was answered, so no
  // port line follows.
  empty.session.instrument.SetEmpty(kCurrentDataRecord, 77);
  EXPECT_EQ(RunOnDevice(empty, {"read"}), kExitFailed);
  EXPECT_EQ(empty.err.text, "Нет данных по №77\n");
  FakeEnvironment stopped;
  stopped.session.instrument.silent = true;
  // Ctrl+C once two sends have gone out; the run ends as interrupted, and no port line is added
  // even though the instrument never answered.
  stopped.interruptsAt = [&stopped] { return stopped.session.port.sends.size() >= 2 ? 1 : 0; };
  EXPECT_EQ(RunOnDevice(stopped, {"banks"}), kExitInterrupted);
  EXPECT_EQ(stopped.err.text.find("Порт "), std::string::npos) << stopped.err.text;
}

// A port text that no listed port matches is a usage error, whether it came from --port or from
// the window's settings.
TEST(DeviceChoice, APortTextThatNamesNoPortIsAUsageError) {
  for (const bool saved : {false, true}) {
    FakeEnvironment env;
    std::vector<std::string> args{"banks"};
    if (saved) {
      // env.ports is left empty, so no port can match the text.
      env.settingsKey->values[kComPortSetting] = "ttyNOSUCH";
    } else {
      args.insert(args.end(), {"--port", "ttyNOSUCH"});
    }
    EXPECT_EQ(RunCli(env, args), kExitUsage);
    // The saved variant also says where the choice came from; both point to the ports command.
    EXPECT_EQ(env.err.text, saved ? "ztv-cli: порт «ttyNOSUCH» не найден (выбран в окне ZTV, из "
                                    "его сохранённых настроек); порты системы: ztv-cli ports\n"
                                  : "ztv-cli: порт «ttyNOSUCH» не найден; порты системы: ztv-cli "
                                    "ports\n");
    // The port is never opened for a port that was not found.
    EXPECT_TRUE(env.exchanges.empty());
  }
}

// ------------------------------------------------------------------- ports

TEST(PortsCommand, PortsAreListedByDeviceWithWhatTheSystemKnows) {
  // The two ports are given out of order on purpose: the listing sorts them by device.
  FakeEnvironment env;
  env.ports = {
      {"/dev/ttyUSB0", "ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001},
      {"/dev/ttyS0", "ttyS0", "", "", "", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(RunCli(env, {"ports"}), kExitOk);
  // Blank fields are left out of the text line, and the vendor and product ids are printed as four
  // hex digits each, so 0x0403 becomes 0403.
  EXPECT_EQ(env.out.text,
            "/dev/ttyS0\n"
            "/dev/ttyUSB0  FT232R USB UART  USB 0403:6001  серийный номер A50285BI\n");
  EXPECT_EQ(env.err.text, "");
  EXPECT_TRUE(env.exchanges.empty());

  FakeEnvironment json;
  json.ports = env.ports;
  EXPECT_EQ(RunCli(json, {"ports", "--json"}), kExitOk);
  // In JSON, the fields left out of the text line become null rather than being dropped.
  EXPECT_EQ(json.out.text,
            "{\"command\":\"ports\",\"ports\":["
            "{\"device\":\"/dev/ttyS0\",\"name\":\"ttyS0\",\"description\":null,"
            "\"manufacturer\":null,\"vendorId\":null,\"productId\":null,\"serialNumber\":null},"
            "{\"device\":\"/dev/ttyUSB0\",\"name\":\"ttyUSB0\",\"description\":\"FT232R USB "
            "UART\",\"manufacturer\":\"FTDI\",\"vendorId\":\"0403\",\"productId\":\"6001\","
            "\"serialNumber\":\"A50285BI\"}]}\n");
}

// Finding no ports is not a failure: the exit status stays kExitOk, with the notice on standard
// error.
TEST(PortsCommand, NoPortsIsSaidUnlessQuiet) {
  FakeEnvironment env;
  EXPECT_EQ(RunCli(env, {"ports"}), kExitOk);
  EXPECT_EQ(env.out.text, "");
  EXPECT_EQ(env.err.text, "Система не сообщает ни об одном последовательном порте\n");
  FakeEnvironment quiet;
  // -q drops the notice; the JSON case gives an empty array on standard output instead.
  EXPECT_EQ(RunCli(quiet, {"ports", "-q"}), kExitOk);
  EXPECT_EQ(quiet.err.text, "");
  FakeEnvironment json;
  EXPECT_EQ(RunCli(json, {"ports", "--json"}), kExitOk);
  EXPECT_EQ(json.out.text, "{\"command\":\"ports\",\"ports\":[]}\n");
}

// --------------------------------------------------------------- set-clock

struct ClockCase {
  const char* name;
  std::function<void(FakeEnvironment&)> arrange;
  std::vector<std::string> options;
  int status;
  const char* out;
  std::string err;
};

TEST(SetClockCommand, EachAnswerHasTheWindowsWordsAndItsExitStatus) {
  // A clock reply whose payload is 13 zero bytes; the "refused" case shows the command taking it
  // as a refusal.
  const Bytes refusal = test::ReplyFrame(8, Bytes(13, 0));
  // Each case arranges the session, adds options after "set-clock", and gives the expected exit
  // status, standard output and standard error.
  const ClockCase cases[] = {
      {"acknowledged", {}, {}, kExitOk, "Время установленно корректно\n", ""},
      {"acknowledged, quiet", {}, {"-q"}, kExitOk, "", ""},
      {"silent",
       [](FakeEnvironment& env) { env.session.instrument.clockReply.reset(); },
       {},
       kExitFailed,
       "",
       "От прибора нет ответа\n" + kPortLine},
      {"refused",
       [&](FakeEnvironment& env) { env.session.instrument.clockReply = refusal; },
       {"-q"},
       kExitFailed,
       "",
       "Ошибка при установке времени\n"},
      {"port not opened",
       [](FakeEnvironment& env) { env.session.port.openable = false; },
       {},
       kExitFailed,
       "",
       "От прибора нет ответа" + kNoPortReason + "\n" + kPortLine},
      {"Ctrl+C",
       [](FakeEnvironment& env) { env.interruptsAt = [] { return 1; }; },
       {},
       130,
       "",
       "Отменено пользователем\n"},
      {"acknowledged, JSON",
       {},
       {"--json", "--time", "2024-05-20 10:30"},
       kExitOk,
       "{\"command\":\"set-clock\",\"ok\":true,\"time\":\"2024-05-20T10:30\","
       "\"status\":\"Время установленно корректно\"}\n",
       ""},
      {"silent, JSON",
       [](FakeEnvironment& env) { env.session.instrument.clockReply.reset(); },
       {"--json"},
       kExitFailed,
       // The fake local clock: 2004-05-20 14:05:09.
       "{\"command\":\"set-clock\",\"ok\":false,\"time\":\"2004-05-20T14:05\","
       "\"status\":\"От прибора нет ответа\"}\n",
       ""},
  };
  // Every case runs on kDevice.
  for (const ClockCase& c : cases) {
    FakeEnvironment env;
    if (c.arrange) c.arrange(env);
    std::vector<std::string> args{"set-clock"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunOnDevice(env, args), c.status) << c.name;
    EXPECT_EQ(env.out.text, c.out) << c.name;
    EXPECT_EQ(env.err.text, c.err) << c.name;
    // Exactly one Ctrl+C count in every case, including the failures and the cancel.
    EXPECT_EQ(env.interruptsCaught, 1) << c.name;
  }
}

TEST(SetClockCommand, SendsTheTimeGivenElseTheComputersToTheMinute) {
  FakeEnvironment given;
  // --time is sent with its seconds and milliseconds at zero, so the whole frame can be built and
  // compared in the test.
  EXPECT_EQ(RunOnDevice(given, {"set-clock", "--time", "2024-05-20 10:30"}), kExitOk);
  ASSERT_EQ(given.session.instrument.requests.size(), 1u);
  EXPECT_EQ(given.session.instrument.requests[0],
            BuildFrame("255.255.255", kOwnAddress, kSetClockCommand, kRequestFlag,
                       ClockPayload({2024, 5, 20, 10, 30, 0, 0})));
  FakeEnvironment now;
  EXPECT_EQ(RunOnDevice(now, {"set-clock"}), kExitOk);
  ASSERT_EQ(now.session.instrument.requests.size(), 1u);
  // Without --time, the payload is built from the fake local clock's current time.
  EXPECT_EQ(now.session.instrument.requests[0],
            BuildFrame("255.255.255", kOwnAddress, kSetClockCommand, kRequestFlag,
                       ClockPayload(now.localClock.now)));
}

// ------------------------------------------------------------------- banks

struct BanksCase {
  const char* name;
  std::function<void(FakeEnvironment&)> arrange;
  std::vector<std::string> options;
  int status;
  const char* out;
  std::string err;
};

TEST(BanksCommand, ListsTheBanksWithDataAndSaysHowTheListWent) {
  // Fills the banks and nothing else, for the cases where every bank answers.
  const auto banks = [](FakeEnvironment& env) { FillBanks(env.session.instrument); };
  // Bank 0's first record with month 13.
  const auto impossibleFirst = [](FakeEnvironment& env) {
    FillBanks(env.session.instrument);
    // Replaces bank 0's first record after FillBanks, so only that one record is impossible.
    env.session.instrument.SetRecord(1, {0x00, 0x00, 0x20, 0x13, 0x24}, 150, 288, 0xE464);
  };
  // Each case arranges the instrument, adds options after "banks", and gives the expected exit
  // status, standard output and standard error.
  const BanksCase cases[] = {
      {"two banks",
       banks,
       {},
       kExitOk,
       "0: 20.05.2024\n3: 03.06.2024\n",
       "Список банков обновлён\n"},
      {"two banks, quiet", banks, {"-q"}, kExitOk, "0: 20.05.2024\n3: 03.06.2024\n", ""},
      {"one bank silent",
       [](FakeEnvironment& env) {
         FillBanks(env.session.instrument);
         // With the reply for bank 5's first record removed, one of the ten requests goes
         // unanswered; the banks that answered are still listed, but the exit status is
         // kExitFailed.
         env.session.instrument.replies.erase(RecordNumber(5, 1));
       },
       {"-q"},
       kExitFailed,
       "0: 20.05.2024\n3: 03.06.2024\n",
       "Список банков обновлён\nОт прибора нет ответа: 1 из 10 запросов\n" + kPortLine},
      // Bank 3 answered under another index is not listed: the reply is not
      // its first record.
      {"bank 3 under another index",
       [](FakeEnvironment& env) {
         FillBanks(env.session.instrument);
         // Bank 3's first record is answered with a payload carrying index 1; the expected error
         // shows it counted both as unanswered and as an index mismatch.
         env.session.instrument.replies[RecordNumber(3, 1)] =
             test::ReplyFrame(6, test::RecordPayload(1, {0x00, 0x08, 0x03, 0x06, 0x24}, 150, 288,
                                                     0xE464));
       },
       {"-q"},
       kExitFailed,
       "0: 20.05.2024\n",
       "Список банков обновлён\nОт прибора нет ответа: 1 из 10 запросов\n"
       "Предупреждение: индекс записи не совпал с номером: 1 (ответы с чужим индексом не "
       "приняты, эти банки могли не попасть в список)\n" +
           kPortLine},
      // Its bank is listed with the date-conversion error in place of the
      // date, and the banks after it as usual.
      {"bank 0 with an impossible first date",
       impossibleFirst,
       {"-q"},
       kExitFailed,
       "0: ''2024.13.20 0:0:0.100'' is not a valid date and time\n3: 03.06.2024\n",
       "Список банков обновлён\nПредупреждение: недопустимая дата в записях: 1 (банк указан с "
       "текстом ошибки вместо даты)\n"},
      {"bank 0 with an impossible first date, JSON",
       impossibleFirst,
       {"--json"},
       kExitFailed,
       "{\"command\":\"banks\",\"ok\":false,\"banks\":[{\"bank\":0,\"date\":null,"
       "\"dateError\":\"''2024.13.20 0:0:0.100'' is not a valid date and time\"},"
       "{\"bank\":3,\"date\":\"2024-06-03\"}],\"unanswered\":0,\"indexMismatches\":0,"
       "\"invalidDates\":1,\"status\":\"Список банков обновлён\"}\n",
       ""},
      {"no bank with data",
       [](FakeEnvironment& env) {
         // Every first record is empty: no bank is listed, yet the exit status is kExitOk, because
         // every request was answered.
         for (int bank = 0; bank < kBankCount; ++bank) {
           env.session.instrument.SetEmpty(RecordNumber(bank, 1));
         }
       },
       {"-q"},
       kExitOk,
       "",
       "Нет активных банков\n"},
      {"silent",
       {},
       {},
       kExitFailed,
       "",
       "Нет активных банков\nОт прибора нет ответа: 10 из 10 запросов\n" + kPortLine},
      {"port not opened",
       [](FakeEnvironment& env) { env.session.port.openable = false; },
       {},
       kExitFailed,
       "",
       "Нет активных банков" + kNoPortReason + "\nОт прибора нет ответа: 10 из 10 запросов\n" +
           kPortLine},
      {"Ctrl+C after the fourth bank",
       [](FakeEnvironment& env) {
         FillBanks(env.session.instrument);
         // Four requests cover banks 0 to 3, so both banks with data are listed before the
         // interrupt.
         env.interruptsAt = InterruptAfterRequests(env, 4);
       },
       {},
       kExitInterrupted,
       "0: 20.05.2024\n3: 03.06.2024\n",
       "Обмен прерван пользователем\n"},
      {"two banks, JSON",
       banks,
       {"--json"},
       kExitOk,
       "{\"command\":\"banks\",\"ok\":true,\"banks\":[{\"bank\":0,\"date\":\"2024-05-20\"},"
       "{\"bank\":3,\"date\":\"2024-06-03\"}],\"unanswered\":0,\"indexMismatches\":0,"
       "\"invalidDates\":0,"
       "\"status\":\"Список банков обновлён\"}\n",
       ""},
      {"silent, JSON",
       {},
       {"--json"},
       kExitFailed,
       "{\"command\":\"banks\",\"ok\":false,\"banks\":[],\"unanswered\":10,\"indexMismatches\":0,"
       "\"invalidDates\":0,"
       "\"status\":\"Нет активных банков\"}\n",
       ""},
  };
  for (const BanksCase& c : cases) {
    FakeEnvironment env;
    if (c.arrange) c.arrange(env);
    std::vector<std::string> args{"banks"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunOnDevice(env, args), c.status) << c.name;
    EXPECT_EQ(env.out.text, c.out) << c.name;
    EXPECT_EQ(env.err.text, c.err) << c.name;
  }
}

// Draws the progress line with an unknown width (0) and two narrow terminals, then splits standard
// error at each clear sequence to check every drawing.
TEST(ExportCommand, TheProgressLineFitsTheTerminalAndNeverStartsANewLine) {
  // A width of 0 is held to 80 columns by the check below.
  for (const int columns : {0, 30, 12}) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    env.progressLine = true;
    env.terminalColumns = columns;
    EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv"}), kExitOk);
    // Each drawing clears the line and writes one shorter than the terminal.
    const std::string clear = "\r\033[K";
    const std::string& err = env.err.text;
    int drawings = 0;
    // Walks from one clear sequence to the next; the text between two of them is one drawing.
    for (std::size_t at = err.find(clear); at != std::string::npos;) {
      const std::size_t next = err.find(clear, at + clear.size());
      // When next is npos the length wraps to a huge value and substr takes the rest of the text,
      // which is the final report.
      const std::string line = err.substr(at + clear.size(), next - at - clear.size());
      if (next != std::string::npos) {
        ++drawings;
        EXPECT_EQ(line.find('\n'), std::string::npos) << columns;
        // Strictly less than the width, so the cursor never wraps onto a new line.
        EXPECT_LT(TextColumns(line), static_cast<std::size_t>(columns > 0 ? columns : 80))
            << columns << ": " << line;
      } else {
        EXPECT_EQ(line, "Банк 0: записано строк 3, пустых записей 285, не прочитано 0\n")
            << "the line is cleared for the report";
      }
      at = next;
    }
    // More than 288 drawings: at least one per record of the bank, plus others.
    EXPECT_GT(drawings, 288) << columns;
  }
}

TEST(BanksCommand, TheProgressLineStepsByTheBankListsGaugeOnATerminal) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  env.progressLine = true;
  // The bank list draws its own gauge, one step per bank.
  EXPECT_EQ(RunOnDevice(env, {"banks", "--fast"}), kExitOk);
  // Every step from 0/10 to 10/10 must appear, including the empty start and the full end.
  for (int done = 0; done <= kBankCount; ++done) {
    EXPECT_NE(env.err.text.find("] банки " + std::to_string(done) + "/10"), std::string::npos)
        << done << ": " << env.err.text;
  }
  // Cleared for the outcome.
  const std::size_t cleared = env.err.text.rfind("\r\033[K");
  ASSERT_NE(cleared, std::string::npos);
  // 4 is the length of "\r\033[K": carriage return, ESC, '[' and 'K'.
  EXPECT_EQ(env.err.text.substr(cleared + 4), "Список банков обновлён\n");
}

// ------------------------------------------------------------------ export

TEST(ExportCommand, ABankGoesIntoANewFileNamedAsTheWindowNamesItsWorkbook) {
  // Exports bank 0 with no -o, so the file takes the default name.
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  EXPECT_EQ(RunOnDevice(env, {"export", "0"}), kExitOk) << env.err.text;
  const std::string path = kBank0Name + ".csv";
  // Only the new file exists, holding exactly bank 0's rows with the system's default mark.
  EXPECT_EQ(env.files, (std::map<std::string, std::string>{{path, InFile(kBank0Csv)}}));
  // Standard output gives the path of the file made, and standard error the counts.
  EXPECT_EQ(env.out.text, path + "\n");
  EXPECT_EQ(env.err.text, "Банк 0: записано строк 3, пустых записей 285, не прочитано 0\n");
  // Every one of the 288 positions is asked for, the 285 empty ones too, since only reading a
  // record tells whether it is empty.
  EXPECT_EQ(env.session.instrument.RequestedRecords().size(), 288u);
}

TEST(ExportCommand, NewNamesCountUpAndNeverReplaceAFile) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // The plain name and the (2) name are taken before the export, so the first free name is (3).
  env.files[kBank3Name + ".json"] = "keep me";
  env.files[kBank3Name + " (2).json"] = "keep me too";
  EXPECT_EQ(RunOnDevice(env, {"export", "3", "--format", "json", "-q"}), kExitOk) << env.err.text;
  EXPECT_EQ(env.out.text, kBank3Name + " (3).json\n");
  EXPECT_EQ(env.files[kBank3Name + ".json"], "keep me");
  EXPECT_EQ(env.files[kBank3Name + " (2).json"], "keep me too");
  EXPECT_NE(env.files[kBank3Name + " (3).json"], "");
}

TEST(ExportCommand, AnExistingFileIsReplacedOnlyWithForce) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  env.files["bank.csv"] = "keep me\n";
  // The existing file is checked before any request: the export is refused as a usage error, and
  // the file keeps its text.
  EXPECT_EQ(RunOnDevice(env, {"export", "3", "-o", "bank.csv"}), kExitUsage);
  EXPECT_EQ(env.err.text, "ztv-cli: файл «bank.csv» уже есть; --force заменит его\n");
  EXPECT_EQ(env.out.text, "");
  EXPECT_EQ(env.files["bank.csv"], "keep me\n");
  EXPECT_TRUE(env.session.instrument.requests.empty()) << "nothing is asked of the instrument";

  // Clears the earlier error and runs again on the same environment, where bank.csv still holds
  // its old text.
  env.err.text.clear();
  EXPECT_EQ(RunOnDevice(env, {"export", "3", "-o", "bank.csv", "--force", "-q"}), kExitOk);
  EXPECT_EQ(env.err.text, "");
  EXPECT_EQ(env.out.text, "bank.csv\n");
  // With --force the old text is wholly replaced, and no other file is made.
  EXPECT_EQ(env.files, (std::map<std::string, std::string>{{"bank.csv", InFile(kBank3Csv)}}));
}

// Each case names a target that cannot be made; every case must fail before any request is sent
// and leave no file.
TEST(ExportCommand, AFileThatCannotBeMadeEndsTheExportBeforeAnythingIsAsked) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {"-o into a missing folder",
       {"export", "0", "-o", "missing/bank.csv"},
       kExitUsage,
       "ztv-cli: нет папки «missing» для файла «missing/bank.csv»\n"},
      {"--force into a missing folder",
       {"export", "0", "-o", "missing/bank.csv", "--force"},
       kExitUsage,
       "ztv-cli: нет папки «missing» для файла «missing/bank.csv»\n"},
      {"-o naming a folder",
       {"export", "0", "-o", "data"},
       kExitUsage,
       "ztv-cli: «data» — папка; -o называет файл (папку — вместе с --all)\n"},
      {"-o naming a folder, --force",
       {"export", "0", "-o", "data", "--force"},
       kExitUsage,
       "ztv-cli: «data» — папка; -o называет файл (папку — вместе с --all)\n"},
      {"-o naming a folder, JSON",
       {"export", "0", "-o", "data", "--json"},
       kExitUsage,
       "ztv-cli: «data» — папка; -o называет файл (папку — вместе с --all)\n"},
      {"--all into a missing folder",
       {"export", "--all", "-o", "missing"},
       kExitUsage,
       "ztv-cli: нет папки «missing»\n"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    // The only folder that exists, so "data" is a folder and "missing" is not.
    env.folders.insert("data");
    EXPECT_EQ(RunOnDevice(env, c.args), c.status) << c.name;
    EXPECT_EQ(env.err.text, c.err) << c.name;
    EXPECT_EQ(env.out.text, "") << c.name;
    EXPECT_TRUE(env.files.empty()) << c.name;
    EXPECT_TRUE(env.session.instrument.requests.empty()) << c.name;
  }
}

// A silent instrument, and one whose port cannot be opened: no row is read, so no file is left,
// whether the target is named or takes the default name.
TEST(ExportCommand, AFailedExportThatWroteNoRowLeavesNoFile) {
  const struct {
    const char* name;
    std::function<void(FakeEnvironment&)> arrange;
    std::string err;
  } cases[] = {
      {"silent instrument",
       {},
       "Не удалось прочитать данные №288\n"
       "Банк 0: записано строк 0, пустых записей 0, не прочитано 288\n" +
           kPortLine},
      {"port not opened", [](FakeEnvironment& env) { env.session.port.openable = false; },
       "Не удалось прочитать данные №288" + kNoPortReason +
           "\nБанк 0: записано строк 0, пустых записей 0, не прочитано 288\n" + kPortLine},
  };
  for (const auto& c : cases) {
    // "" means no -o: the default name is used.
    for (const char* target : {"bank.csv", ""}) {
      FakeEnvironment env;
      if (c.arrange) c.arrange(env);
      // Never given up: every record is asked.
      std::vector<std::string> args{"export", "0", "--fast", "--give-up-after", "0"};
      if (*target) args.insert(args.end(), {"-o", target});
      EXPECT_EQ(RunOnDevice(env, args), kExitFailed) << c.name;
      EXPECT_EQ(env.out.text, "") << c.name;
      EXPECT_EQ(env.err.text, c.err) << c.name;
      EXPECT_TRUE(env.files.empty()) << c.name << " " << target;
    }
  }
}

// Two records that are not in a row go unanswered, so the default give-up count of 3 is never
// reached and the rows read are kept.
TEST(ExportCommand, RecordsNotReadAreCountedAndTheRowsReadKept) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // Position 2 holds a record and position 7 is empty; once erased, both count as not read.
  for (int position : {2, 7}) env.session.instrument.replies.erase(RecordNumber(0, position));
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "--fast", "-o", "bank0.csv", "-q"}), kExitFailed);
  // The last record not read is named (№7); empty is 288 − 2 rows − 2 not read = 284.
  EXPECT_EQ(env.err.text,
            "Не удалось прочитать данные №7\n"
            "Банк 0: записано строк 2, пустых записей 284, не прочитано 2\n" +
                kPortLine);
  EXPECT_EQ(env.out.text, "bank0.csv\n");
  EXPECT_EQ(env.files["bank0.csv"],
            InFile(kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                                "2024-05-20T13:10:00,655.35,0,1E-34,3\r\n"));
}

// A reply under another record's index is never taken: the row stays blank,
// the export says so and exits 1.
TEST(ExportCommand, RepliesUnderAnotherIndexAreNotTakenWithAWarningAndExitStatusOne) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // Record 2 is answered with a payload carrying index 1; it is not taken, so its row is missing
  // from the file.
  env.session.instrument.replies[RecordNumber(0, 2)] = test::ReplyFrame(
      6, test::RecordPayload(1, {0x05, 0x00, 0x20, 0x05, 0x24}, 1230, 293, 0xF019));
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitFailed);
  // Empty is 288 − 2 rows − 1 not read = 285, and the mismatch is counted apart from the records
  // not read.
  EXPECT_EQ(env.err.text,
            "Не удалось прочитать данные №2\n"
            "Предупреждение: индекс записи не совпал с номером: 1 (ответы с чужим индексом не "
            "приняты, эти записи не прочитаны)\n"
            "Банк 0: записано строк 2, пустых записей 285, не прочитано 1, с чужим индексом 1\n" +
                kPortLine);
  EXPECT_EQ(env.files["bank0.csv"],
            InFile(kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                                "2024-05-20T13:10:00,655.35,0,1E-34,3\r\n"));

  FakeEnvironment json;
  FillBanks(json.session.instrument);
  // The same altered reply, copied from the first environment.
  json.session.instrument.replies[RecordNumber(0, 2)] =
      env.session.instrument.replies[RecordNumber(0, 2)];
  EXPECT_EQ(RunOnDevice(json, {"export", "0", "-o", "bank0.csv", "--json"}), kExitFailed);
  EXPECT_NE(json.out.text.find("\"ok\":false,"), std::string::npos) << json.out.text;
  // In JSON the mismatch shows as ok false and indexMismatches 1.
  EXPECT_NE(json.out.text.find("\"indexMismatches\":1,"), std::string::npos) << json.out.text;
}

// Record 2 of bank 0 has month 13: its row keeps its values with the
// date-conversion error in place of the date, in every format, the rows
// around it are all there, and the export says so and exits 1.
TEST(ExportCommand, ARecordWithAnImpossibleDateKeepsItsRowWithTheErrorAndExitStatusOne) {
  // The text the date conversion gives for record 2's date with month 13; each of the three
  // formats below must carry it.
  const std::string error = "''2024.13.20 0:5:0.100'' is not a valid date and time";
  const auto arrange = [](FakeEnvironment& env) {
    FillBanks(env.session.instrument);
    // Replaces record 2 only, so records 1 and 3 keep good dates.
    env.session.instrument.SetRecord(2, {0x05, 0x00, 0x20, 0x13, 0x24}, 1230, 293, 0xF019);
  };
  FakeEnvironment env;
  arrange(env);
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitFailed);
  EXPECT_EQ(
      env.err.text,
      "Предупреждение: недопустимая дата в записях: 1 (строки сохранены с текстом ошибки "
      "вместо даты)\n"
      "Банк 0: записано строк 3, пустых записей 285, не прочитано 0, с недопустимой датой 1\n");
  EXPECT_EQ(env.out.text, "bank0.csv\n");
  // The CSV keeps the row's other values, with the error text in the date column and no quoting.
  EXPECT_EQ(env.files["bank0.csv"],
            InFile(kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n" + error +
                   ",12.3,293,2.5E-5,2\r\n"
                   "2024-05-20T13:10:00,655.35,0,1E-34,3\r\n"));

  FakeEnvironment json;
  arrange(json);
  EXPECT_EQ(RunOnDevice(json, {"export", "0", "-o", "bank0.json", "--json"}), kExitFailed);
  EXPECT_EQ(json.err.text, "");
  EXPECT_EQ(json.out.text,
            "{\"command\":\"export\",\"bank\":0,\"ok\":false,\"file\":\"bank0.json\",\"rows\":3,"
            "\"empty\":285,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":1,"
            "\"lastFailure\":null,\"error\":null}\n");
  // In the JSON table the date becomes null and the error is listed apart, under the zero-based
  // row 1, which is the second row.
  EXPECT_EQ(json.files["bank0.json"],
            "{\"title\":\"Отчёт по ZTV на  20.05.2024\",\n"
            "\"columns\":[\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\","
            "\"Мощность дозы, Зв/ч\",\"Индекс записи\"],\n"
            "\"rows\":[\n"
            "[\"2024-05-20T00:00:00\",1.5,288,1E-7,1],\n"
            "[null,12.3,293,2.5E-5,2],\n"
            "[\"2024-05-20T13:10:00\",655.35,0,1E-34,3]\n"
            "],\n\"dateErrors\":[{\"row\":1,\"error\":\"" +
                error + "\"}]}\n");
}

// A file that cannot be stored: the rows already read are not counted as written (0), the store
// error is reported, and the file is removed.
TEST(ExportCommand, AStoreThatFailsIsReportedAndItsFileRemoved) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // Writing this path fails; the expected text shows the fake's "No space left on device".
  env.unwritable.insert("bank0.csv");
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitFailed);
  EXPECT_EQ(env.err.text,
            "не удалось записать файл bank0.csv: No space left on device\n"
            "Банк 0: записано строк 0, пустых записей 285, не прочитано 0\n");
  EXPECT_EQ(env.out.text, "");
  EXPECT_TRUE(env.files.empty());

  FakeEnvironment stdoutGone;
  FillBanks(stdoutGone.session.instrument);
  stdoutGone.out.fails = true;
  // "-o -" sends the rows to standard output; its failure is reported twice, once for the rows and
  // once as the general stdout error.
  EXPECT_EQ(RunOnDevice(stdoutGone, {"export", "0", "-o", "-", "-q"}), kExitFailed);
  EXPECT_EQ(stdoutGone.err.text,
            "не удалось записать строки на стандартный вывод\n"
            "Банк 0: записано строк 0, пустых записей 285, не прочитано 0\n"
            "ztv-cli: не удалось записать на стандартный вывод\n");
}

TEST(ExportCommand, AWorkbookThatCannotStartIsReportedAndNothingIsAsked) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // failAtCall 0 fails the very first workbook call, before any record is asked.
  env.workbook.failAtCall = 0;
  env.workbook.failure = "не удалось создать книгу";
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.xlsx"}), kExitFailed);
  // The workbook starts before the first request: all counts are zero, and the file reserved for
  // it is removed.
  EXPECT_EQ(env.err.text,
            "Не удалось запустить Excel: не удалось создать книгу\n"
            "Банк 0: записано строк 0, пустых записей 0, не прочитано 0\n");
  EXPECT_EQ(env.out.text, "");
  EXPECT_TRUE(env.files.empty()) << "the reserved file is removed";
  EXPECT_TRUE(env.session.instrument.requests.empty());
}

// Writes an .xlsx book, then checks the cells the fake workbook recorded.
TEST(ExportCommand, AWorkbookGoesWhereItWasAskedAndSaysWhyItDidNot) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.xlsx", "-q"}), kExitOk) << env.err.text;
  EXPECT_EQ(env.out.text, "bank0.xlsx\n");
  EXPECT_EQ(env.files, (std::map<std::string, std::string>{{"bank0.xlsx", "xlsx"}}));
  // Title in row 1, column 2; "на" is followed by two blanks before the date.
  EXPECT_EQ(env.workbook.Text(1, 2), "Отчёт по ZTV на  20.05.2024");
  EXPECT_EQ(env.workbook.fontSizes[std::make_pair(1, 2)], kTitleFontSize);
  // Row 5, column 5: the index of the third record, since the data starts after the title row and
  // the header row.
  EXPECT_EQ(env.workbook.Text(5, 5), "3");
  // The chart reaches the workbook through every wrapper the command puts
  // around it, before the workbook is finished.
  ASSERT_EQ(env.workbook.charts.size(), 1u);
  EXPECT_EQ(env.workbook.chartsBeforeFinish, 1);
  EXPECT_EQ(env.workbook.charts[0].title, "Отчёт по ZTV на  20.05.2024");

  FakeEnvironment failed;
  FillBanks(failed.session.instrument);
  // The workbook fails when it is finished, after the rows were read: 285 empty records counted,
  // no rows written, and no file kept.
  failed.workbookFailure = "не удалось записать файл bank0.xlsx";
  EXPECT_EQ(RunOnDevice(failed, {"export", "0", "-o", "bank0.xlsx", "-q"}), kExitFailed);
  EXPECT_EQ(failed.err.text,
            "не удалось записать файл bank0.xlsx\n"
            "Банк 0: записано строк 0, пустых записей 285, не прочитано 0\n");
  EXPECT_TRUE(failed.files.empty());

  FakeEnvironment none;
  // A build without the xlsx writer: the parser refuses the format, so it is set on the options
  // directly to reach the command's own refusal.
  none.xlsxWriter = false;
  const ParsedArguments parsed = ParseArguments({"export", "0", "--port", kDevice}, false);
  Options options = parsed.options;
  options.format = FileFormat::Xlsx;  // the command line refuses it; the command too
  EXPECT_EQ(RunCommand(options, none), kExitFailed);
  // Refused before any request: all counts are zero.
  EXPECT_EQ(none.err.text,
            "книгу .xlsx эта сборка не пишет\n"
            "Банк 0: записано строк 0, пустых записей 0, не прочитано 0\n");
  EXPECT_TRUE(none.files.empty());
  EXPECT_TRUE(none.session.instrument.requests.empty());
}

// The records asked for, each once however often it was sent.
std::size_t RecordsAsked(const FakeEnvironment& env) {
  // Distinct record numbers only, since a record may be sent more than once.
  const std::vector<int> numbers = env.session.instrument.RequestedRecords();
  return std::set<int>(numbers.begin(), numbers.end()).size();
}

// A silent run of records ends the bank after N unanswered in a row; the rows read before it are
// kept, and a run with no row leaves no file.
TEST(ExportCommand, AnInstrumentThatStopsAnsweringIsGivenUpAfterNRecordsInARowKeepingTheRows) {
  const struct {
    const char* name;
    std::vector<int> silent;  // positions of bank 0 without a reply
    std::vector<std::string> options;
    std::size_t requests;  // records asked
    int status;
    std::string err;
    std::string csv;  // the file kept; empty: none
  } cases[] = {
      {"given up after the default 3 in a row, the rows read kept",
       {3, 4, 5, 6, 7, 8},
       {},
       5,
       kExitFailed,
       "Чтение банка остановлено: записей подряд без ответа — 3 (--give-up-after 3)\n"
       "Не удалось прочитать данные №5\n"
       "Банк 0: записано строк 2, пустых записей 0, не прочитано 3\n" +
           kPortLine,
       kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                    "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n"},
      {"a reply starts the count again",
       {2, 3, 5, 6},
       {"--give-up-after", "3"},
       288,
       kExitFailed,
       "Не удалось прочитать данные №6\n"
       "Банк 0: записано строк 1, пустых записей 283, не прочитано 4\n" +
           kPortLine,
       kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"},
      {"given up after 1",
       {1, 2},
       {"--give-up-after", "1"},
       1,
       kExitFailed,
       "Чтение банка остановлено: записей подряд без ответа — 1 (--give-up-after 1)\n"
       "Не удалось прочитать данные №1\n"
       "Банк 0: записано строк 0, пустых записей 0, не прочитано 1\n" +
           kPortLine,
       ""},
      {"0: never given up",
       {3, 4, 5, 6, 7, 8},
       {"--give-up-after", "0"},
       288,
       kExitFailed,
       "Не удалось прочитать данные №8\n"
       "Банк 0: записано строк 2, пустых записей 280, не прочитано 6\n" +
           kPortLine,
       kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                    "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    // FillBanks has given every position of bank 0 a reply, so erasing makes exactly the listed
    // positions silent.
    for (int position : c.silent) env.session.instrument.replies.erase(RecordNumber(0, position));
    std::vector<std::string> args{"export", "0", "--fast", "-o", "bank0.csv", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunOnDevice(env, args), c.status) << c.name;
    EXPECT_EQ(RecordsAsked(env), c.requests) << c.name;
    EXPECT_EQ(env.err.text, c.err) << c.name;
    if (c.csv.empty()) {
      // No row means no file and nothing on standard output.
      EXPECT_TRUE(env.files.empty()) << c.name << ": no row read, no file";
      EXPECT_EQ(env.out.text, "") << c.name;
    } else {
      EXPECT_EQ(env.files["bank0.csv"], InFile(c.csv)) << c.name;
      EXPECT_EQ(env.out.text, "bank0.csv\n") << c.name;
    }
  }

  // In JSON: not ok, and why.
  FakeEnvironment json;
  FillBanks(json.session.instrument);
  for (int position = 3; position <= 8; ++position) {
    json.session.instrument.replies.erase(RecordNumber(0, position));
  }
  // The default give-up count applies here: positions 3 to 5 are silent in a row.
  EXPECT_EQ(RunOnDevice(json, {"export", "0", "-o", "bank0.json", "--json"}), kExitFailed);
  EXPECT_NE(json.out.text.find("\"ok\":false,\"file\":\"bank0.json\",\"rows\":2,"),
            std::string::npos)
      << json.out.text;
  EXPECT_NE(json.out.text.find("\"error\":\"Чтение банка остановлено: записей подряд без ответа "
                               "— 3 (--give-up-after 3)\"}"),
            std::string::npos)
      << json.out.text;
}

TEST(ExportCommand, AllStopsAtTheBankGivenUpAndTheBankListsSilenceCountsNotForTheExport) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // The bank list's last three banks are silent, then bank 0's records from 3 on.
  for (int bank : {7, 8, 9}) env.session.instrument.replies.erase(RecordNumber(bank, 1));
  // From position 3 on, bank 0 is silent, so its export gives up at position 5.
  for (int position = 3; position <= kRecordsPerBank; ++position) {
    env.session.instrument.replies.erase(RecordNumber(0, position));
  }
  EXPECT_EQ(RunOnDevice(env, {"export", "--all", "--fast", "-q"}), kExitFailed);
  // 10 for the list (bank 0's first record among them), then bank 0's second
  // and the three without a reply; nothing of bank 3 but its first record.
  EXPECT_EQ(RecordsAsked(env), 14u);
  // The last record asked is bank 0's fifth: the export stopped there, and bank 3 is never
  // started.
  EXPECT_EQ(env.session.instrument.RequestedRecords().back(), RecordNumber(0, 5));
  EXPECT_EQ(env.files.size(), 1u);
  // One file: bank 0's two rows; bank 3 has no file.
  EXPECT_EQ(env.files[kBank0Name + ".csv"],
            InFile(kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                                "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n"));
  EXPECT_NE(env.err.text.find("Чтение банка остановлено: записей подряд без ответа — 3"),
            std::string::npos)
      << env.err.text;
}

// Ctrl+C after the second request: the second record's row is kept, and no third request is sent.
TEST(ExportCommand, CtrlCEndsTheExportAtTheNextRecordAndKeepsTheRowsRead) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  env.interruptsAt = InterruptAfterRequests(env, 2);
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv"}), kExitInterrupted);
  EXPECT_EQ(env.session.instrument.requests.size(), 2u) << "no request after Ctrl+C";
  // Empty and not-read counts are 0, because the rest of the bank was never asked.
  EXPECT_EQ(env.err.text,
            "Обмен прерван пользователем\n"
            "Банк 0: записано строк 2, пустых записей 0, не прочитано 0\n");
  // The file of rows read before Ctrl+C is named and kept, though the exit status is
  // kExitInterrupted.
  EXPECT_EQ(env.out.text, "bank0.csv\n");
  EXPECT_EQ(env.files["bank0.csv"],
            InFile(kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                                "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n"));
}

TEST(ExportCommand, ASingleBanksTitleCarriesTheDateOfItsFirstRecordRead) {
  const struct {
    const char* name;
    int emptyFirst;  // positions at the start of bank 0 made empty
    const char* title;
  } cases[] = {
      {"first record", 0, "Отчёт по ZTV на  20.05.2024"},
      // Made empty, the first record gives no date: the next one read does.
      {"first record empty", 1, "Отчёт по ZTV на  21.05.2024"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    // Record 2 is given a date on another day than record 1, so the title shows which record it
    // took.
    env.session.instrument.SetRecord(2, {0x05, 0x00, 0x21, 0x05, 0x24}, 1230, 293, 0xF019);
    // emptyFirst 1 empties only position 1, so record 2 supplies the title.
    for (int p = 1; p <= c.emptyFirst; ++p) env.session.instrument.SetEmpty(RecordNumber(0, p));
    EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.json", "-q"}), kExitOk) << c.name;
    const std::string& json = env.files["bank0.json"];
    const std::string title = std::string("{\"title\":\"") + c.title + "\",\n";
    // Only the start of the file is compared: the title line.
    EXPECT_EQ(json.substr(0, title.size()), title) << c.name << ": " << json;
  }
}

TEST(ExportCommand, JsonOfOneBankSaysWhatItDidBesideTheRows) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // With --json and a file, the outcome object goes to standard output and standard error stays
  // empty.
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.json", "--json"}), kExitOk);
  EXPECT_EQ(env.err.text, "");
  EXPECT_EQ(env.out.text,
            "{\"command\":\"export\",\"bank\":0,\"ok\":true,\"file\":\"bank0.json\",\"rows\":3,"
            "\"empty\":285,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":0,\"lastFailure\":"
            "null,\"error\":null}\n");
  EXPECT_EQ(env.files["bank0.json"],
            "{\"title\":\"Отчёт по ZTV на  20.05.2024\",\n"
            "\"columns\":[\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\","
            "\"Мощность дозы, Зв/ч\",\"Индекс записи\"],\n"
            "\"rows\":[\n"
            "[\"2024-05-20T00:00:00\",1.5,288,1E-7,1],\n"
            "[\"2024-05-20T00:05:00\",12.3,293,2.5E-5,2],\n"
            "[\"2024-05-20T13:10:00\",655.35,0,1E-34,3]\n"
            "]}\n");

  // The rows on standard output: the outcome goes to standard error.
  FakeEnvironment piped;
  FillBanks(piped.session.instrument);
  // "-o -" with --json: rows on standard output, the outcome object on standard error.
  EXPECT_EQ(RunOnDevice(piped, {"export", "3", "-o", "-", "--json"}), kExitOk);
  // No byte-order mark on standard output by default, unlike a file.
  EXPECT_EQ(piped.out.text, kBank3Csv);
  EXPECT_EQ(piped.err.text,
            "{\"command\":\"export\",\"bank\":3,\"ok\":true,\"file\":null,\"rows\":2,"
            "\"empty\":286,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":0,\"lastFailure\":"
            "null,\"error\":null}\n");
  EXPECT_TRUE(piped.files.empty());

  // --format json -o -: the JSON table on standard output, the same as in a file.
  FakeEnvironment jsonOut;
  FillBanks(jsonOut.session.instrument);
  EXPECT_EQ(RunOnDevice(jsonOut, {"export", "0", "-o", "-", "--format", "json", "--json"}),
            kExitOk);
  // The table is byte for byte what the file export wrote for the same bank.
  EXPECT_EQ(jsonOut.out.text, env.files["bank0.json"]);
  EXPECT_EQ(jsonOut.err.text,
            "{\"command\":\"export\",\"bank\":0,\"ok\":true,\"file\":null,\"rows\":3,"
            "\"empty\":285,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":0,"
            "\"lastFailure\":null,\"error\":null}\n");
  EXPECT_TRUE(jsonOut.files.empty());
}

// --bom and --no-bom override the default in a file; on standard output only --bom adds the mark.
TEST(ExportCommand, AByteOrderMarkStartsTheCsvOnlyWhereAsked) {
  for (const bool bom : {false, true}) {
    FakeEnvironment file;
    FillBanks(file.session.instrument);
    EXPECT_EQ(
        RunOnDevice(file, {"export", "3", "-o", "bank3.csv", "-q", bom ? "--bom" : "--no-bom"}),
        kExitOk);
    // The expected text is built without InFile, since the option replaces the default.
    EXPECT_EQ(file.files["bank3.csv"], (bom ? "\xEF\xBB\xBF" : "") + kBank3Csv);

    FakeEnvironment piped;
    FillBanks(piped.session.instrument);
    std::vector<std::string> args{"export", "3", "-o", "-", "-q"};
    if (bom) args.push_back("--bom");
    EXPECT_EQ(RunOnDevice(piped, args), kExitOk);
    EXPECT_EQ(piped.out.text, (bom ? "\xEF\xBB\xBF" : "") + kBank3Csv);
  }
  // Without either option: the system's default in a file.
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // With neither option, a file follows kCsvByteOrderMarkByDefault.
  EXPECT_EQ(RunOnDevice(env, {"export", "3", "-o", "bank3.csv", "-q"}), kExitOk);
  EXPECT_EQ(env.files["bank3.csv"], InFile(kBank3Csv));
}

// --all reads the bank list first, then exports each bank that has data, in bank order, into the
// folder given by -o.
TEST(ExportCommand, AllExportsEveryListedBankIntoTheFolder) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // "out" must exist, since --all into a missing folder is a usage error.
  env.folders.insert("out");
  EXPECT_EQ(RunOnDevice(env, {"export", "--all", "-o", "out", "--fast"}), kExitOk) << env.err.text;
  const std::string bank0 = "out/" + kBank0Name + ".csv";
  const std::string bank3 = "out/" + kBank3Name + ".csv";
  EXPECT_EQ(env.files, (std::map<std::string, std::string>{{bank0, InFile(kBank0Csv)},
                                                           {bank3, InFile(kBank3Csv)}}));
  EXPECT_EQ(env.out.text, bank0 + "\n" + bank3 + "\n");
  // The list's outcome first, then one count line per bank.
  EXPECT_EQ(env.err.text,
            "Список банков обновлён\n"
            "Банк 0: записано строк 3, пустых записей 285, не прочитано 0\n"
            "Банк 3: записано строк 2, пустых записей 286, не прочитано 0\n");

  FakeEnvironment json;
  FillBanks(json.session.instrument);
  // One silent list request: both exports succeed, but the whole command is ok false and exits
  // kExitFailed, with unanswered 1.
  json.session.instrument.replies.erase(RecordNumber(7, 1));
  EXPECT_EQ(RunOnDevice(json, {"export", "--all", "--json", "--format", "json"}), kExitFailed);
  EXPECT_EQ(json.err.text, "");
  EXPECT_EQ(json.out.text,
            "{\"command\":\"export\",\"ok\":false,\"exports\":["
            "{\"bank\":0,\"ok\":true,\"file\":\"" +
                kBank0Name +
                ".json\",\"rows\":3,"
                "\"empty\":285,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":0,"
                "\"lastFailure\":null,\"error\":null},"
                "{\"bank\":3,\"ok\":true,\"file\":\"" +
                kBank3Name +
                ".json\",\"rows\":2,"
                "\"empty\":286,\"failed\":0,\"indexMismatches\":0,\"invalidDates\":0,"
                "\"lastFailure\":null,\"error\":null}],"
                "\"unanswered\":1,\"status\":\"Список банков обновлён\"}\n");
  // The list's entry gives the title.
  EXPECT_EQ(
      json.files[kBank3Name + ".json"].rfind("{\"title\":\"Отчёт по ZTV на  03.06.2024\",", 0), 0u);
}

TEST(ExportCommand, CtrlCDuringAllStopsAfterTheBankItEnds) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // The list (10 requests), then two records of bank 0.
  env.interruptsAt = InterruptAfterRequests(env, 12);
  EXPECT_EQ(RunOnDevice(env, {"export", "--all", "-q"}), kExitInterrupted);
  // No request after the twelfth, so bank 3 is never started.
  EXPECT_EQ(env.session.instrument.requests.size(), 12u);
  EXPECT_EQ(env.err.text,
            "Обмен прерван пользователем\n"
            "Банк 0: записано строк 2, пустых записей 0, не прочитано 0\n");
  EXPECT_EQ(env.out.text, kBank0Name + ".csv\n");
  EXPECT_EQ(env.files.size(), 1u) << "bank 3 is not started";
}

// The outcome of one export: its exit status, and whether its file is kept.
TEST(ExportOutcomeRules, ExitStatusAndTheFileKeptFollowFromTheResult) {
  // Builds a result for bank 4 in which empty is whatever is left of the 288 positions, and each
  // record not answered is one of the bank's first positions in turn.
  const auto result = [](Ending ending, int read, int notAnswered,
                         BankExportResult::Start start = BankExportResult::Start::Started) {
    BankExportResult r;
    r.bank = 4;
    r.start = start;
    r.read = read;
    r.notAnswered = notAnswered;
    r.empty = kRecordsPerBank - read - notAnswered;
    r.end.ending = ending;
    // Only Cancelled and Failed endings carry a reason; Done leaves it empty.
    if (ending == Ending::Cancelled) r.end.reason = "Обмен прерван пользователем";
    if (ending == Ending::Failed) r.end.reason = "диск отключён";
    for (int i = 0; i < notAnswered; ++i) {
      ExportedPosition p;
      // Position i + 1 of bank 4, so with 3 not answered the last is RecordNumber(4, 3) = 4 × 288
      // + 3 = 1155.
      p.number = static_cast<std::uint16_t>(RecordNumber(4, i + 1));
      p.state = ExportedPosition::State::NotAnswered;
      r.positions.push_back(p);
    }
    return r;
  };
  const struct {
    const char* name;
    BankExportResult result;
    bool written;
    std::string storeError;
    int status;
    bool complete;
    bool keep;
    std::string error;
  } cases[] = {
      {"done", result(Ending::Done, 200, 0), true, "", kExitOk, true, true, ""},
      {"done, empty bank", result(Ending::Done, 0, 0), true, "", kExitOk, true, true, ""},
      {"cancelled with rows", result(Ending::Cancelled, 5, 0), true, "", kExitInterrupted, false,
       true, "Обмен прерван пользователем"},
      {"cancelled before a row", result(Ending::Cancelled, 0, 0), true, "", kExitInterrupted, false,
       false, "Обмен прерван пользователем"},
      {"failed", result(Ending::Failed, 7, 0), true, "", kExitFailed, false, true, "диск отключён"},
      {"records not answered", result(Ending::Done, 10, 3), true, "", kExitFailed, false, true, ""},
      {"nothing answered", result(Ending::Done, 0, 288), true, "", kExitFailed, false, false, ""},
      {"not stored", result(Ending::Done, 200, 0), false, "не удалось записать файл b.csv",
       kExitFailed, false, false, "не удалось записать файл b.csv"},
      {"workbook not started",
       [&] {
         // The workbook never started: the error gets the prefix about starting Excel before the
         // reason.
         BankExportResult r = result(Ending::Failed, 0, 0, BankExportResult::Start::WorkbookFailed);
         r.end.reason = "нет места";
         return r;
       }(),
       false, "", kExitFailed, false, false, "Не удалось запустить Excel: нет места"},
  };
  for (const auto& c : cases) {
    const ExportOutcome o = OutcomeOf(c.result, c.written, c.storeError);
    EXPECT_EQ(ExitStatus(o), c.status) << c.name;
    EXPECT_EQ(Complete(o), c.complete) << c.name;
    EXPECT_EQ(WorthKeeping(o), c.keep) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    // Rows not stored were not written.
    EXPECT_EQ(o.rows, c.written ? c.result.read : 0) << c.name;
    EXPECT_EQ(o.failed, c.result.notAnswered) << c.name;
    // lastFailure names the last record not answered, or is empty when all answered.
    EXPECT_EQ(o.lastFailure,
              c.result.notAnswered
                  ? kRecordNotReadText + std::to_string(RecordNumber(4, c.result.notAnswered))
                  : "")
        << c.name;
  }
}

// ------------------------------------------------------------- read and log

// The reading of FillBanks' first record as the current data, taken at the
// fake local clock's time.
void SetCurrentData(test::FakeInstrument& instrument) {
  // Uses the same values as FillBanks' first record, so the reading line can be compared with the
  // bank rows.
  instrument.SetRecord(kCurrentDataRecord, {0x00, 0x00, 0x20, 0x05, 0x24}, 150, 288, 0xE464);
}
// The time is the fake local clock's, and the temperature is 288 shown as 288 − 273 = 15.
const std::string kReadingLine = "20.05.2004 14:05:09 1.5 15 1E-7";

// Each case arranges the instrument, adds options after "read", and gives the expected exit
// status, standard output and standard error.
TEST(ReadCommand, GivesTheLogsLineOrSaysWhyThereIsNone) {
  const struct {
    const char* name;
    std::function<void(FakeEnvironment&)> arrange;
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"reading",
       [](FakeEnvironment& env) { SetCurrentData(env.session.instrument); },
       {},
       kExitOk,
       kReadingLine + "\n",
       ""},
      {"reading, JSON",
       [](FakeEnvironment& env) { SetCurrentData(env.session.instrument); },
       {"--json"},
       kExitOk,
       "{\"command\":\"read\",\"ok\":true,\"time\":\"2004-05-20T14:05:09\",\"flowSpeed\":1.5,"
       "\"temperatureC\":15,\"doseRate\":1E-7,\"line\":\"" +
           kReadingLine + "\"}\n",
       ""},
      // Its own words, not the log's about its file; then the port.
      {"silent", {}, {}, kExitFailed, "", "Не удалось прочитать текущие данные\n" + kPortLine},
      {"empty reading",
       [](FakeEnvironment& env) { env.session.instrument.SetEmpty(kCurrentDataRecord, 77); },
       {},
       kExitFailed,
       "",
       "Нет данных по №77\n"},
      {"port not opened, JSON",
       [](FakeEnvironment& env) { env.session.port.openable = false; },
       {"--json"},
       kExitFailed,
       "{\"command\":\"read\",\"ok\":false,\"status\":" +
           JsonString("Не удалось прочитать текущие данные" + kNoPortReason) + "}\n",
       ""},
      {"Ctrl+C",
       [](FakeEnvironment& env) { env.interruptsAt = [] { return 1; }; },
       {},
       kExitInterrupted,
       "",
       "Отменено пользователем\n"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    if (c.arrange) c.arrange(env);
    std::vector<std::string> args{"read"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunOnDevice(env, args), c.status) << c.name;
    EXPECT_EQ(env.out.text, c.out) << c.name;
    EXPECT_EQ(env.err.text, c.err) << c.name;
    // read must never open a log file, in any case.
    EXPECT_TRUE(env.logPaths.empty()) << "read writes no log: " << c.name;
  }
}

TEST(LogCommand, AppendsALineEveryIntervalAndEchoesIt) {
  FakeEnvironment env;
  SetCurrentData(env.session.instrument);
  // The start of the session's clock, from which the send times are measured.
  const Millis start = env.session.clock.now;
  EXPECT_EQ(RunOnDevice(env, {"log", "--interval", "3", "--count", "3", "-o", "current.txt"}),
            kExitOk);
  // Exactly one log file opened, with the -o name.
  EXPECT_EQ(env.logPaths, std::vector<std::string>{"current.txt"});
  const std::string line = kReadingLine + "\r\n";
  // The file gets CR LF line ends; the echo on standard output gets plain newlines.
  EXPECT_EQ(env.logFile.contents, line + line + line);
  EXPECT_EQ(env.out.text, kReadingLine + "\n" + kReadingLine + "\n" + kReadingLine + "\n");
  EXPECT_EQ(env.err.text, "Текущие данные в файл current.txt каждые 3 с; Ctrl+C — остановить\n");
  // The first reading at once, then one every interval from the start.
  ASSERT_EQ(env.session.port.sends.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Reading i is due at start + 3000 × i ms: 0, 3000 and 6000.
    const Millis due = start + Millis{3000} * static_cast<long>(i);
    EXPECT_GE(env.session.port.sends[i].at, due) << i;
    // Each send falls within one second of its due time.
    EXPECT_LT(env.session.port.sends[i].at, due + Millis{1000}) << i;
  }
}

TEST(LogCommand, TicksThatFellDueDuringALongExchangeAreNotMadeUp) {
  // A silent instrument holds each reading for several seconds.
  FakeEnvironment env;
  const Millis start = env.session.clock.now;
  EXPECT_EQ(RunOnDevice(env, {"log", "--count", "2", "-q"}), kExitFailed);
  const auto& sends = env.session.port.sends;
  // Two readings of six sends each, since each unanswered reading is sent again before it fails.
  ASSERT_EQ(sends.size(), 12u);  // six sends a reading
  EXPECT_LT(sends[0].at - start, Millis{1000}) << "the first reading at once";
  const Millis firstEnded = sends[5].at;
  const Millis second = sends[6].at;
  EXPECT_GT(second, firstEnded);
  // The next whole second of the timer after the first reading, not at once.
  EXPECT_EQ((second - start).count() % 1000, 0) << (second - start).count();
  // No more than a second plus four input timeouts after the first reading's last send.
  EXPECT_LT(second - firstEnded, Millis{1000} + kInputTimeout * 4);
}

// Each case runs two ticks and expects exit status 1, with each failure said once per tick.
TEST(LogCommand, EachReadingThatFailsIsSaidAndTheExitStatusIsOne) {
  const struct {
    const char* name;
    std::function<void(FakeEnvironment&)> arrange;
    std::vector<std::string> options;
    std::string out;
    std::string err;
  } cases[] = {
      {"silent",
       {},
       {"-q"},
       "",
       "Не удалось прочитать данные для обновления в файле\n"
       "Не удалось прочитать данные для обновления в файле\n" +
           kPortLine},
      {"silent, JSON",
       {},
       {"--json"},
       "{\"ok\":false,\"status\":\"Не удалось прочитать данные для обновления в файле\"}\n"
       "{\"ok\":false,\"status\":\"Не удалось прочитать данные для обновления в файле\"}\n",
       ""},
      {"log file not opened",
       [](FakeEnvironment& env) {
         SetCurrentData(env.session.instrument);
         // The log file will not open; the readings are still taken, one port opening each.
         env.logFile.openable = false;
       },
       {"-q"},
       "",
       "Не удалось записать данные обновления в файле ZTV.txt\n"
       "Не удалось записать данные обновления в файле ZTV.txt\n"},
      {"log file not opened, the system says why",
       [](FakeEnvironment& env) {
         SetCurrentData(env.session.instrument);
         env.logFile.openable = false;
         // The reason the system gives is appended after the file name.
         env.logOpenError = "Permission denied";
       },
       {"-q", "-o", "/var/log/ztv.txt"},
       "",
       "Не удалось записать данные обновления в файле /var/log/ztv.txt: Permission denied\n"
       "Не удалось записать данные обновления в файле /var/log/ztv.txt: Permission denied\n"},
      {"log file not opened, JSON",
       [](FakeEnvironment& env) {
         SetCurrentData(env.session.instrument);
         env.logFile.openable = false;
         env.logOpenError = "Read-only file system";
       },
       {"--json"},
       "{\"ok\":false,\"status\":\"Не удалось записать данные обновления в файле ZTV.txt: "
       "Read-only file system\"}\n"
       "{\"ok\":false,\"status\":\"Не удалось записать данные обновления в файле ZTV.txt: "
       "Read-only file system\"}\n",
       ""},
      {"log file not written, tried again",
       [](FakeEnvironment& env) {
         SetCurrentData(env.session.instrument);
         // Writing fails after the file opened; the expected output is only the fake's "disk
         // full", once per tick.
         env.logFile.writeFails = true;
       },
       {"-q"},
       "",
       "disk full\ndisk full\n"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    if (c.arrange) c.arrange(env);
    // Two ticks; --fast shortens the exchange.
    std::vector<std::string> args{"log", "--count", "2", "--fast"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunOnDevice(env, args), kExitFailed) << c.name;
    EXPECT_EQ(env.out.text, c.out) << c.name;
    EXPECT_EQ(env.err.text, c.err) << c.name;
    // Two openings, one for each tick, even when only the log file fails.
    EXPECT_EQ(env.session.port.opens, 2) << "one reading a tick: " << c.name;
  }
}

// ------------------------------------------- a port another program holds

const std::string kBusy = " (порт " + kDevice + " занят другой программой)";

// Another program holds the port: each command waits for it up to
// --port-wait (by default a minute, one interval for log), says what it could
// not do because the port was busy, and never that the instrument did not
// answer.
TEST(PortHeldByAnotherProgram, EachCommandWaitsUpToItsBoundAndSaysThePortWasBusy) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    Millis heldFor;
    int status;
    // For a success, the time until the first request; for a failure, the whole run, since nothing
    // is sent.
    Millis waited;  // from the start to the first request, or to the end without one
    std::string err;
  } cases[] = {
      {"export: free within the default minute", {"export", "0", "-o", "bank0.csv", "-q"},
       Millis{45000}, kExitOk, Millis{45000}, ""},
      {"export: busy past the default minute", {"export", "0", "-o", "bank0.csv", "-q"},
       Millis{3600000}, kExitFailed, Millis{60000},
       "Чтение банка остановлено" + kBusy + "\n" +
           "Банк 0: записано строк 0, пустых записей 0, не прочитано 0\n"},
      {"export: busy past --port-wait 5", {"export", "0", "--port-wait", "5", "-q"},
       Millis{3600000}, kExitFailed, Millis{5000},
       "Чтение банка остановлено" + kBusy + "\n" +
           "Банк 0: записано строк 0, пустых записей 0, не прочитано 0\n"},
      {"export --all: the list stops", {"export", "--all", "--port-wait", "2", "-q"},
       Millis{3600000}, kExitFailed, Millis{2000}, "Список банков не прочитан" + kBusy + "\n"},
      {"banks: busy past the default minute", {"banks", "-q"}, Millis{3600000}, kExitFailed,
       Millis{60000}, "Список банков не прочитан" + kBusy + "\n"},
      {"banks: --port-wait 0 does not wait", {"banks", "--port-wait", "0"}, Millis{3600000},
       kExitFailed, Millis{0}, "Список банков не прочитан" + kBusy + "\n"},
      {"set-clock", {"set-clock", "--port-wait", "3"}, Millis{3600000}, kExitFailed,
       Millis{3000}, "Время не установлено" + kBusy + "\n"},
      {"read", {"read", "--port-wait", "4"}, Millis{3600000}, kExitFailed, Millis{4000},
       "Не удалось прочитать текущие данные" + kBusy + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    // Both the banks and the current data are set, so any command of the table could succeed once
    // the port is free.
    SetCurrentData(env.session.instrument);
    const Millis start = env.session.clock.now;
    // The port stays held until this moment of the fake clock.
    env.session.port.heldUntil = start + c.heldFor;
    EXPECT_EQ(RunOnDevice(env, c.args), c.status);
    EXPECT_EQ(env.err.text, c.err);
    const auto& sends = env.session.port.sends;
    if (c.status == kExitOk) {
      ASSERT_FALSE(sends.empty());
      // The first send goes out exactly when the port is released.
      EXPECT_EQ(sends.front().at - start, c.waited);
      EXPECT_EQ(env.files["bank0.csv"], InFile(kBank0Csv));
    } else {
      EXPECT_TRUE(sends.empty()) << "nothing was sent, nothing went unanswered";
      // The clock advanced by exactly the wait and no more, so there was a single wait.
      EXPECT_EQ(env.session.clock.now - start, c.waited) << "one wait only";
      EXPECT_TRUE(env.files.empty()) << "no row read, no file";
    }
  }
}

TEST(PortHeldByAnotherProgram, TheLogSaysEveryReadingTheBusyPortKeptBackAndGoesOn) {
  FakeEnvironment env;
  SetCurrentData(env.session.instrument);
  const Millis start = env.session.clock.now;
  // Held for 5 s: the readings due at 0 and 2 s wait an interval each in
  // vain, the one due at 4 s gets the port at 5 s, the next is on time.
  env.session.port.heldUntil = start + Millis{5000};
  // Four ticks, two seconds apart; the port wait defaults to the interval, so each tick waits at
  // most 2 s.
  EXPECT_EQ(RunOnDevice(env, {"log", "--interval", "2", "--count", "4", "-q"}), kExitFailed);
  const std::string notRead = "Не удалось прочитать данные для обновления в файле" + kBusy + "\n";
  // The two readings held back by the busy port are reported as busy, never as unanswered.
  EXPECT_EQ(env.err.text, notRead + notRead) << "said each time, and never as no answer";
  EXPECT_EQ(env.out.text, kReadingLine + "\n" + kReadingLine + "\n");
  const auto& sends = env.session.port.sends;
  ASSERT_EQ(sends.size(), 2u);
  // The third reading, due at 4 s, gets the port at 5 s.
  EXPECT_EQ(sends[0].at - start, Millis{5000});
  EXPECT_GE(sends[1].at - start, Millis{6000});
  // The fourth reading is on time, between 6 and 7 s.
  EXPECT_LT(sends[1].at - start, Millis{7000});

  // In JSON, one object a reading not taken.
  FakeEnvironment json;
  SetCurrentData(json.session.instrument);
  // Held for 1.5 s with the default one-second wait: the first tick's object says the port was
  // busy.
  json.session.port.heldUntil = json.session.clock.now + Millis{1500};
  EXPECT_EQ(RunOnDevice(json, {"log", "--count", "2", "--json"}), kExitFailed);
  // The device's name as a JSON string holds it (Windows' "\\.\COM12").
  std::string busyInJson;
  // Doubles each backslash to match JSON escaping; where the device name has none, the text is
  // copied unchanged.
  for (const char c : kBusy) {
    if (c == '\\') busyInJson += '\\';
    busyInJson += c;
  }
  // Only the first object is compared, since later ticks may succeed.
  EXPECT_EQ(json.out.text.rfind("{\"ok\":false,\"status\":\"Не удалось прочитать данные для "
                                "обновления в файле" + busyInJson + "\"}\n",
                                0),
            0u)
      << json.out.text;
}

TEST(PortHeldByAnotherProgram, CtrlCEndsTheWaitAsItEndsTheCommand) {
  // export: the first Ctrl+C ends the wait and the export, as between records.
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  env.session.port.heldUntil = env.session.clock.now + Millis{3600000};
  const Millis start = env.session.clock.now;
  // The comparison gives a bool, which becomes 1: one Ctrl+C after two seconds of waiting.
  env.interruptsAt = [&env, start] { return env.session.clock.now - start >= Millis{2000}; };
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv"}), kExitInterrupted);
  // The wait ends within 200 ms of the Ctrl+C, not after the hour the port is held.
  EXPECT_LT(env.session.clock.now - start, Millis{2200});
  EXPECT_EQ(env.err.text,
            "Обмен прерван пользователем\n"
            "Банк 0: записано строк 0, пустых записей 0, не прочитано 0\n");

  // log: Ctrl+C is its normal end, during the wait as between readings.
  FakeEnvironment log;
  SetCurrentData(log.session.instrument);
  log.session.port.heldUntil = log.session.clock.now + Millis{3600000};
  const Millis logStart = log.session.clock.now;
  log.interruptsAt = [&log, logStart] {
    return log.session.clock.now - logStart >= Millis{300} ? 1 : 0;
  };
  // Log's wait is its 60-second interval, yet Ctrl+C after 300 ms ends it with exit status 0 and
  // nothing said.
  EXPECT_EQ(RunOnDevice(log, {"log", "--interval", "60", "-q"}), kExitOk);
  EXPECT_EQ(log.err.text, "");
  EXPECT_LT(log.session.clock.now - logStart, Millis{500});

  // read: Ctrl+C cancels at once.
  FakeEnvironment read;
  SetCurrentData(read.session.instrument);
  read.session.port.heldUntil = read.session.clock.now + Millis{3600000};
  // Ctrl+C once the port has been tried three times, while it is still held.
  read.interruptsAt = [&read] { return read.session.port.opens >= 3 ? 1 : 0; };
  EXPECT_EQ(RunOnDevice(read, {"read"}), kExitInterrupted);
  EXPECT_EQ(read.err.text, "Отменено пользователем\n");
}

// Log's default port wait is its interval (1 s by default); the other commands wait 60 s; an
// explicit --port-wait replaces either.
TEST(PortHeldByAnotherProgram, PortWaitIsWholeSecondsWithADefaultPerCommand) {
  const struct {
    std::vector<std::string> args;
    long long seconds;
  } defaults[] = {
      {{"export", "0"}, 60},
      {{"banks"}, 60},
      {{"read"}, 60},
      {{"set-clock"}, 60},
      {{"log"}, 1},
      {{"log", "--interval", "300"}, 300},
      {{"log", "--interval", "300", "--port-wait", "20"}, 20},
      {{"banks", "--port-wait=0"}, 0},
      {{"export", "0", "--port-wait", "86400"}, 86400},
  };
  for (const auto& d : defaults) {
    const ParsedArguments parsed = ParseArguments(d.args, true);
    ASSERT_EQ(parsed.error, "") << ::testing::PrintToString(d.args);
    EXPECT_EQ(PortWaitSeconds(parsed.options), d.seconds) << ::testing::PrintToString(d.args);
  }
  // Outside 0 to 86400, a fraction, an empty text or a word: each is refused with one message that
  // quotes it.
  for (const char* bad : {"-1", "86401", "1.5", "", "soon"}) {
    EXPECT_EQ(ParseArguments({"banks", "--port-wait", bad}, true).error,
              std::string("--port-wait: целое число секунд от 0 (не ждать) до 86400, а не «") +
                  bad + "»")
        << bad;
  }
  // ports does not open a port, so --port-wait is refused for it.
  EXPECT_EQ(ParseArguments({"ports", "--port-wait", "5"}, true).error,
            "параметр «--port-wait» не относится к команде «ports»");
}

TEST(LogCommand, CtrlCIsTheNormalEndAndASecondOneCancelsTheExchange) {
  FakeEnvironment env;
  SetCurrentData(env.session.instrument);
  // One Ctrl+C after the second reading: log stops cleanly with exit status 0 after two readings.
  env.interruptsAt = InterruptAfterRequests(env, 2);
  EXPECT_EQ(RunOnDevice(env, {"log", "-q", "--json"}), kExitOk);
  EXPECT_EQ(env.session.instrument.requests.size(), 2u);
  // Two JSON lines, one for each reading.
  EXPECT_EQ(std::count(env.out.text.begin(), env.out.text.end(), '\n'), 2);
  EXPECT_EQ(env.err.text, "");

  // A silent instrument: the second Ctrl+C ends the waiting exchange.
  FakeEnvironment silent;
  silent.interruptsAt = [&silent] {
    const std::size_t sends = silent.session.port.sends.size();
    // Returns 2 once three sends have gone out: the second Ctrl+C cancels the exchange still
    // waiting for an answer.
    return sends >= 3 ? 2 : 0;
  };
  EXPECT_EQ(RunOnDevice(silent, {"log", "-q"}), kExitInterrupted);
  EXPECT_EQ(silent.err.text, "Отменено пользователем\n");
  // No send after the second Ctrl+C.
  EXPECT_EQ(silent.session.port.sends.size(), 3u);
}

TEST(LogCommand, AMalformedAddressFoundAtATickIsAUsageError) {
  // The address is checked before the log starts; a tick's own check says
  // the same, should it ever find one.
  FakeEnvironment env;
  // Parsed without --address so that the session below can carry the malformed one directly.
  const ParsedArguments parsed = ParseArguments({"log", "--port", kDevice, "-q"}, true);
  const DeviceChoice device{kDevice, "1.2"};
  // A session made with the two-part address "1.2", which the command line would have refused
  // before the log started.
  CommandSession session(env, device, false, 2);
  EXPECT_EQ(Log(parsed.options, env, session), kExitUsage);
  EXPECT_EQ(env.err.text, "Неправильно задан адрес устройства\n");
  // The tick refuses before anything is sent.
  EXPECT_TRUE(env.session.port.sends.empty());
}

// ------------------------------------------- the texts and the window's

// What the console says of each result is what the window's status line shows
// for it: the operations run on the window's fakes, and the text made from
// the result is compared with the status line.
// ------------------------------------------------------------ told to end

TEST(Termination, EveryCommandToldToEndExits143QuietlyAndKeepsWhatWasWritten) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::size_t requestsBefore;  // the request after which the program is told to end
    std::size_t requests;        // requests sent in all
    std::string out;
    std::map<std::string, std::string> files;
    std::size_t logLines;
  } cases[] = {
      {"export",
       {"export", "0", "-o", "bank0.csv"},
       2,
       2,
       "bank0.csv\n",
       {{"bank0.csv", InFile(kCsvHeader + "2024-05-20T00:00:00,1.5,288,1E-7,1\r\n"
                                          "2024-05-20T00:05:00,12.3,293,2.5E-5,2\r\n")}},
       0},
      {"export --all", {"export", "--all"}, 3, 3, "", {}, 0},
      {"banks", {"banks"}, 4, 4, "0: 20.05.2024\n3: 03.06.2024\n", {}, 0},
      {"log", {"log", "-q"}, 2, 2, kReadingLine + "\n" + kReadingLine + "\n", {}, 2},
      {"log --count", {"log", "-q", "--count", "5"}, 1, 1, kReadingLine + "\n", {}, 1},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    SetCurrentData(env.session.instrument);
    // Set before the run, so each interrupt in these cases is taken as a request to end.
    env.terminated = true;
    env.interruptsAt = InterruptAfterRequests(env, c.requestsBefore);
    EXPECT_EQ(RunOnDevice(env, c.args), kExitTerminated) << c.name;
    EXPECT_EQ(env.session.instrument.requests.size(), c.requests) << c.name;
    EXPECT_EQ(env.err.text, "") << c.name;
    EXPECT_EQ(env.out.text, c.out) << c.name;
    EXPECT_EQ(env.files, c.files) << c.name;
    std::string logged;
    // Each reading logged before the end is kept, with its CR LF.
    for (std::size_t i = 0; i < c.logLines; ++i) logged += kReadingLine + "\r\n";
    EXPECT_EQ(env.logFile.contents, logged) << c.name;
  }
}

// Without terminated, the same stops give 130, or 0 for log, and say something on standard error.
TEST(Termination, CtrlCKeepsItsOwnExitStatusesAndWords) {
  // The same stops by Ctrl+C: 130 (0 for log), with what happened said.
  FakeEnvironment export0;
  FillBanks(export0.session.instrument);
  export0.interruptsAt = InterruptAfterRequests(export0, 2);
  EXPECT_EQ(RunOnDevice(export0, {"export", "0", "-o", "bank0.csv"}), kExitInterrupted);
  EXPECT_NE(export0.err.text, "");

  FakeEnvironment log;
  SetCurrentData(log.session.instrument);
  log.interruptsAt = InterruptAfterRequests(log, 2);
  EXPECT_EQ(RunOnDevice(log, {"log"}), kExitOk);
  EXPECT_NE(log.err.text, "");
}

// ------------------------------------------------------------ output errors

TEST(OutputErrors, ACommandWhoseStandardOutputFailsExitsOneAndSaysSo) {
  // Every command that writes to standard output, each run once with it working and once with it
  // failing.
  const DeviceCommand commands[] = {
      {"banks", {"banks"}},
      {"banks --json", {"banks", "--json"}},
      {"read", {"read"}},
      {"read --json", {"read", "--json"}},
      {"set-clock --json", {"set-clock", "--json", "--time", "2024-05-20 10:30"}},
      {"export", {"export", "0", "-o", "bank0.csv"}},
      {"log", {"log", "--count", "1"}},
  };
  for (const auto& c : commands) {
    for (const bool fails : {false, true}) {
      FakeEnvironment env;
      FillBanks(env.session.instrument);
      SetCurrentData(env.session.instrument);
      env.out.fails = fails;
      const int status = RunOnDevice(env, c.args);
      // The general message must appear when standard output fails, and only then.
      const std::string said = "ztv-cli: не удалось записать на стандартный вывод\n";
      const bool saidIt = env.err.text.find(said) != std::string::npos;
      if (fails) {
        EXPECT_EQ(status, kExitFailed) << c.name << ": " << env.err.text;
        EXPECT_TRUE(saidIt) << c.name << ": " << env.err.text;
      } else {
        EXPECT_EQ(status, kExitOk) << c.name << ": " << env.err.text;
        EXPECT_FALSE(saidIt) << c.name;
      }
    }
  }
}

// When standard error fails, a run that had something to say there exits with 1, while a quiet run
// that had nothing to say keeps kExitOk.
TEST(OutputErrors, WhatCannotBeSaidOnStandardErrorMakesASuccessExitOne) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      // The outcome on standard error did not get through: not a success.
      {"banks", {"banks"}, kExitFailed},
      {"export", {"export", "3", "-o", "bank3.csv"}, kExitFailed},
      // Nothing to say, nothing lost.
      {"banks, quiet", {"banks", "-q"}, kExitOk},
      {"export, quiet", {"export", "3", "-o", "bank3.csv", "-q"}, kExitOk},
      // A failure keeps its own status.
      {"a bank that does not answer",
       {"export", "3", "-o", "bank3.csv", "--give-up-after", "0"},
       kExitFailed},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    // Picks out the one case that needs a silent record.
    if (std::string(c.name) == "a bank that does not answer") {
      // Bank 3 has only two records with data, so position 5 is one of its empty ones, now made
      // silent.
      env.session.instrument.replies.erase(RecordNumber(3, 5));
    }
    env.err.fails = true;
    EXPECT_EQ(RunOnDevice(env, c.args), c.status) << c.name;
    // Nothing reaches the failing standard error in any case.
    EXPECT_EQ(env.err.text, "") << c.name;
  }
  // The rows written stay: only the report was lost.
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  env.err.fails = true;
  // The rows were written before the report failed, so the file and its name on standard output
  // stay.
  EXPECT_EQ(RunOnDevice(env, {"export", "3", "-o", "bank3.csv"}), kExitFailed);
  EXPECT_EQ(env.files["bank3.csv"], InFile(kBank3Csv));
  EXPECT_EQ(env.out.text, "bank3.csv\n");
}

// The ports command follows the same rule when its list cannot be written.
TEST(OutputErrors, PortsWhoseListCannotBeWrittenExitOne) {
  FakeEnvironment env;
  env.ports = {{"/dev/ttyUSB0", "ttyUSB0", "", "", "", std::nullopt, std::nullopt}};
  env.out.fails = true;
  EXPECT_EQ(RunCli(env, {"ports"}), kExitFailed);
  EXPECT_EQ(env.err.text, "ztv-cli: не удалось записать на стандартный вывод\n");
}

TEST(ResultTexts, AreTheStatusTextsTheWindowShows) {
  // Each arrangement is run through three operations of the window: set the clock, refresh the
  // bank list, and take one logging tick.
  const std::function<void(test::FakeSession&)> arrangements[] = {
      [](test::FakeSession&) {},
      [](test::FakeSession& s) { FillBanks(s.instrument); },
      [](test::FakeSession& s) {
        FillBanks(s.instrument);
        s.instrument.replies.erase(RecordNumber(3, 1));
        s.instrument.replies.erase(RecordNumber(0, 1));
      },
      [](test::FakeSession& s) { s.port.openable = false; },
      [](test::FakeSession& s) { s.instrument.clockReply = test::ReplyFrame(8, Bytes(13, 0)); },
      [](test::FakeSession& s) { s.instrument.clockReply.reset(); },
      [](test::FakeSession& s) { SetCurrentData(s.instrument); },
      [](test::FakeSession& s) { s.instrument.SetEmpty(kCurrentDataRecord, 9); },
  };
  // Russian regional formats, so the texts compared match the window's Russian status line.
  const FixedRegionalSettings russian(RegionalFormats::Russian());
  int n = 0;
  for (const auto& arrange : arrangements) {
    ++n;
    {
      // A new session for each operation, so no operation sees what another left behind.
      test::FakeSession face;
      arrange(face);
      test::FakeLocalClock clock;
      const ClockResult result = SetInstrumentClock(face, clock);
      EXPECT_EQ(ClockText(result), face.status.text) << n;
    }
    {
      test::FakeSession face;
      arrange(face);
      test::FakeChooser chooser;
      test::FakeProgress progress;
      const BankListResult result = RefreshBankList(face, chooser, progress, russian);
      EXPECT_EQ(BankListText(result), face.status.text) << n;
    }
    {
      test::FakeSession face;
      arrange(face);
      test::FakeLocalClock clock;
      test::FakeLogFile log;
      CurrentDataLogger logger(face, clock, russian, log, nullptr);
      // A single tick, with no earlier ticks.
      const TickResult result = logger.Tick(TickInputs{true, 1});
      EXPECT_EQ(TickText(result), face.status.text) << n;
    }
  }
  test::FakeSession face;
  test::FakeLocalClock clock;
  test::FakeLogFile log;
  // A log file that will not open: one more case, for the tick's FileNotOpened outcome.
  log.openable = false;
  SetCurrentData(face.instrument);
  CurrentDataLogger logger(face, clock, russian, log, nullptr);
  const TickResult notOpened = logger.Tick(TickInputs{true, 1});
  EXPECT_EQ(notOpened.outcome, TickResult::Outcome::FileNotOpened);
  EXPECT_EQ(TickText(notOpened), face.status.text);
}

// ------------------------------------------------------------- the archive

// Every reading of one instrument that the environment's archive holds.
std::vector<ArchivedReading> Archived(FakeEnvironment& env, ArchiveAddress address = {255, 255, 255}) {
  // Opened afresh on each call, so each call sees what the last command stored.
  auto opened = OpenArchive(env.ArchivePath());
  EXPECT_TRUE(opened.status.Ok()) << opened.status.message;
  std::vector<ArchivedReading> out;
  if (opened.archive) {
    // From 1970 to 2100: a period wide enough to hold every reading these tests store.
    opened.archive->Readings({address, {1970, 1, 1}, {2100, 1, 1}, 0}, out);
  }
  return out;
}

TEST(ArchiveWithCommands, AnExportKeepsEveryRecordItReadAndAgainAddsNothing) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitOk);
  auto archived = Archived(env);
  ASSERT_EQ(archived.size(), 3u);
  // The stamp carries 100 ms, as the date-error texts above show for the same records.
  EXPECT_EQ(archived[0].stamp, (DateTime{2024, 5, 20, 0, 0, 0, 100}));
  EXPECT_EQ(archived[0].bank, 0);
  EXPECT_EQ(archived[0].position, 1);
  EXPECT_EQ(archived[0].recordIndex, 1);
  EXPECT_EQ(archived[0].raw, (std::array<std::uint16_t, 3>{150, 288, 0xE464}));
  // When a record was read, taken from the environment's UTC clock.
  EXPECT_EQ(archived[0].readAtUtcMs, env.utcNowMs);
  EXPECT_EQ(archived[2].position, 3);
  // The title still comes from the first record, beside the archive.
  EXPECT_EQ(env.err.text, "");

  // The same bank again: its three records are already held, so nothing is added.
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "again.csv", "-q"}), kExitOk);
  EXPECT_EQ(Archived(env).size(), 3u);
  // --all keeps bank 3 as well; the bank list's first records are not kept.
  env.folders.insert("out");
  EXPECT_EQ(RunOnDevice(env, {"export", "--all", "-o", "out", "-q"}), kExitOk);
  // --all adds bank 3's two records: 3 + 2 = 5; the first records the list reads are not added.
  EXPECT_EQ(Archived(env).size(), 5u);
}

TEST(ArchiveWithCommands, ACancelledExportKeepsWhatItRead) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // Ctrl+C after the second record's request.
  env.interruptsAt = InterruptAfterRequests(env, 2);
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitInterrupted);
  // Two records were read before Ctrl+C, and both are kept.
  EXPECT_EQ(Archived(env).size(), 2u);
}

TEST(ArchiveWithCommands, ReadAndLogKeepTheirReadingsOncePerMoment) {
  FakeEnvironment env;
  SetCurrentData(env.session.instrument);
  EXPECT_EQ(RunOnDevice(env, {"read"}), kExitOk);
  auto archived = Archived(env);
  ASSERT_EQ(archived.size(), 1u);
  // A single read is stored as a log reading, stamped with the local time and carrying the
  // temperature in kelvins.
  EXPECT_EQ(archived[0].source, ArchiveSource::Log);
  EXPECT_EQ(archived[0].stamp, env.localClock.now);
  EXPECT_DOUBLE_EQ(archived[0].temperature, 288);
  // Three readings at the same moment (the fake clock stands still) with the
  // same values: the one reading it already holds.
  EXPECT_EQ(RunOnDevice(env, {"log", "--count", "3", "-o", "current.txt", "-q"}), kExitOk);
  // The three log readings have the same moment and values as the one already held, so none is
  // added.
  EXPECT_EQ(Archived(env).size(), 1u);
  env.localClock.now.second = 10;
  // One second later it is a new reading.
  EXPECT_EQ(RunOnDevice(env, {"log", "--count", "1", "-o", "current.txt", "-q"}), kExitOk);
  EXPECT_EQ(Archived(env).size(), 2u);
}

TEST(ArchiveWithCommands, NoArchiveAndTheWindowsSwitchKeepNothing) {
  FakeEnvironment off;
  FillBanks(off.session.instrument);
  // The window's "Archive" setting switched off.
  off.settingsKey->values["Archive"] = "0";
  EXPECT_EQ(RunOnDevice(off, {"export", "0", "-o", "bank0.csv", "-q"}), kExitOk);
  FakeEnvironment noArchive;
  FillBanks(noArchive.session.instrument);
  EXPECT_EQ(RunOnDevice(noArchive, {"export", "0", "-o", "bank0.csv", "-q", "--no-archive"}),
            kExitOk);
  for (FakeEnvironment* env : {&off, &noArchive}) {
    // Neither run makes an archive file, and neither says anything.
    EXPECT_FALSE(std::filesystem::exists(env->ArchivePath()));
    EXPECT_EQ(env->err.text, "");
  }
  // An --archive named asks for the archive even when the window switched it off.
  const std::string path = off.ArchivePath() + ".named";
  // Runs again on the environment whose window setting is off: the named path is used all the
  // same.
  EXPECT_EQ(RunOnDevice(off, {"export", "0", "-o", "again.csv", "-q", "--archive", path}), kExitOk);
  // Points the environment at the named archive, so Archived reads that file.
  off.archivePath = path;
  EXPECT_EQ(Archived(off).size(), 3u);
}

TEST(ArchiveWithCommands, AnArchiveThatFailsIsAWarningAndTheFileIsWrittenAllTheSame) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  // Not an archive: a text file of that name.
  const std::string path = env.ArchivePath() + ".txt";
  {
    // A text file at the archive's path; the run must leave it unchanged.
    std::ofstream(path) << "not an archive\n";
  }
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q", "--archive", path}),
            kExitOk);
  // The export still succeeds, and its file is written in full.
  EXPECT_EQ(env.files["bank0.csv"], InFile(kBank0Csv));
  // Said once, though each of the three records failed.
  EXPECT_EQ(env.err.text, "ztv-cli: архив не пополнен: файл — не архив ZTV (или архив более "
                          "новой версии); он оставлен как есть (" + path +
                              ": not an SQLite database)\n");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "not an archive\n");

  // The log goes on writing its file, and says the reason once.
  FakeEnvironment log;
  SetCurrentData(log.session.instrument);
  // A file placed where the archive's folder would be, so the archive under it cannot be made.
  const std::string folderAsFile = log.ArchivePath() + ".file";
  {
    std::ofstream(folderAsFile) << "x";
  }
  EXPECT_EQ(RunOnDevice(log, {"log", "--count", "3", "-o", "current.txt", "-q", "--archive",
                              folderAsFile + "/archive.sqlite"}),
            kExitOk);
  EXPECT_EQ(log.logFile.contents, kReadingLine + "\r\n" + kReadingLine + "\r\n" + kReadingLine + "\r\n");
  // A single line on standard error for three readings.
  EXPECT_EQ(std::count(log.err.text.begin(), log.err.text.end(), '\n'), 1) << log.err.text;
  EXPECT_EQ(log.err.text.rfind("ztv-cli: архив не пополнен: архив только для чтения: его файл или папка "
                               "не для записи (", 0), 0u)
      << log.err.text;
}

TEST(ArchiveCommand, ImportTakesUtf8AndCp1251LogsSkipsKnownReadingsAndNamesBadLines) {
  FakeEnvironment env;
  // Two readings and a bad line, UTF-8 with a byte-order mark; the same
  // readings again in Windows-1251 with a Cyrillic bad line and a midnight
  // reading (the date alone).
  env.files["utf8.txt"] =
      "\xEF\xBB\xBF" "10.03.2026 10:30:00 1.5 15 1E-7\r\n"
      "10.03.2026 10:30:01 1.52 16 2.5E-5\r\n"
      "10.03.2026 10:3x:02 1.5 15 1E-7\r\n";
  env.files["cp1251.txt"] =
      "10.03.2026 10:30:00 1.5 15 1E-7\r\n"
      "\xCF\xF0\xE8\xE2\xE5\xF2\r\n"  // "Привет"
      "11.03.2026 3.25 -5 0.01\r\n"
      "\r\n";
  // The third line has a letter in its time, so the import exits with 1 while the two good
  // readings are added.
  EXPECT_EQ(RunCli(env, {"archive", "import", "utf8.txt"}), kExitFailed);
  EXPECT_EQ(env.err.text,
            "utf8.txt:3: строка не прочитана: «10.03.2026 10:3x:02 1.5 15 1E-7»\n"
            "Из utf8.txt в архив: добавлено 2, уже были 0, нечитаемых строк 1\n");
  env.err.text.clear();
  // Imported for address 1.2.3, so these readings do not collide with the ones stored for the
  // default address.
  EXPECT_EQ(RunCli(env, {"archive", "import", "cp1251.txt", "--address", "1.2.3"}), kExitFailed);
  EXPECT_EQ(env.err.text,
            "cp1251.txt:2: строка не прочитана: «Привет»\n"
            "Из cp1251.txt в архив: добавлено 2, уже были 0, нечитаемых строк 1\n");
  env.err.text.clear();
  // The same file again: both readings are already held; -q hides nothing about the bad line or
  // the totals.
  EXPECT_EQ(RunCli(env, {"archive", "import", "cp1251.txt", "--address", "1.2.3", "-q"}),
            kExitFailed);
  EXPECT_EQ(env.err.text,
            "cp1251.txt:2: строка не прочитана: «Привет»\n"
            "Из cp1251.txt в архив: добавлено 0, уже были 2, нечитаемых строк 1\n");

  const auto mine = Archived(env);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[1].stamp, (DateTime{2026, 3, 10, 10, 30, 1, 0}));
  EXPECT_DOUBLE_EQ(mine[1].flowSpeed, 1.52);
  // Temperature in the log is °C and stored in kelvins: 16 + 273 = 289.
  EXPECT_DOUBLE_EQ(mine[1].temperature, 289);
  EXPECT_DOUBLE_EQ(mine[1].doseRate, 2.5E-5);
  // Readings from a log carry no raw values.
  EXPECT_FALSE(mine[1].raw);
  const auto other = Archived(env, {1, 2, 3});
  ASSERT_EQ(other.size(), 2u);
  // The line with the date alone is taken as midnight, and -5 °C is stored as 268.
  EXPECT_EQ(other[1].stamp, (DateTime{2026, 3, 11, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(other[1].temperature, 268);

  // A file without a bad line: exit 0.
  env.files["good.txt"] = "12.03.2026 8:00:00 1 20 0.5\n";
  env.err.text.clear();
  EXPECT_EQ(RunCli(env, {"archive", "import", "good.txt", "-q"}), kExitOk);
  EXPECT_EQ(env.err.text, "");
  // A file that is not there exits with 1.
  EXPECT_EQ(RunCli(env, {"archive", "import", "missing.txt"}), kExitFailed);
}

// Values the instrument cannot give are refused by their line number, and
// nothing of them is stored; the lines around them are.
TEST(ArchiveCommand, ImportRefusesValuesTheInstrumentCannotGiveByLineNumber) {
  FakeEnvironment env;
  env.files["bad.txt"] =
      "17.12.2026 20:45:00 1.5 15 1E-7\r\n"
      "17.12.2026 20:45:01 1.5 2147483647 1E-7\r\n"
      "17.12.2026 20:45:02 1.5 -300 1E-7\r\n"
      "17.12.2026 20:45:03 1e308 15 1E-7\r\n"
      "17.12.2026 20:45:04 1.5 15 -0.5\r\n"
      "17.12.2026 20:45:05 nan 15 1E-7\r\n"
      "17.12.2026 20:45:06 1.5 15 inf\r\n"
      "17.12.2026 20:45:07 655.35 65262 1.023E32\r\n";
  EXPECT_EQ(RunCli(env, {"archive", "import", "bad.txt"}), kExitFailed);
  EXPECT_EQ(env.err.text,
            "bad.txt:2: показание отвергнуто: температура «2147483647» °C: прибор даёт от -273 до 65262\n"
            "bad.txt:3: показание отвергнуто: температура «-300» °C: прибор даёт от -273 до 65262\n"
            "bad.txt:4: показание отвергнуто: скорость потока «1e308» м/с: прибор даёт от 0 до 655.35\n"
            "bad.txt:5: показание отвергнуто: мощность дозы «-0.5» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32\n"
            "bad.txt:6: показание отвергнуто: скорость потока «nan» м/с: прибор даёт от 0 до 655.35\n"
            "bad.txt:7: показание отвергнуто: мощность дозы «inf» Зв/ч: прибор даёт 0 или от 1E-34 до 1.023E32\n"
            "Из bad.txt в архив: добавлено 2, уже были 0, нечитаемых строк 6\n");
  const auto kept = Archived(env);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].temperature, 288);
  // The top temperature, 65262 °C, is stored as 65262 + 273 = 65535.
  EXPECT_EQ(kept[1].temperature, 65535);
  EXPECT_EQ(kept[1].flowSpeed, 655.35);
  EXPECT_EQ(kept[1].doseRate, 1.023E32);
}

// A junk line is named by its number and its first 80 characters, control
// characters escaped; a line of any length is read a bounded piece at a time.
TEST(ArchiveCommand, ImportNamesAJunkLineByItsStartOnly) {
  FakeEnvironment env;
  // Input is read 4096 bytes at a time, so the 3 MiB line below spans many pieces.
  env.inputPiece = 4096;
  // A line starting with an escape sequence and ending with a bell, to show that control
  // characters never reach the terminal.
  const std::string junk = "\x1B[2J" + std::string(200, 'z') + "\x07";
  env.files["junk.txt"] = "17.12.2026 20:45:00 1.5 15 1E-7\n" + junk + "\n" +
                          std::string(3 * 1024 * 1024, 'q') + "\n" +
                          "17.12.2026 20:45:01 1.5 15 1E-7";
  EXPECT_EQ(RunCli(env, {"archive", "import", "junk.txt"}), kExitFailed);
  // The first 80 characters are counted before escaping: ESC, '[', '2', 'J' are 4, so 76 'z'
  // follow; ESC is then shown as \x1B, and "…" marks the cut.
  EXPECT_EQ(env.err.text, "junk.txt:2: строка не прочитана: «\\x1B[2J" + std::string(76, 'z') +
                              "…»\n"
                              "junk.txt:3: строка не прочитана: «" + std::string(80, 'q') + "…»\n"
                              "Из junk.txt в архив: добавлено 2, уже были 0, нечитаемых строк 2\n");
  // No raw ESC reaches standard error.
  EXPECT_EQ(env.err.text.find('\x1B'), std::string::npos);
  EXPECT_EQ(Archived(env).size(), 2u);

  // A file of junk: the first hundred lines named, the rest counted.
  std::string many;
  // 250 bad lines, then one good reading.
  for (int i = 1; i <= 250; ++i) many += "junk " + std::to_string(i) + "\n";
  env.files["many.txt"] = many + "17.12.2026 20:45:02 1.5 15 1E-7\n";
  env.err.text.clear();
  EXPECT_EQ(RunCli(env, {"archive", "import", "many.txt"}), kExitFailed);
  std::string said;
  for (int i = 1; i <= 100; ++i) {
    said += "many.txt:" + std::to_string(i) + ": строка не прочитана: «junk " + std::to_string(i) + "»\n";
  }
  // From the 101st bad line on, a single line says the rest are only counted; the total still
  // counts all 250.
  said += "many.txt:101: дальше отвергнутые строки только считаются\n"
          "Из many.txt в архив: добавлено 1, уже были 0, нечитаемых строк 250\n";
  EXPECT_EQ(env.err.text, said);
}

// Lines the tool wrote under other regional settings: the C locale's, ISO
// and Russian, read whatever the current settings.
TEST(ArchiveCommand, ImportReadsTheDatesOfLogsWrittenUnderOtherSettings) {
  RegionalFormats english;
  // A second set of regional formats with a short date and a 12-hour time.
  english.shortDatePattern = "M/d/yy";
  english.longTimePattern = "h:mm:ss AP";
  DeviceRecord record;
  record.flowSpeed = 152;
  record.temperature = 289;
  record.doseRate = 0x0401;
  // One stamp with seconds and one at midnight.
  const DateTime stamps[] = {{2026, 12, 17, 20, 45, 16, 0}, {2026, 12, 18, 0, 0, 0, 0}};
  for (const RegionalFormats& current : {RegionalFormats::Russian(), english}) {
    FakeEnvironment env;
    // The reading side runs under the current formats, which differ from some of the forms the
    // lines were written in.
    env.regional = FixedRegionalSettings(current);
    const std::vector<RegionalFormats> written = UsualLogDateForms(current);
    // At least the three forms the comment above names must be among the usual ones.
    ASSERT_GE(written.size(), 3u);
    for (std::size_t f = 0; f < written.size(); ++f) {
      std::string text;
      for (const DateTime& stamp : stamps) text += LogLine(stamp, record, written[f]) + "\r\n";
      const std::string name = "log" + std::to_string(f) + ".txt";
      env.files[name] = text;
      env.err.text.clear();
      // Each form gets its own address, 1.1.f, so its two readings do not collide with another
      // form's.
      EXPECT_EQ(RunCli(env, {"archive", "import", name, "-q", "--address",
                             "1.1." + std::to_string(f)}),
                kExitOk)
          << text << env.err.text;
      const auto kept = Archived(env, {1, 1, static_cast<std::uint8_t>(f)});
      // Both readings come back with their exact stamps, whatever form wrote them.
      ASSERT_EQ(kept.size(), 2u) << text;
      EXPECT_EQ(kept[0].stamp, stamps[0]) << text;
      EXPECT_EQ(kept[1].stamp, stamps[1]) << text;
    }
  }
}

TEST(ArchiveCommand, ImportOfAFileThatCannotBeReadMakesNoArchive) {
  FakeEnvironment env;
  EXPECT_EQ(RunCli(env, {"archive", "import", "missing.txt"}), kExitFailed);
  // The system's reason is given, and no archive is made.
  EXPECT_EQ(env.err.text,
            "ztv-cli: не удалось прочитать файл missing.txt: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(env.ArchivePath()));
}

// The archive's commands take their instrument by the device commands' rule:
// the same texts for a malformed address, given or saved by the window, and
// nothing read or made; a saved address the window takes is theirs too.
TEST(ArchiveCommand, TheInstrumentsAddressFollowsTheDeviceCommandsRule) {
  const std::vector<std::vector<std::string>> commands = {
      {"archive", "export", "-o", "period.csv"}, {"archive", "import", "new.txt"}};
  for (const auto& command : commands) {
    for (const bool saved : {false, true}) {
      FakeEnvironment env;
      env.files["log.txt"] = "10.03.2026 10:30:00 1.5 15 1E-7\r\n";
      env.files["new.txt"] = "10.03.2026 10:31:00 1.5 15 1E-7\r\n";
      // One reading imported for address 1.2.3, so there is an archive for the later check and
      // list.
      ASSERT_EQ(RunCli(env, {"archive", "import", "log.txt", "--address", "1.2.3", "-q"}),
                kExitOk)
          << env.err.text;
      env.err.text.clear();
      std::vector<std::string> args = command;
      if (saved) {
        env.settingsKey->values[kDeviceAddressSetting] = "255.255";
      } else {
        args.insert(args.end(), {"--address", "255.255"});
      }
      // The same usage error and texts as the device commands give, for export and for import.
      EXPECT_EQ(RunCli(env, args), kExitUsage) << command[1] << saved;
      EXPECT_EQ(env.err.text,
                saved ? "Неправильно задан адрес устройства (из настроек окна: «255.255»)\n"
                      : "Неправильно задан адрес устройства («255.255»)\n")
          << command[1];
      // No export file is made.
      EXPECT_EQ(env.files.count("period.csv"), 0u) << command[1];
      env.out.text.clear();
      ASSERT_EQ(RunCli(env, {"archive", "list"}), kExitOk) << env.err.text;
      // Only the first log's reading: its first and last moment are one.
      EXPECT_NE(env.out.text.find("2026-03-10T10:30:00  2026-03-10T10:30:00"), std::string::npos)
          << env.out.text;
    }
  }
  // The window's own address, blanks trimmed as the window reads it, names
  // the instrument a log is imported for.
  FakeEnvironment env;
  // Blanks around the saved address are trimmed, as the window reads it.
  env.settingsKey->values[kDeviceAddressSetting] = " 10.20.30 ";
  env.files["log.txt"] = "10.03.2026 10:30:00 1.5 15 1E-7\r\n";
  ASSERT_EQ(RunCli(env, {"archive", "import", "log.txt", "-q"}), kExitOk) << env.err.text;
  ASSERT_EQ(RunCli(env, {"archive", "list"}), kExitOk) << env.err.text;
  // The reading is listed under the saved address.
  EXPECT_NE(env.out.text.find("10.20.30"), std::string::npos) << env.out.text;
}

// A period longer than a worksheet goes on in further worksheets, each with
// the title (saying which part) and the headers; the chart covers the first.
TEST(ArchiveCommand, AnExportLongerThanASheetGoesOnInFurtherSheets) {
  FakeEnvironment env;
  std::string log;
  for (int i = 0; i < 25; ++i) {
    char line[64];
    // 25 lines, one a minute from 20:00, with temperature i °C on line i.
    std::snprintf(line, sizeof line, "17.12.2026 20:%02d:00 1.5 %d 1E-7\r\n", i, i);
    log += line;
  }
  env.files["log.txt"] = log;
  ASSERT_EQ(RunCli(env, {"archive", "import", "log.txt", "-q"}), kExitOk) << env.err.text;
  // 12 rows per sheet: 2 heading rows leave 10 readings, so 25 readings need 3 sheets: 10, 10 and
  // 5.
  env.workbook.rowsPerSheet = 12;  // two rows of headings and ten readings
  EXPECT_EQ(RunCli(env, {"archive", "export", "-o", "all.xlsx", "-q"}), kExitOk) << env.err.text;
  const auto& sheets = env.workbook.sheets;
  ASSERT_EQ(sheets.size(), 3u);
  // The first sheet keeps its default name; the later ones are named by part.
  EXPECT_EQ(sheets[0].name, "Sheet1");
  EXPECT_EQ(sheets[1].name, "Часть 2 из 3");
  EXPECT_EQ(sheets[2].name, "Часть 3 из 3");
  const std::string title = "Архив ZTV 255.255.255: 17.12.2026 20:00:00 – 17.12.2026 20:24:00";
  int temperature = 0;
  for (std::size_t part = 0; part < sheets.size(); ++part) {
    const auto& cells = sheets[part].cells;
    EXPECT_EQ(cells.at({1, 2}).text,
              title + " (часть " + std::to_string(part + 1) + " из 3)");
    EXPECT_EQ(cells.at({2, 1}).text, kBankTableHeaders[0]);
    EXPECT_EQ(cells.at({2, 6}).text, "Источник");
    for (int row = 3; cells.count({row, 1}); ++row) {
      // Column 3 is temperature in kelvins: 273 + the °C value of each line, counted across the
      // sheets.
      EXPECT_EQ(cells.at({row, 3}).number, 273 + temperature) << part << ":" << row;
      ++temperature;
    }
  }
  EXPECT_EQ(temperature, 25) << "every reading once, in order";
  ASSERT_EQ(env.workbook.charts.size(), 1u);
  EXPECT_EQ(env.workbook.charts[0].firstRow, 3);
  // The chart covers rows 3 to 12, the first sheet's ten readings.
  EXPECT_EQ(env.workbook.charts[0].lastRow, 12);
  EXPECT_EQ(env.workbook.charts[0].title, title + " (часть 1 из 3)");
  EXPECT_EQ(env.files.count("all.xlsx"), 1u);

  // A table that still stops part way leaves no file, and says so.
  env.workbook = ztv::test::FakeSpreadsheet();
  // The fake workbook fails at its 40th call, part way through the table.
  env.workbook.failAtCall = 40;
  env.workbook.failure = "Ячейка вне листа";
  env.err.text.clear();
  EXPECT_EQ(RunCli(env, {"archive", "export", "-o", "cut.xlsx", "-q"}), kExitFailed);
  EXPECT_EQ(env.err.text, "ztv-cli: Ячейка вне листа; неполный файл «cut.xlsx» удалён\n");
  EXPECT_EQ(env.files.count("cut.xlsx"), 0u);
  // A CSV has no bound: one table.
  env.workbook = ztv::test::FakeSpreadsheet();
  env.workbook.rowsPerSheet = 12;
  EXPECT_EQ(RunCli(env, {"archive", "export", "-o", "all.csv", "-q"}), kExitOk);
  // 26 lines: the header and 25 readings in one table.
  EXPECT_EQ(std::count(env.files["all.csv"].begin(), env.files["all.csv"].end(), '\n'), 26);
}

TEST(ArchiveCommand, ListExportAndCheckSayWhatTheArchiveHolds) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  SetCurrentData(env.session.instrument);
  // Three bank records, then one log reading, stored in the archive.
  ASSERT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitOk);
  ASSERT_EQ(RunOnDevice(env, {"read", "-q"}), kExitOk);
  env.out.text.clear();
  env.err.text.clear();

  EXPECT_EQ(RunCli(env, {"archive", "list", "-q"}), kExitOk);
  // One line per address and source, with first and last moments and a count.
  EXPECT_EQ(env.out.text,
            "255.255.255  банки   2024-05-20T00:00:00  2024-05-20T13:10:00  3\n"
            "255.255.255  журнал  2004-05-20T14:05:09  2004-05-20T14:05:09  1\n");
  env.out.text.clear();
  EXPECT_EQ(RunCli(env, {"archive", "list", "--json"}), kExitOk);
  EXPECT_NE(env.out.text.find("{\"address\":\"255.255.255\",\"source\":\"bank\",\"first\":"
                              "\"2024-05-20T00:00:00\",\"last\":\"2024-05-20T13:10:00\","
                              "\"readings\":3}"),
            std::string::npos)
      << env.out.text;

  env.out.text.clear();
  // A --to with a time: the period from midnight to 12:00 holds the first two bank records only,
  // not the one at 13:10 or the reading from 2004.
  EXPECT_EQ(RunCli(env, {"archive", "export", "--from", "2024-05-20", "--to", "2024-05-20 12:00",
                         "-o", "period.csv", "-q"}),
            kExitOk);
  EXPECT_EQ(env.out.text, "period.csv\n");
  EXPECT_EQ(env.files["period.csv"],
            InFile("\"Дата, время\",\"Скорость потока, м/с\",\"Температура, К\","
                   "\"Мощность дозы, Зв/ч\",Индекс записи,Источник\r\n"
                   "2024-05-20T00:00:00,1.5,288,1E-7,1,банк 0\r\n"
                   "2024-05-20T00:05:00,12.3,293,2.5E-5,2,банк 0\r\n"));
  // The workbook gets the chart of the rows, as a bank's does.
  EXPECT_EQ(RunCli(env, {"archive", "export", "-o", "all.xlsx", "-q"}), kExitOk);
  ASSERT_EQ(env.workbook.charts.size(), 1u);
  // Four points: the three bank records and the log reading, in rows 3 to 6.
  EXPECT_EQ(env.workbook.charts[0].points, 4);
  EXPECT_EQ(env.workbook.charts[0].firstRow, 3);
  EXPECT_EQ(env.workbook.charts[0].lastRow, 6);

  env.out.text.clear();
  EXPECT_EQ(RunCli(env, {"archive", "check"}), kExitOk);
  // The check reports the schema version and the counts of each kind of row.
  EXPECT_EQ(env.out.text, "Архив " + env.ArchivePath() +
                              ": цел (схема 3); записей банков: 3, показаний журнала: 1\n");
}

// Reading an archive that is not there (a mistyped --archive, a machine that
// never kept one) says so and makes no empty archive in its place; an import
// makes one (above).
TEST(ArchiveCommand, ReadingAnArchiveThatIsNotThereMakesNone) {
  const std::vector<std::string> commands[] = {
      {"archive", "list"}, {"archive", "check"}, {"archive", "export", "-o", "all.csv"}};
  for (const auto& args : commands) {
    FakeEnvironment env;
    const std::string path = env.ArchivePath();
    // Each reader fails and names the missing path.
    EXPECT_EQ(RunCli(env, args), kExitFailed) << args[1];
    EXPECT_EQ(env.err.text, "ztv-cli: архив не открыт: архива нет (" + path + ")\n") << args[1];
    // The path still does not exist: no empty archive was made in its place.
    EXPECT_FALSE(std::filesystem::exists(path)) << args[1];
    EXPECT_EQ(env.files.count("all.csv"), 0u);
  }
}

TEST(ArchiveCommand, AFileThatIsNotAnArchiveIsSaidAndLeftAsItWas) {
  FakeEnvironment env;
  const std::string path = env.ArchivePath();
  {
    // A text file at the archive's path.
    std::ofstream(path) << "hello";
  }
  EXPECT_EQ(RunCli(env, {"archive", "list"}), kExitFailed);
  // Only the start of the message is compared, since the rest may hold a detail from the library.
  EXPECT_EQ(env.err.text.rfind("ztv-cli: архив не открыт: файл — не архив ZTV", 0), 0u) << env.err.text;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is unchanged.
  EXPECT_EQ(text, "hello");
}

// A damaged archive: the commands that read it leave it byte for byte and
// say it is damaged; those that write never write into it but move it aside
// whole, say once where it went, and keep their readings in a new archive.
TEST(ArchiveCommand, ADamagedArchiveIsLeftAloneByReadersAndMovedAsideByWriters) {
  FakeEnvironment env;
  FillBanks(env.session.instrument);
  SetCurrentData(env.session.instrument);
  // Stores bank 0's three records, so the archive exists with data in it.
  ASSERT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q"}), kExitOk);
  const std::string path = env.ArchivePath();
  {
    // The schema's tree on the first page, overwritten.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites 200 bytes from offset 100 of the file with one repeated byte, inside its first
    // page.
    f.seekp(100);
    const std::string junk(200, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const auto bytes = [](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The damaged file's bytes, to compare with after each reader.
  const std::string before = bytes(path);
  const struct {
    std::vector<std::string> args;
    std::string said;  // the start of what standard error says
  } readers[] = {
      {{"archive", "check"}, "Архив " + path + ": ПОВРЕЖДЁН; из него не читается ничего ("},
      {{"archive", "list"}, "ztv-cli: архив не открыт: файл архива повреждён"},
      {{"archive", "export", "-o", "all.csv"}, "ztv-cli: архив не открыт: файл архива повреждён"},
  };
  for (const auto& r : readers) {
    env.err.text.clear();
    EXPECT_EQ(RunCli(env, r.args), kExitFailed) << r.args[1];
    EXPECT_EQ(env.err.text.rfind(r.said, 0), 0u) << env.err.text;
    // Each reader leaves the file byte for byte as it was.
    EXPECT_TRUE(bytes(path) == before) << r.args[1];
  }
  EXPECT_EQ(env.files.count("all.csv"), 0u);

  env.err.text.clear();
  // read writes to the archive: it moves the damaged file aside and stores its reading in a new
  // one.
  EXPECT_EQ(RunOnDevice(env, {"read", "-q"}), kExitOk);
  const std::string moved = "ztv-cli: файл архива был повреждён; он перенесён в ";
  EXPECT_EQ(env.err.text.rfind(moved + path + ".damaged-", 0), 0u) << env.err.text;
  EXPECT_NE(env.err.text.find(", показания сохраняются в новый архив\n"), std::string::npos);
  EXPECT_EQ(std::count(env.err.text.begin(), env.err.text.end(), '\n'), 1) << env.err.text;
  const std::string movedTo =
      env.err.text.substr(moved.size(), env.err.text.find(", показания") - moved.size());
  // The moved file is the damaged one, unchanged.
  EXPECT_TRUE(bytes(movedTo) == before) << movedTo;
  // The new archive holds only the reading just taken.
  EXPECT_EQ(Archived(env).size(), 1u);
  // Said once: the new archive is sound.
  env.err.text.clear();
  // --force because bank0.csv already exists from the first export.
  EXPECT_EQ(RunOnDevice(env, {"export", "0", "-o", "bank0.csv", "-q", "--force"}), kExitOk);
  EXPECT_EQ(env.err.text, "");
  // 1 reading + 3 bank records = 4, in the new archive.
  EXPECT_EQ(Archived(env).size(), 4u);
}

// Every command that writes, on an archive damaged inside its readings'
// tree (the schema reads well): the whole-file check of a writer's first
// opening of the day finds it; the file is moved aside, not written to.
TEST(ArchiveCommand, EveryWriterMovesADamagedArchiveAsideAndKeepsItsReadings) {
  const struct {
    std::vector<std::string> args;
    bool onDevice;
    std::size_t kept;
  } writers[] = {
      {{"read", "-q"}, true, 1},
      {{"log", "--count", "1", "-o", "current.txt", "-q"}, true, 1},
      {{"export", "0", "-o", "again.csv", "-q"}, true, 3},
      {{"archive", "import", "ZTV.txt", "-q"}, false, 1},
  };
  for (const auto& w : writers) {
    FakeEnvironment env;
    FillBanks(env.session.instrument);
    SetCurrentData(env.session.instrument);
    env.files["ZTV.txt"] = "10.03.2026 10:30:00 1.5 15 1E-7\r\n";
    const std::string path = env.ArchivePath();
    {
      // 3000 readings, then a leaf of their tree overwritten, and the last
      // check forgotten (as a day later).
      auto opened = OpenArchive(path);
      ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
      std::vector<ArchivedReading> many;
      // 3000 readings a second apart, enough for the readings' tree to span many pages.
      for (int i = 0; i < 3000; ++i) {
        ArchivedReading r;
        r.stamp = ArchiveStampFromMs(ArchiveStampMs({2020, 1, 1, 0, 0, 0, 0}) + i * 1000LL);
        r.bank = 1;
        r.position = 1 + i % 288;
        r.recordIndex = static_cast<std::uint16_t>(i);
        r.raw = std::array<std::uint16_t, 3>{1, 2, 3};
        many.push_back(r);
      }
      // All 3000 must be stored; the archive is closed at the end of this block, before the file
      // is changed.
      ASSERT_EQ(opened.archive->Store(many).added, 3000);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Deleting the records of past checks makes the next writer check the whole file; the
    // checkpoint moves everything into the main file before it is overwritten.
    sqlite3_exec(db, "DELETE FROM meta WHERE name LIKE 'checked%'; PRAGMA wal_checkpoint(TRUNCATE)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      // Half the file size rounded down to a multiple of 4096, so one whole page is overwritten:
      // for 1,000,000 bytes, 500,000 becomes 122 × 4096 = 499,712.
      f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2 / 4096 * 4096));
      const std::string junk(4096, '\x33');
      f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    std::ifstream in(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(w.onDevice ? RunOnDevice(env, w.args) : RunCli(env, w.args), kExitOk) << w.args[0];
    const std::string said = "ztv-cli: файл архива был повреждён; он перенесён в " + path + ".damaged-";
    // The message starts with the path and the fixed ".damaged-" suffix.
    EXPECT_EQ(env.err.text.rfind(said, 0), 0u) << w.args[0] << ": " << env.err.text;
    const auto all = [&] {
      std::size_t n = 0;
      // The new archive's readings under the default address and under 0.0.0, summed.
      for (const auto& address : {ArchiveAddress{255, 255, 255}, ArchiveAddress{0, 0, 0}}) {
        n += Archived(env, address).size();
      }
      return n;
    };
    EXPECT_EQ(all(), w.kept) << w.args[0];
    std::size_t aside = 0;
    // By the file's name: the folder's own separators differ on Windows.
    const std::string movedPrefix = std::filesystem::path(path).filename().string() + ".damaged-";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
      const std::string name = entry.path().filename().string();
      // The -wal and -shm files beside a moved archive are not counted as moved copies.
      if (name.rfind(movedPrefix, 0) != 0 || name.find("-wal") != std::string::npos ||
          name.find("-shm") != std::string::npos) {
        continue;
      }
      ++aside;
      std::ifstream moved(entry.path(), std::ios::binary);
      // The moved file is exactly the damaged one.
      EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(moved)),
                              std::istreambuf_iterator<char>()) == before)
          << w.args[0];
    }
    // Exactly one file was moved aside.
    EXPECT_EQ(aside, 1u) << w.args[0];
  }
}

TEST(ArchiveCommand, AnImportOfAFileThatIsNotThereMakesNoArchive) {
  FakeEnvironment env;
  const std::string path = env.ArchivePath();
  // A path in a folder that does not exist: the import fails, names the path and makes no archive.
  EXPECT_EQ(RunCli(env, {"archive", "import", "/nonexistent/ZTV.txt"}), kExitFailed);
  EXPECT_NE(env.err.text.find("/nonexistent/ZTV.txt"), std::string::npos) << env.err.text;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ArchiveCommand, TheCommandLineOfTheArchive) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"archive"}, "archive: укажите действие: list, export, import, check или init-server"},
      {{"archive", "frob"}, "неизвестное действие archive «frob»"},
      {{"archive", "import"}, "archive import: укажите файл журнала (ZTV.txt)"},
      {{"archive", "list", "--from", "2024-01-01"},
       "--from, --to, -o, --format, --force и --bom относятся только к archive export"},
      {{"archive", "export", "--from", "2024-02-30"},
       "--from: дата «ГГГГ-ММ-ДД» или время «ГГГГ-ММ-ДД ЧЧ:ММ», а не «2024-02-30»"},
      {{"archive", "export", "--from", "2024-03-02", "--to", "2024-03-01"}, "--to раньше, чем --from"},
      {{"archive", "check", "--address", "1.2.3"},
       "--address относится только к archive export и archive import"},
      {{"set-clock", "--no-archive"}, "параметр «--no-archive» не относится к команде «set-clock»"},
      {{"archive", "list", "--no-archive"}, "параметр «--no-archive» не относится к команде «archive»"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseArguments(c.args, true).error, c.error) << ::testing::PrintToString(c.args);
  }
  const auto good = ParseArguments({"archive", "export", "--from", "2024-03-01", "--to", "2024-03-01",
                                    "--archive", "a.sqlite", "--address", "1.2.3"},
                                   true);
  ASSERT_EQ(good.error, "");
  // A --from with the date alone starts at midnight.
  EXPECT_EQ(good.options.from, (DateTime{2024, 3, 1, 0, 0, 0, 0}));
  // A --to with the date alone ends at 23:59:59.999 of that day, so the same date on both sides
  // covers the whole day.
  EXPECT_EQ(good.options.to, (DateTime{2024, 3, 1, 23, 59, 59, 999}));
  EXPECT_EQ(good.options.archivePath, "a.sqlite");
  // With true, a time without seconds is taken to the end of its minute (10:30:59.999); with
  // false, the time is taken as given.
  EXPECT_EQ(ParseArchiveTime("2024-03-01T10:30", true), (DateTime{2024, 3, 1, 10, 30, 59, 999}));
  EXPECT_EQ(ParseArchiveTime("2024-03-01 10:30:15", false), (DateTime{2024, 3, 1, 10, 30, 15, 0}));
}

}  // namespace
}  // namespace ztv::cli
