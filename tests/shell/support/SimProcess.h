#pragma once
// The instrument simulator ztv-sim on a pseudo-terminal, for end-to-end tests.
// Started with a link and a request log in a folder (a temporary one of its
// own unless given), and a time limit as a backstop; stopped when the object
// goes. A start after Kill() or Stop() takes over the same link.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace ztv::test {

class SimProcess {
 public:
  SimProcess();
  explicit SimProcess(QString folder);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts ztv-sim with `arguments` added; false when its link is not in
  // place within 5 s.
  bool Start(const QStringList& arguments = {}, int timeLimitSeconds = 600);
  // The device goes away at once: SIGKILL, the pty's master side closes.
  void Kill();
  // SIGTERM, then SIGKILL if it does not end.
  void Stop();
  qint64 Pid() const { return process_.processId(); }

  QString LinkPath() const { return folder_ + "/ztv-port"; }
  QString LogPath() const { return folder_ + "/sim.log"; }
  QString Folder() const { return folder_; }
  // The lines of the request log so far.
  QStringList LogLines() const;
  // The request bytes ("FF FF ...") of each logged request.
  QStringList Requests() const;

 private:
  std::optional<QTemporaryDir> ownDir_;
  QString folder_;
  QProcess process_;
};

}  // namespace ztv::test
