// The bank workbook off Windows: an .xlsx file.
#include "Spreadsheet.h"
#include "XlsxWorkbook.h"

namespace ztv {

SpreadsheetBackend SystemSpreadsheetBackend() {
  return SpreadsheetBackend::XlsxFile;
}

std::unique_ptr<ISpreadsheet> MakeSystemSpreadsheet(const RegionalFormats& formats,
                                                    WorkbookFile file) {
  return std::make_unique<XlsxWorkbook>(std::move(file.folder), std::move(file.baseName), formats,
                                        std::move(file.onFinished), std::move(file.spareFolders));
}

}  // namespace ztv
