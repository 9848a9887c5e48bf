#pragma once
// The bank workbook in the first spreadsheet program that can be reached:
// Excel, and an .xlsx workbook file when Excel cannot be attached to or
// started, so that a PC without Excel still gets the bank.

#include <functional>
#include <memory>
#include <string>

#include "OperationInterfaces.h"

namespace ztv {

class SpreadsheetFallback final : public ISpreadsheet {
 public:
  using Maker = std::function<std::unique_ptr<ISpreadsheet>()>;

  // `second` is made only when `first` cannot attach or start; `fellBack`
  // then gets the first one's reason.
  SpreadsheetFallback(std::unique_ptr<ISpreadsheet> first, Maker second,
                      std::function<void(const std::string& reason)> fellBack = {});
  ~SpreadsheetFallback() override;

  // The first program, else the second. When neither can start, throws
  // Exception with both reasons, the first one's first.
  void AttachOrCreate() override;
  void AddWorkbook() override;
  void SetCell(int row, int column, const CellValue& value) override;
  void SetFontSize(int row, int column, int size) override;
  void AddChart(const ChartDescription& chart) override;
  void Finish() noexcept override;

 private:
  ISpreadsheet& Active();

  std::unique_ptr<ISpreadsheet> first_;
  Maker makeSecond_;
  std::function<void(const std::string& reason)> fellBack_;
  std::unique_ptr<ISpreadsheet> second_;
  ISpreadsheet* active_ = nullptr;
};

}  // namespace ztv
