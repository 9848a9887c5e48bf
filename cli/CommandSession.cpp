#include "CommandSession.h"

namespace ztv::cli {

CommandSession::CommandSession(ICommandEnvironment& env, const DeviceChoice& device, bool fast,
                               int escapeAfter)
    : address_(device.address),
      escape_([&env] { return env.Interrupts(); }, escapeAfter),
      exchange_(env.MakeExchange(device.device, fast, escape_, status_)),
      watched_(*exchange_) {}

}  // namespace ztv::cli
