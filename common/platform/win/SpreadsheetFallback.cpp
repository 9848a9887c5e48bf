/*
 * Forwards every workbook call to whichever of two spreadsheets AttachOrCreate managed to start.
 * The first is tried on each call. The maker builds the second only on the first failure, and it
 * is kept for later calls. active_ points at the one in use and Finish clears it, so any call
 * before AttachOrCreate or after Finish throws.
 */
#include "SpreadsheetFallback.h"

#include <utility>

#include "Errors.h"

namespace ztv {

SpreadsheetFallback::SpreadsheetFallback(std::unique_ptr<ISpreadsheet> first, Maker second,
                                         std::function<void(const std::string&)> fellBack)
    : first_(std::move(first)), makeSecond_(std::move(second)), fellBack_(std::move(fellBack)) {}

SpreadsheetFallback::~SpreadsheetFallback() {
  Finish();
}

void SpreadsheetFallback::AttachOrCreate() {
  Finish();
  std::string reason;
  try {
    first_->AttachOrCreate();
    active_ = first_.get();
    return;
  } catch (const std::exception& e) {
    // What it half-started (an instance that failed its first calls) goes.
    first_->Finish();
    reason = e.what();
  }
  // Made only once; a later fallback reuses it.
  if (!second_ && makeSecond_) second_ = makeSecond_();
  if (!second_) throw Exception(reason);
  try {
    second_->AttachOrCreate();
  } catch (const std::exception& e) {
    second_->Finish();
    // The message gives the first reason, then a semicolon, then the second's.
    throw Exception(reason + "; " + e.what());
  }
  active_ = second_.get();
  if (fellBack_) fellBack_(reason);
}

ISpreadsheet& SpreadsheetFallback::Active() {
  if (!active_) throw Exception("Программа для книги не запущена");
  return *active_;
}

void SpreadsheetFallback::AddWorkbook() {
  Active().AddWorkbook();
}

void SpreadsheetFallback::SetCell(int row, int column, const CellValue& value) {
  Active().SetCell(row, column, value);
}

void SpreadsheetFallback::SetFontSize(int row, int column, int size) {
  Active().SetFontSize(row, column, size);
}

void SpreadsheetFallback::AddChart(const ChartDescription& chart) {
  Active().AddChart(chart);
}

void SpreadsheetFallback::Finish() noexcept {
  // Cleared first, so the destructor's call after an explicit Finish does nothing.
  ISpreadsheet* active = std::exchange(active_, nullptr);
  if (active) active->Finish();
}

}  // namespace ztv
