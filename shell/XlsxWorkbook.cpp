/*
 * Writes a bank export into a new .xlsx file through libxlsxwriter. AttachOrCreate reserves a
 * fresh file name and opens a workbook on it, AddWorkbook then adds its one sheet, and SetCell and
 * SetFontSize write cells in that order of calls. Cells of the head rows are remembered, so that a
 * later font change can rewrite them with the new format. Finish, also run by the destructor,
 * writes the file and reports its path or the error to the handler.
 */
#include "XlsxWorkbook.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>

#include "Errors.h"
#include "SpreadsheetValues.h"

namespace ztv {

namespace {
// SetCell keeps the cells of rows 1 and 2 in head_; SetFontSize on any other cell writes it as
// empty text.
constexpr int kHeadRows = 2;
constexpr double kDateColumnWidth = 19;
}  // namespace

std::string ReserveNewFile(const std::string& folder, const std::string& baseName) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // Tries name.xlsx, then name (2).xlsx, and so on up to name (9999).xlsx.
  for (int n = 1; n < 10000; ++n) {
    const std::string path =
        dir + baseName + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".xlsx";
    // O_EXCL makes the creation fail with EEXIST when the name is taken, so an existing file is
    // never reused; any other error throws at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      throw Exception("Не удалось создать файл " + path + ": " + std::strerror(errno));
    }
  }
  throw Exception("Не удалось подобрать новое имя файла в " + folder);
}

XlsxWorkbook::XlsxWorkbook(std::string folder, std::string baseName, RegionalFormats formats,
                           FinishedHandler onFinished)
    : folder_(std::move(folder)),
      baseName_(std::move(baseName)),
      formats_(std::move(formats)),
      onFinished_(std::move(onFinished)) {}

XlsxWorkbook::~XlsxWorkbook() {
  Finish();
}

void XlsxWorkbook::AttachOrCreate() {
  if (workbook_) return;
  // The reserved empty file is the one workbook_close later writes over.
  path_ = ReserveNewFile(folder_, baseName_);
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  options.tmpdir = nullptr;
  workbook_ = workbook_new_opt(path_.c_str(), &options);
  if (!workbook_) {
    ::unlink(path_.c_str());
    const std::string failed = path_;
    path_.clear();
    throw Exception("Не удалось создать книгу " + failed);
  }
}

void XlsxWorkbook::AddWorkbook() {
  if (!workbook_) throw Exception("Книга не создана");
  if (sheet_) return;
  sheet_ = workbook_add_worksheet(workbook_, nullptr);
  if (!sheet_) throw Exception("Не удалось добавить лист");
  worksheet_set_column(sheet_, 0, 0, kDateColumnWidth, nullptr);
}

lxw_format* XlsxWorkbook::DateFormat(const DateTime& stamp) {
  // One cached format for stamps with a time of day and one for dates alone, made on first use
  // from that first stamp.
  lxw_format*& format = HasTimeOfDay(stamp) ? dateTimeFormat_ : dateFormat_;
  if (!format) {
    format = workbook_add_format(workbook_);
    format_set_num_format(format, SpreadsheetStampFormat(stamp, formats_).c_str());
  }
  return format;
}

void XlsxWorkbook::Write(int row, int column, const CellValue& value, lxw_format* format) {
  if (!sheet_) throw Exception("Лист не создан");
  // Callers count from 1 and libxlsxwriter from 0: cell (1, 1) becomes (0, 0), that is A1.
  const auto r = static_cast<lxw_row_t>(row - 1);
  const auto c = static_cast<lxw_col_t>(column - 1);
  lxw_error error = LXW_NO_ERROR;
  switch (value.kind) {
    case CellValue::Kind::Text:
      error = worksheet_write_string(sheet_, r, c, value.text.c_str(), format);
      break;
    case CellValue::Kind::Number:
      error = worksheet_write_number(sheet_, r, c, value.number, format);
      break;
    case CellValue::Kind::DateTime: {
      const DateTime& d = value.dateTime;
      lxw_datetime stamp{d.year, d.month, d.day, d.hour, d.minute, static_cast<double>(d.second)};
      // A format passed in (from SetFontSize) is used in place of the date format.
      error = worksheet_write_datetime(sheet_, r, c, &stamp, format ? format : DateFormat(d));
      break;
    }
  }
  if (error != LXW_NO_ERROR) throw Exception(lxw_strerror(error));
}

void XlsxWorkbook::SetCell(int row, int column, const CellValue& value) {
  Write(row, column, value, nullptr);
  if (row <= kHeadRows) head_[{row, column}] = value;
}

void XlsxWorkbook::SetFontSize(int row, int column, int size) {
  if (!workbook_) throw Exception("Книга не создана");
  lxw_format* format = workbook_add_format(workbook_);
  format_set_font_size(format, size);
  auto it = head_.find({row, column});
  Write(row, column, it != head_.end() ? it->second : CellValue::Text(""), format);
}

void XlsxWorkbook::Finish() noexcept {
  if (!workbook_) return;
  // The members are cleared before closing, so a second Finish, such as the destructor's, returns
  // at once.
  lxw_workbook* workbook = workbook_;
  workbook_ = nullptr;
  sheet_ = nullptr;
  dateFormat_ = dateTimeFormat_ = nullptr;
  head_.clear();
  const lxw_error error = workbook_close(workbook);
  if (!onFinished_) return;
  try {
    if (error == LXW_NO_ERROR) {
      onFinished_(path_, std::string());
    } else {
      ::unlink(path_.c_str());
      onFinished_(std::string(), std::string(lxw_strerror(error)) + ": " + path_);
    }
  } catch (...) {
    // Reporting the file must not take the export down with it.
  }
}

}  // namespace ztv
