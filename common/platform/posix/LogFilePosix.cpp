// The log file on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Errors.h"
#include "LogFile.h"

namespace ztv {

namespace {

std::string ErrorText(const std::string& path, int error) {
  return "Ошибка записи в файл " + path + ": " + std::strerror(error);
}

// UTF-8 to the locale's character set; characters it cannot hold become "?".
std::string ToLocaleEncoding(const std::string& utf8) {
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || !std::strcmp(codeset, "UTF-8")) return utf8;
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return utf8;
  iconv_t cd = iconv_open(codeset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // Skip one UTF-8 character the target cannot hold.
      out += '?';
      do {
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
  }
  iconv_close(cd);
  return out;
}

class PosixLogFile final : public ILogFile {
 public:
  explicit PosixLogFile(std::string path) : path_(std::move(path)) {}
  ~PosixLogFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool OpenForAppend() override {
    if (fd_ >= 0) return true;
    // O_CREAT without O_TRUNC: a missing log is created, an existing one only grows.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      openError_ = std::strerror(errno);
      return false;
    }
    // Another program that holds an flock() lock on the log (shared or
    // exclusive) has it locked against us, as a file opened without write
    // sharing is on Windows: the line is not written and the caller says so.
    // The lock we take goes with the descriptor at Close(). Where flock()
    // is not supported the line is written without it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd_);
      fd_ = -1;
      openError_ = "файл занят другой программой";
      return false;
    }
    return true;
  }

  std::string OpenError() const override { return openError_; }

  void WriteLine(const std::string& line) override {
    if (fd_ < 0) throw Exception(ErrorText(path_, EBADF));
    const std::string bytes = ToLocaleEncoding(line);
    struct stat before {};
    const bool sized = ::fstat(fd_, &before) == 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        // Take back a part of a line, so the log never holds a broken one.
        struct stat now {};
        if (done > 0 && sized && ::fstat(fd_, &now) == 0 &&
            now.st_size == before.st_size + static_cast<off_t>(done)) {
          if (::ftruncate(fd_, before.st_size) != 0) {
            // The part stays; the error below reports the failed line.
          }
        }
        throw Exception(ErrorText(path_, error));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw Exception(ErrorText(path_, errno));
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::string openError_;
};

}  // namespace

std::unique_ptr<ILogFile> MakeLogFile(const std::string& path) {
  return std::make_unique<PosixLogFile>(path);
}

}  // namespace ztv
