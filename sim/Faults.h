#pragma once
// Fault injection: what the simulated instrument does wrong, and to which
// requests. A fault is written KIND[@SCOPE] on the command line:
//
//   KIND   a name of kFaultKinds, with "=VALUE" for the kinds that take one
//          (delay=MS, index=N, twice-late=MS, slowing=MS)
//   SCOPE  all (default) | record=LIST | cmd=N | first=K | nth=K | random=P
//          LIST is one or more record numbers or ranges N-M, comma separated.
//
// Requests are counted from 1; only requests addressed to the simulator are
// counted and matched.
//
// The names are written only here: the simulator's help, the tests and the
// benchmarks take them from kFaultKinds and FaultText().

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::sim {

using Millis = std::chrono::milliseconds;

enum class FaultKind {
  Silence,
  Delay,
  BadHeader,
  BadPayload,
  Short,
  Double,
  Trailing,
  InvalidDate,
  AllFfff,
  WrongIndex,
  Index,
  Ack14,
  TwiceLate,  // the reply, then the same reply again MS ms after it
  Slowing,    // each reply in scope MS ms later than the one before (the first MS ms late)
};

// Each kind with its name on the command line and the value it takes.
struct FaultKindName {
  FaultKind kind;
  std::string_view name;
  std::string_view value;  // "MS", "N"; empty: the kind takes no value
};

inline constexpr FaultKindName kFaultKinds[] = {
    {FaultKind::Silence, "silence", ""},
    {FaultKind::Delay, "delay", "MS"},
    {FaultKind::BadHeader, "bad-header", ""},
    {FaultKind::BadPayload, "bad-payload", ""},
    {FaultKind::Short, "short", ""},
    {FaultKind::Double, "double", ""},
    {FaultKind::Trailing, "trailing", ""},
    {FaultKind::InvalidDate, "invalid-date", ""},
    {FaultKind::AllFfff, "all-ffff", ""},
    {FaultKind::WrongIndex, "wrong-index", ""},
    {FaultKind::Index, "index", "N"},
    {FaultKind::Ack14, "ack14", ""},
    {FaultKind::TwiceLate, "twice-late", "MS"},
    {FaultKind::Slowing, "slowing", "MS"},
};

// The name of a kind on the command line ("bad-header").
std::string_view FaultName(FaultKind kind);

// A fault as --fault takes it: "bad-header", "silence@cmd=8",
// "delay=1200@record=1-3" (`value` for the kinds that take one).
std::string FaultText(FaultKind kind, std::string_view scope = {});
std::string FaultText(FaultKind kind, std::uint64_t value, std::string_view scope = {});

// Every kind as the help lists them: "silence, delay=MS, bad-header, ...".
std::string FaultKindList();

struct RecordRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  bool operator==(const RecordRange&) const = default;
};

struct FaultScope {
  enum class Kind { All, Record, Command, First, Nth, Random };
  Kind kind = Kind::All;
  std::vector<RecordRange> records;  // Record
  int command = 0;                   // Command
  std::uint64_t count = 0;           // First, Nth
  double probability = 0;            // Random
};

struct Fault {
  FaultKind kind = FaultKind::Silence;
  Millis delay{0};  // Delay; TwiceLate: the idle line between the two replies; Slowing: the step
  std::uint16_t index = 0;  // Index
  FaultScope scope;
  std::string text;  // as written, for the log
};

class FaultSyntaxError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Strict: throws FaultSyntaxError naming what is wrong.
Fault ParseFault(std::string_view text);

// What the scopes look at.
struct RequestFacts {
  std::uint64_t ordinal = 0;  // 1 for the first counted request
  int command = 0;
  std::optional<std::uint16_t> record;  // read requests only
};

// `draw` is a number in [0, 1) used by the random scope only.
bool ScopeMatches(const FaultScope& scope, const RequestFacts& facts, double draw);

// The faults of a run with their source of chance.
class FaultPlan {
 public:
  explicit FaultPlan(std::vector<Fault> faults = {}, std::uint64_t seed = 1);
  // The faults that apply to one request, in the order given. Every fault with
  // a random scope takes one draw per call.
  std::vector<Fault> Select(const RequestFacts& facts);
  bool Empty() const { return faults_.empty(); }

 private:
  double Draw();

  std::vector<Fault> faults_;
  std::mt19937_64 random_;
};

}  // namespace ztv::sim
