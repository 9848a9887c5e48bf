// The bank workbook off Windows: an .xlsx file.
#include "Spreadsheet.h"

namespace ztv {

SpreadsheetBackend SystemSpreadsheetBackend() {
  return SpreadsheetBackend::XlsxFile;
}

std::unique_ptr<ISpreadsheet> MakeSystemSpreadsheet(const RegionalFormats& formats,
                                                    WorkbookFile file) {
  return MakeWorkbookFile(formats, std::move(file));
}

}  // namespace ztv
