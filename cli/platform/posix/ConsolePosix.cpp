// The console on POSIX systems.
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Console.h"

namespace ztv::cli {

namespace {

std::atomic<int> interrupts{0};
std::atomic<bool> terminated{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The files RemoveOnAbortIfEmpty names, for the signal handler: a slot is
// filled before the count takes it in.
constexpr int kAbortFiles = 32;
char abortFiles[kAbortFiles][PATH_MAX];
std::atomic<int> abortFileCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only what a signal handler may call: stat and unlink.
void RemoveEmptyAbortFiles() {
  const int count = abortFileCount.load();
  for (int i = 0; i < count; ++i) {
    struct stat info {};
    if (::stat(abortFiles[i], &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      ::unlink(abortFiles[i]);
    }
  }
}

extern "C" void OnInterrupt(int signal) {
  if (signal == SIGTERM) terminated.store(true);
  if (interrupts.fetch_add(1) + 1 >= 3) {
    // The third one ends the program as the signal would have (once this
    // handler returns), leaving no empty file of ours behind.
    RemoveEmptyAbortFiles();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

// SIGINT and SIGTERM, the signals counted.
sigset_t CountedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

int holds = 0;  // InterruptsHeld alive; the main thread's alone

}  // namespace

void PrepareConsole() {}

std::unique_ptr<ITextStream> OpenStandardStream(std::FILE* stream) {
  return std::make_unique<StdioStream>(stream);
}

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

void RemoveOnAbortIfEmpty(const std::string& path) {
  const int slot = abortFileCount.load();
  if (slot >= kAbortFiles || path.size() >= PATH_MAX) return;
  std::memcpy(abortFiles[slot], path.c_str(), path.size() + 1);
  abortFileCount.store(slot + 1);
}

InterruptsHeld::InterruptsHeld() {
  if (holds++ > 0) return;
  const sigset_t set = CountedSignals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
  if (--holds > 0) return;
  // One that came meanwhile is handled here.
  const sigset_t set = CountedSignals();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int Interrupts() {
  return interrupts.load();
}

bool Terminated() {
  return terminated.load();
}

}  // namespace ztv::cli
