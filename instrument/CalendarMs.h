#pragma once
// A date and time of the local calendar as a count of milliseconds, and back:
// days of the proleptic Gregorian calendar since 1970-01-01, then the time of
// day, with no clock changes. The archive keys its readings by it, and the
// chart's time axis steps through it.

#include <cstdint>

#include "TextForms.h"

namespace ztv {

std::int64_t CalendarMs(const DateTime& t);
DateTime CalendarAt(std::int64_t ms);

}  // namespace ztv
