/*
 * Maps each operation's result to the window's status text, chosen by its answer or outcome.
 * WithPortFailure adds the port's failure only where no answer came back or the port was busy.
 * Results with no text of their own fall back to the ending's reason.
 */
#include "ResultTexts.h"

#include "BankExport.h"
#include "BankList.h"
#include "CurrentDataLog.h"
#include "SetClock.h"

#include <string_view>

namespace ztv::cli {

// NotSent leaves the switch and returns why the operation ended. An unlisted value does the same.
std::string ClockText(const ClockResult& result) {
  switch (result.answer) {
    case ClockResult::Answer::Acknowledged:
      return kClockSetText;
    case ClockResult::Answer::NoAnswer:
      return WithPortFailure(result.portFailure, kNoAnswerText);
    case ClockResult::Answer::Refused:
      return kClockErrorText;
    case ClockResult::Answer::PortBusy:
      return WithPortFailure(result.portFailure, kClockNotSetText);
    case ClockResult::Answer::NotSent:
      break;
  }
  return result.end.reason;
}

std::string BankListText(const BankListResult& result) {
  // An unfinished operation's reason comes before any list of banks it may hold.
  if (!result.end.Done()) return result.end.reason;
  if (!result.banks.empty()) return kBanksRefreshedText;
  return WithPortFailure(result.portFailure, kNoActiveBanksText);
}

std::string UnansweredText(int unanswered, int asked) {
  return std::string(kNoAnswerText) + ": " + std::to_string(unanswered) + " из " +
         std::to_string(asked) + " запросов";
}

std::string InvalidDatesWarning(int count) {
  // The window's words as they follow another text, without the "; ".
  std::string text = "Предупреждение: ";
  text += std::string_view(kInvalidDateAfterText).substr(2);
  return text + std::to_string(count);
}

std::string LastNotReadText(const BankExportResult& result) {
  // Scans backwards, so the last one is named: with positions 5 and 7 both unanswered, the text
  // ends in 7.
  for (auto p = result.positions.rbegin(); p != result.positions.rend(); ++p) {
    if (p->state == ExportedPosition::State::NotAnswered) {
      return WithPortFailure(result.portFailure, kRecordNotReadText + std::to_string(p->number));
    }
  }
  return {};
}

std::string TickText(const TickResult& result) {
  switch (result.outcome) {
    case TickResult::Outcome::NotDue:
      return {};
    case TickResult::Outcome::Logged:
      return kLogUpdatedText + (result.reading ? result.reading->line : std::string());
    case TickResult::Outcome::NotRead:
    // A busy port and a silent instrument share one text; only the port failure added to it
    // differs.
    case TickResult::Outcome::PortBusy:
      return WithPortFailure(result.portFailure, kLogNotReadText);
    case TickResult::Outcome::Empty:
      return kNoDataText + std::to_string(result.emptyIndex);
    case TickResult::Outcome::FileNotOpened:
      return kLogNotWrittenText;
    case TickResult::Outcome::Ended:
      break;
  }
  return result.end.reason;
}

// Only NotRead and PortBusy get read's own words; every other outcome is worded as TickText words
// it.
std::string ReadText(const TickResult& result) {
  if (result.outcome == TickResult::Outcome::NotRead ||
      result.outcome == TickResult::Outcome::PortBusy) {
    return WithPortFailure(result.portFailure, kCurrentDataNotReadText);
  }
  return TickText(result);
}

}  // namespace ztv::cli
