/*
 * Collects the bank export's cells in memory and turns them into CSV or JSON text once, at Finish.
 * Cells are kept by (row, column) in a sorted map, so rendering walks them in row order and then
 * column order. AddWorkbook must come first: SetCell throws before it, and Finish does nothing
 * without it. The writer's failure is caught and kept as Error instead of being thrown.
 */
#include "TableSheets.h"

#include <exception>
#include <set>
#include <vector>

#include "Errors.h"
#include "TextOutput.h"

namespace ztv::cli {

namespace {
constexpr int kTitleRow = 1;
constexpr int kHeaderRow = 2;
constexpr int kFirstRecordRow = 3;
}  // namespace

void TableSheet::SetCell(int row, int column, const CellValue& value) {
  // A cell set again at the same place replaces the earlier value.
  if (!added_) throw Exception("таблица не создана");
  if (row < 1 || column < 1) throw Exception("ячейка вне таблицы");
  cells_[{row, column}] = value;
}

void TableSheet::Finish() noexcept {
  // Finish renders and writes at most once; a second call, or a call with no workbook added,
  // returns at once and leaves Written false.
  if (finished_ || !added_) return;
  finished_ = true;
  try {
    // Finish is noexcept, so a failure in Render or in the writer is caught and kept as its
    // message in error_.
    writer_(Render());
    written_ = true;
  } catch (const std::exception& e) {
    error_ = e.what();
  } catch (...) {
    error_ = "неизвестная ошибка";
  }
}

// Counts distinct rows from 3 on: cells at (3,1), (3,2) and (5,1) give 2.
int TableSheet::RecordRows() const {
  std::set<int> rows;
  for (const auto& [at, value] : cells_) {
    if (at.first >= kFirstRecordRow) rows.insert(at.first);
  }
  return static_cast<int>(rows.size());
}

// Counts the title and header rows too; 0 when there are no cells.
int TableSheet::LastColumn() const {
  int last = 0;
  for (const auto& [at, value] : cells_) last = std::max(last, at.second);
  return last;
}

std::string TableSheet::PlainText(const CellValue& value) {
  switch (value.kind) {
    case CellValue::Kind::DateTime:
      return IsoDateTime(value.dateTime);
    case CellValue::Kind::Number:
    case CellValue::Kind::Text:
      return value.text;
  }
  return value.text;
}

std::string CsvSheet::Render() const {
  const int columns = LastColumn();
  // Cells come in row order; a row's missing cells stay empty.
  std::map<int, std::map<int, const CellValue*>> rows;
  // The title row is left out, and every other row is padded to the widest column: with 3 columns,
  // a row holding only column 1 gives "x,,".
  for (const auto& [at, value] : cells_) {
    if (at.first != kTitleRow) rows[at.first][at.second] = &value;
  }
  std::string out;
  for (const auto& [r, cells] : rows) {
    for (int c = 1; c <= columns; ++c) {
      if (c > 1) out += ',';
      const auto found = cells.find(c);
      if (found != cells.end()) out += CsvField(PlainText(*found->second));
    }
    out += '\n';
  }
  return out;
}

std::string JsonSheet::Render() const {
  const int columns = LastColumn();
  std::map<int, std::map<int, const CellValue*>> rows;
  // Every row is kept here, the title included, since the title and headers are taken out below.
  for (const auto& [at, value] : cells_) rows[at.first][at.second] = &value;

  const auto cell = [](const CellValue* value) -> std::string {
    if (!value) return "null";
    switch (value->kind) {
      case CellValue::Kind::Number:
        // A number whose text is no JSON number still goes out, as a string.
        return JsonNumber(value->text);
      case CellValue::Kind::DateTime:
      case CellValue::Kind::Text:
        return JsonString(PlainText(*value));
    }
    return "null";
  };
  const auto rowOf = [&](const std::map<int, const CellValue*>& cells) {
    std::string out = "[";
    for (int c = 1; c <= columns; ++c) {
      if (c > 1) out += ",";
      const auto found = cells.find(c);
      out += cell(found == cells.end() ? nullptr : found->second);
    }
    return out + "]";
  };

  std::string out = "{\"title\":";
  // The title: the first cell of its row.
  const auto title = rows.find(kTitleRow);
  out += title == rows.end() || title->second.empty()
             ? "null"
             : JsonString(title->second.begin()->second->text);
  out += ",\n\"columns\":";
  const auto headers = rows.find(kHeaderRow);
  // Without a header row, "columns" is an empty array.
  out += headers == rows.end() ? "[]" : rowOf(headers->second);
  out += ",\n\"rows\":[";
  // A record whose date is impossible has the error's text in place of its
  // time: its time is null, and the text goes into "dateErrors" with the
  // row's place in "rows" (from 0).
  std::vector<std::string> dateErrors;
  // k counts only record rows, so a date error's "row" is that row's index in the "rows" array.
  int k = 0;
  for (auto& [r, cells] : rows) {
    if (r < kFirstRecordRow) continue;
    const auto time = cells.find(1);
    // Text in column 1 of a record is taken as the error that replaced its date; erasing the cell
    // makes rowOf write null there.
    if (time != cells.end() && time->second->kind == CellValue::Kind::Text) {
      dateErrors.push_back("{\"row\":" + std::to_string(k) +
                           ",\"error\":" + JsonString(time->second->text) + "}");
      cells.erase(time);
    }
    out += k++ == 0 ? "\n" : ",\n";
    out += rowOf(cells);
  }
  out += "\n]";
  if (!dateErrors.empty()) {
    out += ",\n\"dateErrors\":[";
    for (std::size_t i = 0; i < dateErrors.size(); ++i) out += (i ? "," : "") + dateErrors[i];
    out += "]";
  }
  out += "}\n";
  return out;
}

}  // namespace ztv::cli
