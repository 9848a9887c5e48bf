// ztv-cli archive: what the archive of readings holds (list), a period of
// one instrument into a file (export), a log file into the archive (import),
// and the file's check (check). And the recorder that export, read and log
// keep their readings with.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Archive.h"
#include "ArchiveLocation.h"
#include "ArchiveTexts.h"
#include "BankExport.h"
#include "ChartDescription.h"
#include "Commands.h"
#include "DeviceChoice.h"
#include "Errors.h"
#include "FrameTransport.h"
#include "JsonWriter.h"
#include "LogImport.h"
#include "OutputTargets.h"
#ifdef ZTV_HAVE_POSTGRESQL
#include "PgArchive.h"
#endif
#include "ServerSchema.h"
#include "TextOutput.h"

namespace ztv::cli {

namespace {

// How many imported lines go into one transaction.
constexpr std::size_t kImportBatch = 1000;
// How many refused lines an import names; the rest are counted only, so a
// file of junk makes a short message (a cron job's mail), not a long one.
constexpr int kNamedBadLines = 100;

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

const char* SourceName(ArchiveSource source) {
  return source == ArchiveSource::Log ? "log" : "bank";
}

// The instrument of `archive export` and `archive import`: the address a
// device command would use (--address, else the window's, else 255.255.255).
// Nothing, with the error said, when it is malformed.
std::optional<ArchiveAddress> InstrumentAddress(const Options& options, ICommandEnvironment& env) {
  const std::unique_ptr<ISettingsKey> key = options.address ? nullptr : env.WindowSettings();
  const std::optional<std::string> address =
      ChooseAddress(options, SavedWindowChoice(key.get()), env);
  if (!address) return std::nullopt;
  return ParseDeviceAddress(std::string_view(*address).substr(0, kAddressTextWidth));
}

int List(const Options& options, ICommandEnvironment& env, IArchive& archive,
         const std::string& path) {
  std::vector<ArchiveInstrumentSummary> instruments;
  const ArchiveStatus status = archive.Instruments(instruments);
  if (!status.Ok()) {
    PrintLine(env.Err(), "ztv-cli: архив не прочитан: " +
                             ArchiveStatusText(status, IsServerArchiveName(path)));
    return kExitFailed;
  }
  if (options.json) {
    std::vector<std::string> items;
    for (const auto& i : instruments) {
      items.push_back(JsonObject()
                          .Text("address", ArchiveAddressText(i.address))
                          .Text("source", SourceName(i.source))
                          .Text("first", IsoDateTime(i.first))
                          .Text("last", IsoDateTime(i.last))
                          .Number("readings", i.readings)
                          .Str());
    }
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "archive list")
                             .Text("archive", path)
                             .Raw("instruments", JsonArray(items))
                             .Str());
    return kExitOk;
  }
  if (instruments.empty()) {
    if (!options.quiet) PrintLine(env.Err(), "В архиве " + path + " нет показаний");
    return kExitOk;
  }
  if (!options.quiet) PrintLine(env.Err(), "Архив " + path + ":");
  for (const auto& i : instruments) {
    PrintLine(env.Out(), ArchiveAddressText(i.address) + "  " +
                             (i.source == ArchiveSource::Log ? "журнал" : "банки ") + "  " +
                             IsoDateTime(i.first) + "  " + IsoDateTime(i.last) + "  " +
                             std::to_string(i.readings));
  }
  return kExitOk;
}

int Check(const Options& options, ICommandEnvironment& env, IArchive& archive,
          const std::string& path) {
  const ArchiveCheckResult check = archive.Check();
  if (!check.status.Ok()) {
    PrintLine(env.Err(), "ztv-cli: архив не проверен: " +
                             ArchiveStatusText(check.status, IsServerArchiveName(path)));
    return kExitFailed;
  }
  if (options.json) {
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "archive check")
                             .Text("archive", path)
                             .Bool("ok", check.intact)
                             .Number("schema", check.schemaVersion)
                             .Number("bankReadings", check.bankReadings)
                             .Number("logReadings", check.logReadings)
                             .Bool("countsComplete", check.countsComplete)
                             .Raw("problems", [&] {
                               std::vector<std::string> items;
                               for (const auto& p : check.problems) {
                                 items.push_back(JsonObject().Text("problem", p).Str());
                               }
                               return JsonArray(items);
                             }())
                             .Str());
  } else if (check.intact) {
    PrintLine(env.Out(), "Архив " + path + ": цел (схема " + std::to_string(check.schemaVersion) +
                             "); записей банков: " + std::to_string(check.bankReadings) +
                             ", показаний журнала: " + std::to_string(check.logReadings));
  } else {
    for (const auto& problem : check.problems) PrintLine(env.Err(), problem);
    // What could still be read, said as such: never counts that read like
    // an empty archive.
    PrintLine(env.Err(),
              "Архив " + path + ": ПОВРЕЖДЁН (схема " + std::to_string(check.schemaVersion) +
                  "); " +
                  (check.countsComplete ? std::string("из него читаются")
                                        : std::string("до повреждения из него прочитаны")) +
                  " записей банков: " + std::to_string(check.bankReadings) +
                  ", показаний журнала: " + std::to_string(check.logReadings) +
                  (check.countsComplete ? "" : "; дальше файл не читается"));
  }
  return check.intact ? kExitOk : kExitFailed;
}

// Read piece by piece, a line at a time: any file, however long its lines,
// is read in bounded memory.
constexpr std::size_t kImportPiece = 64 * 1024;

int Import(const Options& options, ICommandEnvironment& env, IArchive& archive,
           IInputFile& file) {
  const auto address = InstrumentAddress(options, env);
  if (!address) return kExitUsage;
  LogLineReader reader(env.LogDateForms(), *address, env.UtcNowMs());
  int added = 0;
  int duplicates = 0;
  int bad = 0;
  std::vector<ArchivedReading> batch;
  ArchiveStatus failed;
  const auto store = [&] {
    if (batch.empty() || !failed.Ok()) return;
    const ArchiveStoreResult stored = archive.Store(batch);
    if (!stored.damagedMovedTo.empty()) {
      PrintLine(env.Err(), ArchiveMovedAsideText(stored.damagedMovedTo));
    }
    if (!stored.status.Ok()) failed = stored.status;
    added += stored.added;
    duplicates += stored.duplicates;
    batch.clear();
  };
  // A refused line, by its number: named while few have been.
  const auto refuse = [&](long long number, const std::string& what) {
    ++bad;
    if (bad <= kNamedBadLines) {
      PrintLine(env.Err(), options.importFile + ":" + std::to_string(number) + ": " + what);
    } else if (bad == kNamedBadLines + 1) {
      PrintLine(env.Err(), options.importFile + ":" + std::to_string(number) +
                               ": дальше отвергнутые строки только считаются");
    }
  };
  LogLineSplitter lines([&](long long number, const std::string& line, bool cut) {
    const LogLineOutcome outcome = reader.Read(line);
    switch (outcome.kind) {
      case LogLineOutcome::Kind::Blank:
        return;
      case LogLineOutcome::Kind::NotALine:
        refuse(number, "строка не прочитана: «" + ShownLineText(line, cut) + "»");
        return;
      case LogLineOutcome::Kind::OutOfRange:
        refuse(number, "показание отвергнуто: " + outcome.problem);
        return;
      case LogLineOutcome::Kind::Reading:
        batch.push_back(outcome.reading);
        if (batch.size() >= kImportBatch) store();
        return;
    }
  });
  std::string readError;
  try {
    std::vector<char> piece(kImportPiece);
    for (std::size_t n; (n = file.Read(piece.data(), piece.size())) > 0;) {
      lines.Add(std::string_view(piece.data(), n));
    }
    lines.End();
  } catch (const std::exception& e) {
    readError = e.what();
  }
  store();
  if (!readError.empty()) PrintLine(env.Err(), "ztv-cli: " + readError);
  if (!failed.Ok()) {
    PrintLine(env.Err(),
              "ztv-cli: архив не пополнен: " +
                  ArchiveStatusText(failed, IsServerArchiveName(ArchivePathOf(options, env))));
  }
  if (options.json) {
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "archive import")
                             .Bool("ok", failed.Ok() && bad == 0 && readError.empty())
                             .Text("file", options.importFile)
                             .Number("added", added)
                             .Number("duplicates", duplicates)
                             .Number("badLines", bad)
                             .Str());
  } else if (!options.quiet || bad > 0 || !failed.Ok() || !readError.empty()) {
    PrintLine(env.Err(), "Из " + options.importFile + " в архив: добавлено " +
                             std::to_string(added) + ", уже были " + std::to_string(duplicates) +
                             ", нечитаемых строк " + std::to_string(bad));
  }
  return failed.Ok() && bad == 0 && readError.empty() ? kExitOk : kExitFailed;
}

// The name of part `part` of `parts` of a table longer than one worksheet.
std::string PartText(std::size_t part, std::size_t parts) {
  return "часть " + std::to_string(part) + " из " + std::to_string(parts);
}

// The period's readings in the bank workbook's layout (title, headers, one
// row each from row 3), with a sixth column saying where each came from,
// and its chart. A period longer than a worksheet goes on in further
// worksheets ("Часть 2 из 3", ...), each with the title and the headers;
// the title says which part each one is, and the chart covers the first.
void WriteArchiveTable(ISpreadsheet& sheet, const std::string& title,
                       const std::vector<ArchivedReading>& readings,
                       const RegionalFormats& formats) {
  sheet.AttachOrCreate();
  sheet.AddWorkbook();
  const int rowsPerSheet = sheet.RowsPerSheet();
  const std::size_t perPart = rowsPerSheet > kFirstDataRow
                                  ? static_cast<std::size_t>(rowsPerSheet - kFirstDataRow + 1)
                                  : std::max<std::size_t>(readings.size(), 1);
  const std::size_t parts = std::max<std::size_t>((readings.size() + perPart - 1) / perPart, 1);
  const std::string firstTitle = parts > 1 ? title + " (" + PartText(1, parts) + ")" : title;
  std::vector<ChartedRow> rows;  // the first part's
  for (std::size_t part = 1; part <= parts; ++part) {
    if (part > 1) {
      sheet.AddSheet("Часть " + std::to_string(part) + " из " + std::to_string(parts));
    }
    const std::string partTitle = part > 1 ? title + " (" + PartText(part, parts) + ")" : firstTitle;
    sheet.SetCell(1, 2, CellValue::Text(partTitle));
    sheet.SetFontSize(1, 2, kTitleFontSize);
    for (int column = 1; column <= 5; ++column) {
      sheet.SetCell(2, column, CellValue::Text(kBankTableHeaders[column - 1]));
    }
    sheet.SetCell(2, 6, CellValue::Text("Источник"));
    int row = kFirstDataRow;
    const std::size_t end = std::min(readings.size(), part * perPart);
    for (std::size_t i = (part - 1) * perPart; i < end; ++i) {
      const ArchivedReading& r = readings[i];
      sheet.SetCell(row, 1, CellValue::Time(r.stamp, DateTimeText(r.stamp, formats)));
      sheet.SetCell(row, 2, CellValue::Number(r.flowSpeed, NumberText(r.flowSpeed)));
      sheet.SetCell(row, 3, CellValue::Number(r.temperature, NumberText(r.temperature)));
      sheet.SetCell(row, 4, CellValue::Number(r.doseRate, NumberText(r.doseRate)));
      if (r.recordIndex) {
        sheet.SetCell(row, 5, CellValue::Number(*r.recordIndex, std::to_string(*r.recordIndex)));
      }
      sheet.SetCell(row, 6, CellValue::Text(r.source == ArchiveSource::Log
                                                ? std::string("журнал")
                                                : "банк " + std::to_string(r.bank)));
      if (part == 1) rows.push_back({row, ChartedRow::Kind::Charted, r.stamp, r.doseRate});
      ++row;
    }
  }
  if (const auto chart = DescribeTableChart(firstTitle, rows)) sheet.AddChart(*chart);
}

int Export(const Options& options, ICommandEnvironment& env, IArchive& archive) {
  const auto address = InstrumentAddress(options, env);
  if (!address) return kExitUsage;
  ArchiveQuery query;
  query.address = *address;
  query.from = options.from.value_or(DateTime{1970, 1, 1, 0, 0, 0, 0});
  query.to = options.to.value_or(DateTime{9999, 12, 31, 23, 59, 59, 999});
  std::vector<ArchivedReading> readings;
  const ArchiveStatus status = archive.Readings(query, readings);
  if (!status.Ok()) {
    PrintLine(env.Err(),
              "ztv-cli: архив не прочитан: " +
                  ArchiveStatusText(status, IsServerArchiveName(ArchivePathOf(options, env))));
    return kExitFailed;
  }
  int targetStatus = kExitFailed;
  const auto target = ChooseTarget(
      options, env,
      [&] {
        std::string name = "ZTV архив ";
        name += FileNameStamp(env.LocalClock().Now());
        return name;
      },
      ".", targetStatus);
  if (!target) return targetStatus;
  TargetSheet out(env, *target);
  ISpreadsheet* sheet = out.Sheet();
  if (!sheet) {
    if (target->reserved) env.RemoveFile(target->path);
    PrintLine(env.Err(), "ztv-cli: книгу .xlsx эта сборка не пишет");
    return kExitFailed;
  }
  const RegionalFormats formats = env.Regional().Current();
  std::string title = "Архив ZTV " + ArchiveAddressText(*address);
  if (!readings.empty()) {
    title += ": " + DateTimeText(readings.front().stamp, formats) + " – " +
             DateTimeText(readings.back().stamp, formats);
  }
  std::string error;
  try {
    WriteArchiveTable(*sheet, title, readings, formats);
  } catch (const std::exception& e) {
    error = e.what();
  }
  sheet->Finish();
  if (!error.empty() && out.Written() && !target->path.empty()) {
    // The table stopped part way: what was written is no whole file.
    if (env.RemoveFile(target->path)) {
      error += "; неполный файл «" + target->path + "» удалён";
    } else {
      error += "; в «" + target->path + "» записана лишь часть показаний";
    }
  } else if (!error.empty() && target->reserved) {
    env.RemoveFile(target->path);
  }
  if (error.empty() && !out.Written()) {
    error = out.Error();
    if (target->reserved) env.RemoveFile(target->path);
  }
  if (!error.empty()) {
    PrintLine(env.Err(), "ztv-cli: " + error);
    return kExitFailed;
  }
  if (options.json && !target->path.empty()) {
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "archive export")
                             .Bool("ok", true)
                             .Text("file", target->path)
                             .Number("rows", static_cast<long long>(readings.size()))
                             .Str());
  } else if (!options.json) {
    if (!options.quiet) {
      PrintLine(env.Err(), "Показаний: " + std::to_string(readings.size()));
    }
    if (!target->path.empty()) PrintLine(env.Out(), target->path);
  }
  return kExitOk;
}

}  // namespace

std::string ArchiveWarningText(const ArchiveStatus& status) {
  return "ztv-cli: архив не пополнен: " + ArchiveStatusText(status);
}

std::string ArchiveMovedAsideText(const std::string& movedTo) {
  return "ztv-cli: " + ArchiveMovedAsideNotice(movedTo);
}

std::string ArchivePathOf(const Options& options, ICommandEnvironment& env) {
  return options.archivePath ? *options.archivePath : env.ArchivePath();
}

std::unique_ptr<ArchiveRecorder> MakeArchiveRecorder(const Options& options,
                                                     ICommandEnvironment& env) {
  if (options.noArchive) return nullptr;
  // The window's switch; an --archive given asks for the archive all the same.
  if (!options.archivePath) {
    const std::unique_ptr<ISettingsKey> key = env.WindowSettings();
    if (key && !ArchivingOn(*key)) return nullptr;
  }
  const std::string path = ArchivePathOf(options, env);
  return std::make_unique<ArchiveRecorder>(
      [path] {
        if (path.empty()) {
          return ArchiveOpenResult{{ArchiveStatus::Kind::Failed, kNoArchiveFolderText}, nullptr};
        }
        return OpenArchive(path);
      },
      [&env] { return env.UtcNowMs(); });
}

int Archive(const Options& options, ICommandEnvironment& env) {
  if (options.archiveAction == ArchiveAction::InitServer) {
    // Printed, not run: the administrator reads it and runs it as the
    // database's owner. Nothing of it depends on this PC.
    return env.Out().Write(ServerArchiveSetupSql()) ? kExitOk : kExitFailed;
  }
  const std::string path = ArchivePathOf(options, env);
  if (path.empty()) {
    PrintLine(env.Err(),
              std::string("ztv-cli: ") + kNoArchiveFolderText + "; укажите --archive ФАЙЛ");
    return kExitFailed;
  }
  // Only an import writes, and makes the archive: its input is opened first,
  // so that a mistyped file name or address leaves no empty archive behind.
  // The rest read one that is there, read-only: a damaged archive, another
  // user's or one on read-only media is read as far as it can be and never
  // written. Importing the archive's own file is refused: only SQLite may
  // open the archive's file while a connection to it is open.
  const bool import = options.archiveAction == ArchiveAction::Import;
  std::unique_ptr<IInputFile> importFile;
  if (import) {
    std::error_code ec;
    if (std::filesystem::equivalent(FsPath(options.importFile), FsPath(path), ec)) {
      PrintLine(env.Err(), "ztv-cli: " + options.importFile + " — это сам файл архива");
      return kExitUsage;
    }
    if (!InstrumentAddress(options, env)) return kExitUsage;
    try {
      importFile = env.OpenInputFile(options.importFile);
    } catch (const std::exception& e) {
      PrintLine(env.Err(), std::string("ztv-cli: ") + e.what());
      return kExitFailed;
    }
  }
  ArchiveOpenOptions openOptions;
  openOptions.mayCreate = import;
  openOptions.readOnly = !import;
  // A server archive (only where this build has one: the arguments refuse
  // it elsewhere) is named without its password; an import may bring its
  // schema up to date where the role may, the rest only read.
  const bool server = IsServerArchiveName(path);
  const std::string shown = RedactedArchiveName(path);
  ArchiveOpenResult opened;
  if (server) {
#ifdef ZTV_HAVE_POSTGRESQL
    ServerArchiveOptions serverOptions;
    serverOptions.mayMigrate = import;
    opened = OpenServerArchive(path, serverOptions);
#else
    opened.status = {ArchiveStatus::Kind::Failed, shown + ": PostgreSQL"};
#endif
  } else {
    opened = OpenArchive(path, openOptions);
  }
  if (!opened.damagedMovedTo.empty()) {
    PrintLine(env.Err(), ArchiveMovedAsideText(opened.damagedMovedTo));
  }
  if (!opened.status.Ok()) {
    if (!server && options.archiveAction == ArchiveAction::Check &&
        opened.status.kind == ArchiveStatus::Kind::Damaged) {
      // Damaged where SQLite begins to read it: nothing can be read.
      if (options.json) {
        PrintLine(env.Out(), JsonObject()
                                 .Text("command", "archive check")
                                 .Text("archive", path)
                                 .Bool("ok", false)
                                 .Bool("readable", false)
                                 .Text("problem", opened.status.message)
                                 .Str());
        return kExitFailed;
      }
      PrintLine(env.Err(), "Архив " + path +
                               ": ПОВРЕЖДЁН; из него не читается ничего (" +
                               opened.status.message + ")");
      return kExitFailed;
    }
    PrintLine(env.Err(), "ztv-cli: архив не открыт: " + ArchiveStatusText(opened.status, server));
    return kExitFailed;
  }
  switch (options.archiveAction) {
    case ArchiveAction::List:
      return List(options, env, *opened.archive, shown);
    case ArchiveAction::Check:
      return Check(options, env, *opened.archive, shown);
    case ArchiveAction::InitServer:
      break;
    case ArchiveAction::Import:
      return Import(options, env, *opened.archive, *importFile);
    case ArchiveAction::Export:
      return Export(options, env, *opened.archive);
  }
  return kExitUsage;
}

}  // namespace ztv::cli
