#include "BankList.h"

#include "Errors.h"
#include "Records.h"

namespace ztv {

void RefreshBankList(IFrontEnd& face, IBankChooser& chooser, IProgress& progress,
                     const IRegionalSettings& regional) {
  face.Status().SetText("");
  chooser.ClearItems();
  progress.SetProgress(0);
  progress.Show();
  {
    ProgressCloseScope closing(progress);
    PortSessionScope session(face.Link());
    for (int bank = 0; bank < kBankCount; ++bank) {
      progress.ProcessMessages();
      if (progress.CancelRequested()) throw Exception(kExchangeAbortedText);

      const Bytes frame = ReadRecordRequest(face.DeviceAddressText(), RecordNumber(bank, 1));
      Bytes reply;
      {
        PortOpenScope port(face.Link());
        reply = face.Link().SendCommand(frame);
      }
      progress.SetProgress(28 * (bank + 1));

      const DecodedReply decoded = DecodeRecord(reply);
      if (const auto* record = std::get_if<DeviceRecord>(&decoded)) {
        const RegionalFormats formats = regional.Current();
        const DateTime stamp = RecordTimeStamp(*record, formats);
        chooser.AddItem(std::to_string(bank) + ": " + DateText(stamp, formats));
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
}

}  // namespace ztv
