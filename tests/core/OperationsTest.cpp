// The four operations against a fake instrument on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "BankExport.h"
#include "BankList.h"
#include "CurrentDataLog.h"
#include "FakeInstrument.h"
#include "PortChoice.h"
#include "SetClock.h"

namespace ztv {
namespace {

using namespace test;

// Every operation below gets these settings, and dates are expected as day.month.year, as in
// "14.03.2005".
const FixedRegionalSettings kRussian{RegionalFormats::Russian()};

// ---------------------------------------------------------------- set clock

class SetClockTest : public ::testing::Test {
 protected:
  // The fake session holds the instrument, the port, the status line and the clock the exchanges
  // advance.
  FakeSession face;
  // The local clock supplies the time that is sent to the instrument.
  FakeLocalClock clock;
};

// The seconds 30 are dropped. After 01 00 come minute, hour, day, month and two-digit year, one
// byte each, so 09:05 on 07.03.2006 gives 05 09 07 03 06.
TEST_F(SetClockTest, PayloadDropsTheSeconds) {
  EXPECT_EQ(HexText(ClockPayload({2006, 3, 7, 9, 5, 30, 0})), "01 00 05 09 07 03 06");
}

// At 23:59:59 on 31.12.2005 the payload is 01 00 59 23 31 12 05. Each byte writes its value's
// decimal digits as hex digits, the length reads 07 00, and the byte after the own address is 08
// where record reads use 06.
TEST_F(SetClockTest, AcknowledgedFrameOfNewYearsEve) {
  clock.now = {2005, 12, 31, 23, 59, 59, 0};
  SetInstrumentClock(face, clock);
  ASSERT_EQ(face.instrument.requests.size(), 1u);
  EXPECT_EQ(HexText(face.instrument.requests[0]),
            "FF FF FF 01 01 01 08 01 07 00 2F 83 75 80 01 00 59 23 31 12 05 25 90 05 00");
  EXPECT_EQ(face.status.text, "Время установленно корректно");
  EXPECT_FALSE(face.port.IsOpen());
}

// Any zero-length reply counts as the acknowledgement, even one whose addresses and two single
// bytes differ from the request. A 31-byte record reply is a refusal, and silence is no answer.
// Every case closes the port exactly once.
TEST_F(SetClockTest, ReplyLengthDecidesTheOutcome) {
  struct Case {
    std::optional<Bytes> reply;
    const char* status;
  } cases[] = {
      {ReplyFrame(8, {}), "Время установленно корректно"},
      {BuildFrame("9.9.9", "7.7.7", 0x33, 0, {}), "Время установленно корректно"},
      {ReplyFrame(6, Bytes(13, 0)), "Ошибка при установке времени"},
      {std::nullopt, "От прибора нет ответа"},
  };
  for (auto& c : cases) {
    FakeSession session;
    Bytes reply = c.reply.value_or(Bytes{});
    // BuildFrame with an empty payload gives 18 bytes. Dropping its payload checksum leaves the
    // 14-byte form that AcceptReply takes whole.
    if (reply.size() == 18) reply.resize(14);  // zero-length frame as an acknowledgement
    session.instrument.clockReply = c.reply ? std::optional<Bytes>(reply) : std::nullopt;
    SetInstrumentClock(session, clock);
    EXPECT_EQ(session.status.text, c.status);
    EXPECT_EQ(session.port.closes, 1);
  }
}

// The request is sent six times, and the virtual clock moves at least 7000 ms across the reply
// windows.
TEST_F(SetClockTest, SilentInstrumentTakesTheFullReplyWait) {
  face.instrument.silent = true;
  const Millis start = face.clock.now;
  SetInstrumentClock(face, clock);
  EXPECT_EQ(face.status.text, "От прибора нет ответа");
  EXPECT_EQ(face.instrument.requests.size(), 6u);
  EXPECT_GE(face.clock.now - start, Millis{7000});
}

// The status line is cleared before the address is read, so it ends empty instead of keeping
// "earlier". The error travels in the result's end and is only thrown by Rethrow.
TEST_F(SetClockTest, BadAddressEndsBeforeThePortOpens) {
  face.address = "";
  face.status.SetText("earlier");
  EXPECT_THROW(SetInstrumentClock(face, clock).end.Rethrow(), EFormatError);
  EXPECT_EQ(face.port.opens, 0);
  EXPECT_TRUE(face.instrument.requests.empty());
  EXPECT_EQ(face.status.text, "");
}

// Escape reads as down at every sample, so the first reply window already cancels.
TEST_F(SetClockTest, EscapeClosesThePortAndLeavesTheCancelText) {
  face.escape.downAtSample = [](int) { return true; };
  EXPECT_THROW(SetInstrumentClock(face, clock).end.Rethrow(), EProtocolCancel);
  EXPECT_FALSE(face.port.IsOpen());
  EXPECT_EQ(face.port.closes, 1);
  EXPECT_EQ(face.status.text, "Отменено пользователем");
}

// 23:59:59.700 is sent as 23:59:00.000: seconds and milliseconds are cut, not rounded into the
// next minute, whatever the answer.
TEST_F(SetClockTest, ResultSaysWhatCameBackAndTheMinuteSent) {
  struct Case {
    std::optional<Bytes> reply;
    ClockResult::Answer answer;
  } cases[] = {
      {ReplyFrame(8, {}), ClockResult::Answer::Acknowledged},
      {ReplyFrame(6, Bytes(13, 0)), ClockResult::Answer::Refused},
      {std::nullopt, ClockResult::Answer::NoAnswer},
  };
  for (auto& c : cases) {
    FakeSession session;
    Bytes reply = c.reply.value_or(Bytes{});
    if (reply.size() == 18) reply.resize(14);
    session.instrument.clockReply = c.reply ? std::optional<Bytes>(reply) : std::nullopt;
    clock.now = {2005, 12, 31, 23, 59, 59, 700};
    const ClockResult result = SetInstrumentClock(session, clock);
    EXPECT_EQ(result.answer, c.answer);
    EXPECT_EQ(result.Acknowledged(), c.answer == ClockResult::Answer::Acknowledged);
    EXPECT_EQ(result.sent, (DateTime{2005, 12, 31, 23, 59, 0, 0}));
    EXPECT_TRUE(result.end.Done());
    EXPECT_FALSE(result.portFailure);
  }
}

// Both errors come before anything is sent, so the answer stays NotSent; only the Ending and the
// reason differ.
TEST_F(SetClockTest, ResultOfAnErrorSaysCancelledOrFailedAndNothingWasSent) {
  face.escape.downAtSample = [](int) { return true; };
  const ClockResult cancelled = SetInstrumentClock(face, clock);
  EXPECT_EQ(cancelled.end.ending, Ending::Cancelled);
  EXPECT_EQ(cancelled.end.reason, "Отменено пользователем");
  EXPECT_EQ(cancelled.answer, ClockResult::Answer::NotSent);
  EXPECT_THROW(cancelled.end.Rethrow(), EExchangeCancelled);

  FakeSession other;
  other.address = "1.2";
  const ClockResult failed = SetInstrumentClock(other, clock);
  EXPECT_EQ(failed.end.ending, Ending::Failed);
  EXPECT_EQ(failed.end.reason, "Неправильно задан адрес устройства");
  EXPECT_EQ(failed.answer, ClockResult::Answer::NotSent);
}

// ---------------------------------------------------------------- bank list

class BankListTest : public ::testing::Test {
 protected:
  // As the window runs it: an error that ends the list goes on to the caller.
  void Refresh() {
    // The result is stored before Rethrow, so a test can still check its counts when the refresh
    // throws.
    result = RefreshBankList(face, chooser, progress, kRussian);
    result.end.Rethrow();
  }
  BankListResult result;
  FakeSession face;
  FakeChooser chooser;
  FakeProgress progress;
};

// RecordNumber(b, 1) is bank b's first record. Its time bytes run minute, hour, day, month and
// year, so 00 00 14 03 05 lists as "0: 14.03.2005". Progress grows by 28 per bank, from 0 to 280
// over ten banks.
TEST_F(BankListTest, BanksWithDataAreListedInOrder) {
  face.instrument.SetRecord(RecordNumber(0, 1), {0x00, 0x00, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(3, 1), {0x30, 0x10, 0x20, 0x05, 0x04}, 1, 2, 3);
  Refresh();
  EXPECT_EQ(chooser.items, (std::vector<std::string>{"0: 14.03.2005", "3: 20.05.2004"}));
  EXPECT_EQ(chooser.text, "0: 14.03.2005");
  EXPECT_EQ(face.status.text, "Список банков обновлён");
  EXPECT_EQ(progress.values, (std::vector<int>{0, 28, 56, 84, 112, 140, 168, 196, 224, 252, 280}));
  EXPECT_EQ(progress.closes, 1);
  EXPECT_FALSE(progress.shown);
  // Banks without an answer cost the full wait each; all ten are asked.
  std::vector<int> firsts;
  for (int b = 0; b < 10; ++b) firsts.push_back(RecordNumber(b, 1));
  // An unanswered bank is asked several times in a row. Collapsing adjacent repeats leaves one
  // entry per bank, in bank order.
  std::vector<int> asked = face.instrument.RequestedRecords();
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_EQ(asked, firsts);
  EXPECT_FALSE(face.port.IsOpen());

  // A second refresh gives the same list, each bank once.
  Refresh();
  EXPECT_EQ(chooser.items, (std::vector<std::string>{"0: 14.03.2005", "3: 20.05.2004"}));
}

// Bank by bank: 1 and 2 are empty, a record of all 0xFFFF values counting as empty. Bank 4's
// 30-byte reply and banks 6 and 7, answered for other records, are unanswered along with silent 0,
// 3, 8 and 9, which makes 7. Only bank 5 is listed.
TEST_F(BankListTest, EmptyRecordsWrongLengthsAndOtherRecordsRepliesListNoBank) {
  face.instrument.SetEmpty(RecordNumber(1, 1));
  face.instrument.replies[RecordNumber(2, 1)] = ReplyFrame(
      6, RecordPayload(RecordNumber(2, 1), {0, 0, 1, 1, 5}, 0xFFFF, 0xFFFF, 0xFFFF));  // all 0xFFFF
  face.instrument.replies[RecordNumber(4, 1)] = ReplyFrame(6, Bytes(12, 0));  // 30 bytes
  face.instrument.replies[RecordNumber(5, 1)] = ReplyFrame(
      6, RecordPayload(RecordNumber(5, 1), {0x59, 0x23, 0x01, 0x01, 0x07}, 1, 2, 3));
  // Bank 6's first record answered with another record's data, bank 7's
  // with another's empty record: neither is taken for the bank.
  face.instrument.replies[RecordNumber(6, 1)] =
      ReplyFrame(6, RecordPayload(9999, {0x59, 0x23, 0x01, 0x01, 0x07}, 1, 2, 3));
  face.instrument.SetEmpty(RecordNumber(7, 1), RecordNumber(7, 2));
  Refresh();
  EXPECT_EQ(chooser.items, (std::vector<std::string>{"5: 01.01.2007"}));
  EXPECT_EQ(result.empty, 2);
  EXPECT_EQ(result.unanswered, 7);
  EXPECT_EQ(result.indexMismatches, 2);
  // The mismatch count follows the completion text after "; ".
  EXPECT_EQ(face.status.text, "Список банков обновлён; индекс записи не совпал с номером: 2");
  // Each of them was asked the full six times.
  const std::vector<int> asked = face.instrument.RequestedRecords();
  // A reply for another record is retried like silence, never taken.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), RecordNumber(6, 1)), 6);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), RecordNumber(7, 1)), 6);
}

// Ten banks asked six times each make 60 requests.
TEST_F(BankListTest, NoInstrument) {
  face.instrument.silent = true;
  chooser.items = {"old"};
  Refresh();
  EXPECT_TRUE(chooser.items.empty());
  EXPECT_EQ(chooser.text, "Нет активных банков");
  EXPECT_EQ(face.status.text, "Нет активных банков");
  EXPECT_EQ(face.instrument.requests.size(), 60u);
  EXPECT_EQ(progress.values.back(), 280);
}

// With the cancel set at the third progress pump, only banks 0 and 1 are asked, records 1 and 289,
// so RecordNumber(b, n) is 288·b + n. Both stay listed, the chooser text returns to "Обновить" and
// the status is cleared.
TEST_F(BankListTest, CancelInTheProgressWindowStopsBeforeTheNextRequest) {
  face.instrument.SetRecord(RecordNumber(0, 1), {0, 0, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(1, 1), {0, 0, 0x15, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(2, 1), {0, 0, 0x16, 0x03, 0x05}, 1, 2, 3);
  progress.onPump = [&](int pump) { progress.cancel = pump == 3; };
  try {
    Refresh();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Обмен прерван пользователем");
    // A cancel from the progress window is a different error from the Escape cancel.
    EXPECT_EQ(dynamic_cast<const EProtocolCancel*>(&e), nullptr);
  }
  EXPECT_EQ(face.instrument.RequestedRecords(), (std::vector<int>{1, 289}));
  EXPECT_EQ(chooser.items.size(), 2u);
  EXPECT_EQ(chooser.text, "Обновить");
  EXPECT_EQ(face.status.text, "");
  EXPECT_EQ(progress.closes, 1);
}

// Escape turns down at the seventh sample, inside the second bank's exchange. The first bank stays
// listed, EProtocolCancel comes out, the status reads cancelled by the user, and the port is
// closed.
TEST_F(BankListTest, EscapeDuringAnExchange) {
  face.instrument.SetRecord(1, {0, 0, 0x14, 0x03, 0x05}, 1, 2, 3);
  // Window starts: six for the first exchange (escape sampled each time), then down.
  face.escape.downAtSample = [](int sample) { return sample == 7; };
  EXPECT_THROW(Refresh(), EProtocolCancel);
  EXPECT_EQ(chooser.items.size(), 1u);
  EXPECT_EQ(face.status.text, "Отменено пользователем");
  EXPECT_EQ(chooser.text, "Обновить");
  EXPECT_FALSE(face.port.IsOpen());
  EXPECT_EQ(progress.closes, 1);
}

// A first record whose time fields form no date lists its bank with the
// date-conversion error's message in place of the date; the banks after it
// are asked and listed as usual.
TEST_F(BankListTest, ImpossibleFirstDateListsTheBankWithTheErrorAndGoesOn) {
  // The error text gives the fields as year.month.day hour:minute:second.millis. The month byte
  // 0x13 reads as month 13.
  const std::string error = "''2004.13.20 10:30:0.100'' is not a valid date and time";
  face.instrument.SetRecord(RecordNumber(0, 1), {0x30, 0x10, 0x20, 0x13, 0x04}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(3, 1), {0, 0, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(9, 1), {0x30, 0x10, 0x20, 0x05, 0x04}, 1, 2, 3);
  Refresh();
  EXPECT_EQ(chooser.items,
            (std::vector<std::string>{"0: " + error, "3: 14.03.2005", "9: 20.05.2004"}));
  EXPECT_EQ(chooser.text, "0: " + error);
  // The count of records with an impossible date follows the completion text after "; ".
  EXPECT_EQ(face.status.text, "Список банков обновлён; недопустимая дата в записях: 1");
  EXPECT_TRUE(result.end.Done());
  EXPECT_EQ(result.asked, 10);
  EXPECT_EQ(result.invalidDates, 1);
  ASSERT_EQ(result.banks.size(), 3u);
  EXPECT_EQ(result.banks[0].dateError, error);
  // A bank listed with an error keeps a default DateTime as its first record.
  EXPECT_EQ(result.banks[0].firstRecord, DateTime{});
  EXPECT_EQ(result.banks[1].dateError, "");
  EXPECT_EQ(result.banks[1].firstRecord, (DateTime{2005, 3, 14, 0, 0, 0, 100}));
  // The record hook has it too, values and the error.
  ASSERT_EQ(face.recordsRead.size(), 3u);
  EXPECT_EQ(face.recordsRead[0].dateError, error);
  EXPECT_EQ(face.recordsRead[0].record.flowSpeed, 1);
  EXPECT_EQ(face.recordsRead[1].dateError, "");
  EXPECT_FALSE(face.port.IsOpen());
  EXPECT_EQ(progress.closes, 1);
}

// "1.2" fails before any port is opened, yet the progress window is still closed once, the chooser
// reset and the status cleared.
TEST_F(BankListTest, BadAddressBeforeAnyPortIsOpened) {
  face.address = "1.2";
  EXPECT_THROW(Refresh(), EFormatError);
  EXPECT_EQ(face.port.opens, 0);
  EXPECT_EQ(progress.closes, 1);
  EXPECT_EQ(chooser.text, "Обновить");
  EXPECT_EQ(face.status.text, "");
}

TEST_F(BankListTest, ResultListsTheBanksWithTheirDatesAndCountsTheOthers) {
  face.instrument.SetRecord(RecordNumber(2, 1), {0x30, 0x10, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(7, 1), {0, 0, 0x01, 0x12, 0x09}, 4, 5, 6);
  face.instrument.SetEmpty(RecordNumber(4, 1));
  face.instrument.SetEmpty(RecordNumber(5, 1));
  Refresh();
  ASSERT_EQ(result.banks.size(), 2u);
  EXPECT_EQ(result.banks[0].bank, 2);
  // Bytes 30 10 make 10:30; every record stamp in these tests carries 100 ms.
  EXPECT_EQ(result.banks[0].firstRecord, (DateTime{2005, 3, 14, 10, 30, 0, 100}));
  EXPECT_EQ(result.banks[0].entry, "2: 14.03.2005");
  EXPECT_EQ(result.banks[1].bank, 7);
  EXPECT_EQ(result.banks[1].entry, "7: 01.12.2009");
  EXPECT_EQ(result.asked, 10);
  EXPECT_EQ(result.empty, 2);
  // Of the ten banks asked, 2 are listed and 2 are empty, which leaves 6 unanswered.
  EXPECT_EQ(result.unanswered, 6);
  EXPECT_TRUE(result.end.Done());
  // Each listed bank's first record reaches the record hook once.
  ASSERT_EQ(face.recordsRead.size(), 2u);
  EXPECT_EQ(face.recordsRead[1].source, RecordSource::BankList);
  EXPECT_EQ(face.recordsRead[1].bank, 7);
  EXPECT_EQ(face.recordsRead[1].number, RecordNumber(7, 1));
  EXPECT_EQ(face.recordsRead[1].record.flowSpeed, 4);
}

TEST_F(BankListTest, ResultOfACancelKeepsTheBanksListedSoFar) {
  face.instrument.SetRecord(RecordNumber(0, 1), {0, 0, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(1, 1), {0, 0, 0x15, 0x03, 0x05}, 1, 2, 3);
  progress.onPump = [&](int pump) { progress.cancel = pump == 3; };
  EXPECT_THROW(Refresh(), EOperationCancelled);
  EXPECT_EQ(result.end.ending, Ending::Cancelled);
  EXPECT_EQ(result.end.reason, "Обмен прерван пользователем");
  EXPECT_EQ(result.banks.size(), 2u);
  // Only the two exchanges made before the cancel count as asked.
  EXPECT_EQ(result.asked, 2);
}

// ---------------------------------------------------------------- bank export

class BankExportTest : public ::testing::Test {
 protected:
  // As the window runs it: an error that ends the export goes on to the caller.
  void Export(const std::string& chooserText) {
    // The result is stored before Rethrow, so a test can still check it after a throw.
    result = ExportBank(face, chooserText, progress, sheet, dialogs, kRussian);
    result.end.Rethrow();
  }
  BankExportResult result;
  // Fills positions [first, last] of a bank with data stamped 14.03.2005.
  void FillBank(int bank, int first, int last) {
    // Position n gets minute n % 60, 12 o'clock, 14.03.2005, flow 1230 + n, temperature 293 and
    // the same dose word, so rows differ by minute and flow.
    for (int n = first; n <= last; ++n) {
      face.instrument.SetRecord(RecordNumber(bank, n),
                                {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x12, 0x14, 0x03, 0x05},
                                static_cast<std::uint16_t>(1230 + n), 293, 0xF87B);
    }
  }
  FakeSession face;
  FakeProgress progress;
  FakeSpreadsheet sheet;
  FakeDialogs dialogs;
};

TEST_F(BankExportTest, NoBankNumberAsksForARefresh) {
  // None of these texts starts with a bank digit; " 3" fails because of its leading space.
  for (const char* text : {"Обновить", "Нет активных банков", "", " 3"}) {
    FakeDialogs d;
    FakeSession session;
    ExportBank(session, text, progress, sheet, d, kRussian);
    EXPECT_EQ(session.status.text, "Перед запросом следует обновить список банков") << text;
    EXPECT_EQ(d.messages,
              (std::vector<std::string>{"Перед запросом следует обновить список банков"}));
    EXPECT_TRUE(session.instrument.requests.empty());
  }
  EXPECT_TRUE(sheet.calls.empty());
  // The sheet is never touched and the progress window never shown, since the export stops before
  // them.
  EXPECT_EQ(progress.shows, 0);
}

TEST_F(BankExportTest, FullBankWritesTitleHeadersAndRows) {
  FillBank(0, 1, 288);
  Export("0: 14.03.2005");
  // The title is the fixed text followed by what stands after "0:" in the chooser text, hence the
  // two spaces before the date.
  EXPECT_EQ(sheet.Text(1, 2), "Отчёт по ZTV на  14.03.2005");
  EXPECT_EQ(sheet.fontSizes[std::make_pair(1, 2)], 14);
  const char* headers[] = {"Дата, время", "Скорость потока, м/с", "Температура, К",
                           "Мощность дозы, Зв/ч", "Индекс записи"};
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(sheet.Text(2, c), headers[c - 1]);
  // The call order of the preparation, then two calls per cell.
  EXPECT_EQ(std::vector<std::string>(sheet.calls.begin(), sheet.calls.begin() + 9),
            (std::vector<std::string>{"attach", "add", "cell", "font", "cell", "cell", "cell",
                                      "cell", "cell"}));
  // Nine preparation calls come first, then five calls per row, one per cell, over 288 rows.
  EXPECT_EQ(sheet.calls.size(), 9u + 288 * 5);
  // Position 1 has minute 01, hence 12:01:00. Flow 1231 is shown in hundredths as 12.31, the
  // temperature as stored, and column 5 holds the record index.
  EXPECT_EQ(sheet.Text(3, 1), "14.03.2005 12:01:00");
  EXPECT_EQ(sheet.Text(3, 2), "12.31");
  EXPECT_EQ(sheet.Text(3, 3), "293");
  EXPECT_EQ(sheet.Text(3, 4), "0.0123");
  EXPECT_EQ(sheet.Text(3, 5), "1");
  // Position n lands on row n + 2, so position 288 is on row 290.
  EXPECT_EQ(sheet.Text(290, 5), "288");
  EXPECT_EQ(sheet.cells[std::make_pair(3, 2)].kind, CellValue::Kind::Number);
  EXPECT_DOUBLE_EQ(sheet.cells[std::make_pair(3, 2)].number, 12.31);
  EXPECT_EQ(sheet.cells[std::make_pair(3, 1)].kind, CellValue::Kind::DateTime);
  EXPECT_EQ(sheet.cells[std::make_pair(3, 1)].dateTime, (DateTime{2005, 3, 14, 12, 1, 0, 100}));
  std::vector<int> expected;
  for (int n = 1; n <= 288; ++n) expected.push_back(n);
  EXPECT_EQ(face.instrument.RequestedRecords(), expected);
  EXPECT_EQ(face.status.text, "");  // no completion message
  EXPECT_EQ(progress.values.back(), 288);
  EXPECT_EQ(progress.closes, 1);
  EXPECT_EQ(sheet.finishes, 1);
  EXPECT_EQ(dialogs.fronts, 1);
}

TEST_F(BankExportTest, TypedDigitExportsThatBankWithABareTitle) {
  FillBank(7, 1, 2);
  Export("7");
  EXPECT_EQ(sheet.Text(1, 2), "Отчёт по ZTV на ");
  const auto asked = face.instrument.RequestedRecords();
  // A bare "7" picks bank 7: records 7·288 + 1 = 2017 to 2304, and nothing follows the fixed title
  // text.
  EXPECT_EQ(asked.front(), 2017);
  EXPECT_EQ(asked.back(), 2304);
}

TEST_F(BankExportTest, ResultHoldsEveryPositionWithItsRecordAndTheCounts) {
  FillBank(1, 1, 3);
  face.instrument.SetEmpty(RecordNumber(1, 4));
  // Positions 5..288 hold nothing the instrument answers for.
  Export("1: 14.03.2005");
  EXPECT_EQ(result.start, BankExportResult::Start::Started);
  EXPECT_EQ(result.bank, 1);
  EXPECT_EQ(result.title, "Отчёт по ZTV на  14.03.2005");
  ASSERT_EQ(result.positions.size(), 288u);
  EXPECT_EQ(result.read, 3);
  EXPECT_EQ(result.empty, 1);
  // Positions 5 to 288 are unanswered: 288 − 3 read − 1 empty = 284.
  EXPECT_EQ(result.notAnswered, 284);
  EXPECT_FALSE(result.Complete());
  const ExportedPosition& first = result.positions[0];
  EXPECT_EQ(first.position, 1);
  EXPECT_EQ(first.number, RecordNumber(1, 1));
  EXPECT_EQ(first.state, ExportedPosition::State::Read);
  EXPECT_EQ(first.record.flowSpeed, 1231);
  EXPECT_EQ(first.stamp, (DateTime{2005, 3, 14, 12, 1, 0, 100}));
  EXPECT_EQ(result.positions[3].state, ExportedPosition::State::Empty);
  // An empty position keeps the index its reply named.
  EXPECT_EQ(result.positions[3].record.index, RecordNumber(1, 4));
  EXPECT_EQ(result.positions[4].state, ExportedPosition::State::NotAnswered);
  EXPECT_EQ(result.positions[287].number, RecordNumber(1, 288));
  // The rows written reach the record hook in order, and nothing else does.
  ASSERT_EQ(face.recordsRead.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(face.recordsRead[i].source, RecordSource::BankExport);
    EXPECT_EQ(face.recordsRead[i].position, i + 1);
    EXPECT_EQ(face.recordsRead[i].record, result.positions[i].record);
  }
}

// Position 7's reply names record 6 and position 9's names record 4000, so rows 9 and 11 stay
// blank while row 10 holds position 8. Both count as not answered and as mismatches.
TEST_F(BankExportTest, RepliesNamingAnotherRecordLeaveTheirRowsBlankAndTheExportNotClean) {
  FillBank(0, 1, 288);
  face.instrument.replies[RecordNumber(0, 7)] =
      ReplyFrame(6, RecordPayload(6, {0x00, 0x12, 0x14, 0x03, 0x05}, 1236, 293, 0xF87B));
  face.instrument.replies[RecordNumber(0, 9)] =
      ReplyFrame(6, RecordPayload(4000, {0x00, 0x12, 0x14, 0x03, 0x05}, 1239, 293, 0xF87B));
  Export("0: 14.03.2005");
  EXPECT_EQ(sheet.Text(9, 5), "");
  EXPECT_EQ(sheet.Text(11, 5), "");
  EXPECT_EQ(sheet.Text(10, 5), "8");
  EXPECT_EQ(result.read, 286);
  EXPECT_EQ(result.notAnswered, 2);
  EXPECT_EQ(result.indexMismatches, 2);
  EXPECT_FALSE(result.Complete());
  // The status keeps the text of the last failure, record 9, with the mismatch count after it.
  EXPECT_EQ(face.status.text,
            "Не удалось прочитать данные №9; индекс записи не совпал с номером: 2");
}

TEST_F(BankExportTest, ResultOfAFullBankIsComplete) {
  FillBank(0, 1, 288);
  Export("0: 14.03.2005");
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.read, 288);
  EXPECT_EQ(face.recordsRead.size(), 288u);
}

TEST_F(BankExportTest, ChartOfTheRowsWrittenGoesInBeforeTheWorkbookIsFinished) {
  FillBank(0, 1, 100);
  for (int n = 101; n <= 288; ++n) face.instrument.SetEmpty(RecordNumber(0, n));
  Export("0: 14.03.2005");
  ASSERT_EQ(sheet.charts.size(), 1u);
  EXPECT_EQ(sheet.chartsBeforeFinish, 1);
  EXPECT_EQ(sheet.finishes, 1);
  const ChartDescription& chart = sheet.charts[0];
  EXPECT_EQ(chart.title, "Отчёт по ZTV на  14.03.2005");
  // The chart covers rows 3 to 102, the 100 rows written, and goes in before the workbook is
  // finished.
  EXPECT_EQ(chart.ranges, (std::vector<RowRange>{{3, 102}}));
  EXPECT_EQ(chart.points, 100);
}

TEST_F(BankExportTest, CancelledExportChartsTheRowsWrittenSoFar) {
  FillBank(0, 1, 288);
  progress.onPump = [&](int pump) { progress.cancel = pump == 21; };
  EXPECT_THROW(Export("0: 14.03.2005"), EOperationCancelled);
  ASSERT_EQ(sheet.charts.size(), 1u);
  // The cancel at the 21st pump leaves 20 rows written, rows 3 to 22, and only those are charted.
  EXPECT_EQ(sheet.charts[0].ranges, (std::vector<RowRange>{{3, 22}}));
  EXPECT_EQ(sheet.chartsBeforeFinish, 1);
}

TEST_F(BankExportTest, NoRecordNoChart) {
  for (int n = 1; n <= 288; ++n) face.instrument.SetEmpty(RecordNumber(0, n));
  Export("0: 14.03.2005");
  EXPECT_TRUE(sheet.charts.empty());
  EXPECT_EQ(sheet.chartsBeforeFinish, 0);
  // With every record empty no chart is made, and the status names the last record asked, 288.
  EXPECT_EQ(face.status.text, "Нет данных по №288");
}

TEST_F(BankExportTest, RefusedChartKeepsTheRowsAndSaysSo) {
  FillBank(0, 1, 288);
  sheet.chartRefusal = "Excel refused";
  Export("0: 14.03.2005");
  EXPECT_EQ(sheet.Text(290, 5), "288");
  EXPECT_EQ(sheet.finishes, 1);
  EXPECT_TRUE(result.Complete());
  // A refused chart undoes no row and leaves the export complete; only the status reports it.
  EXPECT_EQ(face.status.text, "Не удалось построить график: Excel refused");
  // After the export's own last word, the chart's.
  FakeSpreadsheet second;
  second.chartRefusal = "no memory";
  face.instrument.SetEmpty(RecordNumber(0, 288));
  result = ExportBank(face, "0: 14.03.2005", progress, second, dialogs, kRussian);
  // The export's own last text comes first, then the chart's after "; ", starting in lower case.
  EXPECT_EQ(face.status.text, "Нет данных по №288; не удалось построить график: no memory");
}

TEST_F(BankExportTest, ResultSaysWhyAnExportDidNotStart) {
  FakeSession session;
  FakeDialogs d;
  const BankExportResult noBank = ExportBank(session, "Обновить", progress, sheet, d, kRussian);
  EXPECT_EQ(noBank.start, BankExportResult::Start::NoBankChosen);
  EXPECT_EQ(noBank.end.ending, Ending::Failed);
  EXPECT_FALSE(noBank.end.error);  // reported in the status line and a box, not the error box

  // failAtCall 0 fails the first spreadsheet call. The result says WorkbookFailed with a reason,
  // has no positions, and no request was sent.
  sheet.failAtCall = 0;
  const BankExportResult noWorkbook =
      ExportBank(session, "0: 14.03.2005", progress, sheet, d, kRussian);
  EXPECT_EQ(noWorkbook.start, BankExportResult::Start::WorkbookFailed);
  EXPECT_EQ(noWorkbook.end.ending, Ending::Failed);
  EXPECT_FALSE(noWorkbook.end.reason.empty());
  EXPECT_FALSE(noWorkbook.end.error);
  EXPECT_TRUE(noWorkbook.positions.empty());
  EXPECT_TRUE(session.instrument.requests.empty());
}

TEST_F(BankExportTest, ResultOfACancelKeepsThePositionsRead) {
  FillBank(0, 1, 288);
  progress.onPump = [&](int pump) { progress.cancel = pump == 4; };
  EXPECT_THROW(Export("0: 14.03.2005"), EOperationCancelled);
  EXPECT_EQ(result.end.ending, Ending::Cancelled);
  // The cancel at the fourth pump leaves three positions read.
  EXPECT_EQ(result.positions.size(), 3u);
  EXPECT_EQ(result.read, 3);
  EXPECT_FALSE(result.Complete());
}

// An instrument that answers after its reply window gets the request again
// and answers every send; the answers it still owes arrive while the next
// record is asked for. Every row must still hold its own record, in both
// exchanges.
TEST(LateInstrument, EveryRowHoldsItsOwnRecordInBothExchanges) {
  for (const bool fast : {false, true}) {
    // The lateness values straddle the reply window and reach past two of them, in both exchange
    // modes.
    for (const Millis late : {Millis{975}, Millis{990}, Millis{1050}, Millis{2100}}) {
      SCOPED_TRACE(std::string(fast ? "fast, " : "normal, ") + std::to_string(late.count()) +
                   " ms");
      FakeSession face;
      face.exchange.SetFastExchange(fast);
      for (int n = 1; n <= 40; ++n) {
        face.instrument.SetRecord(RecordNumber(2, n), {0x00, 0x12, 0x14, 0x03, 0x05},
                                  static_cast<std::uint16_t>(1000 + n), 293, 0xF87B);
      }
      for (int n = 41; n <= 288; ++n) face.instrument.SetEmpty(RecordNumber(2, n));
      face.instrument.answerAfter = late;
      FakeProgress progress;
      FakeSpreadsheet sheet;
      FakeDialogs dialogs;
      const BankExportResult result =
          ExportBank(face, "2: 14.03.2005", progress, sheet, dialogs, kRussian);
      EXPECT_TRUE(result.Complete());
      EXPECT_EQ(result.read, 40);
      EXPECT_EQ(result.empty, 248);
      for (int n = 1; n <= 40; ++n) {
        // Row n + 2 holds flow (1000 + n) / 100 and position n's index, so a late answer never
        // lands on a later row.
        EXPECT_EQ(sheet.Text(n + 2, 2), NumberText((1000 + n) / 100.0)) << "row of position " << n;
        EXPECT_EQ(sheet.Text(n + 2, 5), std::to_string(RecordNumber(2, n))) << n;
      }
    }
  }
}

// Bank 3's first record answers 2100 ms late, the others 1000 ms. Bank 4 still lists its own date,
// 04.06.2024, and nothing counts as unanswered.
TEST(LateInstrument, OneLateFirstRecordLeavesTheNextBankItsOwnDate) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "normal");
    FakeSession face;
    face.exchange.SetFastExchange(fast);
    face.instrument.answerAfter = Millis{1000};
    face.instrument.SetRecord(RecordNumber(3, 1), {0, 0, 0x03, 0x06, 0x24}, 1, 2, 3);
    face.instrument.answerAfterFor[RecordNumber(3, 1)] = Millis{2100};
    face.instrument.SetRecord(RecordNumber(4, 1), {0, 0, 0x04, 0x06, 0x24}, 1, 2, 3);
    for (int bank : {0, 1, 2, 5, 6, 7, 8, 9}) face.instrument.SetEmpty(RecordNumber(bank, 1));
    FakeChooser chooser;
    FakeProgress progress;
    const BankListResult result = RefreshBankList(face, chooser, progress, kRussian);
    EXPECT_EQ(chooser.items, (std::vector<std::string>{"3: 03.06.2024", "4: 04.06.2024"}));
    EXPECT_EQ(result.unanswered, 0);
  }
}

// The name shows the minute with zero padding; 59.900 s is dropped, not rounded up.
TEST(BankFileBaseNameTest, BankAndTheMinuteWithLeadingZeros) {
  EXPECT_EQ(BankFileBaseName(3, {2024, 6, 5, 14, 5, 59, 900}), "ZTV банк 3 2024-06-05 14-05");
  EXPECT_EQ(BankFileBaseName(0, {2009, 12, 31, 0, 0, 0, 0}), "ZTV банк 0 2009-12-31 00-00");
}

TEST_F(BankExportTest, FirstHundredRecordsOnly) {
  FillBank(3, 1, 100);
  for (int n = 101; n <= 288; ++n) face.instrument.SetEmpty(RecordNumber(3, n));
  Export("3: 14.03.2005");
  EXPECT_FALSE(sheet.Text(102, 1).empty());
  EXPECT_TRUE(sheet.Text(103, 1).empty());
  EXPECT_TRUE(sheet.Text(290, 1).empty());
  // Rows 3 to 102 are filled and row 103 on stay blank. The last status names record 3·288 + 288 =
  // 1152, which is empty.
  EXPECT_EQ(face.status.text, "Нет данных по №" + std::to_string(RecordNumber(3, 288)));
  EXPECT_EQ(progress.values.back(), 100);
}

TEST_F(BankExportTest, NoInstrumentReportsEveryRecordAndWritesOnlyTheHead) {
  face.instrument.silent = true;
  Export("9: 01.01.2010");
  // The status is cleared first, history[0], then set per record: 9·288 + 1 = 2593 first, 2880
  // last. Progress gets 289 values, the 0 and one per position, and the sheet holds only the title
  // and five headers.
  EXPECT_EQ(face.status.text, "Не удалось прочитать данные №2880");
  EXPECT_EQ(face.status.history.front(), "");
  EXPECT_EQ(face.status.history[1], "Не удалось прочитать данные №2593");
  EXPECT_EQ(progress.values.size(), 289u);
  EXPECT_EQ(sheet.cells.size(), 6u);
}

// An empty reply is taken only for the record it names: one naming another
// record calls no record empty, and its position is not read.
TEST_F(BankExportTest, EmptyReplyNamingAnotherRecordIsNoAnswer) {
  FillBank(2, 1, 288);
  face.instrument.SetEmpty(RecordNumber(2, 5), 4660);
  face.instrument.SetEmpty(RecordNumber(2, 6));
  face.instrument.SetEmpty(RecordNumber(2, 288), 0);
  Export("2: 14.03.2005");
  const auto& history = face.status.history;
  EXPECT_EQ(std::find(history.begin(), history.end(), "Нет данных по №4660"), history.end());
  EXPECT_NE(std::find(history.begin(), history.end(), "Не удалось прочитать данные №581"),
            history.end());
  EXPECT_NE(std::find(history.begin(), history.end(), "Нет данных по №582"), history.end());
  EXPECT_EQ(face.status.text,
            "Не удалось прочитать данные №864; индекс записи не совпал с номером: 2");
  EXPECT_EQ(result.empty, 1);
  EXPECT_EQ(result.notAnswered, 2);
  // Row 7, position 5, stays blank.
  EXPECT_EQ(sheet.Text(7, 1), "");
}

// A record at 00:00 shows its date alone, though its stamp carries milliseconds.
TEST_F(BankExportTest, MidnightRecordShowsItsDateAlone) {
  face.instrument.SetRecord(1, {0x00, 0x00, 0x14, 0x03, 0x05}, 0, 273, 0);
  Export("0: 14.03.2005");
  EXPECT_EQ(sheet.Text(3, 1), "14.03.2005");
}

// The fixed text, then the reason the spreadsheet side gives (none: the text alone).
TEST_F(BankExportTest, SpreadsheetFailuresBeforeTheFirstRecordTellTheReason) {
  const std::pair<const char*, const char*> reasons[] = {
      {"Excel is gone", "Не удалось запустить Excel: Excel is gone"},
      {"", "Не удалось запустить Excel"},
  };
  // Whichever of the nine preparation calls fails, the status gives the fixed text plus ": reason"
  // when a reason exists. The progress window is never shown, nothing is requested, and the
  // workbook is still finished once.
  for (const auto& [reason, status] : reasons) {
    for (int failAt = 0; failAt < 9; ++failAt) {
      FakeSession session;
      FakeSpreadsheet s;
      FakeProgress p;
      s.failAtCall = failAt;
      s.failure = reason;
      ExportBank(session, "0: x", p, s, dialogs, kRussian);
      EXPECT_EQ(session.status.text, status) << failAt;
      EXPECT_EQ(p.shows, 0);
      EXPECT_TRUE(session.instrument.requests.empty());
      EXPECT_EQ(s.finishes, 1);
    }
  }
}

TEST_F(BankExportTest, SpreadsheetFailureWhileARowIsWrittenEndsTheExport) {
  FillBank(0, 1, 288);
  // Counting calls from 0: 0-8 prepare the sheet, 9-28 write positions 1 to 4, 29 and 30 write
  // position 5's first two cells, and 31 fails on its third.
  sheet.failAtCall = 9 + 5 * 4 + 2;  // third cell of record 5
  try {
    Export("0: x");
    FAIL();
  } catch (const Exception& e) {
    // With no failure text set, the fake spreadsheet's failure message is "Excel is gone".
    EXPECT_EQ(e.Message(), "Excel is gone");
  }
  // The export ends right after record 5, with position 4's row (row 6) complete and the progress
  // window, workbook and port all closed.
  EXPECT_EQ(face.instrument.RequestedRecords().back(), 5);
  EXPECT_FALSE(sheet.Text(6, 1).empty());
  EXPECT_EQ(progress.closes, 1);
  EXPECT_EQ(sheet.finishes, 1);
  EXPECT_FALSE(face.port.IsOpen());
}

TEST_F(BankExportTest, CancelAfterFiftyRowsKeepsThem) {
  FillBank(0, 1, 288);
  progress.onPump = [&](int pump) { progress.cancel = pump == 51; };
  try {
    Export("0: 14.03.2005");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Обмен прерван пользователем");
  }
  // The cancel at pump 51 leaves records 1 to 50, rows 3 to 52.
  EXPECT_EQ(face.instrument.RequestedRecords().back(), 50);
  EXPECT_FALSE(sheet.Text(52, 1).empty());
  EXPECT_TRUE(sheet.Text(53, 1).empty());
  EXPECT_EQ(progress.closes, 1);
  EXPECT_EQ(sheet.finishes, 1);
}

// One record whose time fields form no date, at position 20: its row holds
// its values with the date-conversion error's message as a text cell in
// place of the date, every other position is read and written, and the
// count follows the status text. Here the last record is empty, so the count
// follows "Нет данных по №".
TEST_F(BankExportTest, ImpossibleDateInTheMiddleKeepsItsRowAndEveryOtherRow) {
  const std::string error = "''2004.13.20 10:30:0.100'' is not a valid date and time";
  FillBank(0, 1, 287);
  face.instrument.SetEmpty(RecordNumber(0, 288));
  face.instrument.replies[RecordNumber(0, 20)] =
      ReplyFrame(6, RecordPayload(20, {0x30, 0x10, 0x20, 0x13, 0x04}, 1250, 293, 0xF87B));
  Export("0: 14.03.2005");

  EXPECT_EQ(face.instrument.RequestedRecords().size(), 288u);
  for (int n = 1; n <= 287; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(sheet.Text(n + 2, 2), FlowSpeedText(static_cast<std::uint16_t>(1230 + n)));
    EXPECT_FALSE(sheet.Text(n + 2, 1).empty());
  }
  // Row 22 is position 20, whose reply has month 13. Its date cell is a text cell holding the
  // error, while rows 21 and 23 show minutes 19 and 21.
  const CellValue date = sheet.cells.at({22, 1});
  EXPECT_EQ(date.kind, CellValue::Kind::Text);
  EXPECT_EQ(date.text, error);
  EXPECT_EQ(sheet.Text(22, 2), "12.5");
  EXPECT_EQ(sheet.Text(22, 3), "293");
  EXPECT_EQ(sheet.Text(22, 4), DoseRateToText(0xF87B));
  EXPECT_EQ(sheet.Text(22, 5), "20");
  EXPECT_EQ(sheet.Text(21, 1), "14.03.2005 12:19:00");
  EXPECT_EQ(sheet.Text(23, 1), "14.03.2005 12:21:00");
  EXPECT_TRUE(sheet.Text(290, 1).empty());

  EXPECT_TRUE(result.end.Done());
  EXPECT_EQ(result.read, 287);
  EXPECT_EQ(result.empty, 1);
  EXPECT_EQ(result.invalidDates, 1);
  EXPECT_EQ(result.indexMismatches, 0);
  EXPECT_FALSE(result.Complete());
  const ExportedPosition& bad = result.positions.at(19);
  EXPECT_EQ(bad.state, ExportedPosition::State::Read);
  EXPECT_EQ(bad.dateError, error);
  EXPECT_EQ(bad.stamp, DateTime{});
  EXPECT_EQ(bad.record.flowSpeed, 1250);
  EXPECT_EQ(result.positions.at(18).dateError, "");
  // The empty last record's text comes first, then the impossible-date count after "; ".
  EXPECT_EQ(face.status.text, "Нет данных по №288; недопустимая дата в записях: 1");
  EXPECT_EQ(progress.values.back(), 287);

  // Every row reaches the record hook; the bad one with its error.
  ASSERT_EQ(face.recordsRead.size(), 287u);
  EXPECT_EQ(face.recordsRead[19].dateError, error);
  EXPECT_EQ(face.recordsRead[19].record.index, 20);
  EXPECT_EQ(face.recordsRead[20].dateError, "");
}

// Alone on the status line, the count has its own opening words.
TEST_F(BankExportTest, ImpossibleDatesAloneAreCountedOnTheStatusLine) {
  FillBank(0, 1, 288);
  // Hour byte 0x24 makes 24:00 and the next record has 30 February; the error texts show the
  // fields unpadded.
  face.instrument.SetRecord(RecordNumber(0, 10), {0x00, 0x24, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(RecordNumber(0, 11), {0x00, 0x12, 0x30, 0x02, 0x05}, 1, 2, 3);
  Export("0: x");
  EXPECT_EQ(sheet.Text(12, 1), "''2005.3.14 24:0:0.100'' is not a valid date and time");
  EXPECT_EQ(sheet.Text(13, 1), "''2005.2.30 12:0:0.100'' is not a valid date and time");
  EXPECT_EQ(result.invalidDates, 2);
  EXPECT_EQ(result.read, 288);
  // With no other status text, the count opens with its own capitalised words.
  EXPECT_EQ(face.status.text, "Недопустимая дата в записях: 2");
  EXPECT_FALSE(face.port.IsOpen());
  EXPECT_EQ(progress.closes, 1);
  EXPECT_EQ(sheet.finishes, 1);
}

TEST_F(BankExportTest, BadAddressKeepsTitleAndHeaders) {
  face.address = "x";
  EXPECT_THROW(Export("0: x"), EFormatError);
  // The title and five headers are written before the address is read, so six cells stay and no
  // port is opened.
  EXPECT_EQ(sheet.cells.size(), 6u);
  EXPECT_EQ(face.port.opens, 0);
  EXPECT_EQ(progress.closes, 1);
}

// ---------------------------------------------------------------- logging

class LoggingTest : public ::testing::Test {
 protected:
  // Record 0 holds the current data: minute 05, 14 o'clock, 20.05.2004, flow 1230, temperature 293
  // and a dose word.
  LoggingTest() { face.instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B); }
  void Ticks(int count, TickInputs inputs) {
    for (int i = 0; i < count; ++i) {
      // Each tick's result is kept, and its error thrown as the window would.
      result = logger.Tick(inputs);
      result.end.Rethrow();
    }
  }
  TickResult result;
  FakeSession face;
  FakeLocalClock clock;
  FakeLogFile log;
  std::vector<std::string> labels;
  // The label callback collects the text the logger reports on each tick.
  CurrentDataLogger logger{face, clock, kRussian, log,
                           [this](const std::string& t) { labels.push_back(t); }};
};

TEST_F(LoggingTest, EveryTickWhenTheIntervalIsOne) {
  Ticks(3, {true, 1});
  // A line is the local clock's date and time, flow 1230 / 100 as 12.3, temperature 293 − 273 =
  // 20, the dose text, then CR LF.
  EXPECT_EQ(log.contents,
            "20.05.2004 14:05:09 12.3 20 0.0123\r\n"
            "20.05.2004 14:05:09 12.3 20 0.0123\r\n"
            "20.05.2004 14:05:09 12.3 20 0.0123\r\n");
  EXPECT_EQ(face.status.text, "Обновлены данные в файле 20.05.2004 14:05:09 12.3 20 0.0123");
  // The request asks record 0: payload 00 00, whose checksum field is all zero.
  EXPECT_EQ(HexText(face.instrument.requests.at(0)),
            "FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 00 00 00 00 00 00");
  // Each line opens and closes the file, so three ticks give three closes.
  EXPECT_EQ(log.closes, 3);
  EXPECT_FALSE(face.port.IsOpen());
}

TEST_F(LoggingTest, IntervalCountsHandledTicks) {
  std::vector<int> readingTicks;
  for (int tick = 1; tick <= 14; ++tick) {
    const std::size_t before = face.instrument.requests.size();
    logger.Tick({true, 5});
    if (face.instrument.requests.size() != before) readingTicks.push_back(tick);
  }
  // The counter starts at 1 and is raised on each tick, and a tick reads when the raised value is
  // a multiple of the interval. With 5, ticks 4, 9 and 14 raise it to 5, 10 and 15.
  EXPECT_EQ(readingTicks, (std::vector<int>{4, 9, 14}));
}

TEST_F(LoggingTest, TickingTheBoxLater) {
  // Unchecked ticks still raise the counter and report a label, but send nothing and open no file.
  Ticks(16, {false, 10});  // counter now 17
  EXPECT_EQ(logger.Counter(), 17);
  EXPECT_TRUE(face.instrument.requests.empty());
  EXPECT_EQ(log.opens, 0);
  EXPECT_EQ(labels.size(), 16u);
  Ticks(2, {true, 10});
  EXPECT_TRUE(face.instrument.requests.empty());
  // Ticks raising the counter to 18 and 19 do not read; the one raising it to 20 does.
  Ticks(1, {true, 10});  // counter 20
  EXPECT_EQ(face.instrument.requests.size(), 1u);
}

TEST_F(LoggingTest, IntervalBelowOneCountsAsOne) {
  Ticks(2, {true, 0});
  Ticks(1, {true, -3});
  // Intervals of 0 and -3 act as 1, so every one of the three ticks reads.
  EXPECT_EQ(face.instrument.requests.size(), 3u);
}

TEST_F(LoggingTest, ValueTexts) {
  struct Case {
    std::uint16_t flow, temperature;
    const char* values;
  } cases[] = {{0, 0, " 0 -273 "},
               {5, 273, " 0.05 0 "},
               {1230, 300, " 12.3 27 "},
               {65535, 65535, " 655.35 65262 "}};
  // Flow is shown in hundredths with trailing zeros dropped (5 gives 0.05, 1230 gives 12.3). The
  // temperature is reduced by 273, so 0 gives -273 and 65535 gives 65262, and at midnight only the
  // date is written.
  for (const auto& c : cases) {
    DeviceRecord r{0, 0, 0, 1, 1, 4, c.flow, c.temperature, 0};
    const std::string line = LogLine({2004, 5, 20, 0, 0, 0, 0}, r, RegionalFormats::Russian());
    EXPECT_EQ(line, std::string("20.05.2004") + c.values + "0");
  }
}

TEST_F(LoggingTest, EmptyAndMissingReadings) {
  face.instrument.SetEmpty(0);
  // Byte 14 is the first payload byte, right after the 14-byte header.
  face.instrument.replies[0][14] = 0;  // index 0
  Ticks(1, {true, 1});
  EXPECT_EQ(face.status.text, "Нет данных по №0");
  face.instrument.replies.erase(0);
  Ticks(1, {true, 1});
  EXPECT_EQ(face.status.text, "Не удалось прочитать данные для обновления в файле");
  // Neither reading opens the log file, and each tick closes the port once.
  EXPECT_EQ(log.opens, 0);
  EXPECT_EQ(face.port.closes, 2);
}

TEST_F(LoggingTest, EmptyReadingNamesTheIndexOfItsReply) {
  face.instrument.SetEmpty(0, 4660);
  Ticks(1, {true, 1});
  // The text shows the index the empty reply names, 4660, not the record asked.
  EXPECT_EQ(face.status.text, "Нет данных по №4660");
  EXPECT_EQ(log.opens, 0);
}

TEST_F(LoggingTest, FileThatCannotBeOpenedDropsTheReading) {
  log.openable = false;
  Ticks(1, {true, 1});
  EXPECT_EQ(face.status.text, "Не удалось записать данные обновления в файле");
  EXPECT_FALSE(face.port.IsOpen());
}

TEST_F(LoggingTest, WriteErrorReachesTheCallerWithFileAndPortClosed) {
  face.status.SetText("earlier");
  log.writeFails = true;
  EXPECT_THROW(Ticks(1, {true, 1}), Exception);
  // The write error goes to the caller with the status untouched, the file closed and the port
  // closed.
  EXPECT_EQ(face.status.text, "earlier");
  EXPECT_FALSE(log.open);
  EXPECT_FALSE(face.port.IsOpen());
}

TEST_F(LoggingTest, BadAddressAfterThePortWasOpened) {
  face.address = "255.255";
  face.status.SetText("earlier");
  EXPECT_THROW(Ticks(1, {true, 1}), EFormatError);
  // The logger opens the port before the address is read, so there is one open, then a close, and
  // the status is left alone.
  EXPECT_EQ(face.port.opens, 1);
  EXPECT_FALSE(face.port.IsOpen());
  EXPECT_EQ(face.status.text, "earlier");
}

TEST_F(LoggingTest, EachWrittenLineReachesTheRecordHookAfterTheFileIsClosed) {
  face.onRecord = [&](const RecordEvent&) {
    EXPECT_FALSE(log.open) << "the file is closed before the hook runs";
    // Each line is 36 characters: date 10, time 8, "12.3" 4, "20" 2, "0.0123" 6, four spaces and
    // CR LF.
    EXPECT_EQ(log.contents.size() % 36, 0u) << "the line is in the file";
  };
  Ticks(1, {true, 1});
  ASSERT_EQ(face.recordsRead.size(), 1u);
  const RecordEvent& event = face.recordsRead[0];
  EXPECT_EQ(event.source, RecordSource::CurrentData);
  EXPECT_EQ(event.number, 0);
  EXPECT_EQ(event.stamp, clock.now);
  EXPECT_EQ(event.record, (DeviceRecord{0, 5, 14, 20, 5, 4, 1230, 293, 0xF87B}));
  EXPECT_EQ(result.outcome, TickResult::Outcome::Logged);
  ASSERT_TRUE(result.reading);
  EXPECT_EQ(result.reading->line, "20.05.2004 14:05:09 12.3 20 0.0123");
  EXPECT_EQ(result.reading->takenAt, clock.now);
  EXPECT_EQ(result.reading->record, event.record);

  // Readings that write no line reach it not at all, and say why.
  face.instrument.SetEmpty(0, 77);
  Ticks(1, {true, 1});
  EXPECT_EQ(result.outcome, TickResult::Outcome::Empty);
  EXPECT_EQ(result.emptyIndex, 77);
  face.instrument.replies.erase(0);
  Ticks(1, {true, 1});
  EXPECT_EQ(result.outcome, TickResult::Outcome::NotRead);
  face.instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B);
  log.openable = false;
  Ticks(1, {true, 1});
  EXPECT_EQ(result.outcome, TickResult::Outcome::FileNotOpened);
  EXPECT_FALSE(result.reading);
  // Only the first tick wrote a line, so only it reached the hook, and a tick whose file did not
  // open returns no reading.
  EXPECT_EQ(face.recordsRead.size(), 1u);
}

TEST_F(LoggingTest, MidnightReadingWritesTheDateAlone) {
  clock.now = {2004, 5, 20, 0, 0, 0, 0};
  Ticks(1, {true, 1});
  // With the local clock at midnight, the line carries the date alone.
  EXPECT_EQ(log.contents, "20.05.2004 12.3 20 0.0123\r\n");
}

}  // namespace
}  // namespace ztv

// ---------------------------------------------------------------- the port

namespace ztv {
namespace {

// The four operations, each run once against a fake session; the port that
// could not be opened as the operation's result tells it.
enum class Op { SetClock, BankList, Export, Logging };

// Each operation runs with a fresh local clock and dialogs, and the port failure its result
// reports is returned.
std::optional<PortOpenFailure> RunOperation(Op op, FakeSession& face, FakeProgress& progress,
                                            FakeChooser& chooser, FakeSpreadsheet& sheet,
                                            FakeLogFile& log) {
  FakeLocalClock clock;
  FakeDialogs dialogs;
  switch (op) {
    case Op::SetClock:
      return SetInstrumentClock(face, clock).portFailure;
    case Op::BankList:
      return RefreshBankList(face, chooser, progress, kRussian).portFailure;
    case Op::Export:
      return ExportBank(face, "0: 20.05.2024", progress, sheet, dialogs, kRussian).portFailure;
    case Op::Logging: {
      // No label callback is given here.
      CurrentDataLogger logger(face, clock, kRussian, log, nullptr);
      return logger.Tick({true, 1}).portFailure;
    }
  }
  return std::nullopt;
}

// Each operation keeps its own outcome text and adds the port's name and the
// system's reason; no reply window runs, so no time passes.
TEST(PortThatCannotBeOpened, EachOperationSaysWhichPortAndWhyAtOnce) {
  const std::string reason =
      "Permission denied; пользователь должен входить в группу dialout, которой принадлежит "
      "устройство";
  // Every operation's own outcome text gets this same suffix, naming port 1 and the system's
  // reason.
  const std::string why = " (порт " + ComDeviceName(1) + " не открыт: " + reason + ")";
  struct Case {
    Op op;
    std::string status;
  } cases[] = {
      {Op::SetClock, "От прибора нет ответа" + why},
      {Op::BankList, "Нет активных банков" + why},
      {Op::Export, "Не удалось прочитать данные №288" + why},
      {Op::Logging, "Не удалось прочитать данные для обновления в файле" + why},
  };
  for (bool fast : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fast ? "fast " : "normal ") + std::to_string(int(c.op)));
      FakeSession face;
      FakeProgress progress;
      FakeChooser chooser;
      FakeSpreadsheet sheet;
      FakeLogFile log;
      face.exchange.SetFastExchange(fast);
      face.port.openable = false;
      face.port.openError = reason;
      const Millis start = face.clock.now;
      const auto failure = RunOperation(c.op, face, progress, chooser, sheet, log);
      EXPECT_EQ(face.status.text, c.status);
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->port, ComDeviceName(1));
      EXPECT_EQ(failure->reason, reason);
      // A port that cannot be opened ends each exchange at once, so the virtual clock does not
      // move.
      EXPECT_EQ(face.clock.now, start);
      EXPECT_TRUE(face.instrument.requests.empty());
      if (c.op == Op::BankList) {
        EXPECT_EQ(chooser.text, "Нет активных банков");
      }
      if (c.op == Op::Export) {
        // The export tries every position, reporting record 1 first and 288 last, and progress
        // still reaches 288.
        EXPECT_EQ(face.status.history[1], "Не удалось прочитать данные №1" + why);
        EXPECT_EQ(progress.values.back(), 288);
      }
    }
  }
}

TEST(PortThatCannotBeOpened, PortThatOpensAgainMidwayDropsTheReason) {
  FakeSession face;
  FakeProgress progress;
  FakeChooser chooser;
  face.instrument.SetRecord(RecordNumber(9, 1), {0, 0, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.port.openable = false;
  // The port opens from the tenth pump on, in time for bank 9, the last one asked.
  progress.onPump = [&](int pump) { face.port.openable = pump >= 10; };
  RefreshBankList(face, chooser, progress, kRussian);
  EXPECT_EQ(chooser.items, (std::vector<std::string>{"9: 14.03.2005"}));
  EXPECT_EQ(face.status.text, "Список банков обновлён");
  face.instrument.replies.clear();
  RefreshBankList(face, chooser, progress, kRussian);
  // Once the port has opened, a later failure carries no port reason.
  EXPECT_EQ(face.status.text, "Нет активных банков") << "the port opened: no reason to add";
}

// Another program holds the port past the wait: no operation calls that the
// instrument's silence. Each waits once (the reply windows' 7 s), says the
// port is busy, and the bank operations stop there instead of waiting again
// for every further request.
TEST(PortHeldByAnotherProgram, EachOperationSaysTheBusyPortAndNeverNoAnswer) {
  const std::string busy = " (порт " + ComDeviceName(1) + " занят другой программой)";
  struct Case {
    Op op;
    std::string status;
  } cases[] = {
      {Op::SetClock, "Время не установлено" + busy},
      {Op::BankList, "Список банков не прочитан" + busy},
      {Op::Export, "Не удалось прочитать данные №1" + busy},
      {Op::Logging, "Не удалось прочитать данные для обновления в файле" + busy},
  };
  for (bool fast : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fast ? "fast " : "normal ") + std::to_string(int(c.op)));
      FakeSession face;
      FakeProgress progress;
      FakeChooser chooser;
      FakeSpreadsheet sheet;
      FakeDialogs dialogs;
      FakeLogFile log;
      FakeLocalClock local;
      face.exchange.SetFastExchange(fast);
      // The port is held for an hour, far past the single wait each operation makes.
      face.port.heldUntil = face.clock.now + Millis{3600000};
      const Millis start = face.clock.now;
      switch (c.op) {
        case Op::SetClock: {
          const ClockResult r = SetInstrumentClock(face, local);
          EXPECT_EQ(r.answer, ClockResult::Answer::PortBusy);
          EXPECT_TRUE(r.end.Done());
          break;
        }
        case Op::BankList: {
          const BankListResult r = RefreshBankList(face, chooser, progress, kRussian);
          EXPECT_EQ(r.portBusy, 1);
          // A busy port counts under portBusy, not as asked or unanswered.
          EXPECT_EQ(r.asked, 0);
          EXPECT_EQ(r.unanswered, 0);
          EXPECT_EQ(r.end.ending, Ending::Failed);
          EXPECT_EQ(r.end.reason, c.status);
          EXPECT_FALSE(r.end.error) << "said in the status line, no error box";
          break;
        }
        case Op::Export: {
          const BankExportResult r =
              ExportBank(face, "0: 20.05.2024", progress, sheet, dialogs, kRussian);
          EXPECT_EQ(r.portBusy, 1);
          EXPECT_EQ(r.notAnswered, 0);
          // The export stops at its first position, marked PortBusy.
          ASSERT_EQ(r.positions.size(), 1u);
          EXPECT_EQ(r.positions[0].state, ExportedPosition::State::PortBusy);
          EXPECT_EQ(r.end.ending, Ending::Failed);
          EXPECT_EQ(r.end.reason, "Чтение банка остановлено" + busy);
          EXPECT_FALSE(r.end.error);
          EXPECT_FALSE(r.Complete());
          EXPECT_EQ(sheet.finishes, 1);
          break;
        }
        case Op::Logging: {
          CurrentDataLogger logger(face, local, kRussian, log, nullptr);
          const TickResult r = logger.Tick({true, 1});
          EXPECT_EQ(r.outcome, TickResult::Outcome::PortBusy);
          ASSERT_TRUE(r.portFailure);
          EXPECT_TRUE(r.portFailure->Busy());
          EXPECT_EQ(log.contents, "");
          break;
        }
      }
      EXPECT_EQ(face.status.text, c.status);
      // Each operation waits once, kDefaultPortWait, and sends nothing.
      EXPECT_EQ(face.clock.now - start, SerialExchange::kDefaultPortWait) << "one wait only";
      EXPECT_TRUE(face.instrument.requests.empty());
      EXPECT_FALSE(face.port.IsOpen());
    }
  }
}

// A port another program holds for a while in the middle of an export: the
// export waits for it and reads every record, none counted as unanswered.
TEST(PortHeldByAnotherProgram, ExportWaitsForThePortAndReadsEveryRecord) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "normal");
    FakeSession face;
    FakeProgress progress;
    FakeSpreadsheet sheet;
    FakeDialogs dialogs;
    for (int n = 1; n <= kRecordsPerBank; ++n) {
      face.instrument.SetRecord(RecordNumber(0, n), {0x00, 0x12, 0x14, 0x03, 0x05}, 1230, 293,
                                0xF87B);
    }
    face.exchange.SetFastExchange(fast);
    // Held for 3 s from the start, and (normal exchange) for 5 s from the
    // 100th record on, as another program's exchanges hold it.
    face.port.heldUntil = face.clock.now + Millis{3000};
    progress.onPump = [&](int pump) {
      if (pump == 100) face.port.heldUntil = face.clock.now + Millis{5000};
    };
    const BankExportResult r =
        ExportBank(face, "0: 20.05.2024", progress, sheet, dialogs, kRussian);
    EXPECT_TRUE(r.Complete()) << face.status.text;
    EXPECT_EQ(r.read, kRecordsPerBank);
    EXPECT_EQ(r.notAnswered, 0);
    EXPECT_EQ(r.portBusy, 0);
    EXPECT_FALSE(r.portFailure);
  }
}

// Escape held down while the window waits for a busy port cancels the
// operation as during a reply window.
TEST(PortHeldByAnotherProgram, EscapeDuringTheWaitCancelsTheOperation) {
  FakeSession face;
  FakeProgress progress;
  FakeSpreadsheet sheet;
  FakeDialogs dialogs;
  face.port.heldUntil = face.clock.now + Millis{3600000};
  // Escape reads as down from the fifth sample on, while the export still waits for the busy port.
  face.escape.downAtSample = [](int sample) { return sample >= 5; };
  const BankExportResult r = ExportBank(face, "0: 20.05.2024", progress, sheet, dialogs, kRussian);
  EXPECT_EQ(r.end.ending, Ending::Cancelled);
  EXPECT_EQ(face.status.text, "Отменено пользователем");
  EXPECT_TRUE(face.instrument.requests.empty());
}

// ---------------------------------------------------------------- fast exchange

// The fast exchange changes only the time an operation takes.
TEST(FastExchange, OperationsGiveTheSameOutcomesOnlySooner) {
  struct Outcome {
    std::vector<std::string> statuses;
    std::vector<std::string> items;
    std::string chooserText;
    std::map<std::pair<int, int>, std::string> cells;
    std::vector<int> progress;
    std::string log;
    std::vector<int> asked;
    Millis took{0};
  };
  const auto run = [](bool fast) {
    FakeSession face;
    face.exchange.SetFastExchange(fast);
    for (int n = 1; n <= 100; ++n) {
      face.instrument.SetRecord(RecordNumber(3, n),
                                {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x08, 0x03, 0x06, 0x24},
                                static_cast<std::uint16_t>(150 + n), 288, 0xE464);
    }
    for (int n = 101; n <= 287; ++n) face.instrument.SetEmpty(RecordNumber(3, n));
    // Bank 5 gives the 30-byte reply, so bank 3 is the only bank listed.
    for (int bank : {0, 1, 2, 4, 6, 7, 8, 9}) face.instrument.SetEmpty(RecordNumber(bank, 1));
    face.instrument.replies[RecordNumber(5, 1)] = ReplyFrame(6, Bytes(12, 0));  // 30 bytes
    face.instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B);
    FakeProgress progress;
    FakeChooser chooser;
    FakeSpreadsheet sheet;
    FakeDialogs dialogs;
    FakeLocalClock clock;
    FakeLogFile log;
    CurrentDataLogger logger(face, clock, kRussian, log, nullptr);
    const Millis start = face.clock.now;
    RefreshBankList(face, chooser, progress, kRussian);
    ExportBank(face, chooser.text, progress, sheet, dialogs, kRussian);
    logger.Tick({true, 1});
    Outcome o;
    o.statuses = face.status.history;
    o.items = chooser.items;
    o.chooserText = chooser.text;
    for (const auto& [at, value] : sheet.cells) o.cells[at] = value.text;
    o.progress = progress.values;
    o.log = log.contents;
    o.asked = face.instrument.RequestedRecords();
    o.took = face.clock.now - start;
    return o;
  };
  const Outcome normal = run(false);
  const Outcome fast = run(true);
  EXPECT_EQ(fast.statuses, normal.statuses);
  EXPECT_EQ(fast.items, normal.items);
  EXPECT_EQ(fast.chooserText, "3: 03.06.2024");
  EXPECT_EQ(fast.chooserText, normal.chooserText);
  EXPECT_EQ(fast.cells, normal.cells);
  // Six cells for the title and headers, plus five for each of the 100 rows.
  EXPECT_EQ(fast.cells.size(), 6u + 100 * 5);
  EXPECT_EQ(fast.progress, normal.progress);
  EXPECT_EQ(fast.log, normal.log);
  EXPECT_FALSE(fast.log.empty());
  EXPECT_EQ(fast.asked, normal.asked);
  EXPECT_EQ(fast.statuses.back(), "Обновлены данные в файле 20.05.2004 14:05:09 12.3 20 0.0123");
  // Record 1152, bank 3's position 288, has no reply set and is never answered.
  EXPECT_NE(
      std::find(fast.statuses.begin(), fast.statuses.end(), "Не удалось прочитать данные №1152"),
      fast.statuses.end());
  // Everything but one record is answered: its six windows take as long in
  // both exchanges, the rest far less in the fast one.
  EXPECT_LT(fast.took * 3, normal.took)
      << fast.took.count() << " ms against " << normal.took.count() << " ms";
}

// In the fast exchange a bank operation opens the port at its first exchange
// and closes it once, however it ends; in the normal exchange it opens and
// closes around every exchange, as before.
TEST(FastExchange, BankOperationsHoldThePortFromTheFirstExchangeToTheirEnd) {
  enum class End { Completes, CancelInProgressWindow, Escape, SheetFails, BadAddress };
  struct Case {
    const char* name;
    bool exportBank;
    End end;
    int opens;  // in the fast exchange
  } cases[] = {
      {"BankListCompletes", false, End::Completes, 1},
      {"BankListCancelled", false, End::CancelInProgressWindow, 1},
      {"BankListEscape", false, End::Escape, 1},
      {"BankListBadAddress", false, End::BadAddress, 0},
      {"ExportCompletes", true, End::Completes, 1},
      {"ExportCancelled", true, End::CancelInProgressWindow, 1},
      {"ExportEscape", true, End::Escape, 1},
      {"ExportSheetFails", true, End::SheetFails, 1},
      {"ExportBadAddress", true, End::BadAddress, 0},
  };
  for (bool fast : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fast ? "fast " : "normal ") + c.name);
      FakeSession face;
      face.exchange.SetFastExchange(fast);
      for (int n = 1; n <= 288; ++n) {
        face.instrument.SetRecord(n, {0x00, 0x10, 0x14, 0x03, 0x05}, 1, 2, 3);
      }
      FakeProgress progress;
      FakeChooser chooser;
      FakeSpreadsheet sheet;
      FakeDialogs dialogs;
      bool portOpenInGaps = true;
      progress.onPump = [&](int pump) {
        // After the first pump, a closed port in a gap between exchanges marks the fast exchange
        // as failing.
        if (pump > 1 && !face.port.IsOpen()) portOpenInGaps = false;
        if (c.end == End::CancelInProgressWindow) progress.cancel = pump == 4;
      };
      // Escape turns down at sample 19, the first after three exchanges of six samples each.
      if (c.end == End::Escape) face.escape.downAtSample = [](int s) { return s == 6 * 3 + 1; };
      // The first cell of row 5 fails: 9 calls prepare the sheet, 5 per row.
      if (c.end == End::SheetFails) sheet.failAtCall = 9 + 5 * 4;
      if (c.end == End::BadAddress) face.address = "1.2";
      const auto operation = [&] {
        if (c.exportBank) {
          ExportBank(face, "0: x", progress, sheet, dialogs, kRussian).end.Rethrow();
        } else {
          RefreshBankList(face, chooser, progress, kRussian).end.Rethrow();
        }
      };
      if (c.end == End::Completes) {
        operation();
      } else {
        EXPECT_ANY_THROW(operation());
      }
      // A silent bank's request is sent six times in its one exchange.
      std::vector<int> asked = face.instrument.RequestedRecords();
      asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
      const int exchanges = static_cast<int>(asked.size());
      EXPECT_FALSE(face.port.IsOpen());
      if (fast) {
        EXPECT_EQ(face.port.opens, c.opens);
        EXPECT_EQ(face.port.closes, c.opens);
        EXPECT_TRUE(portOpenInGaps);
      } else {
        // The exchange that Escape ends opened the port before its first window.
        const int opens = c.end == End::BadAddress ? 0
                          : c.end == End::Escape   ? exchanges + 1
                                                   : exchanges;
        EXPECT_EQ(face.port.opens, opens);
        EXPECT_EQ(face.port.closes, face.port.opens);
      }
    }
  }
}

TEST(FastExchange, ExportThatEndsBeforeItsFirstRecordOpensNoPort) {
  for (bool spreadsheetFails : {false, true}) {
    FakeSession face;
    face.exchange.SetFastExchange(true);
    FakeProgress progress;
    FakeSpreadsheet sheet;
    FakeDialogs dialogs;
    sheet.failAtCall = spreadsheetFails ? 0 : -1;
    // A spreadsheet failing at its first call, or a chooser text with no bank, ends the export
    // before any record.
    ExportBank(face, spreadsheetFails ? "0: x" : "Обновить", progress, sheet, dialogs, kRussian);
    EXPECT_EQ(face.port.opens, 0);
    EXPECT_EQ(face.port.closes, 0);
  }
}

// A logging tick in a gap of a bank operation uses the port the operation
// holds, and leaves it open for it.
TEST(FastExchange, LoggingTickInAGapUsesTheOpenPortAndLeavesItOpen) {
  FakeSession face;
  face.exchange.SetFastExchange(true);
  for (int n = 1; n <= 288; ++n) face.instrument.SetRecord(n, {0, 0x10, 0x14, 0x03, 0x05}, 1, 2, 3);
  face.instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B);
  FakeProgress progress;
  FakeSpreadsheet sheet;
  FakeDialogs dialogs;
  FakeLocalClock clock;
  FakeLogFile log;
  CurrentDataLogger logger(face, clock, kRussian, log, nullptr);
  bool openAfterTick = false;
  progress.onPump = [&](int pump) {
    // Ticks run inside the export's gaps at pumps 3 and 200, so two lines are written.
    if (pump != 3 && pump != 200) return;
    logger.Tick({true, 1});
    openAfterTick = face.port.IsOpen();
  };
  ExportBank(face, "0: x", progress, sheet, dialogs, kRussian);
  EXPECT_TRUE(openAfterTick);
  EXPECT_EQ(log.contents,
            "20.05.2004 14:05:09 12.3 20 0.0123\r\n20.05.2004 14:05:09 12.3 20 0.0123\r\n");
  // One open and one close for the whole export, the two ticks included; there are 288 record
  // requests plus the two readings.
  EXPECT_EQ(face.port.opens, 1);
  EXPECT_EQ(face.port.closes, 1);
  EXPECT_EQ(sheet.cells.size(), 6u + 288 * 5);
  EXPECT_EQ(face.instrument.requests.size(), 288u + 2);

  // Outside a bank operation, a tick opens and closes as always.
  logger.Tick({true, 1});
  // After the export the port is closed, so this tick opens and closes it a second time.
  EXPECT_EQ(face.port.opens, 2);
  EXPECT_EQ(face.port.closes, 2);
}

}  // namespace
}  // namespace ztv
