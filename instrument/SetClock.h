#pragma once
#include "OperationInterfaces.h"
#include "OperationResults.h"

namespace ztv {

inline constexpr const char* kClockSetText = "Время установленно корректно";
inline constexpr const char* kNoAnswerText = "От прибора нет ответа";
inline constexpr const char* kClockErrorText = "Ошибка при установке времени";
// With the port's failure, when another program held the port.
inline constexpr const char* kClockNotSetText = "Время не установлено";

// The set-clock payload for a local date and time: 01 00, then minute, hour,
// day, month and year - 2000 in packed BCD. Seconds are not sent.
Bytes ClockPayload(const DateTime& now);

// Copies the computer's date and time, to the minute, into the instrument's
// clock and reports the outcome in the status line. An error (a malformed
// address, the user's cancel) ends it with `end` saying which.
ClockResult SetInstrumentClock(IFrontEnd& face, ILocalClock& clock);

}  // namespace ztv
