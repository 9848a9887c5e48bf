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

// How the line hands the instrument's bytes over: one a millisecond as they
// come, or in chunks every `chunk` ms (a USB-serial adapter, a relay), and
// split by a relay in two chunks: the first `splitAt` bytes of what the
// instrument sends at once, then the rest `gap` later.
struct Line {
  const char* name;
  Millis chunk;
  std::size_t splitAt;
  Millis gap;
};
const Line kLines[] = {
    {"byte by byte", Millis{0}, 0, Millis{0}},
    {"1 ms chunks", Millis{1}, 0, Millis{0}},
    {"16 ms chunks", Millis{16}, 0, Millis{0}},
    {"32 ms chunks", Millis{32}, 0, Millis{0}},
    {"40 ms chunks", Millis{40}, 0, Millis{0}},
    {"64 ms chunks", Millis{64}, 0, Millis{0}},
    // A 64 ms relay that splits a burst after its first frame, with 8 ms of
    // the jitter a real relay's timer has.
    {"split at byte 31, 72 ms", Millis{0}, 31, Millis{72}},
    {"split at byte 20, 8 ms, then 64 ms chunks", Millis{64}, 20, Millis{8}},
};

// An instrument on the line model: answers each send of a record with what
// `answer(number, k)` gives for its k-th send (from 1), and nothing for
// std::nullopt. The line hands bytes over one at a time, or in chunks that
// split every frame after `splitAt` bytes and hand the rest over `splitGap`
// later.
class LineInstrument {
 public:
  using AnswerFor = std::function<std::optional<Answer>(int number, int send)>;

  LineInstrument(FakeSession& face, AnswerFor answer, const Line& line)
      : face_(face), answer_(std::move(answer)), line_(line) {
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
    Bytes burst = a->frame;
    if (a->copyAfter && *a->copyAfter == Millis{0}) {
      // Back to back: one burst of two frames.
      burst.insert(burst.end(), a->frame.begin(), a->frame.end());
    } else if (a->copyAfter) {
      Put(at + Millis{static_cast<long>(a->frame.size())} + *a->copyAfter, a->frame);
    }
    Put(at, burst);
  }
  // Byte i goes on the line at `at` + i ms; the line hands it over as it
  // comes or with the chunk it falls in, the split relay holding the bytes
  // before its split until the last of them is in, the rest for its gap.
  void Put(Millis at, const Bytes& bytes) {
    const auto handed = [&](std::size_t i) {
      const Millis in = at + Millis{static_cast<long>(i) + 1};
      if (line_.chunk <= Millis{0}) return in;
      return (in + line_.chunk - Millis{1}) / line_.chunk * line_.chunk;
    };
    std::vector<Millis> times;
    const std::size_t firstEnd = std::min(line_.splitAt, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Millis t = handed(i);
      if (line_.splitAt > 0) {
        const Millis first = handed(firstEnd - 1);
        t = i < firstEnd ? first : std::max(t, first + line_.gap);
      }
      times.push_back(t);
    }
    for (std::size_t i = 0; i < bytes.size();) {
      std::size_t j = i;
      while (j < bytes.size() && times[j] == times[i]) ++j;
      face_.port.Arrive(times[i], Bytes(bytes.begin() + static_cast<long>(i),
                                        bytes.begin() + static_cast<long>(j)));
      i = j;
    }
  }

  FakeSession& face_;
  AnswerFor answer_;
  Line line_;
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

std::vector<Case> Cases() {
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
      // A copy 2 ms after the reply: the normal read joins the two into one
      // block and refuses it, on every send; the fast read must too, however
      // the line hands the copy over.
      {"copy 2 ms after the reply",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) return Answer{DataReply(n), Millis{20}, Millis{2}};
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
      // Two replies in one burst, and a reply with bytes after it: the
      // normal read refuses the block on every send, and so must the fast
      // read, on every line.
      {"two replies in one burst",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) return Answer{DataReply(n), Millis{20}, Millis{0}};
         return Normal(n, s);
       },
       {{5, Outcome::NotRead}}},
      {"trailing bytes after the reply",
       [=](int n, int s) -> std::optional<Answer> {
         if (n == five) {
           Bytes reply = DataReply(n);
           reply.insert(reply.end(), {0x55, 0xAA, 0x00});
           return Answer{reply};
         }
         return Normal(n, s);
       },
       {{5, Outcome::NotRead}}},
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
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(fast ? "fast, " : "normal, ") + line.name + ": " + c.name);
      FakeSession face;
      face.exchange.SetFastExchange(fast);
      LineInstrument instrument(face, c.answer, line);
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
      LineInstrument instrument(face, c.answer, line);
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
