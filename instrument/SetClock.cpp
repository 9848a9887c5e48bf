#include "SetClock.h"

#include "FrameTransport.h"
#include "Records.h"

namespace ztv {

Bytes ClockPayload(const DateTime& now) {
  return Bytes{0x01,
               0x00,
               ToBcd(static_cast<std::uint16_t>(now.minute)),
               ToBcd(static_cast<std::uint16_t>(now.hour)),
               ToBcd(static_cast<std::uint16_t>(now.day)),
               ToBcd(static_cast<std::uint16_t>(now.month)),
               ToBcd(static_cast<std::uint16_t>(now.year - 2000))};
}

void SetInstrumentClock(IFrontEnd& face, ILocalClock& clock) {
  face.Status().SetText("");
  const Bytes payload = ClockPayload(clock.Now());
  // A bad address stops us here, before the port is opened.
  const Bytes frame =
      BuildFrame(face.DeviceAddressText(), kOwnAddress, kSetClockCommand, kRequestFlag, payload);

  Bytes reply;
  {
    PortOpenScope port(face.Link());
    reply = face.Link().SendCommand(frame);
  }

  if (reply.size() == kMinFrameSize) {
    face.Status().SetText(kClockSetText);
  } else if (reply.empty()) {
    face.Status().SetText(WithPortFailure(face.Link(), kNoAnswerText));
  } else {
    face.Status().SetText(kClockErrorText);
  }
}

}  // namespace ztv
