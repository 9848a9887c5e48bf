#pragma once
// What an operation tells its caller about how it went: values, not texts.
// The window turns them into its status line and boxes (the operations still
// set the status line as they go); the command line into lines, JSON and exit
// statuses.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Records.h"
#include "SerialExchange.h"
#include "TextForms.h"

namespace ztv {

// How an operation ended.
enum class Ending {
  Done,       // it ran to its end (which may still report a failure, see the result)
  Cancelled,  // the user cancelled it (Esc in the progress window, or Escape
              // held down during an exchange)
  Failed,     // an error ended it early
};

struct OperationEnd {
  Ending ending = Ending::Done;
  // The error's message when it did not end Done.
  std::string reason;
  // The error that ended the operation, when it is one that the application's
  // error box reports (the window rethrows it); empty for an end the
  // operation reported itself in the status line.
  std::exception_ptr error;

  bool Done() const { return ending == Ending::Done; }
  // Rethrows `error`, if any.
  void Rethrow() const {
    if (error) std::rethrow_exception(error);
  }
};

// The end for the error being handled (call in a catch block): Cancelled for
// the user's cancels, Failed for every other error.
OperationEnd EndedByCurrentError();

// --------------------------------------------------------------- set clock

struct ClockResult {
  enum class Answer {
    Acknowledged,  // a 14-byte acknowledgement came back
    NoAnswer,      // nothing was accepted in all reply windows
    Refused,       // a reply came, but not the acknowledgement
    NotSent,       // the operation ended before the request (see `end`)
    PortBusy,      // another program held the port: nothing was sent
  };
  Answer answer = Answer::NotSent;
  DateTime sent{};  // the local time sent, to the minute
  std::optional<PortOpenFailure> portFailure;  // the port could not be opened
  OperationEnd end;

  bool Acknowledged() const { return answer == Answer::Acknowledged; }
};

// ---------------------------------------------------------------- bank list

struct ListedBank {
  int bank = 0;
  DateTime firstRecord{};  // the time stamp of the bank's first record
  std::string entry;       // the chooser's entry, "b: <date>"
  // Not empty when the first record's time fields form no valid date and
  // time: the date-conversion error's message, which the entry shows in place
  // of the date ("b: <message>"); `firstRecord` is then all zeros.
  std::string dateError;
};

struct BankListResult {
  std::vector<ListedBank> banks;  // the banks that hold data, in order
  int asked = 0;                  // banks asked for
  int empty = 0;                  // banks whose first record is empty
  int unanswered = 0;             // banks whose first record got no reply
  // Banks not asked because another program held the port; the list stops
  // at the first (`end` is Failed with why).
  int portBusy = 0;
  // Banks left unanswered although replies came that named another record
  // than the bank's first: such a reply is never taken for the bank (neither
  // its date nor its being empty), so the bank may hold data not listed.
  int indexMismatches = 0;
  // Listed banks whose first record has an impossible date (see
  // ListedBank::dateError).
  int invalidDates = 0;
  std::optional<PortOpenFailure> portFailure;  // the latest port that could not be opened
  OperationEnd end;
};

// -------------------------------------------------------------- bank export

struct ExportedPosition {
  enum class State {
    Read,         // a record with data; its row is written
    Empty,        // the instrument holds no data there
    NotAnswered,  // no reply was accepted
    PortBusy,     // not asked: another program held the port
  };
  int position = 0;          // 1..288
  std::uint16_t number = 0;  // the record number asked for
  State state = State::NotAnswered;
  DeviceRecord record;       // Read: as decoded; Empty: only its index
  DateTime stamp{};          // Read: the record's time stamp
  // Read: not empty when the record's time fields form no valid date and
  // time. The row holds the record's values with this message (the
  // date-conversion error's) in place of the date; `stamp` is all zeros.
  std::string dateError;
};

struct BankExportResult {
  // Why the export did not start: no bank chosen, or the workbook could not
  // be prepared (`end` is Failed with the reason, and nothing was asked).
  enum class Start { Started, NoBankChosen, WorkbookFailed };
  Start start = Start::Started;
  int bank = -1;      // -1 when the chooser names none
  std::string title;  // the workbook's title
  std::vector<ExportedPosition> positions;  // every position asked, in order
  int read = 0;
  int empty = 0;
  int notAnswered = 0;
  // Positions not asked because another program held the port; the export
  // stops at the first (`end` is Failed with why).
  int portBusy = 0;
  // Positions not read although replies came that named another record: a
  // reply is taken only for the record it names, so these rows stay blank
  // (they are among `notAnswered`) rather than hold another record's data or
  // be called empty on another record's word.
  int indexMismatches = 0;
  // Rows whose record has an impossible date (see ExportedPosition::dateError):
  // written with their values, but without a time.
  int invalidDates = 0;
  std::optional<PortOpenFailure> portFailure;  // the latest port that could not be opened
  OperationEnd end;

  // Every position read or empty, each row its own record's with its time,
  // and the export ran to its end.
  bool Complete() const {
    return start == Start::Started && end.Done() && notAnswered == 0 && portBusy == 0 &&
           indexMismatches == 0 && invalidDates == 0;
  }
};

// ---------------------------------------------------------------- a log tick

// A reading that went into the log: when it was taken (the computer's clock
// as the line has it), the decoded record and the line without its line end.
struct LoggedReading {
  DateTime takenAt;
  DeviceRecord record;
  std::string line;
};

struct TickResult {
  enum class Outcome {
    NotDue,      // logging is off, or this is not an N-th tick
    Logged,      // the reading is in the file
    NotRead,     // no reply was accepted
    PortBusy,    // not asked: another program held the port (`portFailure`)
    Empty,       // the instrument sent an empty record (`emptyIndex`)
    FileNotOpened,  // the log file could not be opened; nothing was written
    Ended,       // an error ended the tick (see `end`)
  };
  Outcome outcome = Outcome::NotDue;
  std::optional<LoggedReading> reading;  // Logged
  std::uint16_t emptyIndex = 0;          // Empty
  std::optional<PortOpenFailure> portFailure;
  OperationEnd end;

  bool Due() const { return outcome != Outcome::NotDue; }
};

}  // namespace ztv
