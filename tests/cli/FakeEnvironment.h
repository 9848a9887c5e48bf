#pragma once
// The commands' environment for the tests: the fake instrument of tests/core
// behind the exchange, on its virtual clock; text streams, settings and files
// in memory.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandEnvironment.h"
#include "Errors.h"
#include "FakeInstrument.h"
#include "LogImport.h"
#include "NewFile.h"
#include "SerialExchange.h"

namespace ztv::cli::test {

using namespace ztv::test;

class TextBuffer final : public ITextStream {
 public:
  bool Write(std::string_view text) override {
    if (fails) return false;
    this->text += text;
    return true;
  }
  std::string text;
  bool fails = false;
};

// The window's settings key: values by name; a name in `unreadable` throws as
// a value of the wrong type does.
class MemorySettingsKey final : public ISettingsKey {
 public:
  std::optional<std::string> Read(const std::string& name) override {
    if (unreadable.count(name)) throw Exception("not a string: " + name);
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void Write(const std::string& name, const std::string& value) override { values[name] = value; }
  std::map<std::string, std::string> values;
  std::set<std::string> unreadable;
};

class FakeEnvironment final : public ICommandEnvironment {
 public:
  FakeEnvironment() { settingsKey.emplace(); }
  ~FakeEnvironment() override {
    if (!archiveFolder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(archiveFolder_, ec);
    }
  }
  FakeEnvironment(const FakeEnvironment&) = delete;
  FakeEnvironment& operator=(const FakeEnvironment&) = delete;

  ITextStream& Out() override { return out; }
  ITextStream& Err() override { return err; }
  bool ProgressLine() override { return progressLine; }
  int TerminalColumns() override { return terminalColumns; }
  void CatchInterrupts() override { ++interruptsCaught; }
  int Interrupts() override { return interruptsAt ? interruptsAt() : 0; }
  bool Terminated() override { return terminated && Interrupts() > 0; }

  std::vector<SerialPortInfo> SerialPorts() override { return ports; }
  std::unique_ptr<ISettingsKey> WindowSettings() override {
    ++settingsOpened;
    if (!settingsKey) return nullptr;
    return std::make_unique<MemorySettingsKey>(*settingsKey);
  }
  ILocalClock& LocalClock() override { return localClock; }
  IMonotonicClock& Clock() override { return session.clock; }
  const IRegionalSettings& Regional() override { return regional; }
  std::unique_ptr<IDeviceExchange> MakeExchange(const std::string& device, bool fast,
                                                IEscapeProbe& escape,
                                                IStatusLine& status) override {
    exchanges.push_back({device, fast});
    auto exchange =
        std::make_unique<SerialExchange>(session.port, session.clock, escape, status, [device] {
          return PortBoxChoice{-1, device};
        });
    exchange->SetFastExchange(fast);
    return exchange;
  }

  // The user's archive: a real file, in a temporary folder of this
  // environment's own (never the user's), unless a test names another.
  std::string ArchivePath() override {
    if (archivePath) return *archivePath;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && archiveFolder_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("ztv-cli-archive-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) archiveFolder_ = candidate.string();
    }
    if (archiveFolder_.empty()) throw std::runtime_error("no temporary folder");
    return archiveFolder_ + "/archive.sqlite";
  }
  std::int64_t UtcNowMs() override { return utcNowMs; }
  // A file of `files`, handed out `inputPiece` bytes at a time.
  class InputOf final : public IInputFile {
   public:
    InputOf(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
    std::size_t Read(char* buffer, std::size_t size) override {
      const std::size_t n = std::min({size, piece_, text_.size() - at_});
      text_.copy(buffer, n, at_);
      at_ += n;
      return n;
    }

   private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
  };
  std::unique_ptr<IInputFile> OpenInputFile(const std::string& path) override {
    const auto file = files.find(path);
    if (file == files.end()) {
      throw Exception("не удалось прочитать файл " + path + ": No such file or directory");
    }
    return std::make_unique<InputOf>(file->second, inputPiece);
  }
  std::vector<RegionalFormats> LogDateForms() override {
    return UsualLogDateForms(regional.Current());
  }
  bool MakeNewFile(const std::string& path) override {
    if (files.count(path)) return false;
    if (!folders.count(FolderOfPath(path))) {
      throw Exception("не удалось создать файл " + path + ": No such file or directory");
    }
    files[path] = "";
    return true;
  }
  bool IsFolder(const std::string& path) override { return folders.count(path) > 0; }
  void StoreFile(const std::string& path, const std::string& text) override {
    if (unwritable.count(path)) {
      throw Exception("не удалось записать файл " + path + ": No space left on device");
    }
    files[path] = text;
  }
  bool RemoveFile(const std::string& path) override {
    removed.push_back(path);
    return files.erase(path) > 0;
  }
  std::unique_ptr<ILogFile> MakeLogFile(const std::string& path) override {
    logPaths.push_back(path);
    return std::make_unique<LogFileOf>(logFile, logOpenError);
  }
  std::unique_ptr<ISpreadsheet> MakeWorkbook(
      const std::string& path, const RegionalFormats& /*formats*/,
      std::function<void(const std::string& error)> finished) override {
    if (!xlsxWriter) return nullptr;
    return std::make_unique<WorkbookOf>(*this, path, std::move(finished));
  }

  // ---- what the tests set and look at
  TextBuffer out;
  TextBuffer err;
  bool progressLine = false;
  int terminalColumns = 0;
  int interruptsCaught = 0;
  std::function<int()> interruptsAt;  // Ctrl+C presses so far; none: no presses
  bool terminated = false;            // the interrupts are requests to end the program (SIGTERM)
  std::vector<SerialPortInfo> ports;
  std::optional<MemorySettingsKey> settingsKey;  // none: the key cannot be opened
  int settingsOpened = 0;
  FakeLocalClock localClock;
  FixedRegionalSettings regional{RegionalFormats::Russian()};
  std::size_t inputPiece = 7;  // bytes a read of a file gives at most
  FakeSession session;  // the instrument on its port, and the virtual clock

  struct Exchange {
    std::string device;
    bool fast = false;
  };
  std::vector<Exchange> exchanges;

  std::map<std::string, std::string> files;
  std::set<std::string> folders{"."};
  std::set<std::string> unwritable;
  std::vector<std::string> removed;

  FakeLogFile logFile;
  std::string logOpenError;  // why the log file does not open, as the system says
  std::vector<std::string> logPaths;

  std::optional<std::string> archivePath;  // none: a temporary one of its own
  std::int64_t utcNowMs = 1773130000000;

  bool xlsxWriter = true;
  FakeSpreadsheet workbook;     // every workbook's cells
  std::string workbookFailure;  // why a finished workbook is not written; empty: it is

 private:
  std::string archiveFolder_;

  class LogFileOf final : public ILogFile {
   public:
    LogFileOf(FakeLogFile& file, std::string openError)
        : file_(file), openError_(std::move(openError)) {}
    bool OpenForAppend() override { return file_.OpenForAppend(); }
    std::string OpenError() const override { return openError_; }
    void WriteLine(const std::string& line) override { file_.WriteLine(line); }
    void Close() override { file_.Close(); }

   private:
    FakeLogFile& file_;
    std::string openError_;
  };

  // The shared FakeSpreadsheet, and a file "xlsx" at the path once finished.
  class WorkbookOf final : public ISpreadsheet {
   public:
    WorkbookOf(FakeEnvironment& env, std::string path,
               std::function<void(const std::string&)> finished)
        : env_(env), path_(std::move(path)), finished_(std::move(finished)) {}
    void AttachOrCreate() override { env_.workbook.AttachOrCreate(); }
    void AddWorkbook() override {
      env_.workbook.AddWorkbook();
      added_ = true;
    }
    void SetCell(int row, int column, const CellValue& value) override {
      env_.workbook.SetCell(row, column, value);
    }
    void SetFontSize(int row, int column, int size) override {
      env_.workbook.SetFontSize(row, column, size);
    }
    int RowsPerSheet() const override { return env_.workbook.RowsPerSheet(); }
    void AddSheet(const std::string& name) override { env_.workbook.AddSheet(name); }
    void AddChart(const ChartDescription& chart) override { env_.workbook.AddChart(chart); }
    void Finish() noexcept override {
      env_.workbook.Finish();
      if (!added_ || finishedOnce_) return;
      finishedOnce_ = true;
      if (env_.workbookFailure.empty()) env_.files[path_] = "xlsx";
      finished_(env_.workbookFailure);
    }

   private:
    FakeEnvironment& env_;
    std::string path_;
    std::function<void(const std::string&)> finished_;
    bool added_ = false;
    bool finishedOnce_ = false;
  };
};

}  // namespace ztv::cli::test
