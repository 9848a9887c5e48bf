#include "SystemEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSerialPortInfo>
#include <QString>
#include <cstdio>

#include "Archive.h"
#include "Console.h"
#include "Errors.h"
#include "FileSystem.h"
#include "LogFile.h"
#include "LogImport.h"
#include "NewFile.h"
#include "QtSettingsKey.h"
#include "QtText.h"
#include "SerialExchange.h"
#include "Spreadsheet.h"
#include "WorkbookDisk.h"

namespace ztv::cli {

namespace {

// A workbook written whole at its end, with no interrupt in between.
class HeldWhileFinishing final : public ISpreadsheet {
 public:
  explicit HeldWhileFinishing(std::unique_ptr<ISpreadsheet> sheet) : sheet_(std::move(sheet)) {}
  ~HeldWhileFinishing() override {
    const InterruptsHeld held;
    sheet_.reset();  // a workbook not finished yet finishes here
  }
  void AttachOrCreate() override { sheet_->AttachOrCreate(); }
  void AddWorkbook() override { sheet_->AddWorkbook(); }
  void SetCell(int row, int column, const CellValue& value) override {
    sheet_->SetCell(row, column, value);
  }
  void SetFontSize(int row, int column, int size) override {
    sheet_->SetFontSize(row, column, size);
  }
  int RowsPerSheet() const override { return sheet_->RowsPerSheet(); }
  void AddSheet(const std::string& name) override { sheet_->AddSheet(name); }
  void AddChart(const ChartDescription& chart) override { sheet_->AddChart(chart); }
  void Finish() noexcept override {
    const InterruptsHeld held;
    sheet_->Finish();
  }

 private:
  std::unique_ptr<ISpreadsheet> sheet_;
};

}  // namespace

SystemEnvironment::SystemEnvironment()
    : out_(OpenStandardStream(stdout)),
      err_(OpenStandardStream(stderr)),
      progressLine_(IsTerminal(stderr)) {}

int SystemEnvironment::TerminalColumns() {
  // Asked anew for each line: the window may have been resized.
  return cli::TerminalColumns(stderr);
}

void SystemEnvironment::CatchInterrupts() {
  cli::CatchInterrupts();
}

int SystemEnvironment::Interrupts() {
  return cli::Interrupts();
}

bool SystemEnvironment::Terminated() {
  return cli::Terminated();
}

std::vector<SerialPortInfo> SystemEnvironment::SerialPorts() {
  std::vector<SerialPortInfo> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerialPortInfo port;
    port.device = ToUtf8(info.systemLocation());
    port.name = ToUtf8(info.portName());
    port.description = ToUtf8(info.description());
    port.manufacturer = ToUtf8(info.manufacturer());
    port.serialNumber = ToUtf8(info.serialNumber());
    if (info.hasVendorIdentifier()) port.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) port.productId = info.productIdentifier();
    ports.push_back(std::move(port));
  }
  return ports;
}

std::unique_ptr<ISettingsKey> SystemEnvironment::WindowSettings() {
  try {
    return std::make_unique<QtSettingsKey>(QString::fromUtf8(kWindowSettingsName));
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<IDeviceExchange> SystemEnvironment::MakeExchange(const std::string& device,
                                                                 bool fast, IEscapeProbe& escape,
                                                                 IStatusLine& status) {
  auto exchange = std::make_unique<SerialExchange>(port_, clock_, escape, status, [device] {
    return PortBoxChoice{-1, device};
  });
  exchange->SetFastExchange(fast);
  return exchange;
}

std::string SystemEnvironment::ArchivePath() {
  return DefaultArchivePath();
}

std::int64_t SystemEnvironment::UtcNowMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

namespace {

class QtInputFile final : public IInputFile {
 public:
  explicit QtInputFile(const std::string& path) : path_(path), file_(ToQString(path)) {
    if (!file_.open(QIODevice::ReadOnly)) Fail();
    if (QFileInfo(file_).isDir()) {
      throw Exception("не удалось прочитать файл " + path_ + ": это папка");
    }
  }
  std::size_t Read(char* buffer, std::size_t size) override {
    const qint64 n = file_.read(buffer, static_cast<qint64>(size));
    if (n < 0) Fail();
    return static_cast<std::size_t>(n);
  }

 private:
  [[noreturn]] void Fail() {
    throw Exception("не удалось прочитать файл " + path_ + ": " + ToUtf8(file_.errorString()));
  }
  std::string path_;
  QFile file_;
};

}  // namespace

std::unique_ptr<IInputFile> SystemEnvironment::OpenInputFile(const std::string& path) {
  return std::make_unique<QtInputFile>(path);
}

std::vector<RegionalFormats> SystemEnvironment::LogDateForms() {
  std::vector<RegionalFormats> forms = UsualLogDateForms(regional_.Current());
  for (RegionalFormats& f : EveryLocalesFormats()) forms.push_back(std::move(f));
  return forms;  // LogLineReader drops the repeats
}

bool SystemEnvironment::MakeNewFile(const std::string& path) {
  if (!ztv::MakeNewFile(path)) return false;
  // Made empty to hold the name: gone again if the program is cut off
  // before anything is written into it.
  RemoveOnAbortIfEmpty(path);
  return true;
}

bool SystemEnvironment::IsFolder(const std::string& path) {
  return QFileInfo(ToQString(path)).isDir();
}

void SystemEnvironment::StoreFile(const std::string& path, const std::string& text) {
  // Written whole and put in place, or not at all: no interrupt in between.
  const InterruptsHeld held;
  switch (PathKindOnDisk(path)) {
    case PathKind::Folder:
      throw Exception("не удалось записать файл " + path + ": это папка");
    case PathKind::Special:
      // A device or a FIFO takes the text where it is, as "> path" would
      // give it; it is never replaced by a file.
      WriteInPlaceOnDisk(path, text);
      return;
    case PathKind::Missing:
    case PathKind::RegularFile:
      break;
  }
  QSaveFile file(ToQString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    throw Exception("не удалось записать файл " + path + ": " + ToUtf8(file.errorString()));
  }
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw Exception("не удалось записать файл " + path + ": " + ToUtf8(file.errorString()));
  }
}

bool SystemEnvironment::RemoveFile(const std::string& path) {
  if (PathKindOnDisk(path) != PathKind::RegularFile) return false;
  return QFile::remove(ToQString(path));
}

std::unique_ptr<ILogFile> SystemEnvironment::MakeLogFile(const std::string& path) {
  return ztv::MakeLogFile(path);
}

std::unique_ptr<ISpreadsheet> SystemEnvironment::MakeWorkbook(
    const std::string& path, const RegionalFormats& formats,
    std::function<void(const std::string& error)> finished) {
  // Made under a name of its own beside the target (this process's, so that
  // its empty placeholder can be named for the third Ctrl+C), then put in
  // its place. A device or a FIFO is never replaced: the workbook is made in
  // the temporary folder and its bytes written into the target in place.
  const QFileInfo info(ToQString(path));
  const bool inPlace = PathKindOnDisk(path) == PathKind::Special;
  WorkbookFile file;
  file.folder = inPlace ? ToUtf8(QDir::tempPath()) : ToUtf8(info.absolutePath());
  file.baseName =
      ToUtf8(QStringLiteral(".%1.%2.part").arg(info.fileName()).arg(QCoreApplication::applicationPid()));
  RemoveOnAbortIfEmpty(PathInFolder(file.folder, NumberedFileName(file.baseName, 1, ".xlsx")));
  file.onFinished = [path, finished, inPlace](const std::string& written,
                                              const std::string& error) {
    if (written.empty()) {
      finished(error);
      return;
    }
    const std::string reason =
        inPlace ? CopyInPlaceOnDisk(written, path) : ReplaceFileOnDisk(written, path);
    if (inPlace || !reason.empty()) RemoveFileOnDisk(written);
    finished(reason.empty() ? std::string() : "не удалось записать файл " + path + ": " + reason);
  };
  auto workbook = MakeWorkbookFile(formats, std::move(file));
  if (!workbook) return nullptr;
  return std::make_unique<HeldWhileFinishing>(std::move(workbook));
}

}  // namespace ztv::cli
