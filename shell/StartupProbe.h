#pragma once
// Start-up measurement, compiled into the tool only for the start-up
// benchmark (ZTV_STARTUP_PROBE): when the main window is first exposed and
// its first paint is done, prints one line to standard output
//   startup exposed_at_us=<CLOCK_REALTIME in microseconds> vmrss_kib=<VmRSS>
// and ends the run. The caller compares the time with the moment it started
// the process.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>

namespace ztv {

inline long long ResidentKiB() {
  // /proc files report a size of 0: read them whole, not up to their "end".
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

class StartupProbe final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!done_ && event->type() == QEvent::Expose && window && window->isExposed()) {
      done_ = true;
      // The expose is painted in this same pass; report once it is through.
      QTimer::singleShot(0, this, [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("startup exposed_at_us=%lld vmrss_kib=%lld\n",
                    static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000,
                    ResidentKiB());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool done_ = false;
};

inline void ArmStartupProbe(QWidget& window) {
  window.winId();  // makes the window handle
  window.windowHandle()->installEventFilter(new StartupProbe(&window));
}

}  // namespace ztv
