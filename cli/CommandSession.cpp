#include "CommandSession.h"

#include "Commands.h"

namespace ztv::cli {

CommandSession::CommandSession(ICommandEnvironment& env, const DeviceChoice& device, bool fast,
                               int escapeAfter)
    : address_(device.address),
      escape_([&env] { return env.Interrupts(); }, escapeAfter),
      env_(env),
      exchange_(env.MakeExchange(device.device, fast, escape_, status_)),
      watched_(*exchange_) {}

void CommandSession::WaitForBusyPort(Millis bound) {
  watched_.SetPortWait({bound, [this] { return env_.Interrupts() > 0; }});
}

std::string CommandSession::ArchiveWarning() {
  if (!archive_) return {};
  const auto failure = archive_->TakeFailure();
  if (!failure) return {};
  std::string text = ArchiveWarningText(*failure);
  if (text == archiveWarning_) return {};
  archiveWarning_ = text;
  return text;
}

}  // namespace ztv::cli
