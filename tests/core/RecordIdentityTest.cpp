// Every row is its own record: a reply is taken only for the record it names,
// in both exchanges, whatever comes on the line and whenever it comes.
//
// Each case is an instrument that misbehaves in one way (an empty reply that
// names another record, answers that slow down past every deadline, a late
// copy of a reply, a late answer that differs from the one taken, an answer
// too short to be a record), met by a bank export and a bank list on the
// virtual clock, with the normal and the fast exchange and on a line that
// hands bytes over one at a time or in chunks that split a frame. What each
// case pins: which positions are read, empty or not read, and that no row
// holds another record's data.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "BankExport.h"
#include "BankList.h"
#include "FakeInstrument.h"
#include "FrameTransport.h"

namespace ztv {
namespace {

using test::FakeChooser;
using test::FakeDialogs;
using test::FakeProgress;
using test::FakeSession;
using test::FakeSpreadsheet;
using test::RecordPayload;
using test::ReplyFrame;

const FixedRegionalSettings kRussian{RegionalFormats::Russian()};

constexpr int kBank = 0;

// The flow word the instrument keeps for a record: tells every record's data
// apart from every other's.
std::uint16_t FlowOf(int number) {
  return static_cast<std::uint16_t>(1000 + number);
}

Bytes DataReply(int number, std::uint8_t month = 0x05) {
  return ReplyFrame(6, RecordPayload(static_cast<std::uint16_t>(number),
                                     {0x00, 0x12, 0x14, month, 0x24}, FlowOf(number), 293, 0xF87B));
}
Bytes EmptyReply(std::uint16_t index) {
  return ReplyFrame(6, RecordPayload(index, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFF, 0xFFFF));
}
// A frame with no payload: as long as an acknowledgement, 14 bytes.
Bytes LengthZeroReply() {
  return ReplyFrame(6, {});
}

// What goes on the line in answer to one send: the frame, how long after the
// request has been on the line, and a copy of it later.
struct Answer {
  explicit Answer(Bytes f, Millis a = Millis{20}, std::optional<Millis> copy = std::nullopt)
      : frame(std::move(f)), after(a), copyAfter(copy) {}
  Bytes frame;
  Millis after;
  std::optional<Millis> copyAfter;  // a second copy, this long after the first
};

// An instrument on the line model: answers each send of a record with what
// `answer(number, k)` gives for its k-th send (from 1), and nothing for
// std::nullopt. The line hands bytes over one at a time, or in chunks that
// split every frame after `splitAt` bytes and hand the rest over `splitGap`
// later.
class LineInstrument {
 public:
  using AnswerFor = std::function<std::optional<Answer>(int number, int send)>;

  LineInstrument(FakeSession& face, AnswerFor answer, std::size_t splitAt, Millis splitGap)
      : face_(face), answer_(std::move(answer)), splitAt_(splitAt), splitGap_(splitGap) {
    face_.port.lineModel = true;
    face_.port.onSend = [this](const Bytes& frame) { OnSend(frame); };
  }

 private:
  void OnSend(const Bytes& frame) {
    if (frame.size() != 20 || frame[6] != 6) return;
    const int number = frame[14] | frame[15] << 8;
    const int send = ++sends_[number];
    const std::optional<Answer> a = answer_(number, send);
    if (!a) return;
    const Millis at = face_.port.Now() + CharTimes(frame.size()) + a->after;
    Put(at, a->frame);
    if (a->copyAfter) Put(at + CharTimes(a->frame.size()) + *a->copyAfter, a->frame);
  }
  void Put(Millis at, const Bytes& frame) {
    if (splitAt_ == 0 || splitAt_ >= frame.size()) {
      face_.port.ArriveByteByByte(at, frame, Millis{1});
      return;
    }
    const auto cut = frame.begin() + static_cast<long>(splitAt_);
    face_.port.Arrive(at + CharTimes(splitAt_), Bytes(frame.begin(), cut));
    face_.port.Arrive(at + CharTimes(splitAt_) + splitGap_, Bytes(cut, frame.end()));
  }

  FakeSession& face_;
  AnswerFor answer_;
  std::size_t splitAt_;
  Millis splitGap_;
  std::map<int, int> sends_;
};

// How a position must come out.
enum class Outcome { Read, Empty, NotRead };

struct Case {
  Case(const char* n, LineInstrument::AnswerFor a, std::map<int, Outcome> u = {}, int mismatches = 0,
       std::set<int> dates = {})
      : name(n), answer(std::move(a)), unusual(std::move(u)), indexMismatches(mismatches),
        badDates(std::move(dates)) {}
  const char* name;
  LineInstrument::AnswerFor answer;
  std::map<int, Outcome> unusual;  // positions that are not simply read
  int indexMismatches;             // positions not read for replies naming another record
  // Positions read whose row holds an impossible date (the first answer
  // taken had one): still their own record.
  std::set<int> badDates;
};

std::optional<Answer> Normal(int number, int /*send*/) {
  return Answer{DataReply(number)};
}

// The lines the tests use: one byte a millisecond, and chunked lines that
// split every frame (at byte 20 of 31, the rest 8 ms later, or at byte 30,
// the rest 16 ms later). `period` is when the line hands over what the
// instrument sends next: at once on the byte-paced line, a whole chunk
// period (64 ms, the longest we meet) later on a chunked one.
struct Line {
  const char* name;
  std::size_t splitAt;
  Millis gap;
  Millis period;
};
const Line kLines[] = {
    {"byte by byte", 0, Millis{0}, Millis{2}},
    {"split at byte 20", 20, Millis{8}, Millis{64}},
    {"split at byte 30", 30, Millis{16}, Millis{64}},
};

std::vector<Case> Cases(const Line& line) {
  const int five = RecordNumber(kBank, 5);
  const int last = RecordNumber(kBank, 288);
  return {
      {"empty reply naming the next record",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) return Answer{EmptyReply(static_cast<std::uint16_t>(five + 1))};
         return Normal(n, s);
       },
       {{5, Outcome::NotRead}},
       1},
      // Record 287 is empty; its first answer comes after 1.1 s, so it was
      // sent twice, and the answer to the second send comes 4 s after it,
      // past the time any earlier answer is still waited for, in the middle
      // of record 288's exchange, whose own answers come 4 s after each send.
      {"late empty answer past the deadline",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == last - 1) return Answer{EmptyReply(static_cast<std::uint16_t>(n)),
                                          Millis{s == 1 ? 1100 : 4000}};
         if (n == last) return Answer{DataReply(n), Millis{4000}};
         return Normal(n, s);
       },
       {{287, Outcome::Empty}}},
      // A copy of record 5's reply after 700 ms: past the normal read's
      // silence, so both reads take the first, and the copy comes while
      // record 6's exchange waits for its own slow answer.
      {"late copy of a reply",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) return Answer{DataReply(n), Millis{20}, Millis{700}};
         if (n == five + 1) return Answer{DataReply(n), Millis{1300}};
         return Normal(n, s);
       },
       {}},
      // A copy with the line's next delivery: the normal read joins the two
      // into one block and refuses it, on every send; the fast read must too.
      {"copy with the next delivery",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) return Answer{DataReply(n), Millis{20}, line.period};
         return Normal(n, s);
       },
       {{5, Outcome::NotRead}}},
      // Record 5's first answer has month 13 and comes late; the answer to
      // the second send is right but differs, and comes while record 6's
      // exchange waits for its own slow answer: the owed-answer rule does
      // not know it by its bytes.
      {"late answer that differs from the one taken",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five && s == 1) return Answer{DataReply(n, 0x13), Millis{1600}};
         if (n == five) return Answer{DataReply(n), Millis{1400}};
         if (n == five + 1) return Answer{DataReply(n), Millis{1500}};
         return Normal(n, s);
       },
       {},
       0,
       {5}},
      // A frame of length 0 is no record: the request is sent again.
      {"length-0 reply, then the record",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five && s == 1) return Answer{LengthZeroReply()};
         return Normal(n, s);
       },
       {}},
      {"length-0 reply to every send",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) return Answer{LengthZeroReply()};
         return Normal(n, s);
       },
       {{5, Outcome::NotRead}}},
  };
}

class RecordIdentityTest : public ::testing::TestWithParam<bool> {};

TEST_P(RecordIdentityTest, ExportTakesEachReplyOnlyForTheRecordItNames) {
  const bool fast = GetParam();
  for (const Line& line : kLines) {
    for (const Case& c : Cases(line)) {
      SCOPED_TRACE(std::string(fast ? "fast, " : "normal, ") + line.name + ": " + c.name);
      FakeSession face;
      face.exchange.SetFastExchange(fast);
      LineInstrument instrument(face, c.answer, line.splitAt, line.gap);
      FakeProgress progress;
      FakeSpreadsheet sheet;
      FakeDialogs dialogs;
      const BankExportResult result =
          ExportBank(face, "0: 20.05.2024", progress, sheet, dialogs, kRussian);
      ASSERT_TRUE(result.end.Done());
      ASSERT_EQ(result.positions.size(), 288u);

      int notRead = 0;
      for (const ExportedPosition& p : result.positions) {
        const auto it = c.unusual.find(p.position);
        const Outcome want = it == c.unusual.end() ? Outcome::Read : it->second;
        const int row = p.position + 2;
        switch (want) {
          case Outcome::Read:
            EXPECT_EQ(p.state, ExportedPosition::State::Read) << "position " << p.position;
            // The row's record is the one asked for, with that record's data.
            EXPECT_EQ(p.record.index, p.number) << "position " << p.position;
            EXPECT_EQ(p.record.flowSpeed, FlowOf(p.number)) << "position " << p.position;
            EXPECT_EQ(sheet.Text(row, 5), std::to_string(p.number));
            EXPECT_EQ(sheet.Text(row, 2), FlowSpeedText(FlowOf(p.number)));
            EXPECT_EQ(!p.dateError.empty(), c.badDates.count(p.position) > 0)
                << "position " << p.position;
            break;
          case Outcome::Empty:
            EXPECT_EQ(p.state, ExportedPosition::State::Empty) << "position " << p.position;
            EXPECT_EQ(p.record.index, p.number);
            EXPECT_EQ(sheet.Text(row, 1), "");
            break;
          case Outcome::NotRead:
            ++notRead;
            EXPECT_EQ(p.state, ExportedPosition::State::NotAnswered) << "position " << p.position;
            EXPECT_EQ(sheet.Text(row, 1), "");
            EXPECT_EQ(sheet.Text(row, 5), "");
            break;
        }
      }
      EXPECT_EQ(result.notAnswered, notRead);
      EXPECT_EQ(result.indexMismatches, c.indexMismatches);
      // A record lost is never a clean export.
      EXPECT_EQ(result.Complete(), notRead == 0 && c.badDates.empty());
      // Every record the operation handed on for keeping is its own.
      for (const RecordEvent& e : face.recordsRead) {
        EXPECT_EQ(e.record.index, e.number);
        EXPECT_EQ(e.record.flowSpeed, FlowOf(e.number));
      }
    }
  }
}

// The bank list asks each bank's first record: a reply naming another record
// neither lists a bank nor calls it empty.
TEST_P(RecordIdentityTest, BankListTakesEachReplyOnlyForTheBankItNames) {
  const bool fast = GetParam();
  struct ListCase {
    const char* name;
    LineInstrument::AnswerFor answer;
    std::vector<std::string> banks;
    int unanswered;
    int indexMismatches;
  };
  const auto first = [](int bank) { return RecordNumber(bank, 1); };
  const auto dated = [](int n) { return Answer{DataReply(n)}; };
  const std::vector<ListCase> cases = {
      // Bank 3's first record answered with an empty record of bank 4: bank 3
      // is not called empty, it is unanswered.
      {"empty reply naming another record",
       [=](int n, int) -> std::optional<Answer> {
         if (n == first(3)) return Answer{EmptyReply(static_cast<std::uint16_t>(first(4)))};
         if (n == first(0) || n == first(4)) return dated(n);
         return Answer{EmptyReply(static_cast<std::uint16_t>(n))};
       },
       {"0: 14.05.2024", "4: 14.05.2024"},
       1,
       1},
      // Bank 8 is empty and answers late, past the owed-answer deadline, in
      // bank 9's exchange: bank 9 is still listed with its own date.
      {"late empty answer past the deadline",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == first(8)) {
           return Answer{EmptyReply(static_cast<std::uint16_t>(n)), Millis{s == 1 ? 1100 : 4000}};
         }
         if (n == first(9)) return Answer{DataReply(n), Millis{4000}};
         if (n == first(0)) return dated(n);
         return Answer{EmptyReply(static_cast<std::uint16_t>(n))};
       },
       {"0: 14.05.2024", "9: 14.05.2024"},
       0,
       0},
      // A late copy of bank 0's first record in bank 1's exchange: bank 1
      // stays empty and bank 0 is listed once.
      {"late copy of a reply",
       [=](int n, int) -> std::optional<Answer> {
         if (n == first(0)) return Answer{DataReply(n), Millis{20}, Millis{700}};
         return Answer{EmptyReply(static_cast<std::uint16_t>(n))};
       },
       {"0: 14.05.2024"},
       0,
       0},
  };
  for (const Line& line : kLines) {
    for (const ListCase& c : cases) {
      SCOPED_TRACE(std::string(fast ? "fast, " : "normal, ") + line.name + ": " + c.name);
      FakeSession face;
      face.exchange.SetFastExchange(fast);
      LineInstrument instrument(face, c.answer, line.splitAt, line.gap);
      FakeChooser chooser;
      FakeProgress progress;
      const BankListResult result = RefreshBankList(face, chooser, progress, kRussian);
      ASSERT_TRUE(result.end.Done());
      EXPECT_EQ(chooser.items, c.banks);
      EXPECT_EQ(result.unanswered, c.unanswered);
      EXPECT_EQ(result.indexMismatches, c.indexMismatches);
      for (const ListedBank& b : result.banks) {
        EXPECT_EQ(face.recordsRead.at(&b - result.banks.data()).number, first(b.bank));
      }
      for (const RecordEvent& e : face.recordsRead) EXPECT_EQ(e.record.index, e.number);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothExchanges, RecordIdentityTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fast" : "Normal"; });

}  // namespace
}  // namespace ztv
