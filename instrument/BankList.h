#pragma once
#include "OperationInterfaces.h"
#include "OperationResults.h"

namespace ztv {

inline constexpr const char* kBanksRefreshedText = "Список банков обновлён";
inline constexpr const char* kNoActiveBanksText = "Нет активных банков";
// With the port's failure, when another program held the port.
inline constexpr const char* kBankListStoppedText = "Список банков не прочитан";
// The progress window's gauge moves by this much per bank (0..280 of 288).
inline constexpr int kBankListGaugeStep = 28;

// The chooser's entry of a bank: "b: <date of its first record>", or
// "b: <dateError>" when that record's date is impossible.
std::string BankEntryText(int bank, const DateTime& firstRecord, const std::string& dateError,
                          const RegionalFormats& formats);

// Reads the first record of each of the ten banks and lists the banks that
// hold data in the chooser as "b: <date of the first record>".
BankListResult RefreshBankList(IFrontEnd& face, IBankChooser& chooser, IProgress& progress,
                               const IRegionalSettings& regional);

}  // namespace ztv
