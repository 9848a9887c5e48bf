// What every archive shares: its time stamps and address texts.

#include <cstdio>

#include "Archive.h"
#include "CalendarMs.h"

namespace ztv {

std::int64_t ArchiveStampMs(const DateTime& t) {
  return CalendarMs(t);
}

DateTime ArchiveStampFromMs(std::int64_t ms) {
  return CalendarAt(ms);
}

std::string ArchiveAddressText(const ArchiveAddress& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]);
}

}  // namespace ztv
