// Soak of the current-data logging: the main window, offscreen, logs the
// instrument's current data every second (N = 1) with real timer ticks and the
// real serial port, against ztv-sim on a pseudo-terminal that misbehaves on
// about one request in ten. Runs for the time asked and reports:
//   ticks handled, lines written, the count of each status text, error boxes,
//   resident memory (VmRSS) at start and end, CPU time.
// Every logging tick must be accounted for: a status text of its own (and a
// written line exactly when the status says so) or an error box.
//
//   soak_logging --seconds S [--seed N] [--folder DIR]
//
// Exit status 0 when every tick was accounted for, nothing was lost from the
// log and the simulator stayed up; 1 otherwise.
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CurrentDataLog.h"
#include "Faults.h"
#include "SimProcess.h"
#include "UFace.h"

namespace {

using ztv::TFace;

long ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using ztv::sim::FaultKind;

QString Fault(FaultKind kind, const char* scope) {
  return QString::fromStdString(ztv::sim::FaultText(kind, scope));
}

// About 10 % of requests misbehave, spread over the kinds that logging meets.
const QStringList kFaults = {
    Fault(FaultKind::Silence, "random=0.015"),
    Fault(FaultKind::BadHeader, "random=0.015"),
    Fault(FaultKind::BadPayload, "random=0.015"),
    Fault(FaultKind::Short, "random=0.015"),
    Fault(FaultKind::Double, "random=0.01"),
    Fault(FaultKind::Trailing, "random=0.01"),
    Fault(FaultKind::AllFfff, "random=0.01"),
    Fault(FaultKind::Ack14, "random=0.01"),
    Fault(FaultKind::WrongIndex, "random=0.005"),
    QString::fromStdString(ztv::sim::FaultText(FaultKind::Delay, 1500, "random=0.005")),
};

struct Figures {
  long ticks = 0;         // logging ticks seen after their handler
  long lines = 0;         // lines the log gained
  long errorBoxes = 0;    // boxes closed
  long unaccounted = 0;   // ticks with neither a status text nor an error box
  long lineMismatch = 0;  // log growth that is not the line the status names
  std::map<QString, long> statuses;
  QStringList problems;
};

QString StatusKind(const QString& status) {
  if (status.startsWith(QString::fromUtf8(ztv::kLogUpdatedText))) {
    return QString::fromUtf8(ztv::kLogUpdatedText) + "<line>";
  }
  if (status.startsWith(QString::fromUtf8(ztv::kNoDataText))) {
    return QString::fromUtf8(ztv::kNoDataText) + "<n>";
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  int seconds = 60;
  QString seed = QStringLiteral("1");
  QString folderArg;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    const QString value = QString::fromLocal8Bit(argv[i + 1]);
    if (name == "--seconds") {
      seconds = value.toInt();
    } else if (name == "--seed") {
      seed = value;
    } else if (name == "--folder") {
      folderArg = value;
    } else {
      std::fprintf(stderr, "soak_logging: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: soak_logging --seconds S [--seed N] [--folder DIR]\n");
    return 2;
  }

  QApplication app(argc, argv);
  QTemporaryDir temporary;
  const QString folder = folderArg.isEmpty() ? temporary.path() : folderArg;
  const QString logPath = folder + "/ZTV.txt";
  QFile::remove(logPath);

  ztv::test::SimProcess sim(folder.toStdString());
  std::vector<std::string> simArgs{"--seed", seed.toStdString()};
  for (const QString& fault : kFaults)
    simArgs.insert(simArgs.end(), {"--fault", fault.toStdString()});
  if (!sim.Start(simArgs, seconds + 120)) {
    std::fprintf(stderr, "soak_logging: ztv-sim did not start\n");
    return 1;
  }
  const QString link = QString::fromStdString(sim.LinkPath());

  ztv::FixedRegionalSettings regional{ztv::RegionalFormats::Russian()};
  ztv::TFaceOptions options;
  options.settingsName = QStringLiteral("ZTV-soak");
  options.appDir = folder + "/";
  options.documentsDir = folder + "/documents";
  options.openWorkbook = [](const QString&) { return true; };
  options.regional = &regional;
  TFace face(options);
  face.findChild<QComboBox*>("CB_ComPort")->setEditText(link);
  face.findChild<QSpinBox*>("RxSpE_AutoTime")->setValue(1);
  face.findChild<QCheckBox*>("CB_ReadToFile")->setChecked(true);
  face.SetText(std::string());

  Figures figures;
  std::atomic<long> heartbeat{0};
  qint64 logSize = 0;

  // Error boxes close themselves; each counts for the tick that raised it.
  long boxesThisTick = 0;
  QTimer boxCloser;
  boxCloser.setInterval(20);
  QObject::connect(&boxCloser, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      figures.problems << QStringLiteral("error box: ") + box->text();
    }
    ++figures.errorBoxes;
    ++boxesThisTick;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Accepted);
    } else {
      modal->close();
    }
  });
  boxCloser.start();

  // Runs after TimerTimer for every tick: the window connected first.
  auto* timer = face.findChild<QTimer*>("Timer");
  QObject::connect(timer, &QTimer::timeout, [&] {
    ++figures.ticks;
    heartbeat.fetch_add(1);
    const QString status = QString::fromStdString(face.Text());
    QFile log(logPath);
    QByteArray added;
    if (log.open(QIODevice::ReadOnly)) {
      if (log.size() < logSize) {
        figures.problems
            << QStringLiteral("the log shrank from %1 to %2 bytes").arg(logSize).arg(log.size());
      }
      log.seek(logSize);
      added = log.readAll();
      logSize = log.size();
    }
    const QString updated = QString::fromUtf8(ztv::kLogUpdatedText);
    if (status.isEmpty()) {
      if (boxesThisTick == 0) ++figures.unaccounted;
    } else {
      ++figures.statuses[StatusKind(status)];
    }
    if (status.startsWith(updated)) {
      ++figures.lines;
      const QByteArray expected = status.mid(updated.size()).toUtf8() + "\r\n";
      if (added != expected) {
        ++figures.lineMismatch;
        figures.problems << QStringLiteral("tick %1 wrote \"%2\", status says \"%3\"")
                                .arg(figures.ticks)
                                .arg(QString::fromUtf8(added), status);
      }
    } else if (!added.isEmpty()) {
      ++figures.lineMismatch;
      figures.problems << QStringLiteral("tick %1 wrote \"%2\" with status \"%3\"")
                              .arg(figures.ticks)
                              .arg(QString::fromUtf8(added), status);
    }
    boxesThisTick = 0;
    face.SetText(std::string());  // the next tick must say something of its own
  });

  // A hung main thread stops the heartbeat: report it and end.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    long last = -1;
    int still = 0;
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const long now = heartbeat.load();
      still = now == last ? still + 1 : 0;
      last = now;
      if (still >= 60) {
        std::fprintf(stderr, "soak_logging: no tick handled for 60 s: hung\n");
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  });

  const long rssStart = ResidentKiB();
  const double cpuStart = CpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  long rssPeak = rssStart;

  QTimer progress;
  progress.setInterval(60000);
  QObject::connect(&progress, &QTimer::timeout, [&] {
    const long rss = ResidentKiB();
    rssPeak = std::max(rssPeak, rss);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf(
        "%6.0f s  ticks %ld  lines %ld  boxes %ld  unaccounted %ld  VmRSS %ld KiB  cpu %.1f s\n",
        wall, figures.ticks, figures.lines, figures.errorBoxes, figures.unaccounted, rss,
        CpuSeconds() - cpuStart);
    std::fflush(stdout);
  });
  progress.start();

  QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
  app.exec();
  done = true;
  watchdog.join();

  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const long rssEnd = ResidentKiB();
  const bool simUp = !sim.WaitExit(std::chrono::milliseconds{0});  // not ended yet
  face.findChild<QCheckBox*>("CB_ReadToFile")->setChecked(false);
  sim.Stop();

  std::printf("soak: %.0f s, seed %s, faults %s\n", wall, qPrintable(seed),
              qPrintable(kFaults.join(' ')));
  std::printf("ticks handled %ld (window counter %lld), lines written %ld, error boxes %ld\n",
              figures.ticks, static_cast<long long>(face.Logger().Counter() - 1), figures.lines,
              figures.errorBoxes);
  for (const auto& [text, count] : figures.statuses) {
    std::printf("  %6ld  %s\n", count, qPrintable(text));
  }
  std::printf("unaccounted ticks %ld, line mismatches %ld\n", figures.unaccounted,
              figures.lineMismatch);
  std::printf("VmRSS start %ld KiB, end %ld KiB, peak %ld KiB; CPU %.1f s of %.0f s wall\n",
              rssStart, rssEnd, rssPeak, CpuSeconds() - cpuStart, wall);
  std::printf("simulator %s\n", simUp ? "up to the end" : "GONE");
  for (const QString& p : figures.problems.mid(0, 20)) std::printf("  ! %s\n", qPrintable(p));

  const bool counted = face.Logger().Counter() - 1 == figures.ticks;
  const bool ok = figures.ticks > 0 && figures.unaccounted == 0 && figures.lineMismatch == 0 &&
                  figures.errorBoxes == 0 && counted && simUp;
  std::printf("%s\n", ok ? "soak: OK" : "soak: FAILED");
  return ok ? 0 : 1;
}
