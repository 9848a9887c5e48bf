// ztv-cli export: one bank, or every bank with data, into files or onto
// standard output.
#include <algorithm>

#include "BankExport.h"
#include "BankList.h"
#include "ChartDescription.h"
#include "Commands.h"
#include "ExportOutcome.h"
#include "JsonWriter.h"
#include "OutputTargets.h"
#include "ResultTexts.h"

namespace ztv::cli {

namespace {

// The target's sheet, with the title the command gives the workbook once the
// first record is read: the chart is titled as the table is.
class RetitledSheet final : public ISpreadsheet {
 public:
  explicit RetitledSheet(ISpreadsheet& sheet) : sheet_(sheet) {}
  void Retitle(const std::string& title) {
    title_ = title;
    sheet_.SetCell(1, 2, CellValue::Text(title));
  }
  void AttachOrCreate() override { sheet_.AttachOrCreate(); }
  void AddWorkbook() override { sheet_.AddWorkbook(); }
  void SetCell(int row, int column, const CellValue& value) override {
    sheet_.SetCell(row, column, value);
  }
  void SetFontSize(int row, int column, int size) override {
    sheet_.SetFontSize(row, column, size);
  }
  int RowsPerSheet() const override { return sheet_.RowsPerSheet(); }
  void AddSheet(const std::string& name) override { sheet_.AddSheet(name); }
  void AddChart(const ChartDescription& chart) override {
    if (title_.empty()) return sheet_.AddChart(chart);
    ChartDescription titled = chart;
    titled.title = title_;
    sheet_.AddChart(titled);
  }
  void Finish() noexcept override { sheet_.Finish(); }

 private:
  ISpreadsheet& sheet_;
  std::string title_;
};

// Reads one bank into the target with the bank export of the window. The
// chooser holds the bank list's entry for the bank ("3: 03.06.2024"), or the
// bank alone when no list ran: then the title takes the date of the first
// record read, as the entry would have given it.
ExportOutcome ExportToTarget(const Options& options, ICommandEnvironment& env,
                             CommandSession& session, int bank,
                             const std::optional<std::string>& listEntry, const Target& target) {
  const IRegionalSettings& regional = env.Regional();
  TargetSheet out(env, target);
  ISpreadsheet* sheet = out.Sheet();
  if (!sheet) {
    ExportOutcome outcome;
    outcome.bank = bank;
    outcome.error = "книгу .xlsx эта сборка не пишет";
    if (target.reserved) env.RemoveFile(target.path);
    return outcome;
  }

  ConsoleProgress shown(
      env.ProgressLine() && !options.quiet ? &env.Err() : nullptr, "записи", kRecordsPerBank, 1,
      env.Clock(), [&env] { return env.Interrupts(); }, [&env] { return env.TerminalColumns(); });
  // An instrument that stopped answering ends the export at its next record,
  // through the same cancel check as Ctrl+C. The bank list before it counts
  // for nothing here.
  session.RestartUnansweredRun();
  GiveUpProgress progress(shown, [&] {
    return options.giveUpAfter > 0 && session.UnansweredInARow() >= options.giveUpAfter;
  });
  ConsoleDialogs dialogs([&env](const std::string& text) { PrintLine(env.Err(), text); });
  const std::string chooserText = listEntry.value_or(std::to_string(bank));
  bool titled = listEntry.has_value();
  RetitledSheet retitled(*sheet);
  session.OnRecordRead([&](const RecordEvent& event) {
    if (titled || event.source != RecordSource::BankExport) return;
    titled = true;
    const std::string entry = BankEntryText(bank, event.stamp, event.dateError, regional.Current());
    retitled.Retitle(ReportTitle(entry));
  });
  const BankExportResult result =
      ExportBank(session, chooserText, progress, retitled, dialogs, regional);
  session.OnRecordRead(nullptr);
  sheet->Finish();  // done already on every way out; does nothing a second time

  ExportOutcome outcome =
      OutcomeOf(result, out.Written(), out.Error(), progress.GaveUp() ? options.giveUpAfter : 0);
  outcome.bank = bank;
  if (outcome.written && !target.path.empty() && !WorthKeeping(outcome)) {
    env.RemoveFile(target.path);
    outcome.written = false;
  } else if (!outcome.written && target.reserved) {
    env.RemoveFile(target.path);  // the empty file that held the name
  }
  if (outcome.written) outcome.path = target.path;
  return outcome;
}

}  // namespace

int Export(const Options& options, ICommandEnvironment& env, CommandSession& session) {
  if (!options.all) {
    int status = kExitFailed;
    const auto target = ChooseTarget(options, env, options.bank, ".", status);
    if (!target) return status;
    const ExportOutcome o =
        ExportToTarget(options, env, session, options.bank, std::nullopt, *target);
    if (options.json) {
      // Standard output holds the rows: the outcome goes beside them.
      PrintLine(target->path.empty() ? env.Err() : env.Out(),
                OutcomeJson(o, JsonObject().Text("command", "export")));
    }
    ReportExport(options, env, o);
    return ExitStatus(o);
  }

  // Every bank that holds data, as the bank list finds them.
  const std::string folder = options.output.value_or(".");
  if (!env.IsFolder(folder)) return UsageError(env, "нет папки «" + folder + "»");
  const BankListResult list = ListBanks(options, env, session, env.Regional());
  int status = ExitStatus(list);
  std::vector<ExportOutcome> outcomes;
  if (list.end.Done()) {
    if (!options.json && (list.banks.empty() || !options.quiet || status != kExitOk)) {
      PrintLine(env.Err(), BankListText(list));
    }
    if (!options.json && list.unanswered > 0) {
      PrintLine(env.Err(), UnansweredText(list.unanswered, list.asked));
    }
    for (const ListedBank& listed : list.banks) {
      int targetStatus = kExitFailed;
      const auto target = ChooseTarget(options, env, listed.bank, folder, targetStatus);
      if (!target) {
        status = std::max(status, targetStatus);
        break;
      }
      outcomes.push_back(ExportToTarget(options, env, session, listed.bank, listed.entry, *target));
      ReportExport(options, env, outcomes.back());
      const int exported = ExitStatus(outcomes.back());
      if (exported == kExitInterrupted) {
        status = kExitInterrupted;
        break;
      }
      // An instrument that stopped answering, or a port another program
      // keeps, would only cost the next banks' waits as well.
      if (outcomes.back().gaveUpAfter > 0 || outcomes.back().portBusy) {
        status = std::max(status, exported);
        break;
      }
      if (status != kExitInterrupted) status = std::max(status, exported);
    }
  } else if (!options.json) {
    PrintLine(env.Err(), list.end.reason);
  }
  if (options.json) {
    std::vector<std::string> exports;
    for (const auto& o : outcomes) exports.push_back(OutcomeJson(o));
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "export")
                             .Bool("ok", status == kExitOk)
                             .Raw("exports", JsonArray(exports))
                             .Number("unanswered", list.unanswered)
                             .Text("status", BankListText(list))
                             .Str());
  }
  return status;
}

}  // namespace ztv::cli
