#pragma once
// The commands' environment in the program: the console, the system's serial
// ports through Qt Serial Port, the window's settings key, the system's
// clocks and regional settings, and files on the disk.

#include <memory>

#include "CommandEnvironment.h"
#include "QtSerialPort.h"
#include "SystemClocks.h"

namespace ztv::cli {

class SystemEnvironment final : public ICommandEnvironment {
 public:
  SystemEnvironment();

  ITextStream& Out() override { return *out_; }
  ITextStream& Err() override { return *err_; }
  bool ProgressLine() override { return progressLine_; }
  int TerminalColumns() override;
  void CatchInterrupts() override;
  int Interrupts() override;
  bool Terminated() override;

  std::vector<SerialPortInfo> SerialPorts() override;
  std::unique_ptr<ISettingsKey> WindowSettings() override;
  ILocalClock& LocalClock() override { return localClock_; }
  IMonotonicClock& Clock() override { return clock_; }
  const IRegionalSettings& Regional() override { return regional_; }
  std::vector<RegionalFormats> LogDateForms() override;
  std::unique_ptr<IDeviceExchange> MakeExchange(const std::string& device, bool fast,
                                                IEscapeProbe& escape, IStatusLine& status) override;

  std::string ArchivePath() override;
  std::int64_t UtcNowMs() override;
  std::unique_ptr<IInputFile> OpenInputFile(const std::string& path) override;
  bool MakeNewFile(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  void StoreFile(const std::string& path, const std::string& text) override;
  bool RemoveFile(const std::string& path) override;
  std::unique_ptr<ILogFile> MakeLogFile(const std::string& path) override;
  std::unique_ptr<ISpreadsheet> MakeWorkbook(
      const std::string& path, const RegionalFormats& formats,
      std::function<void(const std::string& error)> finished) override;

 private:
  std::unique_ptr<ITextStream> out_;
  std::unique_ptr<ITextStream> err_;
  bool progressLine_;
  SystemLocalClock localClock_;
  SteadyClock clock_;
  SystemRegionalSettings regional_;
  QtSerialPort port_;  // the one port of the run's one command
};

}  // namespace ztv::cli
