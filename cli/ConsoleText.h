#pragma once
// What reaches a Windows console: text for a console window goes as wide
// characters (the console's own call, WriteConsoleW), bytes for a file or a
// pipe as UTF-8 (WriteFile). A console is not asked to honour escape
// sequences: the progress line's "clear to the end of the line" is drawn as
// blanks over what the line held, then a carriage return. Plain C++, so the
// decisions are checked on every system; platform/win/ConsoleWin.cpp gives
// the real calls.

#include <string>
#include <string_view>

#include "TextStream.h"

namespace ztv::cli {

// The two ways out of a Windows standard stream.
class IWindowsOutput {
 public:
  virtual ~IWindowsOutput() = default;
  // To a console window (WriteConsoleW); false when not all of it got through.
  virtual bool WriteWide(std::u16string_view text) = 0;
  // To a file or a pipe (WriteFile).
  virtual bool WriteBytes(std::string_view bytes) = 0;
};

// UTF-8 as UTF-16; a byte that starts no character comes out as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// A standard stream on Windows: `console` when it is a console window.
class WindowsStream final : public ITextStream {
 public:
  WindowsStream(IWindowsOutput& output, bool console) : output_(output), console_(console) {}
  bool Write(std::string_view text) override;
  bool Console() const { return console_; }

  // The text as the console is given it: "\033[K" (clear to the end of the
  // line) as blanks and a carriage return, after which what stood before
  // the cursor is drawn again. Keeps the line's state across calls.
  std::string ForConsole(std::string_view text);

 private:
  IWindowsOutput& output_;
  bool console_;
  std::string line_;  // the current line's characters up to the cursor
  int column_ = 0;    // the cursor's column on the current line
  int drawn_ = 0;     // how far the current line has been drawn
};

}  // namespace ztv::cli
