#include "SerialExchange.h"

#include <algorithm>
#include <exception>

#include "Errors.h"
#include "FrameTransport.h"
#include "PortChoice.h"

namespace ztv {

SerialExchange::SerialExchange(ISerialPort& port, IMonotonicClock& clock, IEscapeProbe& escape,
                               IStatusLine& status, std::function<PortBoxChoice()> portBox)
    : port_(port), clock_(clock), escape_(escape), status_(status), portBox_(std::move(portBox)) {}

void SerialExchange::OpenComPort() {
  const PortBoxChoice choice = portBox_ ? portBox_() : PortBoxChoice{};
  if (auto name = ChosenPortName(choice.itemIndex, choice.text)) port_.SetPortName(*name);
  port_.Open();
}

void SerialExchange::CloseComPort() {
  port_.Close();
}

Bytes SerialExchange::ReadString() {
  return AcceptReply(port_.Read(kMaxBlockSize));
}

Bytes SerialExchange::SendCommand(const Bytes& frame) {
  Call call{frame, {}};
  for (int i = 0; i < kShortWindows; ++i) WaitForReply(kShortWindow, call);
  WaitForReply(kLongWindow, call);
  return call.reply;
}

void SerialExchange::WaitForReply(Millis window, Call& call) {
  if (escape_.EscapeDown()) {
    status_.SetText(text::kCancelledByUser);
    throw EProtocolCancel(text::kCancelledByUser);
  }
  try {
    if (!call.reply.empty()) return;
    port_.Send(call.frame);
    const Millis sent = clock_.Now();
    for (;;) {
      const Millis readStart = clock_.Now();
      call.reply = ReadString();
      if (!call.reply.empty()) return;
      const Millis now = clock_.Now();
      if (now - sent > window) return;
      // A read normally lasts at least the silence time. One that came back
      // sooner with nothing (a closed port, a device that has gone away)
      // would make this loop spin, so wait out the rest of that silence, or
      // only until the window is over.
      const Millis readTook = now - readStart;
      if (readTook < kInputTimeout) {
        const Millis untilWindowEnd = window - (now - sent) + Millis{1};
        clock_.SleepFor(std::min(kInputTimeout - readTook, untilWindowEnd));
      }
    }
  } catch (const std::exception&) {
    // Silence, a short block and a failing port are only "no reply" here.
    call.reply.clear();
  }
}

}  // namespace ztv
