/*
 * The default constructor owns a temporary folder; a folder that is given is used as it is. Start
 * stops any simulator already running, then runs the program named at build time by ZTV_SIM_PATH.
 * The link, log, quiet and time-limit options come before the caller's arguments. Start then reads
 * standard output until the link line appears. Without ZTV_SIM_PATH, Start returns false. Requests
 * takes the request bytes out of the log the simulator writes.
 */
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QFile>

namespace ztv::test {

// ownDir_ is declared before folder_, so the temporary folder exists before its path is read.
SimProcess::SimProcess() : ownDir_(std::in_place), folder_(ownDir_->path()) {}

SimProcess::SimProcess(QString folder) : folder_(std::move(folder)) {}

SimProcess::~SimProcess() {
  Stop();
}

bool SimProcess::Start(const QStringList& arguments, int timeLimitSeconds) {
#ifdef ZTV_SIM_PATH
  Stop();
  QStringList args{"--link",
                   LinkPath(),
                   "--log",
                   LogPath(),
                   "--quiet",
                   "--time-limit",
                   QString::number(timeLimitSeconds)};
  args += arguments;
  process_.setProgram(QStringLiteral(ZTV_SIM_PATH));
  process_.setArguments(args);
  process_.start();
  if (!process_.waitForStarted(5000)) return false;
  // "ztv-sim: link <path>" follows the device line once the link is in place
  // (a link left by a killed run may still be there before that).
  QByteArray said;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5000) {
    process_.waitForReadyRead(50);
    said += process_.readAllStandardOutput();
    if (said.contains("ztv-sim: link ")) return true;
    if (process_.state() == QProcess::NotRunning) return false;
  }
#else
  (void)arguments;
  (void)timeLimitSeconds;
#endif
  return false;
}

void SimProcess::Kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(3000);
}

void SimProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

QStringList SimProcess::LogLines() const {
  QFile file(LogPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QStringList SimProcess::Requests() const {
  QStringList requests;
  for (const QString& line : LogLines()) {
    // A log line such as "x | rx FF FF" gives "FF FF": the second field, without its "rx " prefix.
    const QStringList fields = line.split(" | ");
    if (fields.size() > 1 && fields[1].startsWith("rx ")) requests << fields[1].mid(3);
  }
  return requests;
}

}  // namespace ztv::test
