#include "BankList.h"

#include "Errors.h"
#include "Records.h"

namespace ztv {

BankListResult RefreshBankList(IFrontEnd& face, IBankChooser& chooser, IProgress& progress,
                               const IRegionalSettings& regional) {
  BankListResult result;
  try {
    face.Status().SetText("");
    chooser.ClearItems();
    progress.SetProgress(0);
    progress.Show();
    {
      ProgressCloseScope closing(progress);
      PortSessionScope session(face.Link());
      for (int bank = 0; bank < kBankCount; ++bank) {
        progress.ProcessMessages();
        if (progress.CancelRequested()) throw EOperationCancelled();

        const std::uint16_t number = RecordNumber(bank, 1);
        const Bytes frame = ReadRecordRequest(face.DeviceAddressText(), number);
        Bytes reply;
        {
          PortOpenScope port(face.Link());
          reply = face.Link().SendCommand(frame);
        }
        ++result.asked;
        if (auto failure = face.Link().PortFailure()) result.portFailure = std::move(failure);
        progress.SetProgress(kBankListGaugeStep * (bank + 1));

        const DecodedReply decoded = DecodeRecord(reply);
        if (const auto* record = std::get_if<DeviceRecord>(&decoded)) {
          const RegionalFormats formats = regional.Current();
          const DateTime stamp = RecordTimeStamp(*record, formats);
          const std::string entry = std::to_string(bank) + ": " + DateText(stamp, formats);
          chooser.AddItem(entry);
          result.banks.push_back({bank, stamp, entry});
          if (record->index != number) ++result.indexMismatches;
          face.RecordRead({RecordSource::BankList, bank, 1, number, *record, stamp});
        } else if (std::holds_alternative<EmptyRecord>(decoded)) {
          ++result.empty;
        } else {
          ++result.unanswered;
        }
      }
    }
    if (chooser.ItemCount() > 0) {
      chooser.SetText(chooser.Item(0));
      face.Status().SetText(kBanksRefreshedText);
    } else {
      chooser.SetText(kNoActiveBanksText);
      face.Status().SetText(WithPortFailure(face.Link(), kNoActiveBanksText));
    }
    ReportIndexMismatches(face.Status(), result.indexMismatches);
  } catch (...) {
    result.end = EndedByCurrentError();
  }
  return result;
}

}  // namespace ztv
