#include "SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace ztv::test {

bool SimProcess::Start(const QStringList& arguments, int timeLimitSeconds) {
#ifdef ZTV_SIM_PATH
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
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5000) {
    if (QFileInfo::exists(LinkPath())) return true;
    if (process_.state() == QProcess::NotRunning) return false;
    QThread::msleep(10);
  }
#else
  (void)arguments;
  (void)timeLimitSeconds;
#endif
  return false;
}

SimProcess::~SimProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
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
    const QStringList fields = line.split(" | ");
    if (fields.size() > 1 && fields[1].startsWith("rx ")) requests << fields[1].mid(3);
  }
  return requests;
}

}  // namespace ztv::test
