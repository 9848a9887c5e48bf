#pragma once
// What the instrument operations need of the main window and of the system.
// The desktop tool implements these with its window, progress window, clock,
// workbook and log file; the tests implement them with fakes.

#include <string>

#include "LinkPorts.h"
#include "SerialExchange.h"
#include "TextForms.h"

namespace ztv {

// The computer's local date and time.
class ILocalClock {
 public:
  virtual ~ILocalClock() = default;
  virtual DateTime Now() = 0;
};

// The main window as every instrument operation sees it: the address field,
// the status line and the exchange on the window's port.
class IDeviceSession {
 public:
  virtual ~IDeviceSession() = default;
  // The current text of the device address field, read anew for each request.
  virtual std::string DeviceAddressText() = 0;
  virtual IStatusLine& Status() = 0;
  virtual IDeviceExchange& Link() = 0;
};

// The progress window of the long operations (gauge 0..288), and the chance
// they give the application to handle its pending messages between passes.
class IProgress {
 public:
  virtual ~IProgress() = default;
  // Shows the window for a new operation; clears any earlier cancel request.
  virtual void Show() = 0;
  virtual void SetProgress(int value) = 0;
  virtual void Close() = 0;
  // Lets pending window messages (painting, input, timer ticks) be handled.
  virtual void ProcessMessages() = 0;
  // True once the user pressed Esc in the progress window of this operation.
  virtual bool CancelRequested() = 0;
};

// The bank chooser: an editable drop-down list.
class IBankChooser {
 public:
  virtual ~IBankChooser() = default;
  virtual void ClearItems() = 0;
  virtual void AddItem(const std::string& text) = 0;
  virtual int ItemCount() const = 0;
  virtual std::string Item(int index) const = 0;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

// Plain modal message boxes.
class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // A plain message box with the application title and one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace ztv
