#include "BankList.h"

#include "Errors.h"
#include "Records.h"

namespace ztv {

std::string BankEntryText(int bank, const DateTime& firstRecord, const std::string& dateError,
                          const RegionalFormats& formats) {
  return std::to_string(bank) + ": " +
         (dateError.empty() ? DateText(firstRecord, formats) : dateError);
}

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
        // As in the export: a reply that names another record is no answer
        // for this bank, neither its date nor its being empty.
        int namedAnother = 0;
        const ReplyCheck ownRecord = [&](const Bytes& r) {
          if (AnswersRecord(r, number)) return true;
          if (ReplyRecordIndex(r)) ++namedAnother;
          return false;
        };
        Bytes reply;
        {
          PortOpenScope port(face.Link());
          reply = face.Link().SendCommand(frame, ownRecord);
        }
        if (auto failure = face.Link().PortFailure()) {
          if (failure->Busy()) {
            // Not asked: the next banks would only wait for the port again.
            ++result.portBusy;
            const std::string why = WithPortFailure(failure, kBankListStoppedText);
            result.portFailure = std::move(failure);
            // The user's cancel during the wait ends the list as a cancel.
            progress.ProcessMessages();
            if (progress.CancelRequested()) throw EOperationCancelled();
            result.end = {Ending::Failed, why, nullptr};
            break;
          }
          result.portFailure = std::move(failure);
        }
        ++result.asked;
        progress.SetProgress(kBankListGaugeStep * (bank + 1));

        const DecodedReply decoded = DecodeRecord(reply);
        if (const auto* record = std::get_if<DeviceRecord>(&decoded)) {
          // A first record with an impossible date still lists its bank,
          // with the date-conversion error's message in place of the date.
          const RegionalFormats formats = regional.Current();
          ListedBank listed{bank, {}, {}, RecordDateError(*record, formats)};
          if (listed.dateError.empty()) {
            listed.firstRecord = RecordTimeStamp(*record, formats);
          } else {
            ++result.invalidDates;
          }
          listed.entry = BankEntryText(bank, listed.firstRecord, listed.dateError, formats);
          chooser.AddItem(listed.entry);
          result.banks.push_back(listed);
          face.RecordRead({RecordSource::BankList, bank, 1, number, *record, listed.firstRecord,
                           listed.dateError});
        } else if (std::holds_alternative<EmptyRecord>(decoded)) {
          ++result.empty;
        } else {
          ++result.unanswered;
          if (namedAnother > 0) ++result.indexMismatches;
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
    // A list cut short by a busy port is not the instrument's answer.
    if (result.portBusy > 0) face.Status().SetText(result.end.reason);
    ReportInvalidDates(face.Status(), result.invalidDates);
    ReportIndexMismatches(face.Status(), result.indexMismatches);
  } catch (...) {
    result.end = EndedByCurrentError();
  }
  return result;
}

}  // namespace ztv
