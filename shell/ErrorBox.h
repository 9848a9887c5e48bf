#pragma once
// The application's error box: the one place where an error that no
// operation catches reaches the user. Every event handler of the main window
// runs through RunGuarded, so no exception crosses Qt's event loop.

#include <QString>
#include <exception>
#include <utility>

namespace ztv {

// The text the box shows: the message, with "." appended when the message is
// not empty and its last character's code is above that of ".".
QString ErrorBoxText(const QString& message);

// Shows ErrorBoxText(message) in a modal box over the application's windows:
// title "ZTV", the stop icon, one OK button. Returns when the user closes it.
void ShowErrorBox(const QString& message);

// The message shown for an exception that carries no text of its own.
QString UnknownErrorText();

// Runs `handler`; an exception leaving it is shown in the error box (the
// what() text of a std::exception, read as UTF-8) and goes no further.
// Returns true when the handler ended normally.
template <typename Handler>
bool RunGuarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowErrorBox(UnknownErrorText());
  }
  return false;
}

}  // namespace ztv
