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

std::string SystemEnvironment::LoadFile(const std::string& path) {
  QFile file(ToQString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw Exception("не удалось прочитать файл " + path + ": " + ToUtf8(file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw Exception("не удалось прочитать файл " + path + ": " + ToUtf8(file.errorString()));
  }
  return bytes.toStdString();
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

void SystemEnvironment::RemoveFile(const std::string& path) {
  QFile::remove(ToQString(path));
}

std::unique_ptr<ILogFile> SystemEnvironment::MakeLogFile(const std::string& path) {
  return ztv::MakeLogFile(path);
}

std::unique_ptr<ISpreadsheet> SystemEnvironment::MakeWorkbook(
    const std::string& path, const RegionalFormats& formats,
    std::function<void(const std::string& error)> finished) {
  // Made under a name of its own beside the target (this process's, so that
  // its empty placeholder can be named for the third Ctrl+C), then put in
  // its place.
  const QFileInfo info(ToQString(path));
  WorkbookFile file;
  file.folder = ToUtf8(info.absolutePath());
  file.baseName =
      ToUtf8(QStringLiteral(".%1.%2.part").arg(info.fileName()).arg(QCoreApplication::applicationPid()));
  RemoveOnAbortIfEmpty(PathInFolder(file.folder, NumberedFileName(file.baseName, 1, ".xlsx")));
  file.onFinished = [path, finished](const std::string& written, const std::string& error) {
    if (written.empty()) {
      finished(error);
    } else if (const std::string reason = ReplaceFileOnDisk(written, path); !reason.empty()) {
      RemoveFileOnDisk(written);
      finished("не удалось записать файл " + path + ": " + reason);
    } else {
      finished("");
    }
  };
  auto workbook = MakeWorkbookFile(formats, std::move(file));
  if (!workbook) return nullptr;
  return std::make_unique<HeldWhileFinishing>(std::move(workbook));
}

}  // namespace ztv::cli
