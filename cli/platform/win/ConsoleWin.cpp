// The console on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "Console.h"

namespace ztv::cli {

namespace {

std::atomic<int> interrupts{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The third one goes on to the default handler, which ends the program.
  return interrupts.fetch_add(1) + 1 >= 3 ? FALSE : TRUE;
}

}  // namespace

void PrepareConsole() {
  // The texts are UTF-8; a console shows them right only in code page 65001.
  if (IsTerminal(stdout) || IsTerminal(stderr)) SetConsoleOutputCP(CP_UTF8);
  // A CSV on standard output keeps its bytes as they are.
  _setmode(_fileno(stdout), _O_BINARY);
}

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  // The visible window's width, not the buffer's.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void CatchInterrupts() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int Interrupts() {
  return interrupts.load();
}

bool Terminated() {
  return false;
}

}  // namespace ztv::cli
