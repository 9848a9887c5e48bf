#pragma once
// Where an exported bank goes: a file of ours (the one asked for, or a new
// one under the window's name) or standard output; and the sheet that fills
// it. A file is made, empty, before anything is asked of the instrument, so
// an existing file is never replaced unless --force says so.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Arguments.h"
#include "CommandEnvironment.h"
#include "TableSheets.h"

namespace ztv::cli {

struct Target {
  std::string path;  // empty: standard output
  FileFormat format = FileFormat::Csv;
  bool reserved = false;  // we made the file, empty, to hold the name
  bool byteOrderMark = false;  // a CSV starts with UTF-8's byte-order mark
};

// The file of one bank: -o's file (without --all), or a new file named as the
// window names a bank's workbook (BankFileBaseName), in `folder`, with the
// format's extension. Nothing, with the reason printed and `exitStatus` set,
// when it cannot be had: 2 for an existing file without --force, 1 when the
// folder cannot hold it.
std::optional<Target> ChooseTarget(const Options& options, ICommandEnvironment& env, int bank,
                                   const std::string& folder, int& exitStatus);
// The same with `baseName` for a new file's name (the archive's export).
std::optional<Target> ChooseTarget(const Options& options, ICommandEnvironment& env,
                                   const std::function<std::string()>& baseName,
                                   const std::string& folder, int& exitStatus);

// The sheet that the bank export fills for a target: a CSV or JSON table, or
// the .xlsx workbook. The text is stored, or the workbook written, when the
// export finishes the sheet.
class TargetSheet {
 public:
  TargetSheet(ICommandEnvironment& env, const Target& target);
  TargetSheet(const TargetSheet&) = delete;
  TargetSheet& operator=(const TargetSheet&) = delete;

  // Null when this build cannot write the target's format.
  ISpreadsheet* Sheet() { return table_ ? table_.get() : workbook_.get(); }
  // After Finish: whether the target holds the sheet, and why not.
  bool Written() const;
  std::string Error() const;

 private:
  std::unique_ptr<TableSheet> table_;
  std::unique_ptr<ISpreadsheet> workbook_;
  bool workbookWritten_ = false;
  std::string workbookError_;
};

}  // namespace ztv::cli
