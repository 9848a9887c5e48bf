#include "SerialExchange.h"

#include <algorithm>
#include <exception>

#include "Errors.h"
#include "FastRead.h"
#include "FrameTransport.h"
#include "PortChoice.h"

namespace ztv {

std::string WithPortFailure(const IDeviceExchange& link, const std::string& text) {
  return WithPortFailure(link.PortFailure(), text);
}

std::string WithPortFailure(const std::optional<PortOpenFailure>& failure,
                            const std::string& text) {
  if (!failure) return text;
  std::string why = "порт " + failure->port + " не открыт";
  if (!failure->reason.empty()) why += ": " + failure->reason;
  return text + " (" + why + ")";
}

SerialExchange::SerialExchange(ISerialPort& port, IMonotonicClock& clock, IEscapeProbe& escape,
                               IStatusLine& status, std::function<PortBoxChoice()> portBox)
    : port_(port), clock_(clock), escape_(escape), status_(status), portBox_(std::move(portBox)) {}

void SerialExchange::OpenComPort() {
  if (session_ && port_.IsOpen()) return;
  const PortBoxChoice choice = portBox_ ? portBox_() : PortBoxChoice{};
  if (auto name = ChosenPortName(choice.itemIndex, choice.text)) port_.SetPortName(*name);
  if (port_.Open()) {
    portFailure_.reset();
  } else {
    portFailure_ = PortOpenFailure{port_.PortName(), port_.LastOpenError()};
  }
}

void SerialExchange::CloseComPort() {
  if (session_) return;
  port_.Close();
}

bool SerialExchange::BeginPortSession() {
  // A session inside a session changes nothing: the outer one ends it.
  if (!fast_ || session_) return false;
  session_ = true;
  return true;
}

void SerialExchange::EndPortSession() {
  session_ = false;
  port_.Close();
}

Bytes SerialExchange::ReadString() {
  return AcceptReply(fast_ ? ReadBlockFast(port_, clock_, kMaxBlockSize)
                           : port_.Read(kMaxBlockSize));
}

Bytes SerialExchange::SendCommand(const Bytes& frame) {
  Call call{frame, {}};
  for (int window = 0; window <= kShortWindows; ++window) {
    WaitForReply(window < kShortWindows ? kShortWindow : kLongWindow, call);
    // A port that is not open can neither send nor receive: the remaining
    // windows could only wait out their time.
    if (!port_.IsOpen()) break;
  }
  return call.reply;
}

void SerialExchange::WaitForReply(Millis window, Call& call) {
  if (escape_.EscapeDown()) {
    status_.SetText(text::kCancelledByUser);
    throw EExchangeCancelled();
  }
  try {
    if (!call.reply.empty() || !port_.IsOpen()) return;
    // A late or stray byte must never start the reply to this send.
    if (fast_) port_.DiscardInput();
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
