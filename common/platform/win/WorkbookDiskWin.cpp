// The workbook's files on Windows: wide-character calls for UTF-8 paths, and
// Windows' own reasons.
#include <windows.h>

#include <clocale>

#include "Errors.h"
#include "WinText.h"
#include "WorkbookDisk.h"

namespace ztv {

namespace {

// Makes a Windows path for the wide-character calls: UTF-8 becomes UTF-16 and every forward slash
// becomes a backslash, so "C:/data/book" becomes "C:\data\book".
std::wstring WidePath(const std::string& path) {
  std::wstring wide = win::Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the folders that may be made start: after "C:\", after "\\server\share\",
// after a leading "\"; 0 for a relative path.
std::size_t RootLength(const std::wstring& path) {
  // In a UNC path the root runs through the share's trailing backslash, so "\\srv\share\x" gives
  // 12.
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    std::size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path.size();
    std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  // "C:\x" gives 3, and a drive-relative "C:x" gives 2.
  if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
  if (!path.empty() && path[0] == L'\\') return 1;
  return 0;
}

}  // namespace

// Makes each missing folder along `folder`, one level at a time from the root on. For "C:\a\b" the
// loop tries "C:\a", then "C:\a\b", and stops once `from` passes the end. A trailing or doubled
// backslash gives a prefix that ends in a backslash, and that prefix is skipped. It throws with
// the system's reason when a level cannot be made, or when the full path is missing or is not a
// folder at the end.
void MakeFoldersOnDisk(const std::string& folder) {
  const std::wstring wide = WidePath(folder);
  std::size_t from = RootLength(wide);
  while (from <= wide.size()) {
    std::size_t slash = wide.find(L'\\', from);
    if (slash == std::wstring::npos) slash = wide.size();
    const std::wstring path = wide.substr(0, slash);
    from = slash + 1;
    if (path.empty() || path.back() == L'\\') continue;  // a doubled separator
    if (CreateDirectoryW(path.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    // There already (a file of that name is found out below or on the way
    // down), or a folder that says "access denied" when made again.
    if (error == ERROR_ALREADY_EXISTS || IsFolder(path)) continue;
    throw Exception("не удалось создать папку " + win::WideToUtf8(path) + ": " +
                    win::SystemErrorText(error));
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw Exception("нет папки " + folder + ": " + win::SystemErrorText(GetLastError()));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Exception("нет папки " + folder + ": " + win::SystemErrorText(ERROR_DIRECTORY));
  }
}

// Probes whether `path` can be written by opening it with TRUNCATE_EXISTING. It returns empty when
// the file opens, and the file is then left empty; otherwise it returns the system's reason, and a
// missing file fails too.
std::string FileWriteError(const std::string& path) {
  const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win::SystemErrorText(GetLastError());
  CloseHandle(file);
  return {};
}

// The deletion's result is not checked. The catch keeps the path conversion from throwing out of a
// noexcept function.
void RemoveFileOnDisk(const std::string& path) noexcept {
  try {
    DeleteFileW(WidePath(path).c_str());
  } catch (...) {
  }
}

std::string ReplaceFileOnDisk(const std::string& from, const std::string& to) {
  // Renames `from` onto `to` and replaces an existing `to`. Returns empty on success, else the
  // system's reason.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return {};
  }
  return win::SystemErrorText(GetLastError());
}

// Windows: the special files a user names (NUL, CON, COMn) are rare as
// targets; what is not a folder is taken as a regular file, replaced as
// before.
PathKind PathKindOnDisk(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  return PathKind::RegularFile;
}

namespace {

// Opens an existing file for writing without truncating it; others may still read it while it is
// open.
HANDLE OpenInPlace(const std::string& path) {
  return CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile takes a DWORD count, so a larger buffer goes in chunks of at most 1 GiB. A partial
    // write moves on by the amount written and loops.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

void WriteInPlaceOnDisk(const std::string& path, const std::string& bytes) {
  const HANDLE file = OpenInPlace(path);
  if (file == INVALID_HANDLE_VALUE) {
    throw Exception("не удалось записать файл " + path + ": " +
                    win::SystemErrorText(GetLastError()));
  }
  const bool written = WriteAll(file, bytes.data(), bytes.size());
  // The error is read before CloseHandle, which can change the last-error value.
  const DWORD error = written ? 0 : GetLastError();
  CloseHandle(file);
  if (!written) {
    throw Exception("не удалось записать файл " + path + ": " + win::SystemErrorText(error));
  }
}

// Copies `from` in 64 KiB reads over the existing `to`, writing from the start of `to`. Both
// handles are closed on every path. The result is empty on success, else the reason for the first
// read or write that failed.
std::string CopyInPlaceOnDisk(const std::string& from, const std::string& to) {
  const HANDLE in = CreateFileW(WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return win::SystemErrorText(GetLastError());
  const HANDLE out = OpenInPlace(to);
  if (out == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(in);
    return win::SystemErrorText(error);
  }
  char buffer[1 << 16];
  DWORD error = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buffer, sizeof buffer, &n, nullptr)) {
      error = GetLastError();
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, n)) {
      error = GetLastError();
      break;
    }
  }
  CloseHandle(in);
  CloseHandle(out);
  return error == 0 ? std::string() : win::SystemErrorText(error);
}

struct CNumbersOnThisThread::Saved {
  int mode = -1;
  std::string numeric;
};

// Switches this thread to its own locale and sets only its number formatting to "C", so decimals
// on this thread use '.' whatever the user's locale is. The previous mode and numeric locale are
// saved for the destructor.
CNumbersOnThisThread::CNumbersOnThisThread() : saved_(std::make_unique<Saved>()) {
  saved_->mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  if (const char* now = std::setlocale(LC_NUMERIC, nullptr)) saved_->numeric = now;
  std::setlocale(LC_NUMERIC, "C");
}

CNumbersOnThisThread::~CNumbersOnThisThread() {
  // The numeric locale is restored while the thread's locale is still its own, and only then the
  // previous mode. An empty saved name means none was read.
  if (!saved_->numeric.empty()) std::setlocale(LC_NUMERIC, saved_->numeric.c_str());
  if (saved_->mode != -1) _configthreadlocale(saved_->mode);
}

}  // namespace ztv
