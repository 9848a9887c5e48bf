#pragma once
// What ztv-cli's commands need of the world, in one interface: the console,
// the serial ports and the exchange, the window's saved settings, the clocks
// and the files. The program implements it with Qt, the serial port and the
// console (SystemEnvironment); the tests with a fake instrument on a virtual
// clock and files in memory. Plain C++.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FormStorage.h"
#include "LinkInterfaces.h"
#include "OperationInterfaces.h"
#include "SerialExchange.h"
#include "TextStream.h"

namespace ztv::cli {

// A serial port the system reports, as `ports` lists it.
struct SerialPortInfo {
  std::string device;       // "/dev/ttyUSB0", "\\.\COM5"
  std::string name;         // "ttyUSB0", "COM5"
  std::string description;  // empty when unknown, as the next three
  std::string manufacturer;
  std::string serialNumber;
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

// A file read from its start, piece by piece.
class IInputFile {
 public:
  virtual ~IInputFile() = default;
  // Up to `size` bytes into `buffer`: how many were read, 0 at the end.
  // Throws Exception saying what failed.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class ICommandEnvironment {
 public:
  virtual ~ICommandEnvironment() = default;

  // ---- the console
  virtual ITextStream& Out() = 0;  // data
  virtual ITextStream& Err() = 0;  // outcomes, errors, the progress line
  // Err is a terminal: long operations show a progress line there.
  virtual bool ProgressLine() = 0;
  // The columns of that terminal as it is now; 0 when it does not say.
  virtual int TerminalColumns() = 0;
  // From here on Ctrl+C no longer ends the program but is counted.
  virtual void CatchInterrupts() = 0;
  // The Ctrl+C presses counted so far; a request to end the program (SIGTERM)
  // counts as one.
  virtual int Interrupts() = 0;
  // Whether one of the interrupts was a request to end the program.
  virtual bool Terminated() = 0;

  // ---- the system
  virtual std::vector<SerialPortInfo> SerialPorts() = 0;
  // The window's saved settings (the TFace key); null when they cannot be opened.
  virtual std::unique_ptr<ISettingsKey> WindowSettings() = 0;
  virtual ILocalClock& LocalClock() = 0;
  // The clock of the exchange, the progress line and the log's ticks.
  virtual IMonotonicClock& Clock() = 0;
  virtual const IRegionalSettings& Regional() = 0;
  // Every form this program may have written a log's dates in, under any
  // regional settings it may have run with: Regional()'s first.
  virtual std::vector<RegionalFormats> LogDateForms() = 0;
  // The exchange with the instrument on `device` (a device path), on Clock(),
  // with `escape` as its Escape key and `status` as its status line.
  virtual std::unique_ptr<IDeviceExchange> MakeExchange(const std::string& device, bool fast,
                                                        IEscapeProbe& escape,
                                                        IStatusLine& status) = 0;

  // ---- the archive of readings
  // The user's archive file (UTF-8); empty when the system gives no place
  // for it.
  virtual std::string ArchivePath() = 0;
  // The computer's clock in UTC: milliseconds since 1970.
  virtual std::int64_t UtcNowMs() = 0;

  // ---- files (UTF-8 paths)
  // The file opened for reading; throws Exception saying what failed.
  virtual std::unique_ptr<IInputFile> OpenInputFile(const std::string& path) = 0;
  // Makes `path` as a new, empty file: false when a file of that name is
  // there; throws Exception saying why for anything else.
  virtual bool MakeNewFile(const std::string& path) = 0;
  virtual bool IsFolder(const std::string& path) = 0;
  // Writes `text` as the file's whole contents, or leaves the file as it was
  // (a regular file is replaced whole; a device or a FIFO takes the text in
  // place and is never replaced); throws Exception saying what failed.
  virtual void StoreFile(const std::string& path, const std::string& text) = 0;
  // Removes the regular file at `path`: true when it did. A device, a FIFO
  // or a folder is never removed.
  virtual bool RemoveFile(const std::string& path) = 0;
  // The log file at `path`, opened for one line at a time.
  virtual std::unique_ptr<ILogFile> MakeLogFile(const std::string& path) = 0;
  // The .xlsx workbook that ends up at `path` (which may be there, empty); null
  // when this build writes none. `finished` gets an empty text once the file
  // is there, else why it is not.
  virtual std::unique_ptr<ISpreadsheet> MakeWorkbook(
      const std::string& path, const RegionalFormats& formats,
      std::function<void(const std::string& error)> finished) = 0;
};

}  // namespace ztv::cli
