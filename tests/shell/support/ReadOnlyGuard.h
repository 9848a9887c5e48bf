#pragma once
// Makes a file or folder read-only for this process, the superuser included
// (mode bits, or the immutable attribute when the mode is ignored); undoes it
// when it goes. `Active()` is false when neither could be made to hold.

#include <QString>

namespace ztv::test {

class ReadOnlyGuard {
 public:
  explicit ReadOnlyGuard(QString path);
  ~ReadOnlyGuard();
  ReadOnlyGuard(const ReadOnlyGuard&) = delete;
  ReadOnlyGuard& operator=(const ReadOnlyGuard&) = delete;
  bool Active() const { return active_; }
  QString How() const { return how_; }

 private:
  QString path_;
  bool active_ = false;
  bool immutable_ = false;
  QString how_;
};

}  // namespace ztv::test
