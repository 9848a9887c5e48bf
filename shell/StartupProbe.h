#pragma once
// Start-up measurement, compiled into the tool only for the start-up
// benchmark (ZTV_STARTUP_PROBE): when the main window is first exposed and
// its first paint is done, prints one line to standard output
//   startup exposed_at_us=<wall clock in microseconds> vmrss_kib=<resident>
// and ends the run. The caller compares the time with the moment it started
// the process. Resident memory is VmRSS on Linux, the working set on Windows.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#include <psapi.h>
#endif

namespace ztv {

inline long long ResidentKiB() {
#ifdef Q_OS_WIN
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
  return static_cast<long long>(counters.WorkingSetSize / 1024);
#endif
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
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::printf("startup exposed_at_us=%lld vmrss_kib=%lld\n",
                    static_cast<long long>(now.count()), ResidentKiB());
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
