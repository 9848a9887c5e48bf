// The log file on Windows: lines in the ANSI code page, appended whole.
#include <windows.h>

#include "Errors.h"
#include "LogFile.h"
#include "WinText.h"

namespace ztv {

namespace {

std::string ErrorText(const std::string& path, DWORD error) {
  return "Ошибка записи в файл " + path + ": " + win::SystemErrorText(error);
}

// UTF-8 to the system's ANSI code page; characters it cannot hold become its
// default character.
std::string ToAnsiCodePage(const std::string& utf8) {
  const std::wstring wide = win::Utf8ToWide(utf8);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

class WinLogFile final : public ILogFile {
 public:
  explicit WinLogFile(std::string path) : path_(std::move(path)) {}
  ~WinLogFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  bool OpenForAppend() override {
    if (file_ != INVALID_HANDLE_VALUE) return true;
    openError_.clear();
    const std::wstring path = win::Utf8ToWide(path_);
    // A read-only file is refused also where the file system would let this
    // process write it anyway (Wine run by root ignores the attribute), with
    // the reason Windows gives for it.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      openError_ = win::SystemErrorText(ERROR_ACCESS_DENIED);
      return false;
    }
    // OPEN_ALWAYS: a missing log is created, an existing one is neither
    // truncated nor replaced. Others may read it while a line is written.
    file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      // The system's own words, in the user's language (a missing folder, a
      // file another program holds without sharing, no right to write).
      openError_ = win::SystemErrorText(GetLastError());
      return false;
    }
    return true;
  }

  std::string OpenError() const override { return openError_; }

  void WriteLine(const std::string& line) override {
    if (file_ == INVALID_HANDLE_VALUE) throw Exception(ErrorText(path_, ERROR_INVALID_HANDLE));
    const std::string bytes = ToAnsiCodePage(line);
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file_, LARGE_INTEGER{}, &end, FILE_END)) {
      throw Exception(ErrorText(path_, GetLastError()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
      const BOOL ok = WriteFile(file_, bytes.data() + done, chunk, &written, nullptr);
      if (!ok || written == 0) {
        // Nothing written without an error: the disk is full.
        const DWORD error = ok ? ERROR_DISK_FULL : GetLastError();
        TakeBack(end, done);
        throw Exception(ErrorText(path_, error));
      }
      done += written;
    }
    if (!FlushFileBuffers(file_)) throw Exception(ErrorText(path_, GetLastError()));
  }

  void Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return;
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) throw Exception(ErrorText(path_, GetLastError()));
  }

 private:
  // Cuts the file back to its size before a line of which only a part landed,
  // so the log never holds a broken line.
  void TakeBack(LARGE_INTEGER oldEnd, std::size_t written) {
    if (written == 0) return;
    if (SetFilePointerEx(file_, oldEnd, nullptr, FILE_BEGIN)) SetEndOfFile(file_);
  }

  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string openError_;
};

}  // namespace

std::unique_ptr<ILogFile> MakeLogFile(const std::string& path) {
  return std::make_unique<WinLogFile>(path);
}

}  // namespace ztv
