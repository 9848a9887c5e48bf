/*
 * Turns one bank export's result into an ExportOutcome, and derives from that outcome the
 * completeness test, the exit status, the JSON object and the console report. OutcomeOf fills
 * every field but `path`, which stays empty until the caller sets it; the JSON `file` member and
 * the path line on Out depend on it. Complete is the single test behind both ExitStatus and the
 * JSON `ok`, so the two always agree.
 */
#include "ExportOutcome.h"

#include "BankExport.h"
#include "ResultTexts.h"
#include "TextOutput.h"

namespace ztv::cli {

// The count appears twice: once as the number of records, once as the option's value, so the
// message names the flag that stopped the read.
std::string GaveUpText(int records) {
  const std::string n = std::to_string(records);
  std::string text = "Чтение банка остановлено: записей подряд без ответа — ";
  text += n;
  text += " (--give-up-after ";
  text += n;
  text += ")";
  return text;
}

ExportOutcome OutcomeOf(const BankExportResult& result, bool written, const std::string& storeError,
                        int gaveUpAfter) {
  ExportOutcome o;
  o.bank = result.bank;
  o.written = written;
  // Rows read but not stored were not written: the summary does not count them.
  o.rows = written ? result.read : 0;
  o.empty = result.empty;
  o.failed = result.notAnswered;
  o.indexMismatches = result.indexMismatches;
  o.invalidDates = result.invalidDates;
  o.lastFailure = LastNotReadText(result);
  // Any positive count of busy-port stops becomes true; the count itself is not kept.
  o.portBusy = result.portBusy > 0;
  // Order matters: a workbook failure wins over any ending. A cancel with gaveUpAfter > 0 is ours,
  // so `interrupted` stays false: gaveUpAfter 3 gives exit 1, not 130.
  if (result.start == BankExportResult::Start::WorkbookFailed) {
    // The workbook could not be prepared: the status line's words.
    o.error = kSpreadsheetFailedText + (result.end.reason.empty() ? "" : ": " + result.end.reason);
  } else if (gaveUpAfter > 0 && result.end.ending == Ending::Cancelled) {
    o.error = GaveUpText(gaveUpAfter);
    o.gaveUpAfter = gaveUpAfter;
  } else if (!result.end.Done()) {
    o.error = result.end.reason;
    o.interrupted = result.end.ending == Ending::Cancelled;
  }
  // What ended the export comes first; else why its sheet was not stored.
  if (o.error.empty()) o.error = storeError;
  return o;
}

// Empty records do not count against completeness: a bank with 0 rows and 5 empty records, written
// and without error, is complete.
bool Complete(const ExportOutcome& o) {
  return o.written && o.error.empty() && o.failed == 0 && o.indexMismatches == 0 &&
         o.invalidDates == 0;
}

// Example: rows 0, failed 2 is not worth keeping; rows 0, failed 0, no error (a bank with nothing
// in it) is.
bool WorthKeeping(const ExportOutcome& o) {
  return o.rows > 0 || (o.failed == 0 && o.error.empty());
}

int ExitStatus(const ExportOutcome& o) {
  // Checked before Complete so that Ctrl+C gives the interrupted status, not the plain failure.
  if (o.interrupted) return kExitInterrupted;
  return Complete(o) ? kExitOk : kExitFailed;
}

// The members follow whatever `json` already holds; `file` is null, not "", when the path is
// empty.
std::string OutcomeJson(const ExportOutcome& o, JsonObject json) {
  return json.Number("bank", o.bank)
      .Bool("ok", Complete(o))
      .Raw("file", o.path.empty() ? "null" : JsonString(o.path))
      .Number("rows", o.rows)
      .Number("empty", o.empty)
      .Number("failed", o.failed)
      .Number("indexMismatches", o.indexMismatches)
      .Number("invalidDates", o.invalidDates)
      .TextOrNull("lastFailure", o.lastFailure)
      .TextOrNull("error", o.error)
      .Str();
}

// Warnings and the summary go to Err, so Out carries only the file's path.
void ReportExport(const Options& options, ICommandEnvironment& env, const ExportOutcome& o) {
  if (options.json) return;
  if (!o.error.empty()) PrintLine(env.Err(), o.error);
  if (!o.lastFailure.empty()) PrintLine(env.Err(), o.lastFailure);
  if (o.indexMismatches > 0) {
    PrintLine(env.Err(), std::string("Предупреждение: индекс записи не совпал с номером: ") +
                             std::to_string(o.indexMismatches) +
                             " (ответы с чужим индексом не приняты, эти записи не прочитаны)");
  }
  if (o.invalidDates > 0) {
    PrintLine(env.Err(), InvalidDatesWarning(o.invalidDates) +
                             " (строки сохранены с текстом ошибки вместо даты)");
  }
  // With --quiet the summary is still printed whenever the export is not complete.
  if (!Complete(o) || !options.quiet) {
    std::string summary = "Банк " + std::to_string(o.bank) + ": записано строк " +
                          std::to_string(o.rows) + ", пустых записей " + std::to_string(o.empty) +
                          ", не прочитано " + std::to_string(o.failed);
    if (o.indexMismatches > 0) {
      summary += ", с чужим индексом " + std::to_string(o.indexMismatches);
    }
    if (o.invalidDates > 0) summary += ", с недопустимой датой " + std::to_string(o.invalidDates);
    PrintLine(env.Err(), summary);
  }
  if (!o.path.empty()) PrintLine(env.Out(), o.path);
}

}  // namespace ztv::cli
