#include "BankExport.h"

#include <cstdio>

#include "ChartDescription.h"
#include "Errors.h"
#include "Records.h"

namespace ztv {

namespace {

// The text from its n-th character on (UTF-8, n from 0).
std::string FromCharacter(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && seen++ == n) break;
  }
  return i < text.size() ? text.substr(i) : std::string();
}

// Charts the rows written so far, if any: a chart the spreadsheet program
// refuses costs the chart only, and the status line says so.
void AddBankChart(ISpreadsheet& sheet, const BankExportResult& result,
                  IStatusLine& status) noexcept {
  try {
    const std::optional<ChartDescription> chart = DescribeBankChart(result);
    if (!chart) return;
    try {
      sheet.AddChart(*chart);
    } catch (const std::exception& error) {
      const std::string before = status.Text();
      std::string line = before.empty() ? std::string(kChartFailedText)
                                        : before + kChartFailedAfterText;
      const std::string reason = error.what();
      if (!reason.empty()) {
        line += ": ";
        line += reason;
      }
      status.SetText(line);
    }
  } catch (...) {
    // Out of memory for the description or the text: the rows matter more.
  }
}

// Adds the chart of the rows written and releases the spreadsheet, on every
// way out of the export.
struct SpreadsheetScope {
  ISpreadsheet& sheet;
  const BankExportResult& result;
  IStatusLine& status;
  ~SpreadsheetScope() {
    AddBankChart(sheet, result, status);
    sheet.Finish();
  }
};

// A record with an impossible date has the date-conversion error's message
// in place of its time stamp.
void WriteRecordRow(ISpreadsheet& sheet, int row, const ExportedPosition& asked,
                    const RegionalFormats& formats) {
  const DeviceRecord& record = asked.record;
  sheet.SetCell(row, 1,
                asked.dateError.empty()
                    ? CellValue::Time(asked.stamp, DateTimeText(asked.stamp, formats))
                    : CellValue::Text(asked.dateError));
  sheet.SetCell(
      row, 2, CellValue::Number(FlowSpeedValue(record.flowSpeed), FlowSpeedText(record.flowSpeed)));
  sheet.SetCell(row, 3, CellValue::Number(record.temperature, std::to_string(record.temperature)));
  sheet.SetCell(row, 4,
                CellValue::Number(DoseRateValue(record.doseRate), DoseRateToText(record.doseRate)));
  sheet.SetCell(row, 5, CellValue::Number(record.index, std::to_string(record.index)));
}

}  // namespace

int BankFromChooserText(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return text[0] - '0';
}

std::string ReportTitle(const std::string& chooserText) {
  return kReportTitle + FromCharacter(chooserText, 2);
}

std::string FileNameStamp(const DateTime& at) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d", at.year, at.month, at.day, at.hour,
                at.minute);
  return stamp;
}

std::string BankFileBaseName(int bank, const DateTime& at) {
  return "ZTV банк " + std::to_string(bank) + " " + FileNameStamp(at);
}

BankExportResult ExportBank(IFrontEnd& face, const std::string& chooserText, IProgress& progress,
                            ISpreadsheet& sheet, IDialogs& dialogs,
                            const IRegionalSettings& regional) {
  BankExportResult result;
  face.Status().SetText("");
  result.bank = BankFromChooserText(chooserText);
  if (result.bank < 0) {
    result.start = BankExportResult::Start::NoBankChosen;
    result.end = {Ending::Failed, kRefreshFirstText, nullptr};
    face.Status().SetText(kRefreshFirstText);
    try {
      dialogs.ShowMessage(kRefreshFirstText);
    } catch (...) {
      result.end = EndedByCurrentError();
    }
    return result;
  }
  result.title = ReportTitle(chooserText);

  try {
    SpreadsheetScope release{sheet, result, face.Status()};
    try {
      sheet.AttachOrCreate();
      sheet.AddWorkbook();
      dialogs.BringMainWindowToFront();
      sheet.SetCell(1, 2, CellValue::Text(result.title));
      sheet.SetFontSize(1, 2, kTitleFontSize);
      for (int column = 1; column <= 5; ++column) {
        sheet.SetCell(2, column, CellValue::Text(kBankTableHeaders[column - 1]));
      }
    } catch (const std::exception& error) {
      // The fixed text first, then what failed and where, as the spreadsheet
      // side tells it.
      const std::string reason = error.what();
      result.start = BankExportResult::Start::WorkbookFailed;
      result.end = {Ending::Failed, reason, nullptr};
      face.Status().SetText(kSpreadsheetFailedText + (reason.empty() ? "" : ": " + reason));
      return result;
    }

    progress.SetProgress(0);
    progress.Show();
    ProgressCloseScope closing(progress);
    PortSessionScope session(face.Link());
    for (int position = 1; position <= kRecordsPerBank; ++position) {
      progress.ProcessMessages();
      if (progress.CancelRequested()) throw EOperationCancelled();

      ExportedPosition asked;
      asked.position = position;
      asked.number = RecordNumber(result.bank, position);
      const Bytes frame = ReadRecordRequest(face.DeviceAddressText(), asked.number);
      // Only a reply that names this record is its answer; one that names
      // another is set aside and the exchange waits on for ours.
      int namedAnother = 0;
      const ReplyCheck ownRecord = [&](const Bytes& r) {
        if (AnswersRecord(r, asked.number)) return true;
        if (ReplyRecordIndex(r)) ++namedAnother;
        return false;
      };
      Bytes reply;
      {
        PortOpenScope port(face.Link());
        reply = face.Link().SendCommand(frame, ownRecord);
      }
      const std::optional<PortOpenFailure> failure = face.Link().PortFailure();
      if (failure) result.portFailure = failure;

      const DecodedReply decoded = DecodeRecord(reply);
      if (failure && failure->Busy()) {
        // Not asked: the next records would only wait for the port again.
        asked.state = ExportedPosition::State::PortBusy;
        result.positions.push_back(asked);
        ++result.portBusy;
        face.Status().SetText(
            WithPortFailure(face.Link(), kRecordNotReadText + std::to_string(asked.number)));
        // The user's cancel during the wait ends the export as a cancel.
        progress.ProcessMessages();
        if (progress.CancelRequested()) throw EOperationCancelled();
        result.end = {Ending::Failed, WithPortFailure(failure, kBankExportStoppedText), nullptr};
        break;
      }
      if (std::holds_alternative<NotARecord>(decoded)) {
        asked.state = ExportedPosition::State::NotAnswered;
        result.positions.push_back(asked);
        ++result.notAnswered;
        if (namedAnother > 0) ++result.indexMismatches;
        face.Status().SetText(
            WithPortFailure(face.Link(), kRecordNotReadText + std::to_string(asked.number)));
        progress.SetProgress(position);
      } else if (const auto* empty = std::get_if<EmptyRecord>(&decoded)) {
        asked.state = ExportedPosition::State::Empty;
        asked.record.index = empty->index;
        result.positions.push_back(asked);
        ++result.empty;
        face.Status().SetText(kNoDataText + std::to_string(empty->index));
      } else {
        asked.state = ExportedPosition::State::Read;
        asked.record = std::get<DeviceRecord>(decoded);
        const RegionalFormats formats = regional.Current();
        // An impossible date costs the row its time only: the values are
        // kept and the export goes on.
        asked.dateError = RecordDateError(asked.record, formats);
        if (asked.dateError.empty()) {
          asked.stamp = RecordTimeStamp(asked.record, formats);
        } else {
          ++result.invalidDates;
        }
        WriteRecordRow(sheet, position + 2, asked, formats);
        result.positions.push_back(asked);
        ++result.read;
        face.RecordRead({RecordSource::BankExport, result.bank, position, asked.number,
                         asked.record, asked.stamp, asked.dateError});
        progress.SetProgress(position);
      }
    }
    ReportInvalidDates(face.Status(), result.invalidDates);
    ReportIndexMismatches(face.Status(), result.indexMismatches);
  } catch (...) {
    result.end = EndedByCurrentError();
  }
  return result;
}

}  // namespace ztv
