/*
 * The constructor tries two ways in turn to make a path read-only, and it checks each one by
 * really trying to write. The first way clears the owner's write bit. If this process can still
 * write, as the superuser can, the second way sets the immutable attribute by running chattr. The
 * destructor clears the attribute if it was set, then sets owner read, write and execute whatever
 * the mode was before.
 */
#include "ReadOnlyGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace ztv::test {

namespace {

// Whether this process could change the file or create a file in the folder.
bool Writable(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (QFileInfo(path).isDir()) {
    // A folder counts as writable when a new file can be made in it; the probe file is removed at
    // once.
    const QByteArray probe = native + "/.probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
  }
  const int fd = ::open(native.constData(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool Chattr(const char* flag, const QString& path) {
  QProcess chattr;
  chattr.start(QStringLiteral("chattr"), {QLatin1String(flag), path});
  return chattr.waitForFinished(5000) && chattr.exitStatus() == QProcess::NormalExit &&
         chattr.exitCode() == 0;
}

}  // namespace

ReadOnlyGuard::ReadOnlyGuard(QString path) : path_(std::move(path)) {
  const bool dir = QFileInfo(path_).isDir();
  QFile::setPermissions(path_, dir ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
  if (!Writable(path_)) {
    active_ = true;
    how_ = QStringLiteral("mode bits");
    return;
  }
  // The superuser ignores the mode; the immutable attribute holds for it too.
  if (Chattr("+i", path_)) {
    immutable_ = true;
    if (!Writable(path_)) {
      active_ = true;
      how_ = QStringLiteral("immutable attribute");
      return;
    }
  }
  how_ = QStringLiteral("neither the mode bits nor the immutable attribute hold here");
}

ReadOnlyGuard::~ReadOnlyGuard() {
  if (immutable_) Chattr("-i", path_);
  QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace ztv::test
