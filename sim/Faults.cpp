/*
 * Parses --fault texts into Fault values and decides, request by request, which of them apply.
 * ParseFault splits a text at its first '@' into kind and scope, hands the scope to ParseScope,
 * which uses Number, RecordList and Probability, and then checks the kind and its value against
 * kFaultKinds. Every error goes through Fail as a FaultSyntaxError. FaultPlan keeps the parsed
 * faults with a seeded generator and runs ScopeMatches on each of them for every request, and
 * FaultText and FaultKindList build the command-line texts back from the same table.
 */
#include "Faults.h"

#include <charconv>
#include <utility>

#include "RecordStore.h"

namespace ztv::sim {

namespace {

constexpr std::string_view kScopeList = "all, record=N[-M][,...], cmd=N, first=K, nth=K, random=P";

// The message always quotes the whole --fault text, not only the part that failed to parse.
[[noreturn]] void Fail(std::string_view fault, const std::string& message) {
  throw FaultSyntaxError("bad --fault '" + std::string(fault) + "': " + message);
}

std::uint64_t Number(std::string_view fault, std::string_view what, std::string_view text,
                     std::uint64_t low, std::uint64_t high) {
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
    Fail(fault, std::string(what) + " '" + std::string(text) + "' is not a whole number");
  }
  if (value < low || value > high) {
    Fail(fault, std::string(what) + " " + std::string(text) + " is not in " + std::to_string(low) +
                    ".." + std::to_string(high));
  }
  return value;
}

// Splits on commas; each item is N or N-M, both ends limited to 0..kLastRecordNumber. "1-3,7"
// yields {1,3} and {7,7}; "1,,2", a trailing comma and "5-2" fail. Overlapping or repeated ranges
// are kept as written.
std::vector<RecordRange> RecordList(std::string_view fault, std::string_view text) {
  std::vector<RecordRange> ranges;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (item.empty()) Fail(fault, "empty item in the record list");
    const auto dash = item.find('-');
    RecordRange range;
    // With no dash, substr(0, npos) is the whole item and the range is the single record
    // first..first.
    range.first = static_cast<std::uint16_t>(
        Number(fault, "record", item.substr(0, dash), 0, kLastRecordNumber));
    range.last = dash == std::string_view::npos
                     ? range.first
                     : static_cast<std::uint16_t>(
                           Number(fault, "record", item.substr(dash + 1), 0, kLastRecordNumber));
    if (range.last < range.first) {
      Fail(fault, "record range '" + std::string(item) + "' ends before it starts");
    }
    ranges.push_back(range);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ranges;
}

// Only fixed notation is read, so "0.25" and "1" pass, while "2.5e-1" stops at the 'e' and fails
// because text is left over.
double Probability(std::string_view fault, std::string_view text) {
  double value = 0;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
    Fail(fault, "probability '" + std::string(text) + "' is not a number like 0.25");
  }
  // The negated test also rejects a NaN, which from_chars produces from "nan".
  if (!(value >= 0.0 && value <= 1.0)) {
    Fail(fault, "probability " + std::string(text) + " is not in 0..1");
  }
  return value;
}

// "all" returns the default scope. Anything else must be NAME=VALUE with one of five names, and a
// bare word other than "all" fails before any name is compared. cmd is limited to 0..255; first
// and nth need a count of at least 1, which also keeps ScopeMatches from taking a modulo by zero.
FaultScope ParseScope(std::string_view fault, std::string_view text) {
  FaultScope scope;
  if (text == "all") return scope;
  const auto equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  if (equals == std::string_view::npos) {
    Fail(fault,
         "unknown scope '" + std::string(text) + "' (one of: " + std::string(kScopeList) + ")");
  }
  const std::string_view value = text.substr(equals + 1);
  if (name == "record") {
    scope.kind = FaultScope::Kind::Record;
    scope.records = RecordList(fault, value);
  } else if (name == "cmd") {
    scope.kind = FaultScope::Kind::Command;
    scope.command = static_cast<int>(Number(fault, "command", value, 0, 255));
  } else if (name == "first") {
    scope.kind = FaultScope::Kind::First;
    scope.count = Number(fault, "count", value, 1, UINT32_MAX);
  } else if (name == "nth") {
    scope.kind = FaultScope::Kind::Nth;
    scope.count = Number(fault, "count", value, 1, UINT32_MAX);
  } else if (name == "random") {
    scope.kind = FaultScope::Kind::Random;
    scope.probability = Probability(fault, value);
  } else {
    Fail(fault,
         "unknown scope '" + std::string(name) + "' (one of: " + std::string(kScopeList) + ")");
  }
  return scope;
}

}  // namespace

// A linear search of kFaultKinds; a kind missing from the table gives an empty name.
std::string_view FaultName(FaultKind kind) {
  for (const auto& k : kFaultKinds) {
    if (k.kind == kind) return k.name;
  }
  return {};
}

// Writes KIND or KIND@SCOPE, copying the scope text unchecked.
std::string FaultText(FaultKind kind, std::string_view scope) {
  std::string text(FaultName(kind));
  if (!scope.empty()) {
    text += '@';
    text += scope;
  }
  return text;
}

// For example, Delay with 1200 and "record=1-3" gives "delay=1200@record=1-3".
std::string FaultText(FaultKind kind, std::uint64_t value, std::string_view scope) {
  std::string text = std::string(FaultName(kind)) + "=" + std::to_string(value);
  if (!scope.empty()) {
    text += '@';
    text += scope;
  }
  return text;
}

std::string FaultKindList() {
  std::string list;
  for (const auto& k : kFaultKinds) {
    if (!list.empty()) list += ", ";
    list += k.name;
    if (!k.value.empty()) {
      list += '=';
      list += k.value;
    }
  }
  return list;
}

// The scope is parsed before the kind, so a text that is wrong in both places reports the scope's
// error. Only the first '@' splits; a second one ends up inside the scope text, which then fails
// to parse.
Fault ParseFault(std::string_view text) {
  Fault fault;
  fault.text = std::string(text);
  const auto at = text.find('@');
  const std::string_view kindText = text.substr(0, at);
  if (at != std::string_view::npos) {
    const std::string_view scopeText = text.substr(at + 1);
    if (scopeText.empty()) Fail(text, "nothing after '@'");
    fault.scope = ParseScope(text, scopeText);
  }
  const auto equals = kindText.find('=');
  const std::string_view name = kindText.substr(0, equals);
  const FaultKindName* found = nullptr;
  for (const auto& kind : kFaultKinds) {
    if (kind.name == name) found = &kind;
  }
  if (found == nullptr) {
    Fail(text, "unknown kind '" + std::string(name) + "' (one of: " + FaultKindList() + ")");
  }
  fault.kind = found->kind;
  // The usage hint shown when a value is missing, such as "delay=MS".
  const std::string written = std::string(name) + "=" + std::string(found->value);
  if (fault.kind == FaultKind::Delay || fault.kind == FaultKind::TwiceLate ||
      fault.kind == FaultKind::Slowing) {
    if (equals == std::string_view::npos)
      Fail(text, std::string(name) + " needs a time: " + written);
    // Times are limited to 0..600000 ms and an index to 0..65535. "delay=" with nothing after it
    // fails in Number, and any other kind written with "=VALUE" fails below.
    fault.delay = Millis(Number(text, name, kindText.substr(equals + 1), 0, 600000));
  } else if (fault.kind == FaultKind::Index) {
    if (equals == std::string_view::npos) {
      Fail(text, std::string(name) + " needs a number: " + written);
    }
    fault.index =
        static_cast<std::uint16_t>(Number(text, name, kindText.substr(equals + 1), 0, 65535));
  } else if (equals != std::string_view::npos) {
    Fail(text, "'" + std::string(name) + "' takes no value");
  }
  return fault;
}

// A record scope never matches a request without a record number. first=3 matches ordinals 1, 2
// and 3; nth=3 matches 3, 6, 9 and so on; ordinal 0 matches neither. Because draw lies in [0, 1),
// random=0 never matches and random=1 always does.
bool ScopeMatches(const FaultScope& scope, const RequestFacts& facts, double draw) {
  switch (scope.kind) {
    case FaultScope::Kind::All:
      return true;
    case FaultScope::Kind::Record:
      if (!facts.record) return false;
      for (const auto& range : scope.records) {
        if (*facts.record >= range.first && *facts.record <= range.last) return true;
      }
      return false;
    case FaultScope::Kind::Command:
      return facts.command == scope.command;
    case FaultScope::Kind::First:
      return facts.ordinal >= 1 && facts.ordinal <= scope.count;
    case FaultScope::Kind::Nth:
      return facts.ordinal >= 1 && facts.ordinal % scope.count == 0;
    case FaultScope::Kind::Random:
      return draw < scope.probability;
  }
  return false;
}

// The faults keep the order they are given in, and the same seed repeats the same draws on every
// run.
FaultPlan::FaultPlan(std::vector<Fault> faults, std::uint64_t seed)
    : faults_(std::move(faults)), random_(seed) {}

// Keeps the top 53 of the 64 generated bits and scales them by 2^-53, so the result is a multiple
// of 2^-53 in [0, 1); all bits set gives 1 - 2^-53.
double FaultPlan::Draw() {
  // 53 random bits: the same sequence for the same seed on every library.
  return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

// A draw is taken only for random scopes, so adding a non-random fault leaves the draws of the
// others unchanged. Matching faults are copied out in plan order.
std::vector<Fault> FaultPlan::Select(const RequestFacts& facts) {
  std::vector<Fault> selected;
  for (const auto& fault : faults_) {
    const double draw = fault.scope.kind == FaultScope::Kind::Random ? Draw() : 0.0;
    if (ScopeMatches(fault.scope, facts, draw)) selected.push_back(fault);
  }
  return selected;
}

}  // namespace ztv::sim
