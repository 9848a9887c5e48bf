#pragma once
// One request frame out, one validated reply back.
//
// SendCommand sends the frame and waits through six reply windows (five of
// 1 s, one of 2 s), sending the frame again at the start of each window while
// no reply is held. The Escape key held down at the start of a window cancels.
// The caller opens the port before and closes it after every exchange. When
// the port could not be opened, nothing can be sent or received: SendCommand
// then returns no reply right after the first window's Escape check.
//
// A port that another program holds is not the instrument's silence: the
// opening tries again every kPortRetry until the port is free or the wait's
// bound has passed (SetPortWait; by default the reply windows' own time, so
// an operation waits no longer for the port than it would for a reply). The
// Escape key held down cancels that wait as it cancels a reply window.
//
// The fast exchange (SetFastExchange) differs in three things only: pending
// input is discarded right before every send; a read ends soon after a
// complete reply (ReadBlockFast) instead of 500 ms after its last byte; and a
// bank operation holds the port open from its first exchange to its end
// (PortSessionScope). The windows, the re-sends, the Escape check and every
// status text are the same.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "LinkInterfaces.h"

namespace ztv {

// Why the port could not be opened: its name and the system's reason, and
// whether another program held it (then it was waited for, in vain).
struct PortOpenFailure {
  enum class Kind {
    Failed,  // the system refused it (no such device, no permission, ...)
    Busy,    // another program held it for the whole wait
  };
  std::string port;
  std::string reason;
  Kind kind = Kind::Failed;

  bool Busy() const { return kind == Kind::Busy; }
};

// How long an opening waits for a port that another program holds.
struct PortWait {
  Millis bound{0};  // 0: not at all
  // Asked before every further try: true gives the wait up at once (the
  // user's cancel of the operation, which then ends as a cancel does).
  // Empty: the wait runs to its bound.
  std::function<bool()> stop;
};

// Whether an accepted frame is the answer to this request. A request that
// names what it asks for (a record by its number) passes one: a frame that
// answers something else is set aside and the exchange waits on, within its
// windows, for its own answer. Nothing of the frame is kept.
using ReplyCheck = std::function<bool(const Bytes& reply)>;

// What an instrument operation needs of the link for one request.
class IDeviceExchange {
 public:
  virtual ~IDeviceExchange() = default;
  virtual void OpenComPort() = 0;
  // The reply frame, or the empty string when none was accepted. With a
  // check, only a frame it passes is accepted (see ReplyCheck).
  // Throws EProtocolCancel "Отменено пользователем" on the user's cancel.
  virtual Bytes SendCommand(const Bytes& frame, const ReplyCheck& isAnswer) = 0;
  // Any well-formed frame is the answer.
  Bytes SendCommand(const Bytes& frame) { return SendCommand(frame, ReplyCheck{}); }
  virtual void CloseComPort() = 0;
  // Why the latest OpenComPort could not open the port; nothing when it could.
  // Kept after the port is closed, until the next OpenComPort.
  virtual std::optional<PortOpenFailure> PortFailure() const = 0;
  // In the fast exchange: from here to EndPortSession the port, once opened,
  // stays open across exchanges (CloseComPort leaves it open) and is closed by
  // EndPortSession. Returns false and changes nothing in the normal exchange.
  virtual bool BeginPortSession() = 0;
  virtual void EndPortSession() = 0;
  // How the next openings wait for a port that another program holds. An
  // exchange that cannot wait ignores it.
  virtual void SetPortWait(PortWait wait) { (void)wait; }
};

// What the failure says of the port: "порт /dev/ttyUSB0 занят другой
// программой", or "порт /dev/ttyUSB0 не открыт: <reason>".
std::string PortFailureText(const PortOpenFailure& failure);

// An operation's outcome text, with the port's name and the reason added when
// the port could not be opened for the exchange, e.g.
// "От прибора нет ответа (порт /dev/ttyUSB0 не открыт: Permission denied)";
// for a port another program held, e.g. "Не удалось прочитать данные №5
// (порт /dev/ttyUSB0 занят другой программой)".
std::string WithPortFailure(const IDeviceExchange& link, const std::string& text);
// The same for a failure an operation's result kept.
std::string WithPortFailure(const std::optional<PortOpenFailure>& failure,
                            const std::string& text);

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

// Holds the port open for a whole bank operation in the fast exchange (see
// IDeviceExchange::BeginPortSession) and closes it on every way out; does
// nothing at all in the normal exchange.
class PortSessionScope {
 public:
  explicit PortSessionScope(IDeviceExchange& link) : link_(link), held_(link.BeginPortSession()) {}
  ~PortSessionScope() {
    if (!held_) return;
    try {
      link_.EndPortSession();
    } catch (...) {
      // Closing never reports; nothing to add to an error already on its way.
    }
  }
  PortSessionScope(const PortSessionScope&) = delete;
  PortSessionScope& operator=(const PortSessionScope&) = delete;

 private:
  IDeviceExchange& link_;
  bool held_;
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
  // A busy port is tried again this often.
  static constexpr Millis kPortRetry{100};
  // The wait for a busy port unless SetPortWait says otherwise: the time the
  // reply windows would take.
  static constexpr Millis kDefaultPortWait = kShortWindow * kShortWindows + kLongWindow;

  SerialExchange(ISerialPort& port, IMonotonicClock& clock, IEscapeProbe& escape,
                 IStatusLine& status, std::function<PortBoxChoice()> portBox);

  // Chooses the port from the port box and opens it, waiting while another
  // program holds it (see SetPortWait); a failure is kept for PortFailure.
  // Throws EExchangeCancelled when Escape is held down during that wait. In
  // a port session it does nothing while the port is open.
  void OpenComPort() override;
  // Closes the port, except in a port session.
  void CloseComPort() override;
  // One read judged by the reply acceptance rules.
  Bytes ReadString();
  using IDeviceExchange::SendCommand;
  Bytes SendCommand(const Bytes& frame, const ReplyCheck& isAnswer) override;
  std::optional<PortOpenFailure> PortFailure() const override { return portFailure_; }
  bool BeginPortSession() override;
  void EndPortSession() override;
  void SetPortWait(PortWait wait) override { portWait_ = std::move(wait); }

  // Off (the normal exchange) until switched on; takes effect at the next
  // send or read. A port session already begun runs to its end.
  void SetFastExchange(bool on) { fast_ = on; }
  bool FastExchange() const { return fast_; }

 private:
  // One pause before the next try of a busy port whose wait began at
  // `start`; false (and no pause) once the wait is over or given up.
  bool PauseForBusyPort(Millis start);

  struct Call {
    const Bytes& frame;
    const ReplyCheck& isAnswer;
    Bytes reply;
    int sends = 0;   // times the frame was sent
    int blocks = 0;  // blocks received in answer, accepted or not
    Millis firstSend{};
    Millis lastSend{};
  };
  // Answers that an earlier exchange is still owed: it sent its request more
  // times than it received blocks, and the instrument may answer each send.
  // Every such answer is the reply that exchange accepted, byte for byte.
  struct OwedAnswers {
    Bytes reply;
    int count = 0;
    Millis until{};  // after this no owed answer can still be on its way
  };
  void WaitForReply(Millis window, Call& call);
  Bytes ReadBlock();
  // True (and one answer fewer owed) when `reply` is an answer that an
  // earlier exchange is still owed.
  bool TakeOwedAnswer(const Bytes& reply);
  void RememberOwedAnswers(const Call& call);

  ISerialPort& port_;
  IMonotonicClock& clock_;
  IEscapeProbe& escape_;
  IStatusLine& status_;
  std::function<PortBoxChoice()> portBox_;
  std::optional<PortOpenFailure> portFailure_;
  PortWait portWait_{kDefaultPortWait, {}};
  bool fast_ = false;
  bool session_ = false;
  std::vector<OwedAnswers> owed_;
};

}  // namespace ztv
