#pragma once
// How the export of one bank went, as ztv-cli reports it: rows written,
// records empty and not read, what ended it early or kept its file from being
// written; the exit status and the JSON and text reports made from it.

#include <string>

#include "Arguments.h"
#include "CommandEnvironment.h"
#include "JsonWriter.h"
#include "OperationResults.h"

namespace ztv::cli {

struct ExportOutcome {
  int bank = 0;
  std::string path;  // the file written; empty for standard output or none
  bool written = false;
  int rows = 0;
  int empty = 0;
  int failed = 0;
  int indexMismatches = 0;  // records not read: replies came only under another index
  int invalidDates = 0;     // rows whose record has an impossible date (written without time)
  std::string lastFailure;  // the record not read last, in the status line's words
  std::string error;        // what ended the export early, or why nothing was written
  bool interrupted = false;
  int gaveUpAfter = 0;  // stopped after this many records in a row without a reply
  bool portBusy = false;  // stopped because another program held the port past the wait
};

// What a stopped export says: "Чтение банка остановлено: записей подряд без
// ответа — 3 (--give-up-after 3)".
std::string GaveUpText(int records);

// The outcome of an export's result, for a target that got the sheet or not
// (`written`, and `storeError` saying why not). `gaveUpAfter` (> 0): the
// cancel that ended the export was ours, after that many records in a row
// without a reply, not the user's.
ExportOutcome OutcomeOf(const BankExportResult& result, bool written, const std::string& storeError,
                        int gaveUpAfter = 0);

// Every record read or empty, each row its own record's with its time, the file written,
// nothing went wrong.
bool Complete(const ExportOutcome& outcome);

// Whether a file written holds anything worth keeping: not when an export
// that failed (a port that would not open, a silent instrument) wrote no row.
bool WorthKeeping(const ExportOutcome& outcome);

// 130 when Ctrl+C stopped it, 0 when complete, else 1.
int ExitStatus(const ExportOutcome& outcome);

// {"bank":..,"ok":..,"file":..,"rows":..,"empty":..,"failed":..,
//  "indexMismatches":..,"invalidDates":..,"lastFailure":..,"error":..} after the members `json`
//  has already.
std::string OutcomeJson(const ExportOutcome& outcome, JsonObject json = {});

// The text report on the console: the error and the last record not read on
// Err, the counts (unless all went well and --quiet), the file's path on Out.
// Nothing with --json.
void ReportExport(const Options& options, ICommandEnvironment& env, const ExportOutcome& outcome);

}  // namespace ztv::cli
