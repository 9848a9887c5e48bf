// The console on POSIX systems.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "Console.h"

namespace ztv::cli {

namespace {

std::atomic<int> interrupts{0};
std::atomic<bool> terminated{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  if (signal == SIGTERM) terminated.store(true);
  if (interrupts.fetch_add(1) + 1 >= 3) {
    // The third one ends the program as the signal would have.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

}  // namespace

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on; the program looks at the count between its steps.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

int Interrupts() {
  return interrupts.load();
}

bool Terminated() {
  return terminated.load();
}

}  // namespace ztv::cli
