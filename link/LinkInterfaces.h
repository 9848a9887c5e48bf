#pragma once
// The small interfaces through which the device link reaches the world.
// The desktop tool implements them with the real serial port, the system's
// monotonic clock, the keyboard and the main window's status line; the tests
// implement them with fakes on a virtual clock.

#include <chrono>
#include <cstddef>
#include <string>

#include "Bytes.h"

namespace ztv {

using Millis = std::chrono::milliseconds;

// Silence that ends a read.
inline constexpr Millis kInputTimeout{500};

// A serial port at 9600 bit/s, 8 data bits, no parity, 1 stop bit, no flow
// control; DTR asserted and RTS not asserted while open; opened exclusively.
class ISerialPort {
 public:
  virtual ~ISerialPort() = default;
  // Ignored while the port is open.
  virtual void SetPortName(const std::string& name) = 0;
  virtual std::string PortName() const = 0;
  // Does nothing and reports success when the port is already open;
  // otherwise opens, configures and discards whatever is pending.
  virtual bool Open() = 0;
  // Why the last Open() failed, as the system words it (and, where it can
  // tell, what the user can do about it); empty after an open that succeeded.
  virtual std::string LastOpenError() const = 0;
  // Whether the last Open() failed because another program holds the port
  // (it has the device open, or its lock), so that a later try may succeed;
  // false after an open that succeeded or failed for any other reason.
  // A port that cannot tell never reports busy.
  virtual bool LastOpenBusy() const { return false; }
  // Does nothing when the port is closed.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Writes all bytes in order; with the port closed it writes nothing.
  virtual bool Send(const Bytes& data) = 0;
  // Collects received bytes until `maxCount` have arrived or kInputTimeout has
  // passed without a new byte (counted from the start of the read or the last
  // byte, whichever is later). With the port closed, or once the device has
  // gone, it returns at once with what it has.
  virtual Bytes Read(std::size_t maxCount) = 0;
  // Returns at once with the bytes already received (at most `maxCount`); when
  // there are none, waits up to `wait` for the first ones and returns what has
  // arrived by then, possibly nothing. With the port closed, or once the
  // device has gone, it returns nothing at once.
  virtual Bytes ReadAvailable(std::size_t maxCount, Millis wait) = 0;
  // Drops every byte received and not yet read.
  virtual void DiscardInput() = 0;
};

// A monotonic clock that can also wait.
class IMonotonicClock {
 public:
  virtual ~IMonotonicClock() = default;
  virtual Millis Now() = 0;
  virtual void SleepFor(Millis duration) = 0;
};

// Samples the physical state of the Escape key: true while it is down.
class IEscapeProbe {
 public:
  virtual ~IEscapeProbe() = default;
  virtual bool EscapeDown() = 0;
};

// A probe for systems where the key state cannot be read.
class NoEscapeProbe final : public IEscapeProbe {
 public:
  bool EscapeDown() override { return false; }
};

// The main window's status line: one line of text.
class IStatusLine {
 public:
  virtual ~IStatusLine() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
};

}  // namespace ztv
