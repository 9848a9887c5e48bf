#pragma once
// The spreadsheet program that the bank export drives on this system.

#include <memory>

#include "OperationPorts.h"

namespace ztv {

#ifdef _WIN32
// Excel through its automation interface ("Excel.Application"), attached to
// or started on the first call. The caller's thread must have initialised its
// component-object apartment (ComApartment).
std::unique_ptr<ISpreadsheet> MakeSystemSpreadsheet();
#endif

}  // namespace ztv
