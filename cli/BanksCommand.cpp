// ztv-cli banks: the banks that hold data, with their first record's date.
#include "BankList.h"
#include "Commands.h"
#include "JsonWriter.h"
#include "ResultTexts.h"
#include "TextOutput.h"

namespace ztv::cli {

// Shows a progress line on standard error only when the environment says standard error is a
// terminal and --quiet is not set; otherwise it passes null. The line reads the Ctrl+C count and
// the terminal's width through callbacks rather than fixed values.
BankListResult ListBanks(const Options& options, ICommandEnvironment& env, CommandSession& session,
                         const IRegionalSettings& regional) {
  ConsoleProgress progress(
      env.ProgressLine() && !options.quiet ? &env.Err() : nullptr, "банки", kBankCount,
      kBankListGaugeStep, env.Clock(), [&env] { return env.Interrupts(); },
      [&env] { return env.TerminalColumns(); });
  ListBankChooser chooser;
  return RefreshBankList(session, chooser, progress, regional);
}

// An operation that ended early takes the status of how it ended: 130 when cancelled, else 1. A
// finished one still fails with 1 if any bank went unanswered, had a mismatched index or had an
// invalid date. For example, 0 unanswered and 1 mismatch gives 1.
int ExitStatus(const BankListResult& result) {
  if (!result.end.Done()) return ExitStatus(result.end);
  return result.unanswered > 0 || result.indexMismatches > 0 || result.invalidDates > 0
             ? kExitFailed
             : kExitOk;
}

int Banks(const Options& options, ICommandEnvironment& env, CommandSession& session) {
  // Dates in ISO form for programs; the user's own date format otherwise.
  RegionalFormats formats = env.Regional().Current();
  // Only the short date pattern is replaced, so every other regional format stays the user's own.
  if (options.json) formats.shortDatePattern = "yyyy-MM-dd";
  const FixedRegionalSettings regional(formats);
  const BankListResult result = ListBanks(options, env, session, regional);
  const int status = ExitStatus(result);
  const bool done = result.end.Done();

  if (options.json) {
    std::vector<std::string> banks;
    for (const ListedBank& bank : result.banks) {
      // A first record with an impossible date: no date, and why.
      JsonObject entry;
      entry.Number("bank", bank.bank);
      // An empty dateError means the first record's date is valid.
      if (bank.dateError.empty()) {
        entry.Text("date", IsoDate(bank.firstRecord));
      } else {
        entry.Raw("date", "null").Text("dateError", bank.dateError);
      }
      banks.push_back(entry.Str());
    }
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "banks")
                             .Bool("ok", status == kExitOk)
                             .Raw("banks", JsonArray(banks))
                             .Number("unanswered", result.unanswered)
                             .Number("indexMismatches", result.indexMismatches)
                             .Number("invalidDates", result.invalidDates)
                             .Text("status", BankListText(result))
                             .Str());
    // With --json nothing goes to standard error; the warning counts are only in the object.
    return status;
  }
  for (const ListedBank& bank : result.banks) PrintLine(env.Out(), bank.entry);
  // The summary is left out only when a finished, clean run with at least one bank runs under
  // --quiet, so an empty list is always reported.
  if (!done || status != kExitOk || result.banks.empty() || !options.quiet) {
    PrintLine(env.Err(), BankListText(result));
  }
  // These detailed warnings follow only a finished run.
  if (done && result.unanswered > 0) {
    PrintLine(env.Err(), UnansweredText(result.unanswered, result.asked));
  }
  if (done && result.indexMismatches > 0) {
    PrintLine(env.Err(), std::string("Предупреждение: индекс записи не совпал с номером: ") +
                             std::to_string(result.indexMismatches) +
                             " (ответы с чужим индексом не приняты, эти банки могли не попасть в список)");
  }
  if (done && result.invalidDates > 0) {
    PrintLine(env.Err(), InvalidDatesWarning(result.invalidDates) +
                             " (банк указан с текстом ошибки вместо даты)");
  }
  return status;
}

}  // namespace ztv::cli
