/*
 * ChooseTarget settles where a bank goes, and reserves a new file there, before the instrument is
 * asked. TargetSheet then builds the sheet that writes to that place. The bank overload reads the
 * local clock only through the lambda, so a name is made only when a new file is needed. Failures
 * print their reason and set `exitStatus`; any exception gives exit status 1.
 */
#include "OutputTargets.h"

#include "BankExport.h"
#include "Commands.h"
#include "Errors.h"
#include "NewFile.h"

namespace ztv::cli {

std::optional<Target> ChooseTarget(const Options& options, ICommandEnvironment& env, int bank,
                                   const std::string& folder, int& exitStatus) {
  return ChooseTarget(
      options, env, [&] { return BankFileBaseName(bank, env.LocalClock().Now()); }, folder,
      exitStatus);
}

std::optional<Target> ChooseTarget(const Options& options, ICommandEnvironment& env,
                                   const std::function<std::string()>& baseName,
                                   const std::string& folder, int& exitStatus) {
  Target target;
  target.format = ExportFormat(options);
  // The byte-order mark choice is told whether the CSV goes to standard output: -o "-" without
  // --all.
  target.byteOrderMark = CsvByteOrderMark(options, options.output == "-" && !options.all);
  try {
    // With --all, -o does not name a file; control falls through to a new file in `folder`.
    if (options.output && !options.all) {
      // Standard output: the path stays empty and nothing is reserved.
      if (*options.output == "-") return target;
      target.path = *options.output;
      // Both found from the command line alone, before anything is asked.
      if (env.IsFolder(target.path)) {
        exitStatus = UsageError(
            env, "«" + target.path + "» — папка; -o называет файл (папку — вместе с --all)");
        return std::nullopt;
      }
      if (const std::string folder = FolderOfPath(target.path); !env.IsFolder(folder)) {
        exitStatus = UsageError(env, "нет папки «" + folder + "» для файла «" + target.path + "»");
        return std::nullopt;
      }
      // Without --force the file must be newly made. With --force nothing is made here, and the
      // existing file is replaced when the sheet is stored.
      if (!options.force) {
        if (!env.MakeNewFile(target.path)) {
          exitStatus = UsageError(env, "файл «" + target.path + "» уже есть; --force заменит его");
          return std::nullopt;
        }
        target.reserved = true;
      }
      return target;
    }
    // ReserveNewFile tries names through MakeNewFile, which makes each file empty, so the name
    // found is held by our file.
    target.path = ReserveNewFile(folder, baseName(),
                                 FormatExtension(target.format),
                                 [&env](const std::string& path) { return env.MakeNewFile(path); });
    target.reserved = true;
    return target;
  } catch (const std::exception& e) {
    PrintLine(env.Err(), std::string("ztv-cli: ") + e.what());
    exitStatus = kExitFailed;
    return std::nullopt;
  }
}

TargetSheet::TargetSheet(ICommandEnvironment& env, const Target& target) {
  // The path is captured by value, so the store does not depend on `target` after construction. An
  // empty path writes to Out and throws if that write fails.
  const auto store = [&env, path = target.path](const std::string& text) {
    if (!path.empty()) {
      env.StoreFile(path, text);
    } else if (!env.Out().Write(text)) {
      throw Exception("не удалось записать строки на стандартный вывод");
    }
  };
  switch (target.format) {
    case FileFormat::Csv:
      table_ = std::make_unique<CsvSheet>(store, target.byteOrderMark);
      break;
    case FileFormat::Json:
      table_ = std::make_unique<JsonSheet>(store);
      break;
    case FileFormat::Xlsx:
      // For .xlsx only the workbook's completion callback sets Written and Error. `this` is
      // captured, so the callback must not outlive this TargetSheet.
      workbook_ =
          env.MakeWorkbook(target.path, env.Regional().Current(), [this](const std::string& error) {
            workbookWritten_ = error.empty();
            workbookError_ = error;
          });
      break;
  }
}

// `table_` is null for .xlsx, so the workbook's fields answer. They stay false and empty until the
// callback runs.
bool TargetSheet::Written() const {
  return table_ ? table_->Written() : workbookWritten_;
}

std::string TargetSheet::Error() const {
  return table_ ? table_->Error() : workbookError_;
}

}  // namespace ztv::cli
