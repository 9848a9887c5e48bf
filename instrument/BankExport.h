#pragma once
#include <array>
#include <string>

#include "OperationInterfaces.h"
#include "OperationResults.h"

namespace ztv {

inline constexpr const char* kRefreshFirstText = "Перед запросом следует обновить список банков";
// The start of the status line when the workbook cannot be prepared; ": " and
// the reason follow.
inline constexpr const char* kSpreadsheetFailedText = "Не удалось запустить Excel";
inline constexpr const char* kRecordNotReadText = "Не удалось прочитать данные №";
// With the port's failure, when another program held the port.
inline constexpr const char* kBankExportStoppedText = "Чтение банка остановлено";
// The bank workbook's column headers, row 2, columns 1 to 5.
inline constexpr std::array<const char*, 5> kBankTableHeaders = {
    "Дата, время", "Скорость потока, м/с", "Температура, К", "Мощность дозы, Зв/ч",
    "Индекс записи"};
inline constexpr const char* kReportTitle = "Отчёт по ZTV на ";
inline constexpr int kTitleFontSize = 14;
// Said in the status line when the spreadsheet program could not make the
// chart; the rows stay. Alone: this text, ": " and the reason; after the
// line's text: "; ", the lower-case form and the reason.
inline constexpr const char* kChartFailedText = "Не удалось построить график";
inline constexpr const char* kChartFailedAfterText = "; не удалось построить график";

// The bank number from the chooser's text (its first character), if any.
int BankFromChooserText(const std::string& text);  // -1 when there is none

// The workbook title for a chooser text: the fixed title, then the text from
// its third character on.
std::string ReportTitle(const std::string& chooserText);

// The moment in a file name the tool makes: "2024-06-05 14-05" (no colon,
// which Windows does not take in a name).
std::string FileNameStamp(const DateTime& at);

// The name (without folder or extension) under which a bank's file is made
// when the user gives none: "ZTV банк 3 2024-06-05 14-05" for bank 3 at that
// time.
std::string BankFileBaseName(int bank, const DateTime& at);

// Reads all 288 records of the bank named by the chooser's text and writes
// them row by row into a new workbook. The result holds every position asked
// for, with its record, and how the export ended.
BankExportResult ExportBank(IFrontEnd& face, const std::string& chooserText, IProgress& progress,
                ISpreadsheet& sheet, IDialogs& dialogs, const IRegionalSettings& regional);

}  // namespace ztv
