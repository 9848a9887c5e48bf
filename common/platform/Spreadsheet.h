#pragma once
// The spreadsheet program that the bank export drives on this system: Excel
// through its automation interface on Windows, and there an .xlsx workbook
// file (XlsxWorkbook) when Excel cannot be attached to or started; the .xlsx
// file elsewhere. The one place that chooses; the window and ztv-cli both ask
// here.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OperationInterfaces.h"

namespace ztv {

enum class SpreadsheetBackend {
  ExcelAutomation,  // Excel keeps the new workbook open for the user; without
                    // Excel, the workbook file of WorkbookFile instead
  XlsxFile,         // a workbook file is written when the export ends
};

// The backend MakeSystemSpreadsheet makes on this system.
SpreadsheetBackend SystemSpreadsheetBackend();

// Where a workbook file goes, for a backend that writes one (XlsxFile, and
// Excel's stand-in); Excel needs none of it.
struct WorkbookFile {
  std::string folder;    // made when missing
  std::string baseName;  // the file is a new "baseName.xlsx", "baseName (2).xlsx", ...
  // Gets the path written and an empty error; or the path in a spare folder
  // and why the first place failed; or an empty path and every reason.
  std::function<void(const std::string& path, const std::string& error)> onFinished;
  std::vector<std::string> spareFolders;  // tried in order when `folder` fails at the end
};

// The spreadsheet of the bank export. With Excel, the caller's thread must
// have initialised its component-object apartment (ComApartment); when Excel
// cannot be reached and `file` names a folder, the workbook goes into that
// file (onFinished says where), else the export reports that Excel could not
// start. Time stamps are shown in the user's date and time formats
// (`formats`).
std::unique_ptr<ISpreadsheet> MakeSystemSpreadsheet(const RegionalFormats& formats,
                                                    WorkbookFile file = {});

// The .xlsx workbook file on every system: what ztv-cli writes.
std::unique_ptr<ISpreadsheet> MakeWorkbookFile(const RegionalFormats& formats, WorkbookFile file);

}  // namespace ztv
