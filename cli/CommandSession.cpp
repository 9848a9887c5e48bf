/*
 * Builds a device command's session and reports the archive's warnings. Ctrl+C presses from the
 * environment act as the exchange's Escape key, and the exchange made for the chosen device is
 * wrapped in a watcher that counts unanswered requests.
 */
#include "CommandSession.h"

#include "Commands.h"

namespace ztv::cli {

// The initialisers rely on declaration order: status_ and escape_ must exist before MakeExchange
// receives them, and exchange_ before watched_ wraps it.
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
  std::string text;
  // Said once: where the damaged archive went.
  if (const auto moved = archive_->TakeDamagedMovedTo()) text = ArchiveMovedAsideText(*moved);
  const auto failure = archive_->TakeFailure();
  if (!failure) return text;
  std::string warning = ArchiveWarningText(*failure);
  // A failure worded like the last one said is not repeated.
  if (warning == archiveWarning_) return text;
  archiveWarning_ = warning;
  return text.empty() ? warning : text + "\n" + warning;
}

}  // namespace ztv::cli
