// ztv-cli set-clock: the instrument's clock to the computer's, or to --time.
#include "Commands.h"
#include "JsonWriter.h"
#include "ResultTexts.h"
#include "SetClock.h"
#include "TextOutput.h"

namespace ztv::cli {

int SetClock(const Options& options, ICommandEnvironment& env, CommandSession& session) {
  // The clock is fixed before the exchange: with --time it holds that moment, otherwise the
  // computer's local time read once here, so the time sent and the time reported are the same.
  FixedLocalClock clock(options.time ? *options.time : env.LocalClock().Now());
  const ClockResult result = SetInstrumentClock(session, clock);
  // An exchange that did not end as done prints only its reason on standard error and exits with
  // that end's status; nothing goes to standard output.
  if (!result.end.Done()) {
    PrintLine(env.Err(), result.end.reason);
    return ExitStatus(result.end);
  }
  const bool ok = result.Acknowledged();
  const std::string status = ClockText(result);
  // The JSON object is printed whether or not the instrument acknowledged, and even with --quiet;
  // "ok" tells the two apart.
  if (options.json) {
    PrintLine(env.Out(), JsonObject()
                             .Text("command", "set-clock")
                             .Bool("ok", ok)
                             .Text("time", IsoMinute(result.sent))
                             .Text("status", status)
                             .Str());
  } else if (!ok) {
    // A failure's text is printed on standard error even with --quiet.
    PrintLine(env.Err(), status);
  } else if (!options.quiet) {
    PrintLine(env.Out(), status);
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace ztv::cli
