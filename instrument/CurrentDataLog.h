#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "OperationInterfaces.h"
#include "OperationResults.h"
#include "Records.h"

namespace ztv {

inline constexpr const char* kLogUpdatedText = "Обновлены данные в файле ";
inline constexpr const char* kLogNotReadText = "Не удалось прочитать данные для обновления в файле";
inline constexpr const char* kLogNotWrittenText = "Не удалось записать данные обновления в файле";
inline constexpr const char* kLogFileName = "ZTV.txt";

// One log line (without its line end): date and time, flow speed in m/s,
// temperature - 273, dose rate, separated by single blanks.
std::string LogLine(const DateTime& now, const DeviceRecord& record,
                    const RegionalFormats& formats);

// The log's temperature: the instrument's kelvins less 273, whole degrees.
int TemperatureCelsius(const DeviceRecord& record);

// What one timer tick reads of the main window.
struct TickInputs {
  bool loggingOn = false;  // the "read current data into the file" box
  long long interval = 1;  // whole seconds; a value below 1 counts as 1
};

// The one-second timer: the clock label on every tick and, while logging is
// on, a reading of the current data appended to the log on every N-th tick.
class CurrentDataLogger {
 public:
  CurrentDataLogger(IFrontEnd& face, ILocalClock& clock, const IRegionalSettings& regional,
                    ILogFile& log, std::function<void(const std::string&)> setClockLabel);

  // One tick. The result says whether a reading was due and what became of
  // it; an error (a malformed address, the user's cancel, a write that
  // failed) ends the tick with `end` saying which.
  TickResult Tick(const TickInputs& inputs);
  std::int64_t Counter() const { return counter_; }

 private:
  TickResult ReadAndLog();

  IFrontEnd& face_;
  ILocalClock& clock_;
  const IRegionalSettings& regional_;
  ILogFile& log_;
  std::function<void(const std::string&)> setClockLabel_;
  std::int64_t counter_ = 1;  // ticks handled, starting from 1
};

}  // namespace ztv
