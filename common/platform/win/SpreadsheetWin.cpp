// The bank workbook on Windows: Excel first; the .xlsx workbook file when
// Excel cannot be attached to or started.
#include "ExcelAutomation.h"
#include "Spreadsheet.h"
#include "SpreadsheetFallback.h"

namespace ztv {

SpreadsheetBackend SystemSpreadsheetBackend() {
  return SpreadsheetBackend::ExcelAutomation;
}

std::unique_ptr<ISpreadsheet> MakeSystemSpreadsheet(const RegionalFormats& formats,
                                                    WorkbookFile file) {
  auto excel = std::make_unique<ExcelAutomation>(formats);
  if (file.folder.empty()) return excel;
  return std::make_unique<SpreadsheetFallback>(std::move(excel), [formats, file = std::move(file)] {
    return MakeWorkbookFile(formats, file);
  });
}

}  // namespace ztv
