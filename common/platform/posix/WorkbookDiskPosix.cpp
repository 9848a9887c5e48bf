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
  while (from <= folder.size()) {
    const std::size_t slash = folder.find('/', from);
    path = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
    from = slash == std::string::npos ? folder.size() + 1 : slash + 1;
    if (path.empty()) continue;  // the root
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) continue;
    throw Exception("не удалось создать папку " + path + ": " + SystemReason(errno));
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    throw Exception("нет папки " + folder + ": " + SystemReason(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    throw Exception("нет папки " + folder + ": " + SystemReason(ENOTDIR));
  }
}

std::string FileWriteError(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return SystemReason(errno);
  ::close(fd);
  return {};
}

void RemoveFileOnDisk(const std::string& path) noexcept {
  ::unlink(path.c_str());
}

std::string ReplaceFileOnDisk(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return SystemReason(errno);
  return {};
}

struct CNumbersOnThisThread::Saved {
  locale_t c = static_cast<locale_t>(0);
  locale_t previous = static_cast<locale_t>(0);
};

CNumbersOnThisThread::CNumbersOnThisThread() : saved_(std::make_unique<Saved>()) {
  saved_->c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (saved_->c) saved_->previous = uselocale(saved_->c);
}

CNumbersOnThisThread::~CNumbersOnThisThread() {
  if (!saved_->c) return;
  uselocale(saved_->previous);
  freelocale(saved_->c);
}

}  // namespace ztv
