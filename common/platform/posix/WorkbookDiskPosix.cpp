// The workbook's files on a POSIX system.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Errors.h"
#include "WorkbookDisk.h"

namespace ztv {

namespace {
std::string SystemReason(int error) {
  return std::strerror(error);
}
}  // namespace

void MakeFoldersOnDisk(const std::string& folder) {
  std::string path;
  std::size_t from = 0;
  // Walks each prefix that ends before a "/" and then the whole folder. For "/a/b" the prefixes
  // are "", "/a" and "/a/b". Once no "/" is left, `from` becomes size + 1, which ends the loop.
  while (from <= folder.size()) {
    const std::size_t slash = folder.find('/', from);
    path = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
    from = slash == std::string::npos ? folder.size() + 1 : slash + 1;
    if (path.empty()) continue;  // the root
    // EEXIST is also accepted when a file, not a folder, holds the name. The stat check after the
    // loop catches that case.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) continue;
    throw Exception("не удалось создать папку " + path + ": " + SystemReason(errno));
  }
  struct stat info {};
  // This check reports a path that has a plain file as its last part, or one that the loop let
  // through.
  if (::stat(folder.c_str(), &info) != 0) {
    throw Exception("нет папки " + folder + ": " + SystemReason(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    throw Exception("нет папки " + folder + ": " + SystemReason(ENOTDIR));
  }
}

std::string FileWriteError(const std::string& path) {
  // There is no O_CREAT, so a missing file gives ENOENT. An existing file is emptied.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return SystemReason(errno);
  ::close(fd);
  return {};
}

void RemoveFileOnDisk(const std::string& path) noexcept {
  ::unlink(path.c_str());
}

std::string ReplaceFileOnDisk(const std::string& from, const std::string& to) {
  // rename() replaces `to` in one step on the same file system. Across file systems it fails with
  // EXDEV, and that reason is returned.
  if (std::rename(from.c_str(), to.c_str()) != 0) return SystemReason(errno);
  return {};
}

PathKind PathKindOnDisk(const std::string& path) {
  struct stat info {};
  // stat() follows links, so a link that points nowhere reads as Missing.
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  return PathKind::Special;
}

namespace {

// Opens the file for writing as ">" does (no O_CREAT: it is there; a link
// that now points nowhere fails rather than making a file): the descriptor,
// or -1 with errno.
int OpenInPlace(const std::string& path) {
  int fd;
  do {
    // The open is retried after a signal, since opening a FIFO can block until a reader comes.
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `size` bytes; false with errno on failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes `fd`; the first failure's errno, else 0.
int CloseKeepingError(int fd, bool written) {
  // errno still holds WriteAll's failure only because nothing runs between that call and this one.
  // It is read before close() can overwrite it.
  const int writeError = written ? 0 : errno;
  const int closed = ::close(fd);
  if (writeError != 0) return writeError;
  // EINTR from close() counts as closed, and close() is not retried.
  return closed != 0 && errno != EINTR ? errno : 0;
}

}  // namespace

void WriteInPlaceOnDisk(const std::string& path, const std::string& bytes) {
  const int fd = OpenInPlace(path);
  if (fd < 0) throw Exception("не удалось записать файл " + path + ": " + SystemReason(errno));
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  if (const int error = CloseKeepingError(fd, written); error != 0) {
    throw Exception("не удалось записать файл " + path + ": " + SystemReason(error));
  }
}

std::string CopyInPlaceOnDisk(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SystemReason(errno);
  const int out = OpenInPlace(to);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return SystemReason(error);
  }
  // Data is copied through a 64 KiB buffer on the stack.
  char buffer[1 << 16];
  bool written = true;
  int readError = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
      written = false;
      break;
    }
  }
  ::close(in);
  // A failed write or close is reported ahead of a read error.
  const int error = CloseKeepingError(out, written);
  if (error != 0) return SystemReason(error);
  if (readError != 0) return SystemReason(readError);
  return {};
}

struct CNumbersOnThisThread::Saved {
  locale_t c = static_cast<locale_t>(0);
  locale_t previous = static_cast<locale_t>(0);
};

CNumbersOnThisThread::CNumbersOnThisThread() : saved_(std::make_unique<Saved>()) {
  // When newlocale() fails, the thread's locale is left as it was and the destructor does nothing.
  saved_->c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (saved_->c) saved_->previous = uselocale(saved_->c);
}

CNumbersOnThisThread::~CNumbersOnThisThread() {
  if (!saved_->c) return;
  // Puts back the locale the thread had before, which may be the global one.
  uselocale(saved_->previous);
  freelocale(saved_->c);
}

}  // namespace ztv
