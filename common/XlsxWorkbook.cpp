/*
 * Collects cells in memory, sheet by sheet, and writes them as an .xlsx file through libxlsxwriter
 * only when the workbook is finished. AttachOrCreate reserves an empty file, and AddWorkbook
 * starts the first sheet. SetCell, SetFontSize and AddSheet work on the last sheet, and AddChart
 * keeps one chart description. Finish, also run by the destructor, writes the file and falls back
 * to the spare folders in order if the write fails. It then resets all state and reports the saved
 * path and the error to the handler.
 */
#include "XlsxWorkbook.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Errors.h"
#include "FileSystem.h"
#include "SpreadsheetValues.h"
#include "WorkbookDisk.h"

namespace ztv {

namespace {
// The width of column A, in the library's column width units.
constexpr double kDateColumnWidth = 19;
constexpr const char* kExtension = ".xlsx";
// The charts: right of the table from column G, each 720 x 260 pixels.
constexpr lxw_col_t kChartColumn = 6;
// With the library's default chart of 480 by 288 pixels, these scales give 720 by 260.
// kChartHeight steps each following chart down by that height, so the charts stack without
// overlapping.
constexpr double kChartWidthScale = 1.5;   // of libxlsxwriter's 480 pixels
constexpr double kChartHeightScale = 260.0 / 288.0;
constexpr int kChartHeight = 260;
// A chart of a single time stamp spans an hour either side of it.
constexpr double kLonePointMargin = 1.0 / 24;
}  // namespace

namespace {

std::string SystemReason(int error) {
  return std::strerror(error);
}

// The library writes the numbers of the file with printf.
using CNumericLocale = CNumbersOnThisThread;

std::string SheetReference(const std::string& sheet) {
  // A name made only of ASCII letters, digits and underscores goes unquoted. Any other name, empty
  // included, is wrapped in single quotes with inner quotes doubled, so A'B becomes 'A''B'.
  bool plain = !sheet.empty();
  for (const char c : sheet) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') plain = false;
  }
  if (plain) return sheet;
  std::string quoted = "'";
  for (const char c : sheet) {
    quoted += c;
    if (c == '\'') quoted += c;
  }
  quoted += "'";
  return quoted;
}

// The chart of one measurement, over the whole time span of the table.
lxw_chart* MeasurementChart(lxw_workbook* workbook, const std::string& sheetName,
                            const ChartDescription& description,
                            const ChartedMeasurement& measurement, const std::string& timeFormat) {
  lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_SCATTER_STRAIGHT);
  // A null chart or series is passed back as null, and WriteFile counts it as an allocation
  // failure.
  if (!chart) return nullptr;
  const std::string times =
      ChartRangeFormula(sheetName, description.timeColumn, description.ranges);
  const std::string values = ChartRangeFormula(sheetName, measurement.column, description.ranges);
  lxw_chart_series* series = chart_add_series(chart, times.c_str(), values.c_str());
  if (!series) return nullptr;
  // Named by its column's header, which says the unit.
  chart_series_set_name_range(series, sheetName.c_str(), kFirstDataRow - 2,
                              static_cast<lxw_col_t>(measurement.column - 1));
  chart_title_set_name(chart, measurement.Label().c_str());
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  // Blank rows (no record, not read) break the line: never drawn as zeros.
  chart_show_blanks_as(chart, LXW_CHART_BLANKS_AS_GAP);

  // The time axis: the stamps' own date-time format, the same span in every chart.
  chart_axis_set_num_format(chart->x_axis, timeFormat.c_str());
  double from = OleAutomationDate(description.earliest);
  double to = OleAutomationDate(description.latest);
  // When the earliest and latest stamps coincide, the axis would have no width. The margin widens
  // it to two hours centred on the single point.
  if (to <= from) {
    from -= kLonePointMargin;
    to += kLonePointMargin;
  }
  chart_axis_set_min(chart->x_axis, from);
  chart_axis_set_max(chart->x_axis, to);

  chart_axis_set_name(chart->y_axis, measurement.unit.c_str());
  if (measurement.scale == AxisScale::Logarithmic) {
    chart_axis_set_log_base(chart->y_axis, 10);
    // The bounds are whole powers of ten taken from the description's decade range, so the
    // logarithmic axis starts and ends on a decade.
    chart_axis_set_min(chart->y_axis, PowerOfTen(description.doseDecades.lowest));
    chart_axis_set_max(chart->y_axis, PowerOfTen(description.doseDecades.highest));
    // Powers of ten as 1E-07, not 0.0000001.
    chart_axis_set_num_format(chart->y_axis, "0E+00");
    // The time axis stays at the bottom of the plot (not at 1 Sv/h).
    chart_axis_set_crossing_min(chart->y_axis);
  }
  return chart;
}

}  // namespace

std::string ChartRangeFormula(const std::string& sheet, int column,
                              const std::vector<RowRange>& ranges) {
  // Several ranges become a parenthesised union, while a single range stays bare. Two ranges on
  // sheet Data give =(Data!first,Data!second), and a sheet name needing quotes is quoted in each
  // part.
  const std::string prefix = SheetReference(sheet) + "!";
  std::string formula = "=";
  if (ranges.size() != 1) formula += "(";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) formula += ",";
    formula += prefix;
    formula += CellRangeAddress(column, ranges[i]);
  }
  if (ranges.size() != 1) formula += ")";
  return formula;
}

void MakeFolder(const std::string& folder) {
  // An empty folder name throws before anything touches the disk.
  if (folder.empty()) throw Exception("не задана папка для книги");
  MakeFoldersOnDisk(folder);
}

XlsxWorkbook::XlsxWorkbook(std::string folder, std::string baseName, RegionalFormats formats,
                           FinishedHandler onFinished, std::vector<std::string> spareFolders)
    : folder_(std::move(folder)),
      baseName_(std::move(baseName)),
      formats_(std::move(formats)),
      onFinished_(std::move(onFinished)),
      spareFolders_(std::move(spareFolders)) {}

XlsxWorkbook::~XlsxWorkbook() {
  Finish();
}

void XlsxWorkbook::AttachOrCreate() {
  // Only the first call reserves a file. Later calls keep the reserved path until Finish clears
  // it.
  if (!path_.empty()) return;
  MakeFolder(folder_);
  path_ = ReserveNewFile(folder_, baseName_, kExtension);
}

void XlsxWorkbook::AddWorkbook() {
  if (path_.empty()) throw Exception("Книга не создана");
  sheetAdded_ = true;
  // Starting the workbook discards any earlier sheets and leaves one unnamed sheet. Its name is
  // left to the library when the file is written.
  sheets_.assign(1, Sheet{});
}

void XlsxWorkbook::SetCell(int row, int column, const CellValue& value) {
  if (!sheetAdded_) throw Exception("Лист не создан");
  // Rows and columns are 1-based here and checked against the library's limits. WriteFile
  // subtracts 1 from each.
  if (row < 1 || column < 1 || row > LXW_ROW_MAX || column > LXW_COL_MAX) {
    throw Exception("Ячейка вне листа: строка " + std::to_string(row) + ", столбец " +
                    std::to_string(column) + " (в листе " + std::to_string(LXW_ROW_MAX) +
                    " строк и " + std::to_string(LXW_COL_MAX) + " столбцов)");
  }
  // Cells go to the last sheet added. Setting a cell again replaces its value but keeps its font
  // size.
  sheets_.back().cells[{row, column}].value = value;
}

int XlsxWorkbook::RowsPerSheet() const {
  return static_cast<int>(LXW_ROW_MAX);
}

void XlsxWorkbook::AddSheet(const std::string& name) {
  if (!sheetAdded_) throw Exception("Книга не создана");
  // The names Excel takes: up to 31 characters, none of []:*?/\, unique.
  if (name.empty() || name.find_first_of("[]:*?/\\") != std::string::npos ||
      lxw_utf8_strlen(name.c_str()) > LXW_SHEETNAME_MAX) {
    throw Exception("Недопустимое имя листа «" + name + "»");
  }
  for (const Sheet& sheet : sheets_) {
    if (sheet.name == name) throw Exception("Лист «" + name + "» уже есть");
  }
  sheets_.push_back(Sheet{name, {}});
}

void XlsxWorkbook::AddChart(const ChartDescription& chart) {
  if (!sheetAdded_) throw Exception("Книга не создана");
  // Only one chart description is kept, and a later call replaces it.
  chart_ = chart;
}

void XlsxWorkbook::SetFontSize(int row, int column, int size) {
  if (!sheetAdded_) throw Exception("Книга не создана");
  auto& cells = sheets_.back().cells;
  auto found = cells.find({row, column});
  if (found == cells.end()) {
    // A font size on a cell that holds nothing creates an empty text cell to carry it.
    SetCell(row, column, CellValue::Text(""));
    found = cells.find({row, column});
  }
  found->second.fontSize = size;
}

std::string XlsxWorkbook::WriteFile(const std::string& path) const {
  // Asked first, the system names the reason a file cannot be written.
  if (const std::string reason = FileWriteError(path); !reason.empty())
    return "не удалось записать файл " + path + ": " + reason;

  // Kept alive until the function returns, so it also covers workbook_close, where the library
  // writes out the file.
  const CNumericLocale numbers;
  lxw_workbook_options options{};
  // Each worksheet is written row by row, in order: the library keeps only
  // the row at hand (and writes its text inline), not every cell again.
  options.constant_memory = LXW_TRUE;
  // A null tmpdir leaves the temporary files of constant-memory mode in the library's default
  // folder.
  options.tmpdir = nullptr;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (!workbook) return "не удалось создать книгу " + path;
  lxw_error error = LXW_NO_ERROR;
  lxw_worksheet* firstSheet = nullptr;

  // Formats are created once per write and reused. There is one format per font size and two date
  // formats, picked by whether a stamp has a time of day. Each date format is built from the first
  // stamp of its kind.
  std::map<int, lxw_format*> fontFormats;
  lxw_format* dateFormats[2] = {nullptr, nullptr};
  auto dateFormat = [&](const DateTime& stamp) {
    lxw_format*& format = dateFormats[HasTimeOfDay(stamp) ? 1 : 0];
    if (!format) {
      format = workbook_add_format(workbook);
      format_set_num_format(format, SpreadsheetStampFormat(stamp, formats_).c_str());
    }
    return format;
  };
  for (const Sheet& cells : sheets_) {
    if (error != LXW_NO_ERROR) break;
    lxw_worksheet* sheet =
        workbook_add_worksheet(workbook, cells.name.empty() ? nullptr : cells.name.c_str());
    if (!sheet) {
      error = LXW_ERROR_MEMORY_MALLOC_FAILED;
      break;
    }
    if (!firstSheet) firstSheet = sheet;
    worksheet_set_column(sheet, 0, 0, kDateColumnWidth, nullptr);
    // The cell map is ordered by row, then column, which gives the row-by-row order that
    // constant-memory mode writes in.
    for (auto it = cells.cells.begin(); error == LXW_NO_ERROR && it != cells.cells.end(); ++it) {
      const auto r = static_cast<lxw_row_t>(it->first.first - 1);
      const auto c = static_cast<lxw_col_t>(it->first.second - 1);
      const CellValue& value = it->second.value;
      lxw_format* format = nullptr;
      if (it->second.fontSize > 0) {
        lxw_format*& font = fontFormats[it->second.fontSize];
        if (!font) {
          font = workbook_add_format(workbook);
          format_set_font_size(font, it->second.fontSize);
        }
        format = font;
      }
      switch (value.kind) {
        case CellValue::Kind::Text:
          error = worksheet_write_string(sheet, r, c, value.text.c_str(), format);
          break;
        case CellValue::Kind::Number:
          error = worksheet_write_number(sheet, r, c, value.number, format);
          break;
        case CellValue::Kind::DateTime: {
          const DateTime& d = value.dateTime;
          lxw_datetime stamp{d.year, d.month,  d.day,
                             d.hour, d.minute, static_cast<double>(d.second)};
          // A cell with a font size takes that format in place of a date format.
          error = worksheet_write_datetime(sheet, r, c, &stamp, format ? format : dateFormat(d));
          break;
        }
      }
    }
  }

  // Charts go on the first sheet only. Each is anchored at row 0, column G and moved down by its
  // offset.
  if (firstSheet && error == LXW_NO_ERROR && chart_) {
    lxw_worksheet* sheet = firstSheet;
    const std::string sheetName = sheet->name;
    // The time axis reads as the time column does.
    const std::string timeFormat = SpreadsheetStampFormat(chart_->latest, formats_);
    int top = 0;
    for (const ChartedMeasurement& measurement : chart_->series) {
      lxw_chart* chart = MeasurementChart(workbook, sheetName, *chart_, measurement, timeFormat);
      if (!chart) {
        error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        break;
      }
      lxw_chart_options place{};
      place.y_offset = static_cast<int32_t>(top);
      place.x_scale = kChartWidthScale;
      place.y_scale = kChartHeightScale;
      error = worksheet_insert_chart_opt(sheet, 0, kChartColumn, chart, &place);
      if (error != LXW_NO_ERROR) break;
      top += kChartHeight;
    }
  }

  // errno is cleared so a system error during close can be told apart from a library-only failure.
  // An error from writing the cells or charts takes precedence over one from closing.
  errno = 0;
  const lxw_error closed = workbook_close(workbook);
  const int closeErrno = errno;
  if (error != LXW_NO_ERROR)
    return "не удалось записать книгу " + path + ": " + lxw_strerror(error);
  if (closed != LXW_NO_ERROR) {
    std::string reason = "не удалось записать файл " + path + ": ";
    reason += closeErrno != 0 ? SystemReason(closeErrno) : lxw_strerror(closed);
    return reason;
  }
  return {};
}

// After a failed write, the reserved file is removed and each spare folder is tried in turn with a
// freshly reserved numbered name. Every failure's reason is joined with "; ", and the joined text
// becomes the error only when no copy was saved.
void XlsxWorkbook::Finish() noexcept {
  if (path_.empty()) return;
  std::string saved;
  std::string error;
  try {
    error = WriteFile(path_);
    if (error.empty()) {
      saved = path_;
    } else {
      // Whatever the failed write left there is no workbook.
      RemoveFileOnDisk(path_);
      std::string reasons = error;
      for (const std::string& folder : spareFolders_) {
        try {
          MakeFolder(folder);
          const std::string spare = ReserveNewFile(folder, baseName_, kExtension);
          const std::string failed = WriteFile(spare);
          if (failed.empty()) {
            saved = spare;
            break;
          }
          RemoveFileOnDisk(spare);
          reasons += "; " + failed;
        } catch (const std::exception& e) {
          reasons += std::string("; ") + e.what();
        }
      }
      if (saved.empty()) error = reasons;
    }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "неизвестная ошибка";
  }
  // State is reset whatever happened, so a second Finish, including the destructor's, does
  // nothing.
  path_.clear();
  sheetAdded_ = false;
  sheets_.clear();
  chart_.reset();
  if (!onFinished_) return;
  try {
    // saved is empty when nothing was written, and error is empty on success.
    onFinished_(saved, error);
  } catch (...) {
    // Reporting the file must not take the export down with it.
  }
}

}  // namespace ztv
