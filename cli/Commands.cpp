#include "Commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSerialPortInfo>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BankExport.h"
#include "BankList.h"
#include "Console.h"
#include "ConsoleAdapters.h"
#include "CurrentDataLog.h"
#include "Errors.h"
#include "FormStorage.h"
#include "FrameTransport.h"
#include "LogFile.h"
#include "QtSerialPort.h"
#include "QtSettingsKey.h"
#include "Records.h"
#include "SerialExchange.h"
#include "SetClock.h"
#include "SystemClocks.h"
#include "TableSheets.h"
#include "TextOutput.h"
#ifndef _WIN32
#include "XlsxWorkbook.h"
#endif

namespace ztv::cli {

namespace {

// The window's name, under which it keeps its settings.
const QString kWindowSettingsName = QStringLiteral("ZTV");
constexpr const char* kDefaultAddress = "255.255.255";
constexpr const char* kDefaultPort = "COM1";

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
std::string S(const QString& text) {
  return text.toUtf8().toStdString();
}

void PrintLine(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// A usage error of ours, worded for the user.
int UsageError(const Console& console, const std::string& text) {
  PrintLine(console.err, "ztv-cli: " + text);
  return kExitUsage;
}

// A small JSON object, written in the order its members are added.
class JsonObject {
 public:
  JsonObject& Raw(const std::string& key, const std::string& json) {
    text_ += (text_.empty() ? "{" : ",") + JsonString(key) + ":" + json;
    return *this;
  }
  JsonObject& Text(const std::string& key, const std::string& value) {
    return Raw(key, JsonString(value));
  }
  JsonObject& TextOrNull(const std::string& key, const std::string& value) {
    return Raw(key, value.empty() ? "null" : JsonString(value));
  }
  JsonObject& Number(const std::string& key, long long value) {
    return Raw(key, std::to_string(value));
  }
  JsonObject& Bool(const std::string& key, bool value) {
    return Raw(key, value ? "true" : "false");
  }
  std::string Str() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// ----------------------------------------------------------------- the link

std::vector<SystemPort> SystemPorts() {
  std::vector<SystemPort> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    ports.push_back({S(info.portName()), S(info.systemLocation())});
  }
  return ports;
}

// Port and address as the window last kept them, else the window's defaults.
struct WindowChoice {
  std::string port = kDefaultPort;
  std::string address = kDefaultAddress;
};

WindowChoice SavedWindowChoice() {
  WindowChoice choice;
  std::unique_ptr<QtSettingsKey> key;
  try {
    key = std::make_unique<QtSettingsKey>(kWindowSettingsName);
  } catch (...) {
    return choice;
  }
  // Read as the window reads them; a value it could not read is not used.
  const auto read = [&](const char* name, std::string& into) {
    try {
      if (const auto value = key->Read(name)) into = TrimBlanks(*value);
    } catch (...) {
    }
  };
  read("LE_DeviceAdr_Text", choice.address);
  read("CB_ComPort_Text", choice.port);
  return choice;
}

// The window's address field, status line and exchange, for the console.
class ConsoleFrontEnd final : public IFrontEnd {
 public:
  ConsoleFrontEnd(std::string address, std::string device, bool fast, IEscapeProbe& escape)
      : address_(std::move(address)),
        exchange_(port_, clock_, escape, status_,
                  [device = std::move(device)] {
                    return PortBoxChoice{-1, device};
                  }),
        counting_(exchange_) {
    exchange_.SetFastExchange(fast);
  }
  std::string DeviceAddressText() override { return address_; }
  IStatusLine& Status() override { return status_; }
  IDeviceExchange& Link() override { return counting_; }

  RecordingStatusLine& Recorded() { return status_; }
  const CountingLink& Counted() const { return counting_; }
  IMonotonicClock& Clock() { return clock_; }

 private:
  std::string address_;
  RecordingStatusLine status_;
  QtSerialPort port_;
  SteadyClock clock_;
  SerialExchange exchange_;
  CountingLink counting_;
};

// What every device command starts from: the port and the address, checked.
struct DeviceChoice {
  std::string device;
  std::string address;
};

// Nothing, with the usage error printed, when the port or the address is no good.
std::optional<DeviceChoice> ChooseDevice(const Options& options, const Console& console) {
  WindowChoice saved;
  if (!options.port || !options.address) saved = SavedWindowChoice();
  const std::string portText = options.port.value_or(saved.port);
  const auto device = PortDevice(portText, SystemPorts());
  if (!device) {
    UsageError(console, "порт «" + portText + "» не найден" +
                            (options.port ? "" : " (порт из настроек окна ZTV)") +
                            "; порты системы: ztv-cli ports");
    return std::nullopt;
  }
  const std::string address = options.address.value_or(saved.address);
  // The rule every request applies; a malformed address stops us before the
  // port is opened or a file is made.
  try {
    BuildFrame(address, kOwnAddress, kReadRecordCommand, kRequestFlag, {});
  } catch (const EFormatError& error) {
    PrintLine(console.err, error.Message() + " (" + (options.address ? "" : "из настроек окна: ") +
                               "«" + address + "»)");
    return std::nullopt;
  }
  return DeviceChoice{*device, address};
}

// ------------------------------------------------------------------- ports

int Ports(const Options& options, const Console& console) {
  QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
  std::sort(infos.begin(), infos.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
    return a.systemLocation() < b.systemLocation();
  });
  const auto hex4 = [](quint16 id) {
    return S(QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')));
  };
  if (options.json) {
    std::vector<std::string> ports;
    for (const QSerialPortInfo& info : infos) {
      JsonObject port;
      port.Text("device", S(info.systemLocation()))
          .Text("name", S(info.portName()))
          .TextOrNull("description", S(info.description()))
          .TextOrNull("manufacturer", S(info.manufacturer()))
          .Raw("vendorId",
               info.hasVendorIdentifier() ? JsonString(hex4(info.vendorIdentifier())) : "null")
          .Raw("productId",
               info.hasProductIdentifier() ? JsonString(hex4(info.productIdentifier())) : "null")
          .TextOrNull("serialNumber", S(info.serialNumber()));
      ports.push_back(port.Str());
    }
    PrintLine(console.out,
              JsonObject().Text("command", "ports").Raw("ports", JsonArray(ports)).Str());
    return kExitOk;
  }
  for (const QSerialPortInfo& info : infos) {
    std::string line = S(info.systemLocation());
    if (!info.description().isEmpty()) line += "  " + S(info.description());
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
      line += "  USB " + hex4(info.vendorIdentifier()) + ":" + hex4(info.productIdentifier());
    }
    if (!info.serialNumber().isEmpty()) line += "  серийный номер " + S(info.serialNumber());
    PrintLine(console.out, line);
  }
  if (infos.isEmpty() && !options.quiet) {
    PrintLine(console.err, "Система не сообщает ни об одном последовательном порте");
  }
  return kExitOk;
}

// --------------------------------------------------------------- set-clock

int SetClock(const Options& options, const Console& console, const DeviceChoice& device) {
  // Nothing to keep between passes: Ctrl+C cancels the exchange at once.
  InterruptProbe escape(Interrupts, 1);
  ConsoleFrontEnd session(device.address, device.device, options.fast, escape);
  const DateTime when = options.time ? *options.time : SystemLocalClock().Now();
  FixedLocalClock clock(when);
  const ClockResult result = SetInstrumentClock(session, clock);
  if (result.end.ending == Ending::Cancelled) {
    PrintLine(console.err, result.end.reason);
    return kExitInterrupted;
  }
  if (result.end.ending == Ending::Failed) {
    PrintLine(console.err, result.end.reason);
    return kExitFailed;
  }
  const std::string status = session.Recorded().Text();
  const bool ok = result.Acknowledged();
  if (options.json) {
    PrintLine(console.out, JsonObject()
                               .Text("command", "set-clock")
                               .Bool("ok", ok)
                               .Text("time", IsoMinute(when))
                               .Text("status", status)
                               .Str());
  } else if (!ok) {
    PrintLine(console.err, status);
  } else if (!options.quiet) {
    PrintLine(console.out, status);
  }
  return ok ? kExitOk : kExitFailed;
}

// ------------------------------------------------------------------- banks

// Dates in ISO form for programs; the user's own date format otherwise.
std::unique_ptr<IRegionalSettings> BankDates(bool iso) {
  if (!iso) return std::make_unique<SystemRegionalSettings>();
  RegionalFormats formats = FormatsOfLocale(QLocale::system());
  formats.shortDatePattern = "yyyy-MM-dd";
  return std::make_unique<FixedRegionalSettings>(formats);
}

// Lists the banks. On return `chooser` holds the entries; the result is an
// exit status, kExitOk when every bank answered.
int ListBanks(const Options& options, const Console& console, ConsoleFrontEnd& session,
              const IRegionalSettings& regional, ListBankChooser& chooser, std::string& error) {
  ConsoleProgress progress(console.progressLine && !options.quiet ? console.err : nullptr, "банки",
                           kBankCount, 28, session.Clock(), Interrupts);
  chooser.SetText("Обновить");
  const BankListResult result = RefreshBankList(session, chooser, progress, regional);
  if (!result.end.Done()) {
    error = result.end.reason;
    return result.end.ending == Ending::Cancelled ? kExitInterrupted : kExitFailed;
  }
  return result.unanswered > 0 ? kExitFailed : kExitOk;
}

std::string UnansweredText(const ConsoleFrontEnd& session) {
  return "От прибора нет ответа: " + std::to_string(session.Counted().Unanswered()) + " из " +
         std::to_string(session.Counted().Exchanges()) + " запросов";
}

int Banks(const Options& options, const Console& console, const DeviceChoice& device) {
  InterruptProbe escape(Interrupts, 2);
  ConsoleFrontEnd session(device.address, device.device, options.fast, escape);
  const auto regional = BankDates(options.json);
  ListBankChooser chooser;
  std::string error;
  const int status = ListBanks(options, console, session, *regional, chooser, error);
  const std::string outcome = session.Recorded().Text();
  const int unanswered = session.Counted().Unanswered();

  if (options.json) {
    std::vector<std::string> banks;
    for (const std::string& entry : chooser.Items()) {
      // "b: yyyy-MM-dd"
      banks.push_back(JsonObject()
                          .Number("bank", entry[0] - '0')
                          .Text("date", entry.size() > 3 ? entry.substr(3) : "")
                          .Str());
    }
    PrintLine(console.out, JsonObject()
                               .Text("command", "banks")
                               .Bool("ok", status == kExitOk)
                               .Raw("banks", JsonArray(banks))
                               .Number("unanswered", unanswered)
                               .Text("status", error.empty() ? outcome : error)
                               .Str());
    return status;
  }
  for (const std::string& entry : chooser.Items()) PrintLine(console.out, entry);
  if (!error.empty()) {
    PrintLine(console.err, error);
  } else if (status != kExitOk || chooser.Items().empty() || !options.quiet) {
    PrintLine(console.err, outcome);
  }
  if (error.empty() && unanswered > 0) PrintLine(console.err, UnansweredText(session));
  return status;
}

// ------------------------------------------------------------------ export

// Where a bank goes: a file (made by us and ours to fill), or standard output.
struct Target {
  std::string path;  // empty: standard output
  FileFormat format = FileFormat::Csv;
  bool reserved = false;  // we made the file, empty, to hold the name
};

// Makes `path` as a new, empty file. False when a file of that name exists;
// throws Exception for any other reason.
bool MakeNewFile(const std::string& path) {
  QFile file(Q(path));
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
  if (QFileInfo::exists(Q(path))) return false;
  throw Exception("не удалось создать файл " + path + ": " + S(file.errorString()));
}

// `folder`/`baseName`.ext, or `baseName` (2).ext and so on: the first name
// that was free, now taken by an empty file.
std::string ReserveNewName(const std::string& folder, const std::string& baseName,
                           const std::string& extension) {
  const QDir dir(Q(folder.empty() ? "." : folder));
  for (int n = 1; n < 10000; ++n) {
    const std::string name =
        baseName + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + extension;
    const std::string path = S(QDir::cleanPath(dir.filePath(Q(name))));
    if (MakeNewFile(path)) return path;
  }
  throw Exception("не удалось подобрать новое имя файла в " + folder);
}

// Writes `text` into `path` whole or not at all.
void StoreFile(const std::string& path, const std::string& text) {
  QSaveFile file(Q(path));
  if (!file.open(QIODevice::WriteOnly)) {
    throw Exception("не удалось записать файл " + path + ": " + S(file.errorString()));
  }
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw Exception("не удалось записать файл " + path + ": " + S(file.errorString()));
  }
}

struct ExportOutcome {
  int bank = 0;
  std::string path;  // the file written; empty for standard output or none
  bool written = false;
  int rows = 0;
  int empty = 0;
  int failed = 0;
  std::string lastFailure;  // the status text of the last record not read
  std::string error;        // what ended the export early, or why nothing was written
  bool interrupted = false;
};

// Reads one bank into the target with the bank export of the window.
ExportOutcome ExportToTarget(const Options& options, const Console& console,
                             ConsoleFrontEnd& session, int bank, const std::string& chooserText,
                             const Target& target) {
  ExportOutcome outcome;
  outcome.bank = bank;
  const SystemRegionalSettings regional;
  ConsoleProgress progress(console.progressLine && !options.quiet ? console.err : nullptr, "записи",
                           kRecordsPerBank, 1, session.Clock(), Interrupts);
  ConsoleDialogs dialogs([&](const std::string& text) { PrintLine(console.err, text); });
  session.Recorded().ClearHistory();

  std::string storeError;
  const auto store = [&](const std::string& text) {
    if (target.path.empty()) {
      if (std::fwrite(text.data(), 1, text.size(), console.out) != text.size() ||
          std::fflush(console.out) != 0) {
        throw Exception("не удалось записать строки на стандартный вывод");
      }
    } else {
      StoreFile(target.path, text);
    }
  };

  // CSV and JSON as text tables; .xlsx as the window's workbook, made under a
  // name of its own beside the target and then put in the target's place.
  std::unique_ptr<TableSheet> table;
  std::unique_ptr<ISpreadsheet> workbook;
  bool workbookWritten = false;
  if (target.format == FileFormat::Csv) table = std::make_unique<CsvSheet>(store);
  if (target.format == FileFormat::Json) table = std::make_unique<JsonSheet>(store);
#ifndef _WIN32
  if (target.format == FileFormat::Xlsx) {
    const QFileInfo info(Q(target.path));
    workbook = std::make_unique<XlsxWorkbook>(
        S(info.absolutePath()), S(QStringLiteral(".%1.part").arg(info.fileName())),
        regional.Current(), [&](const std::string& path, const std::string& error) {
          if (path.empty()) {
            storeError = error;
          } else if (std::rename(path.c_str(), target.path.c_str()) != 0) {
            storeError = "не удалось записать файл " + target.path;
            std::remove(path.c_str());
          } else {
            workbookWritten = true;
          }
        });
  }
#endif
  ISpreadsheet* sheet = table ? static_cast<ISpreadsheet*>(table.get()) : workbook.get();
  if (!sheet) {
    outcome.error = "книгу .xlsx эта сборка не пишет";
    return outcome;
  }

  CountingSheet counted(*sheet);
  const BankExportResult result =
      ExportBank(session, chooserText, progress, counted, dialogs, regional);
  if (!result.end.Done() && result.start == BankExportResult::Start::Started) {
    outcome.error = result.end.reason;
    outcome.interrupted = result.end.ending == Ending::Cancelled;
  }
  counted.Finish();  // done already on every way out; does nothing a second time

  outcome.rows = counted.RecordRows();
  outcome.empty = result.empty;
  outcome.failed = result.notAnswered;
  for (const ExportedPosition& p : result.positions) {
    if (p.state == ExportedPosition::State::NotAnswered) {
      outcome.lastFailure =
          WithPortFailure(result.portFailure, kRecordNotReadText + std::to_string(p.number));
    }
  }
  const std::string notStarted =
      result.start == BankExportResult::Start::WorkbookFailed
          ? kSpreadsheetFailedText + (result.end.reason.empty() ? "" : ": " + result.end.reason)
          : std::string();
  if (table) {
    outcome.written = table->Written();
    if (!table->Error().empty()) storeError = table->Error();
  } else {
    outcome.written = workbookWritten;
  }
  if (!notStarted.empty()) storeError = notStarted;
  if (!storeError.empty() && outcome.error.empty()) outcome.error = storeError;
  // A file without a single row from an export that failed holds nothing to
  // keep (the port could not be opened, the instrument did not answer).
  if (outcome.written && !target.path.empty() && outcome.rows == 0 &&
      (outcome.failed > 0 || !outcome.error.empty())) {
    QFile::remove(Q(target.path));
    outcome.written = false;
  }
  if (!outcome.written && target.reserved) QFile::remove(Q(target.path));
  if (outcome.written) outcome.path = target.path;
  return outcome;
}

bool Complete(const ExportOutcome& o) {
  return o.written && o.error.empty() && o.failed == 0;
}

std::string OutcomeJson(const ExportOutcome& o, JsonObject json = {}) {
  return json.Number("bank", o.bank)
      .Bool("ok", Complete(o))
      .Raw("file", o.path.empty() ? "null" : JsonString(o.path))
      .Number("rows", o.rows)
      .Number("empty", o.empty)
      .Number("failed", o.failed)
      .TextOrNull("lastFailure", o.lastFailure)
      .TextOrNull("error", o.error)
      .Str();
}

void ReportExport(const Options& options, const Console& console, const ExportOutcome& o) {
  if (options.json) return;
  const bool complete = Complete(o);
  if (!o.error.empty()) PrintLine(console.err, o.error);
  if (!o.lastFailure.empty()) PrintLine(console.err, o.lastFailure);
  if (!complete || !options.quiet) {
    PrintLine(console.err, "Банк " + std::to_string(o.bank) + ": записано строк " +
                               std::to_string(o.rows) + ", пустых записей " +
                               std::to_string(o.empty) + ", не прочитано " +
                               std::to_string(o.failed));
  }
  if (!o.path.empty()) PrintLine(console.out, o.path);
}

int ExitOf(const ExportOutcome& o) {
  if (o.interrupted) return kExitInterrupted;
  return Complete(o) ? kExitOk : kExitFailed;
}

// The file of one bank: the one asked for, or a new one with the window's
// name in `folder`. Nothing, with the reason printed, when it cannot be had.
std::optional<Target> ChooseTarget(const Options& options, const Console& console, int bank,
                                   const std::string& folder, int& exitStatus) {
  Target target;
  target.format = ExportFormat(options);
  try {
    if (options.output && !options.all) {
      if (*options.output == "-") return target;
      target.path = *options.output;
      if (!options.force) {
        if (!MakeNewFile(target.path)) {
          exitStatus =
              UsageError(console, "файл «" + target.path + "» уже есть; --force заменит его");
          return std::nullopt;
        }
        target.reserved = true;
      } else if (!QFileInfo(QFileInfo(Q(target.path)).absolutePath()).isDir()) {
        throw Exception("нет папки для файла " + target.path);
      }
      return target;
    }
    target.path = ReserveNewName(folder, BankFileBaseName(bank, SystemLocalClock().Now()),
                                 FormatExtension(target.format));
    target.reserved = true;
    return target;
  } catch (const std::exception& e) {
    PrintLine(console.err, std::string("ztv-cli: ") + e.what());
    exitStatus = kExitFailed;
    return std::nullopt;
  }
}

int Export(const Options& options, const Console& console, const DeviceChoice& device) {
  InterruptProbe escape(Interrupts, 2);
  ConsoleFrontEnd session(device.address, device.device, options.fast, escape);

  if (!options.all) {
    int status = kExitFailed;
    const auto target = ChooseTarget(options, console, options.bank, ".", status);
    if (!target) return status;
    const ExportOutcome o = ExportToTarget(options, console, session, options.bank,
                                           std::to_string(options.bank), *target);
    if (options.json) {
      // Standard output holds the rows: the outcome goes beside them.
      PrintLine(target->path.empty() ? console.err : console.out,
                OutcomeJson(o, JsonObject().Text("command", "export")));
    }
    ReportExport(options, console, o);
    return ExitOf(o);
  }

  // Every bank that holds data, as the bank list finds them.
  const std::string folder = options.output.value_or(".");
  if (!QFileInfo(Q(folder)).isDir()) return UsageError(console, "нет папки «" + folder + "»");
  const SystemRegionalSettings regional;
  ListBankChooser chooser;
  std::string error;
  int status = ListBanks(options, console, session, regional, chooser, error);
  const std::string listOutcome = session.Recorded().Text();
  const int unanswered = session.Counted().Unanswered();
  std::vector<ExportOutcome> outcomes;
  if (error.empty()) {
    if (!options.json && (chooser.Items().empty() || !options.quiet || status != kExitOk)) {
      PrintLine(console.err, listOutcome);
    }
    if (!options.json && unanswered > 0) PrintLine(console.err, UnansweredText(session));
    for (const std::string& entry : chooser.Items()) {
      const int bank = entry[0] - '0';
      int targetStatus = kExitFailed;
      const auto target = ChooseTarget(options, console, bank, folder, targetStatus);
      if (!target) {
        status = std::max(status, targetStatus);
        break;
      }
      outcomes.push_back(ExportToTarget(options, console, session, bank, entry, *target));
      ReportExport(options, console, outcomes.back());
      const int exported = ExitOf(outcomes.back());
      if (exported == kExitInterrupted) {
        status = kExitInterrupted;
        break;
      }
      if (status != kExitInterrupted) status = std::max(status, exported);
    }
  } else if (!options.json) {
    PrintLine(console.err, error);
  }
  if (options.json) {
    std::vector<std::string> exports;
    for (const auto& o : outcomes) exports.push_back(OutcomeJson(o));
    PrintLine(console.out, JsonObject()
                               .Text("command", "export")
                               .Bool("ok", status == kExitOk)
                               .Raw("exports", JsonArray(exports))
                               .Number("unanswered", unanswered)
                               .Text("status", error.empty() ? listOutcome : error)
                               .Str());
  }
  return status;
}

// ------------------------------------------------------------- read and log

std::string ReadingJson(const LoggedReading& reading, JsonObject json = {}) {
  return json.Bool("ok", true)
      .Text("time", IsoDateTime(reading.takenAt))
      .Raw("flowSpeed", JsonNumber(FlowSpeedText(reading.record.flowSpeed)))
      .Raw("temperatureC", std::to_string(TemperatureCelsius(reading.record)))
      .Raw("doseRate", JsonNumber(DoseRateToText(reading.record.doseRate)))
      .Text("line", reading.line)
      .Str();
}

int Read(const Options& options, const Console& console, const DeviceChoice& device) {
  InterruptProbe escape(Interrupts, 1);
  ConsoleFrontEnd session(device.address, device.device, options.fast, escape);
  SystemLocalClock clock;
  SystemRegionalSettings regional;
  CapturedLogFile captured;
  CurrentDataLogger logger(session, clock, regional, captured, nullptr);
  // One due tick: the counter's first step with an interval of 1.
  const TickResult tick = logger.Tick(TickInputs{true, 1});
  if (tick.end.ending == Ending::Cancelled) {
    PrintLine(console.err, tick.end.reason);
    return kExitInterrupted;
  }
  if (tick.end.ending == Ending::Failed) {
    PrintLine(console.err, tick.end.reason);
    return kExitFailed;
  }
  const std::optional<LoggedReading>& reading = tick.reading;
  if (options.json) {
    PrintLine(console.out, reading ? ReadingJson(*reading, JsonObject().Text("command", "read"))
                                   : JsonObject()
                                         .Text("command", "read")
                                         .Bool("ok", false)
                                         .Text("status", session.Recorded().Text())
                                         .Str());
  } else if (reading) {
    PrintLine(console.out, reading->line);
  } else {
    PrintLine(console.err, session.Recorded().Text());
  }
  return reading ? kExitOk : kExitFailed;
}

// Waits until `deadline` on the steady clock, or until an interrupt comes.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  while (Interrupts() == 0) {
    const auto now = steady_clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, milliseconds{50}));
  }
}

int Log(const Options& options, const Console& console, const DeviceChoice& device) {
  // Ctrl+C ends the loop between ticks; a second one cancels the exchange.
  InterruptProbe escape(Interrupts, 2);
  ConsoleFrontEnd session(device.address, device.device, options.fast, escape);
  const std::string path = options.output.value_or(kLogFileName);
  const std::unique_ptr<ILogFile> file = MakeLogFile(path);
  SystemLocalClock clock;
  SystemRegionalSettings regional;
  CurrentDataLogger logger(session, clock, regional, *file, nullptr);
  if (!options.quiet && !options.json) {
    PrintLine(console.err, "Текущие данные в файл " + path + " каждые " +
                               std::to_string(options.interval) + " с; Ctrl+C — остановить");
  }

  using namespace std::chrono;
  const auto second = milliseconds{1000};
  auto next = steady_clock::now() + second;
  long long readings = 0;
  int failures = 0;
  for (;;) {
    SleepUntil(next);
    if (Interrupts() > 0) break;
    std::string failure;
    const TickResult tick = logger.Tick(TickInputs{true, options.interval});
    if (tick.end.ending == Ending::Cancelled) {
      PrintLine(console.err, tick.end.reason);
      return kExitInterrupted;
    }
    try {
      tick.end.Rethrow();
    } catch (const EFormatError& error) {
      PrintLine(console.err, error.Message());
      return kExitUsage;
    } catch (const std::exception& error) {
      // An input/output error of the file: the next due tick tries again.
      failure = error.what();
    }
    if (tick.reading) {
      PrintLine(console.out, options.json ? ReadingJson(*tick.reading) : tick.reading->line);
    }
    if (tick.Due()) {
      ++readings;
      if (!tick.reading && failure.empty()) failure = session.Recorded().Text();
      if (!failure.empty()) {
        ++failures;
        PrintLine(
            options.json ? console.out : console.err,
            options.json ? JsonObject().Bool("ok", false).Text("status", failure).Str() : failure);
      }
    }
    if (options.count && readings >= *options.count) break;
    // Ticks that fell due during a long exchange are not made up.
    next += second;
    const auto now = steady_clock::now();
    while (next <= now) next += second;
  }
  return failures > 0 ? kExitFailed : kExitOk;
}

}  // namespace

int RunCommand(const Options& options, const Console& console) {
  if (options.command == Command::Ports) return Ports(options, console);
  const auto device = ChooseDevice(options, console);
  if (!device) return kExitUsage;
  CatchInterrupts();
  switch (options.command) {
    case Command::SetClock:
      return SetClock(options, console, *device);
    case Command::Banks:
      return Banks(options, console, *device);
    case Command::Export:
      return Export(options, console, *device);
    case Command::Read:
      return Read(options, console, *device);
    case Command::Log:
      return Log(options, console, *device);
    case Command::Ports:
    case Command::None:
      break;
  }
  return kExitUsage;
}

}  // namespace ztv::cli
