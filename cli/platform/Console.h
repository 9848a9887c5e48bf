#pragma once
// The console as ztv-cli uses it: terminals, Ctrl+C, the output's encoding.

#include <cstdio>
#include <memory>
#include <string>

#include "TextStream.h"

namespace ztv::cli {

// Before any output: UTF-8 text on a Windows console, standard output without
// line-end translation; nothing elsewhere.
void PrepareConsole();

// The stream (stdout, stderr) as the program writes to it: a stdio stream,
// or on Windows a console window in wide characters and anything else in
// UTF-8 bytes (ConsoleText.h). Use it for every write to that stream.
std::unique_ptr<ITextStream> OpenStandardStream(std::FILE* stream);

// True when the stream is a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);

// The columns of the terminal (console window) the stream is, as it is now;
// 0 when it is none or does not say.
int TerminalColumns(std::FILE* stream);

// From here on Ctrl+C (and, where the system has it, SIGTERM) no longer ends
// the program: each is counted, and the program looks at the count between
// its steps. The third one ends the program at once, as Ctrl+C normally does.
void CatchInterrupts();

// A file of ours that the third interrupt, which ends the program at once,
// removes on its way out when it is still empty: a file made to hold a name
// for what was never written. A file with anything in it stays.
void RemoveOnAbortIfEmpty(const std::string& path);

// While one lives, an interrupt waits (counted once it is let through), so a
// file being written is never cut off by the third one: no partial file.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// The interrupts caught so far.
int Interrupts();

// Whether one of them was a request to end the program (SIGTERM), not Ctrl+C.
// Never on Windows.
bool Terminated();

}  // namespace ztv::cli
