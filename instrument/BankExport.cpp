#include "BankExport.h"

#include <cstdio>

#include "Errors.h"
#include "Records.h"

namespace ztv {

namespace {

const char* const kHeaders[] = {"Дата, время", "Скорость потока, м/с", "Температура, К",
                                "Мощность дозы, Зв/ч", "Индекс записи"};

// The text from its n-th character on (UTF-8, n from 0).
std::string FromCharacter(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && seen++ == n) break;
  }
  return i < text.size() ? text.substr(i) : std::string();
}

// Releases the spreadsheet on every way out of the export.
struct SpreadsheetScope {
  ISpreadsheet& sheet;
  ~SpreadsheetScope() { sheet.Finish(); }
};

void WriteRecordRow(ISpreadsheet& sheet, int row, const DeviceRecord& record, const DateTime& stamp,
                    const RegionalFormats& formats) {
  sheet.SetCell(row, 1, CellValue::Time(stamp, DateTimeText(stamp, formats)));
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

std::string BankFileBaseName(int bank, const DateTime& at) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d", at.year, at.month, at.day, at.hour,
                at.minute);
  return "ZTV банк " + std::to_string(bank) + " " + stamp;
}

void ExportBank(IFrontEnd& face, const std::string& chooserText, IProgress& progress,
                ISpreadsheet& sheet, IDialogs& dialogs, const IRegionalSettings& regional) {
  face.Status().SetText("");
  const int bank = BankFromChooserText(chooserText);
  if (bank < 0) {
    face.Status().SetText(kRefreshFirstText);
    dialogs.ShowMessage(kRefreshFirstText);
    return;
  }

  SpreadsheetScope release{sheet};
  try {
    sheet.AttachOrCreate();
    sheet.AddWorkbook();
    dialogs.BringMainWindowToFront();
    sheet.SetCell(1, 2, CellValue::Text(ReportTitle(chooserText)));
    sheet.SetFontSize(1, 2, kTitleFontSize);
    for (int column = 1; column <= 5; ++column) {
      sheet.SetCell(2, column, CellValue::Text(kHeaders[column - 1]));
    }
  } catch (const std::exception& error) {
    // The fixed text first, then what failed and where, as the spreadsheet
    // side tells it.
    const std::string reason = error.what();
    face.Status().SetText(kSpreadsheetFailedText + (reason.empty() ? "" : ": " + reason));
    return;
  }

  progress.SetProgress(0);
  progress.Show();
  ProgressCloseScope closing(progress);
  PortSessionScope session(face.Link());
  for (int position = 1; position <= kRecordsPerBank; ++position) {
    progress.ProcessMessages();
    if (progress.CancelRequested()) throw Exception(kExchangeAbortedText);

    const std::uint16_t number = RecordNumber(bank, position);
    const Bytes frame = ReadRecordRequest(face.DeviceAddressText(), number);
    Bytes reply;
    {
      PortOpenScope port(face.Link());
      reply = face.Link().SendCommand(frame);
    }

    const DecodedReply decoded = DecodeRecord(reply);
    if (std::holds_alternative<NotARecord>(decoded)) {
      face.Status().SetText(
          WithPortFailure(face.Link(), kRecordNotReadText + std::to_string(number)));
      progress.SetProgress(position);
    } else if (const auto* empty = std::get_if<EmptyRecord>(&decoded)) {
      face.Status().SetText(kNoDataText + std::to_string(empty->index));
    } else {
      const auto& record = std::get<DeviceRecord>(decoded);
      const RegionalFormats formats = regional.Current();
      const DateTime stamp = RecordTimeStamp(record, formats);
      WriteRecordRow(sheet, position + 2, record, stamp, formats);
      progress.SetProgress(position);
    }
  }
}

}  // namespace ztv
