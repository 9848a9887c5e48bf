#pragma once
// The console as ztv-cli uses it: terminals, Ctrl+C, the output's encoding.

#include <cstdio>

namespace ztv::cli {

// Before any output: UTF-8 text on a Windows console, standard output without
// line-end translation; nothing elsewhere.
void PrepareConsole();

// True when the stream is a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);

// The columns of the terminal (console window) the stream is, as it is now;
// 0 when it is none or does not say.
int TerminalColumns(std::FILE* stream);

// From here on Ctrl+C (and, where the system has it, SIGTERM) no longer ends
// the program: each is counted, and the program looks at the count between
// its steps. The third one ends the program at once, as Ctrl+C normally does.
void CatchInterrupts();

// The interrupts caught so far.
int Interrupts();

// Whether one of them was a request to end the program (SIGTERM), not Ctrl+C.
// Never on Windows.
bool Terminated();

}  // namespace ztv::cli
