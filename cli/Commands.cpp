#include "Commands.h"

namespace ztv::cli {

int ExitStatus(const OperationEnd& end) {
  if (end.Done()) return kExitOk;
  return end.ending == Ending::Cancelled ? kExitInterrupted : kExitFailed;
}

int UsageError(ICommandEnvironment& env, const std::string& text) {
  PrintLine(env.Err(), "ztv-cli: " + text);
  return kExitUsage;
}

int RunCommand(const Options& options, ICommandEnvironment& env) {
  if (options.command == Command::Ports) return Ports(options, env);
  const auto device = ChooseDevice(options, env);
  if (!device) return kExitUsage;
  env.CatchInterrupts();
  switch (options.command) {
    case Command::SetClock:
      return SetClock(options, env, *device);
    case Command::Banks:
      return Banks(options, env, *device);
    case Command::Export:
      return Export(options, env, *device);
    case Command::Read:
      return Read(options, env, *device);
    case Command::Log:
      return Log(options, env, *device);
    case Command::Ports:
    case Command::None:
      break;
  }
  return kExitUsage;
}

}  // namespace ztv::cli
