/*
 * Sends the computer's time, to the minute, to the instrument and reads one reply. The reply is
 * sorted into acknowledged, refused, unanswered or port busy, and each case is reported in the
 * status line.
 */
#include "SetClock.h"

#include "FrameTransport.h"
#include "Records.h"

namespace ztv {

Bytes ClockPayload(const DateTime& now) {
  // The two leading bytes 01 00 come before the BCD fields; for example, minute 45 is sent as
  // 0x45.
  return Bytes{0x01,
               0x00,
               ToBcd(static_cast<std::uint16_t>(now.minute)),
               ToBcd(static_cast<std::uint16_t>(now.hour)),
               ToBcd(static_cast<std::uint16_t>(now.day)),
               ToBcd(static_cast<std::uint16_t>(now.month)),
               ToBcd(static_cast<std::uint16_t>(now.year - 2000))};
}

ClockResult SetInstrumentClock(IFrontEnd& face, ILocalClock& clock) {
  ClockResult result;
  try {
    face.Status().SetText("");
    result.sent = clock.Now();
    // Zeroed so that `sent` holds exactly what the payload carries.
    result.sent.second = 0;
    result.sent.millisecond = 0;
    const Bytes payload = ClockPayload(result.sent);
    // A bad address stops us here, before the port is opened.
    const Bytes frame =
        BuildFrame(face.DeviceAddressText(), kOwnAddress, kSetClockCommand, kRequestFlag, payload);

    Bytes reply;
    {
      PortOpenScope port(face.Link());
      reply = face.Link().SendCommand(frame);
    }
    result.portFailure = face.Link().PortFailure();

    const auto& failure = result.portFailure;
    // The busy port is tested first: nothing was sent then, so an empty reply is not the
    // instrument's silence.
    if (failure && failure->Busy()) {
      // Nothing was sent: the instrument is not to blame.
      result.answer = ClockResult::Answer::PortBusy;
      face.Status().SetText(WithPortFailure(failure, kClockNotSetText));
    } else if (reply.size() == kMinFrameSize) {
      result.answer = ClockResult::Answer::Acknowledged;
      face.Status().SetText(kClockSetText);
    } else if (reply.empty()) {
      result.answer = ClockResult::Answer::NoAnswer;
      face.Status().SetText(WithPortFailure(face.Link(), kNoAnswerText));
    } else {
      result.answer = ClockResult::Answer::Refused;
      face.Status().SetText(kClockErrorText);
    }
  } catch (...) {
    // An error thrown before an answer is chosen leaves `answer` at NotSent.
    result.end = EndedByCurrentError();
  }
  return result;
}

}  // namespace ztv
