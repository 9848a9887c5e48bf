// ztv-cli read: one current reading, as the log's line or JSON.
#include "Commands.h"
#include "CurrentDataLog.h"
#include "JsonWriter.h"
#include "ReadingJson.h"
#include "ResultTexts.h"

namespace ztv::cli {

int Read(const Options& options, ICommandEnvironment& env, CommandSession& session) {
  CapturedLogFile captured;
  CurrentDataLogger logger(session, env.LocalClock(), env.Regional(), captured, nullptr);
  // One due tick: the counter's first step with an interval of 1.
  const TickResult tick = logger.Tick(TickInputs{true, 1});
  if (!tick.end.Done()) {
    PrintLine(env.Err(), tick.end.reason);
    return ExitStatus(tick.end);
  }
  const std::optional<LoggedReading>& reading = tick.reading;
  if (options.json) {
    PrintLine(env.Out(), reading ? ReadingJson(*reading, JsonObject().Text("command", "read"))
                                 : JsonObject()
                                       .Text("command", "read")
                                       .Bool("ok", false)
                                       .Text("status", ReadText(tick))
                                       .Str());
  } else if (reading) {
    PrintLine(env.Out(), reading->line);
  } else {
    PrintLine(env.Err(), ReadText(tick));
  }
  return reading ? kExitOk : kExitFailed;
}

}  // namespace ztv::cli
