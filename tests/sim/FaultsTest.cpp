// Fault options: their syntax, their scopes and the random choice.

#include "Faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace ztv::sim {
namespace {

// Builds expected texts from a kind's name in the table, so each test follows whatever name the
// table gives that kind.
std::string Name(FaultKind kind) {
  return std::string(FaultName(kind));
}

// The table of kinds is the only place their names are written: each one
// parses back to its kind, and every kind has exactly one name.
TEST(FaultKinds, EveryKindHasOneNameThatParsesBackToIt) {
  // Slowing is taken as the last enumerator: the table must hold one entry for each kind from 0 up
  // to it, in the order of FaultKind.
  ASSERT_EQ(std::size(kFaultKinds), static_cast<std::size_t>(FaultKind::Slowing) + 1);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < std::size(kFaultKinds); ++i) {
    const FaultKindName& k = kFaultKinds[i];
    SCOPED_TRACE(std::string(k.name));
    EXPECT_EQ(k.kind, static_cast<FaultKind>(i)) << "in the order of FaultKind";
    EXPECT_TRUE(names.insert(k.name).second) << "written twice";
    EXPECT_FALSE(k.name.empty());
    // A name may not contain the characters the syntax uses: '=' before a value, '@' before a
    // scope, ',' between list items, or a space.
    EXPECT_EQ(k.name.find_first_of("=@, "), std::string_view::npos);
    EXPECT_EQ(FaultName(k.kind), k.name);
    // Kinds whose table entry gives a value placeholder need a value to parse, so they are written
    // with the value 7.
    const std::string text = k.value.empty() ? FaultText(k.kind) : FaultText(k.kind, 7);
    EXPECT_EQ(ParseFault(text).kind, k.kind);
    std::string listed(k.name);
    if (!k.value.empty()) {
      listed += '=';
      listed += k.value;
    }
    // The kind list used in messages must show each kind in its written form, with name=VALUE for
    // the kinds that take one.
    EXPECT_NE(FaultKindList().find(listed), std::string::npos) << FaultKindList();
  }
  // Formatting puts the value after '=' and the scope after '@', in that order.
  EXPECT_EQ(FaultText(FaultKind::Silence, "cmd=8"), Name(FaultKind::Silence) + "@cmd=8");
  EXPECT_EQ(FaultText(FaultKind::Delay, 1200, "record=1-3"),
            Name(FaultKind::Delay) + "=1200@record=1-3");
  EXPECT_EQ(FaultText(FaultKind::Index, 4660), Name(FaultKind::Index) + "=4660");
}

TEST(FaultSyntax, AcceptedForms) {
  struct Case {
    std::string text;
    FaultKind kind;
    long long delayMs;
    FaultScope::Kind scope;
  };
  // A kind that takes no time parses with a delay of 0, so Index=4660 still reports 0 here; its
  // number goes to index, not to delay.
  const std::vector<Case> cases = {
      {FaultText(FaultKind::Silence), FaultKind::Silence, 0, FaultScope::Kind::All},
      {FaultText(FaultKind::Delay, 1500), FaultKind::Delay, 1500, FaultScope::Kind::All},
      {FaultText(FaultKind::Delay, 0, "nth=2"), FaultKind::Delay, 0, FaultScope::Kind::Nth},
      {FaultText(FaultKind::BadHeader, "all"), FaultKind::BadHeader, 0, FaultScope::Kind::All},
      {FaultText(FaultKind::BadPayload, "cmd=6"), FaultKind::BadPayload, 0,
       FaultScope::Kind::Command},
      {FaultText(FaultKind::Short, "first=3"), FaultKind::Short, 0, FaultScope::Kind::First},
      {FaultText(FaultKind::Double, "record=1"), FaultKind::Double, 0, FaultScope::Kind::Record},
      {FaultText(FaultKind::Trailing, "random=0.5"), FaultKind::Trailing, 0,
       FaultScope::Kind::Random},
      {FaultText(FaultKind::InvalidDate), FaultKind::InvalidDate, 0, FaultScope::Kind::All},
      {FaultText(FaultKind::AllFfff), FaultKind::AllFfff, 0, FaultScope::Kind::All},
      {FaultText(FaultKind::WrongIndex), FaultKind::WrongIndex, 0, FaultScope::Kind::All},
      {FaultText(FaultKind::Index, 4660, "record=0"), FaultKind::Index, 0,
       FaultScope::Kind::Record},
      {FaultText(FaultKind::Ack14, "record=0-2880"), FaultKind::Ack14, 0, FaultScope::Kind::Record},
      {FaultText(FaultKind::TwiceLate, 40, "record=3"), FaultKind::TwiceLate, 40,
       FaultScope::Kind::Record},
      {FaultText(FaultKind::Slowing, 500, "record=1-3"), FaultKind::Slowing, 500,
       FaultScope::Kind::Record},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Fault fault = ParseFault(c.text);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.delay.count(), c.delayMs);
    EXPECT_EQ(fault.scope.kind, c.scope);
    // The parsed fault keeps the text it was given, unchanged; the plan tests below compare
    // Select's results by this text.
    EXPECT_EQ(fault.text, c.text);
  }
}

TEST(FaultSyntax, ScopeValues) {
  // A record list keeps its items in the order written and turns a single number n into the range
  // n-n, so 3,10-12,7 gives {3,3},{10,12},{7,7}.
  EXPECT_EQ(ParseFault(FaultText(FaultKind::Short, "record=3,10-12,7")).scope.records,
            (std::vector<RecordRange>{{3, 3}, {10, 12}, {7, 7}}));
  EXPECT_EQ(ParseFault(FaultText(FaultKind::Short, "cmd=8")).scope.command, 8);
  EXPECT_EQ(ParseFault(FaultText(FaultKind::Index, 0)).index, 0);
  EXPECT_EQ(ParseFault(FaultText(FaultKind::Index, 65535, "record=7")).index, 65535);
  // first= and nth= share the count field; only the scope kind tells them apart.
  EXPECT_EQ(ParseFault(FaultText(FaultKind::Short, "first=4")).scope.count, 4u);
  EXPECT_EQ(ParseFault(FaultText(FaultKind::Short, "nth=3")).scope.count, 3u);
  EXPECT_DOUBLE_EQ(ParseFault(FaultText(FaultKind::Short, "random=0.25")).scope.probability, 0.25);
  EXPECT_DOUBLE_EQ(ParseFault(FaultText(FaultKind::Short, "random=1")).scope.probability, 1.0);
}

TEST(FaultSyntax, RejectedFormsSayWhy) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string delay = Name(FaultKind::Delay);
  const std::string index = Name(FaultKind::Index);
  const std::string shortBlock = Name(FaultKind::Short);
  const std::string silence = Name(FaultKind::Silence);
  // The kind name with its first letter made capital is rejected: names match only in their exact
  // case.
  std::string upper = silence;
  upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
  // The bounds checked are delays 0..600000 ms, index 0..65535, records 0..2880, command 0..255,
  // counts from 1 and probability 0..1; a delay with a unit or a sign is not a whole number.
  const std::vector<Case> cases = {
      {"", "unknown kind ''"},
      {"noise", "unknown kind 'noise'"},
      {upper, "unknown kind '" + upper + "'"},
      {delay, delay + " needs a time: " + delay + "=MS"},
      {delay + "=", delay + " '' is not a whole number"},
      {delay + "=-5", delay + " '-5' is not a whole number"},
      {delay + "=2s", delay + " '2s' is not a whole number"},
      {delay + "=600001", delay + " 600001 is not in 0..600000"},
      {Name(FaultKind::TwiceLate),
       Name(FaultKind::TwiceLate) + " needs a time: " + Name(FaultKind::TwiceLate) + "=MS"},
      {index, index + " needs a number: " + index + "=N"},
      {index + "=", index + " '' is not a whole number"},
      {index + "=65536", index + " 65536 is not in 0..65535"},
      {shortBlock + "=3", "'" + shortBlock + "' takes no value"},
      {shortBlock + "@", "nothing after '@'"},
      {shortBlock + "@sometimes", "unknown scope 'sometimes'"},
      {shortBlock + "@rec=1", "unknown scope 'rec'"},
      {shortBlock + "@record=", "empty item in the record list"},
      {shortBlock + "@record=1,,2", "empty item in the record list"},
      {shortBlock + "@record=2881", "record 2881 is not in 0..2880"},
      {shortBlock + "@record=9-3", "record range '9-3' ends before it starts"},
      {shortBlock + "@record=1-x", "record 'x' is not a whole number"},
      {shortBlock + "@cmd=256", "command 256 is not in 0..255"},
      {shortBlock + "@first=0", "count 0 is not in 1.."},
      {shortBlock + "@nth=0", "count 0 is not in 1.."},
      {shortBlock + "@random=1.5", "probability 1.5 is not in 0..1"},
      {shortBlock + "@random=half", "probability 'half' is not a number"},
      {shortBlock + "@random=-0.1", "probability -0.1 is not in 0..1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseFault(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FaultSyntaxError& error) {
      const std::string message = error.what();
      // Every message quotes the whole option as it was given and then the reason, so the user
      // sees which --fault was wrong.
      EXPECT_NE(message.find("bad --fault '" + c.text + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  // An unknown kind is told the kinds there are.
  try {
    // The message for an unknown kind also lists all the kinds, in the form FaultKindList prints
    // them.
    ParseFault("noise");
  } catch (const FaultSyntaxError& error) {
    EXPECT_NE(std::string(error.what()).find("(one of: " + FaultKindList() + ")"),
              std::string::npos)
        << error.what();
  }
}

TEST(FaultScopes, Matching) {
  struct Case {
    std::string scope;
    // facts hold the request's ordinal (from 1), its command byte and its record number if it has
    // one; draw is the random number given to the scope.
    RequestFacts facts;
    double draw;
    bool matches;
  };
  // nth=k matches ordinals k, 2k, 3k and so on; first=k matches ordinals 1..k; a record scope
  // never matches a request without a record; random=p matches when draw < p, so 0.29 hits
  // random=0.3 and 0.3 does not.
  const std::vector<Case> cases = {
      {"all", {1, 8, std::nullopt}, 0.9, true},
      {"record=5", {1, 6, 5}, 0, true},
      {"record=5", {1, 6, 6}, 0, false},
      {"record=5", {1, 8, std::nullopt}, 0, false},
      {"record=0", {1, 6, 0}, 0, true},
      {"record=10-20,30", {1, 6, 9}, 0, false},
      {"record=10-20,30", {1, 6, 10}, 0, true},
      {"record=10-20,30", {1, 6, 20}, 0, true},
      {"record=10-20,30", {1, 6, 21}, 0, false},
      {"record=10-20,30", {1, 6, 30}, 0, true},
      {"cmd=8", {1, 8, std::nullopt}, 0, true},
      {"cmd=8", {1, 6, 1}, 0, false},
      {"first=2", {1, 6, 1}, 0, true},
      {"first=2", {2, 6, 1}, 0, true},
      {"first=2", {3, 6, 1}, 0, false},
      {"nth=3", {1, 6, 1}, 0, false},
      {"nth=3", {3, 6, 1}, 0, true},
      {"nth=3", {5, 6, 1}, 0, false},
      {"nth=3", {6, 6, 1}, 0, true},
      {"nth=1", {7, 6, 1}, 0, true},
      {"random=0.3", {1, 6, 1}, 0.29, true},
      {"random=0.3", {1, 6, 1}, 0.3, false},
      {"random=0", {1, 6, 1}, 0.0, false},
      {"random=1", {1, 6, 1}, 0.999, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope + " ordinal " + std::to_string(c.facts.ordinal) + " cmd " +
                 std::to_string(c.facts.command));
    // Silence is used only to carry the scope: ScopeMatches is given the scope alone.
    EXPECT_EQ(
        ScopeMatches(ParseFault(FaultText(FaultKind::Silence, c.scope)).scope, c.facts, c.draw),
        c.matches);
  }
}

// Select returns the faults that apply to one request; the pattern records, for requests 1..n all
// with command 6 and record 1, whether any fault applied.
std::vector<bool> Pattern(std::uint64_t seed, const std::string& fault, int requests) {
  // The seed fixes the plan's random draws, so the same seed repeats a pattern exactly.
  FaultPlan plan({ParseFault(fault)}, seed);
  std::vector<bool> hits;
  for (int i = 1; i <= requests; ++i) {
    hits.push_back(!plan.Select({static_cast<std::uint64_t>(i), 6, 1}).empty());
  }
  return hits;
}

TEST(FaultPlanRandom, RepeatableWithASeedAndNearTheProbability) {
  const std::string fault = FaultText(FaultKind::Silence, "random=0.3");
  const auto a = Pattern(42, fault, 2000);
  EXPECT_EQ(a, Pattern(42, fault, 2000));
  // A different seed is expected to change at least one of the 2000 draws.
  EXPECT_NE(a, Pattern(43, fault, 2000));
  const auto hits = std::count(a.begin(), a.end(), true);
  // With p = 0.3 over 2000 requests about 600 hits are expected; the standard deviation is about
  // 20.5, so 500..700 leaves nearly five deviations on each side.
  EXPECT_GT(hits, 500);
  EXPECT_LT(hits, 700);
  const auto never = Pattern(1, FaultText(FaultKind::Silence, "random=0"), 200);
  EXPECT_EQ(std::count(never.begin(), never.end(), true), 0);
  const auto always = Pattern(1, FaultText(FaultKind::Silence, "random=1"), 200);
  EXPECT_EQ(std::count(always.begin(), always.end(), true), 200);
}

TEST(FaultPlanRandom, SelectsInTheOrderGiven) {
  const std::string everySecond = FaultText(FaultKind::Short, "nth=2");
  const std::string delay = FaultText(FaultKind::Delay, 5);
  const std::string clockSilent = FaultText(FaultKind::Silence, "cmd=8");
  // Built without a seed; none of these scopes is random, so the result does not depend on one.
  FaultPlan plan({ParseFault(everySecond), ParseFault(delay), ParseFault(clockSilent)});
  const auto texts = [](const std::vector<Fault>& faults) {
    std::vector<std::string> result;
    for (const auto& f : faults) result.push_back(f.text);
    return result;
  };
  // Request 1 is odd, so nth=2 misses, and its command 6 misses cmd=8; only the delay, which has
  // no scope, applies.
  EXPECT_EQ(texts(plan.Select({1, 6, 1})), (std::vector<std::string>{delay}));
  // Request 2 with command 8 matches all three faults, and Select returns them in the order the
  // plan was given.
  EXPECT_EQ(texts(plan.Select({2, 8, std::nullopt})),
            (std::vector<std::string>{everySecond, delay, clockSilent}));
}

}  // namespace
}  // namespace ztv::sim
