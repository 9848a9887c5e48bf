#pragma once
// The bank workbook as a text table: CSV or JSON, fed by the bank export
// through SetCell like any spreadsheet. Row 1 is the title, row 2 the column
// headers, rows 3 on the records; a record that was empty or not read has no
// row. The text is made and handed to the writer once, when the export ends
// (Finish), with every row read so far. Plain C++; the writer does the I/O.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "OperationInterfaces.h"

namespace ztv::cli {

class TableSheet : public ISpreadsheet {
 public:
  // Stores the finished text; throws Exception saying what failed and where.
  using Writer = std::function<void(const std::string& text)>;

  explicit TableSheet(Writer writer) : writer_(std::move(writer)) {}

  void AttachOrCreate() override {}
  void AddWorkbook() override { added_ = true; }
  void SetCell(int row, int column, const CellValue& value) override;
  void SetFontSize(int, int, int) override {}
  void AddChart(const ChartDescription&) override {}  // a table has no charts
  void Finish() noexcept override;

  // After Finish: whether the text was stored, and why not.
  bool Written() const { return written_; }
  const std::string& Error() const { return error_; }
  // The record rows so far.
  int RecordRows() const;

  // The table as text.
  virtual std::string Render() const = 0;

 protected:
  // The cell's text in the table: numbers as the tool writes them (with "."),
  // time stamps in ISO 8601 (2024-05-20T10:30:00), texts as they are.
  static std::string PlainText(const CellValue& value);
  int LastColumn() const;

  std::map<std::pair<int, int>, CellValue> cells_;

 private:
  Writer writer_;
  bool added_ = false;
  bool finished_ = false;
  bool written_ = false;
  std::string error_;
};

// Comma-separated, UTF-8, lines ending in CR LF (RFC 4180): the header row,
// then one row per record. The title is left out. With `byteOrderMark`, the
// text starts with UTF-8's byte-order mark (EF BB BF), by which Excel knows
// the encoding.
class CsvSheet final : public TableSheet {
 public:
  explicit CsvSheet(Writer writer, bool byteOrderMark = false)
      : TableSheet(std::move(writer)), byteOrderMark_(byteOrderMark) {}
  std::string Render() const override;

 private:
  bool byteOrderMark_;
};

// {"title": ..., "columns": [headers], "rows": [[time, numbers...], ...]}:
// numbers as JSON numbers, time stamps as ISO 8601 strings; one row a line.
// A record with an impossible date has null for its time, and the text that
// stood in its place in a member after "rows":
// "dateErrors": [{"row": <its place in rows, from 0>, "error": <text>}, ...]
// (only when there is such a record).
class JsonSheet final : public TableSheet {
 public:
  using TableSheet::TableSheet;
  std::string Render() const override;
};

}  // namespace ztv::cli
