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

std::string PortFailureText(const PortOpenFailure& failure) {
  // A busy port's system reason ("Permission error while locking the
  // device") would only mislead: it is no matter of permissions.
  if (failure.Busy()) return "порт " + failure.port + " занят другой программой";
  std::string why = "порт " + failure.port + " не открыт";
  if (!failure.reason.empty()) why += ": " + failure.reason;
  return why;
}

std::string WithPortFailure(const std::optional<PortOpenFailure>& failure,
                            const std::string& text) {
  if (!failure) return text;
  return text + " (" + PortFailureText(*failure) + ")";
}

SerialExchange::SerialExchange(ISerialPort& port, IMonotonicClock& clock, IEscapeProbe& escape,
                               IStatusLine& status, std::function<PortBoxChoice()> portBox)
    : port_(port), clock_(clock), escape_(escape), status_(status), portBox_(std::move(portBox)) {}

void SerialExchange::OpenComPort() {
  if (session_ && port_.IsOpen()) return;
  const PortBoxChoice choice = portBox_ ? portBox_() : PortBoxChoice{};
  if (auto name = ChosenPortName(choice.itemIndex, choice.text)) port_.SetPortName(*name);
  portFailure_.reset();
  const Millis start = clock_.Now();
  while (!port_.Open()) {
    const bool busy = port_.LastOpenBusy();
    portFailure_ = PortOpenFailure{port_.PortName(), port_.LastOpenError(),
                                   busy ? PortOpenFailure::Kind::Busy
                                        : PortOpenFailure::Kind::Failed};
    // Only a busy port may come free; any other refusal stands.
    if (!busy || !PauseForBusyPort(start)) return;
  }
  portFailure_.reset();
}

bool SerialExchange::PauseForBusyPort(Millis start) {
  const Millis waited = clock_.Now() - start;
  if (waited >= portWait_.bound) return false;
  // The wait is part of the exchange: Escape cancels it as it cancels a
  // reply window, and the operation's own cancel ends it.
  if (escape_.EscapeDown()) {
    status_.SetText(text::kCancelledByUser);
    throw EExchangeCancelled();
  }
  if (portWait_.stop && portWait_.stop()) return false;
  clock_.SleepFor(std::min(kPortRetry, portWait_.bound - waited));
  return true;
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

Bytes SerialExchange::ReadBlock() {
  return fast_ ? ReadBlockFast(port_, clock_, kMaxBlockSize) : port_.Read(kMaxBlockSize);
}

Bytes SerialExchange::ReadString() {
  return AcceptReply(ReadBlock());
}

Bytes SerialExchange::SendCommand(const Bytes& frame, const ReplyCheck& isAnswer) {
  Call call{frame, isAnswer, {}};
  for (int window = 0; window <= kShortWindows; ++window) {
    WaitForReply(window < kShortWindows ? kShortWindow : kLongWindow, call);
    // A port that is not open can neither send nor receive: the remaining
    // windows could only wait out their time.
    if (!port_.IsOpen()) break;
  }
  RememberOwedAnswers(call);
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
    if (call.sends++ == 0) call.firstSend = sent;
    call.lastSend = sent;
    for (;;) {
      const Millis readStart = clock_.Now();
      const Bytes block = ReadBlock();
      if (!block.empty()) ++call.blocks;
      call.reply = AcceptReply(block);
      if (!call.reply.empty()) {
        // Two rules keep another request's answer out of this one, and the
        // second does not make the first redundant:
        // - an answer an earlier exchange is still owed (below) is dropped by
        //   its bytes. It guards the requests whose answers do not say what
        //   they answer (the clock's acknowledgement, the current data).
        // - a frame the request's own check refuses (a record's reply that
        //   names another record, a reply too short to be a record) is set
        //   aside whenever it comes: late, duplicated, or simply wrong. It
        //   guards the records, whatever the timing.
        // Either way it answered none of our sends, and we wait on for ours.
        if (!TakeOwedAnswer(call.reply) && (!call.isAnswer || call.isAnswer(call.reply))) return;
        call.reply.clear();
        --call.blocks;
      }
      const Millis now = clock_.Now();
      if (now - sent > window) return;
      // A read normally lasts at least the silence time. One that came back
      // sooner with nothing (a closed port, a device that has gone away)
      // would make this loop spin, so wait out the rest of that silence, or
      // only until the window is over, and read again only within it.
      const Millis readTook = now - readStart;
      if (readTook < kInputTimeout) {
        const Millis untilWindowEnd = window - (now - sent) + Millis{1};
        clock_.SleepFor(std::min(kInputTimeout - readTook, untilWindowEnd));
        if (clock_.Now() - sent > window) return;
      }
    }
  } catch (const std::exception&) {
    // Silence, a short block and a failing port are only "no reply" here.
    call.reply.clear();
  }
}

// An instrument that answers late, after its reply window, gets the request
// again and may answer every send. Only one answer is taken; the others come
// later, possibly after the next request went out, and would be taken as its
// reply: from there every row would hold the record before it. Such an
// answer is the reply the earlier exchange accepted, byte for byte (the
// instrument answers the same request the same way), so a block equal to it,
// while that exchange is still owed answers, is dropped and the current
// exchange waits on in its window.
//
// An exchange is owed as many answers as it sent its request more often than
// it received blocks. An instrument that answers in time answers every send
// within its window, so it is never owed anything and nothing it sends is
// dropped. One that missed a request (a lost frame) and answered the next
// leaves one answer owed that never comes; the cost is bounded: an equal
// reply within the time below is dropped once, and the request is sent again
// in the next window, whose answer is taken.
//
// The owed answers answer sends made between the exchange's first and last
// send, each as late as the accepted one at most: they arrive within that
// span after the accepted reply. kLongWindow on top covers the instrument's
// jitter.
void SerialExchange::RememberOwedAnswers(const Call& call) {
  const Millis now = clock_.Now();
  std::erase_if(owed_, [&](const OwedAnswers& o) { return o.count <= 0 || o.until < now; });
  const int owed = call.sends - call.blocks;
  if (call.reply.empty() || owed <= 0) return;
  owed_.push_back({call.reply, owed, now + (call.lastSend - call.firstSend) + kLongWindow});
}

bool SerialExchange::TakeOwedAnswer(const Bytes& reply) {
  const Millis now = clock_.Now();
  for (OwedAnswers& o : owed_) {
    if (o.count > 0 && o.until >= now && o.reply == reply) {
      --o.count;
      return true;
    }
  }
  return false;
}

}  // namespace ztv
