#pragma once
// The instrument simulator ztv-sim on a pseudo-terminal, for end-to-end tests.
// Started with a link in a temporary folder, a request log and a time limit;
// killed when the object goes.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace ztv::test {

class SimProcess {
 public:
  // Starts ztv-sim with `arguments` added; false when it does not come up.
  bool Start(const QStringList& arguments = {}, int timeLimitSeconds = 600);
  ~SimProcess();

  QString LinkPath() const { return dir_.filePath("ztv-port"); }
  QString LogPath() const { return dir_.filePath("sim.log"); }
  QString Folder() const { return dir_.path(); }
  // The lines of the request log so far.
  QStringList LogLines() const;
  // The request bytes ("FF FF ...") of each logged request.
  QStringList Requests() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
};

}  // namespace ztv::test
