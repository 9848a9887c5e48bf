// ztv-cli log: the current reading appended to the log file every N seconds,
// as the window's timer does, until Ctrl+C or --count readings.
#include <algorithm>

#include "Commands.h"
#include "CurrentDataLog.h"
#include "Errors.h"
#include "JsonWriter.h"
#include "ReadingJson.h"
#include "ResultTexts.h"

namespace ztv::cli {

namespace {

constexpr Millis kSecond{1000};
// How long a wait sleeps before it looks for Ctrl+C again.
constexpr Millis kInterruptLook{50};

// Waits on `clock` until `deadline`, or until Ctrl+C.
void SleepUntil(ICommandEnvironment& env, IMonotonicClock& clock, Millis deadline) {
  while (env.Interrupts() == 0) {
    const Millis now = clock.Now();
    if (now >= deadline) return;
    clock.SleepFor(std::min(deadline - now, kInterruptLook));
  }
}

}  // namespace

int Log(const Options& options, ICommandEnvironment& env, CommandSession& session) {
  const std::string path = options.output.value_or(kLogFileName);
  const std::unique_ptr<ILogFile> file = env.MakeLogFile(path);
  CurrentDataLogger logger(session, env.LocalClock(), env.Regional(), *file, nullptr);
  if (!options.quiet && !options.json) {
    PrintLine(env.Err(), "Текущие данные в файл " + path + " каждые " +
                             std::to_string(options.interval) + " с; Ctrl+C — остановить");
  }

  // The first reading at once, then one every interval on the clock's whole
  // seconds from the start.
  IMonotonicClock& clock = env.Clock();
  const Millis period = kSecond * std::max(options.interval, 1LL);
  Millis next = clock.Now();
  long long readings = 0;
  int failures = 0;
  for (;;) {
    SleepUntil(env, clock, next);
    if (env.Interrupts() > 0) break;
    std::string failure;
    // Every tick here is a due one: the schedule is ours.
    const TickResult tick = logger.Tick(TickInputs{true, 1});
    if (tick.end.ending == Ending::Cancelled) {
      PrintLine(env.Err(), tick.end.reason);
      return kExitInterrupted;
    }
    // Ctrl+C gave up the wait for a busy port: the log ends, as between
    // readings, without a reading it was not asked to finish.
    if (tick.outcome == TickResult::Outcome::PortBusy && env.Interrupts() > 0) break;
    try {
      tick.end.Rethrow();
    } catch (const EFormatError& error) {
      PrintLine(env.Err(), error.Message());
      return kExitUsage;
    } catch (const std::exception& error) {
      // An input/output error of the file: the next due tick tries again.
      failure = error.what();
    }
    if (tick.reading) {
      PrintLine(env.Out(), options.json ? ReadingJson(*tick.reading) : tick.reading->line);
    }
    // Said once for each new reason; the log file goes on all the same.
    if (const std::string warning = session.ArchiveWarning(); !warning.empty()) {
      PrintLine(env.Err(), warning);
    }
    if (tick.Due()) {
      ++readings;
      if (!tick.reading && failure.empty()) failure = TickText(tick);
      if (tick.outcome == TickResult::Outcome::FileNotOpened) {
        // The window's words, and which file and why.
        const std::string why = file->OpenError();
        failure += " " + path + (why.empty() ? "" : ": " + why);
      }
      if (!failure.empty()) {
        ++failures;
        if (options.json) {
          PrintLine(env.Out(), JsonObject().Bool("ok", false).Text("status", failure).Str());
        } else {
          PrintLine(env.Err(), failure);
        }
      }
    }
    if (options.count && readings >= *options.count) break;
    // Ticks that fell due during a long exchange are not made up. After a
    // reading a busy port kept back (its wait is one interval unless
    // --port-wait says more), the latest one due is taken at once, so that
    // every reading not taken is said.
    next += period;
    const Millis now = clock.Now();
    if (tick.outcome == TickResult::Outcome::PortBusy) {
      while (next + period <= now) next += period;
    } else {
      while (next <= now) next += period;
    }
  }
  return failures > 0 ? kExitFailed : kExitOk;
}

}  // namespace ztv::cli
