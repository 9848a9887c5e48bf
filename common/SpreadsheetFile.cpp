// The .xlsx workbook file, the same on every system.
#include "Spreadsheet.h"
#include "XlsxWorkbook.h"

namespace ztv {

std::unique_ptr<ISpreadsheet> MakeWorkbookFile(const RegionalFormats& formats, WorkbookFile file) {
  return std::make_unique<XlsxWorkbook>(std::move(file.folder), std::move(file.baseName), formats,
                                        std::move(file.onFinished), std::move(file.spareFolders));
}

}  // namespace ztv
