#pragma once
// The bank workbook as an .xlsx file, for systems without Excel automation.
//
// The file goes into a folder (the user's documents) under a new name that
// never replaces an existing file (ReserveNewFile, FileSystem.h). Numbers and
// time stamps are stored as real numbers and date-time cells, so they can be
// sorted and charted. The cells are kept in memory while the export runs;
// Finish() writes the file with everything written so far and hands its path
// on. When the file cannot be
// written there (the folder went read-only, the disk is full), Finish() writes
// it into the first spare folder that takes it instead, so no row is lost.
//
// A worksheet holds 1,048,576 rows (RowsPerSheet); a longer table goes on in
// further worksheets (AddSheet), each with the name its caller gives.
//
// The chart (AddChart) goes on the first worksheet, right of the table: one
// chart per measurement, stacked, each with its own value axis (libxlsxwriter
// 1.1 has no secondary axes) over the same time span, so the three line up.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChartDescription.h"
#include "OperationInterfaces.h"

namespace ztv {

class XlsxWorkbook final : public ISpreadsheet {
 public:
  // `onFinished` gets the path of the written file and an empty error; or,
  // when the file went into a spare folder, that path and why the first place
  // failed; or an empty path and every reason when no folder took it.
  using FinishedHandler = std::function<void(const std::string& path, const std::string& error)>;

  XlsxWorkbook(std::string folder, std::string baseName, RegionalFormats formats,
               FinishedHandler onFinished, std::vector<std::string> spareFolders = {});
  ~XlsxWorkbook() override;

  // Makes the folder if it is missing and reserves the file's name in it.
  // Throws Exception saying what failed and where.
  void AttachOrCreate() override;
  void AddWorkbook() override;
  void SetCell(int row, int column, const CellValue& value) override;
  void SetFontSize(int row, int column, int size) override;
  int RowsPerSheet() const override;
  void AddSheet(const std::string& name) override;
  void AddChart(const ChartDescription& chart) override;
  void Finish() noexcept override;

 private:
  struct Cell {
    CellValue value;
    int fontSize = 0;  // 0: the default font
  };
  struct Sheet {
    std::string name;  // empty: the library's own ("Sheet1")
    std::map<std::pair<int, int>, Cell> cells;
  };
  // Writes every cell into a new workbook at `path`; the reason on failure.
  std::string WriteFile(const std::string& path) const;

  std::string folder_;
  std::string baseName_;
  RegionalFormats formats_;
  FinishedHandler onFinished_;
  std::vector<std::string> spareFolders_;
  std::string path_;
  bool sheetAdded_ = false;
  std::vector<Sheet> sheets_;  // the cells of each worksheet; the last one is filled
  std::optional<ChartDescription> chart_;
};

// A series' cells in a worksheet formula: "=Sheet1!$B$3:$B$290" for one
// range, "=(Sheet1!$B$3:$B$40,Sheet1!$B$42:$B$290)" for several. A sheet name
// other than letters, digits and "_" is quoted.
std::string ChartRangeFormula(const std::string& sheet, int column,
                              const std::vector<RowRange>& ranges);

// Makes the folder and the missing folders above it. Throws Exception naming
// the folder and the system's reason when that fails.
void MakeFolder(const std::string& folder);

}  // namespace ztv
