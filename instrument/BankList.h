#pragma once
#include "OperationInterfaces.h"

namespace ztv {

inline constexpr const char* kBanksRefreshedText = "Список банков обновлён";
inline constexpr const char* kNoActiveBanksText = "Нет активных банков";

// Reads the first record of each of the ten banks and lists the banks that
// hold data in the chooser as "b: <date of the first record>".
void RefreshBankList(IFrontEnd& face, IBankChooser& chooser, IProgress& progress,
                     const IRegionalSettings& regional);

}  // namespace ztv
