#pragma once
// The spreadsheet program that the bank export drives on this system.

#include <memory>

#include "OperationInterfaces.h"

namespace ztv {

#ifdef _WIN32
// Excel through its automation interface ("Excel.Application"), attached to
// or started on the first call. The caller's thread must have initialised its
// component-object apartment (ComApartment). Time stamps are shown in the
// user's date and time formats (`formats`).
std::unique_ptr<ISpreadsheet> MakeSystemSpreadsheet(const RegionalFormats& formats);
#endif

}  // namespace ztv
