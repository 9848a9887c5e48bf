// The console on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "Console.h"
#include "ConsoleText.h"

namespace ztv::cli {

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> holds{0};

// The files RemoveOnAbortIfEmpty names: a slot is filled before the count
// takes it in.
constexpr int kAbortFiles = 32;
wchar_t abortFiles[kAbortFiles][MAX_PATH];
std::atomic<int> abortFileCount{0};

void RemoveEmptyAbortFiles() {
  const int count = abortFileCount.load();
  for (int i = 0; i < count; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (GetFileAttributesExW(abortFiles[i], GetFileExInfoStandard, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nFileSizeHigh == 0 &&
        info.nFileSizeLow == 0) {
      DeleteFileW(abortFiles[i]);
    }
  }
}

// Runs on a thread of its own, beside the program's.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupts.fetch_add(1) + 1 < 3) return TRUE;
  // The third one goes on to the default handler, which ends the program:
  // once a file being written is done, and without an empty file of ours.
  while (holds.load() > 0) Sleep(10);
  RemoveEmptyAbortFiles();
  return FALSE;
}

// A standard stream's handle: WriteConsoleW for a console window, WriteFile
// for a file or a pipe.
class HandleOutput final : public IWindowsOutput {
 public:
  explicit HandleOutput(HANDLE handle) : handle_(handle) {}
  bool WriteWide(std::u16string_view text) override {
    while (!text.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
      if (!WriteConsoleW(handle_, text.data(), chunk, &written, nullptr) || written == 0)
        return false;
      text.remove_prefix(written);
    }
    return true;
  }
  bool WriteBytes(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

 private:
  HANDLE handle_;
};

// The stream and the output it writes through, kept together.
class StandardStream final : public ITextStream {
 public:
  StandardStream(HANDLE handle, bool console) : output_(handle), stream_(output_, console) {}
  bool Write(std::string_view text) override { return stream_.Write(text); }

 private:
  HandleOutput output_;
  WindowsStream stream_;
};

}  // namespace

std::unique_ptr<ITextStream> OpenStandardStream(std::FILE* stream) {
  // What went through the C library before stays ahead of what follows.
  std::fflush(stream);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    return std::make_unique<StdioStream>(stream);
  DWORD mode = 0;
  // A console window answers GetConsoleMode; a file, a pipe or NUL does not.
  const bool console = GetConsoleMode(handle, &mode) != 0;
  return std::make_unique<StandardStream>(handle, console);
}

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

void RemoveOnAbortIfEmpty(const std::string& path) {
  const int slot = abortFileCount.load();
  if (slot >= kAbortFiles) return;
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, abortFiles[slot], MAX_PATH);
  if (n <= 0) return;
  abortFileCount.store(slot + 1);
}

InterruptsHeld::InterruptsHeld() {
  holds.fetch_add(1);
}

InterruptsHeld::~InterruptsHeld() {
  holds.fetch_sub(1);
}

int Interrupts() {
  return interrupts.load();
}

bool Terminated() {
  return false;
}

}  // namespace ztv::cli
