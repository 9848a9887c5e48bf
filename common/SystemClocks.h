#pragma once
// The system's clocks and regional settings behind the core's interfaces.

#include "LinkInterfaces.h"
#include "OperationInterfaces.h"
#include "TextForms.h"

#include <vector>

class QLocale;

namespace ztv {

// std::chrono::steady_clock; waits sleep the calling thread.
class SteadyClock final : public IMonotonicClock {
 public:
  Millis Now() override;
  void SleepFor(Millis duration) override;
};

// The computer's local date and time.
class SystemLocalClock final : public ILocalClock {
 public:
  DateTime Now() override;
};

// The user's regional date and time formats, read from the system at each call.
class SystemRegionalSettings final : public IRegionalSettings {
 public:
  RegionalFormats Current() const override;
};

// The regional formats of a Qt locale.
RegionalFormats FormatsOfLocale(const QLocale& locale);

// The formats of every locale Qt knows (the C locale first), each once:
// whatever the user's settings were when a date was written, one of these
// wrote it.
std::vector<RegionalFormats> EveryLocalesFormats();

}  // namespace ztv
