#pragma once
// One request frame out, one validated reply back.
//
// SendCommand sends the frame and waits through six reply windows (five of
// 1 s, one of 2 s), sending the frame again at the start of each window while
// no reply is held. The Escape key held down at the start of a window cancels.
// The caller opens the port before and closes it after every exchange.

#include <functional>
#include <string>

#include "Bytes.h"
#include "LinkPorts.h"

namespace ztv {

// What an instrument operation needs of the link for one request.
class IDeviceExchange {
 public:
  virtual ~IDeviceExchange() = default;
  virtual void OpenComPort() = 0;
  // The reply frame, or the empty string when none was accepted.
  // Throws EProtocolCancel "Отменено пользователем" on the user's cancel.
  virtual Bytes SendCommand(const Bytes& frame) = 0;
  virtual void CloseComPort() = 0;
};

// Holds the port open around one exchange and closes it on every way out,
// a cancelled exchange included.
class PortOpenScope {
 public:
  explicit PortOpenScope(IDeviceExchange& link) : link_(link) { link_.OpenComPort(); }
  ~PortOpenScope() {
    try {
      link_.CloseComPort();
    } catch (...) {
      // Closing never reports; nothing to add to an error already on its way.
    }
  }
  PortOpenScope(const PortOpenScope&) = delete;
  PortOpenScope& operator=(const PortOpenScope&) = delete;

 private:
  IDeviceExchange& link_;
};

// The port box as the exchange sees it at each opening.
struct PortBoxChoice {
  int itemIndex = -1;  // -1: no entry selected
  std::string text;
};

class SerialExchange final : public IDeviceExchange {
 public:
  static constexpr Millis kShortWindow{1000};
  static constexpr Millis kLongWindow{2000};
  static constexpr int kShortWindows = 5;

  SerialExchange(ISerialPort& port, IMonotonicClock& clock, IEscapeProbe& escape,
                 IStatusLine& status, std::function<PortBoxChoice()> portBox);

  // Chooses the port from the port box and opens it; the outcome is not used.
  void OpenComPort() override;
  void CloseComPort() override;
  // One read judged by the reply acceptance rules.
  Bytes ReadString();
  Bytes SendCommand(const Bytes& frame) override;

 private:
  struct Call {
    const Bytes& frame;
    Bytes reply;
  };
  void WaitForReply(Millis window, Call& call);

  ISerialPort& port_;
  IMonotonicClock& clock_;
  IEscapeProbe& escape_;
  IStatusLine& status_;
  std::function<PortBoxChoice()> portBox_;
};

}  // namespace ztv
