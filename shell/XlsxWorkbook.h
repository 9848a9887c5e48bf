#pragma once
// The bank workbook as an .xlsx file, for systems without Excel automation.
//
// The file goes into a folder (the user's documents) under a new name that
// never replaces an existing file. Numbers and time stamps are stored as real
// numbers and date-time cells, so they can be sorted and charted. Finish()
// writes the file with everything written so far and hands its path on.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "OperationPorts.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace ztv {

class XlsxWorkbook final : public ISpreadsheet {
 public:
  // `onFinished` gets the path of the written file, or an empty path and the
  // reason when the file could not be written.
  using FinishedHandler = std::function<void(const std::string& path, const std::string& error)>;

  XlsxWorkbook(std::string folder, std::string baseName, RegionalFormats formats,
               FinishedHandler onFinished);
  ~XlsxWorkbook() override;

  void AttachOrCreate() override;
  void AddWorkbook() override;
  void SetCell(int row, int column, const CellValue& value) override;
  void SetFontSize(int row, int column, int size) override;
  void Finish() noexcept override;

  const std::string& Path() const { return path_; }

 private:
  void Write(int row, int column, const CellValue& value, lxw_format* format);
  lxw_format* DateFormat(const DateTime& stamp);

  std::string folder_;
  std::string baseName_;
  RegionalFormats formats_;
  FinishedHandler onFinished_;
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* dateFormat_ = nullptr;
  lxw_format* dateTimeFormat_ = nullptr;
  // Cells of the head rows, kept so a later font change can rewrite them.
  std::map<std::pair<int, int>, CellValue> head_;
};

// A path in `folder` named `baseName`.xlsx, or `baseName` (2).xlsx and so on,
// that did not exist and now does (created empty, so nothing else takes it).
// Throws Exception when the folder cannot hold a new file.
std::string ReserveNewFile(const std::string& folder, const std::string& baseName);

}  // namespace ztv
