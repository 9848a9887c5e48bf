// The chart window's speed and memory: open with a full bank, and with a
// week of the log at a 1 s interval (604,800 readings): open, redraw after a
// zoom, redraw after one more reading; the resident memory then. Runs on
// Qt's offscreen platform; each redraw is timed to a painted picture of the
// window's chart (the view grabbed), as a screen would show it.
//
//   chart_bench [runs]      (default 5; the median of the runs is reported)

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "ChartWindow.h"

using ztv::ChartReadings;
using ztv::ChartWindow;

namespace {

constexpr double kOpenTarget = 200;    // ms
constexpr double kRedrawTarget = 50;   // ms
constexpr double kMemoryTarget = 150;  // MiB
constexpr int kWeek = 604800;

// Readings every `step` ms from a fixed start: flow, temperature and a dose
// rate over several decades; every 997th tick without a reading.
void Fill(ChartReadings& readings, int count, double step) {
  const double start = static_cast<double>(
      QDateTime(QDate(2026, 12, 1), QTime(0, 0)).toMSecsSinceEpoch());
  for (int i = 0; i < count; ++i) {
    if (i % 997 == 996) {
      readings.AppendGap();
      continue;
    }
    const double phase = i * 0.001;
    readings.Append(start + i * step, {1.5 + std::sin(phase), 293 + 5 * std::cos(phase * 0.3),
                                       std::pow(10.0, -7 + 3 * std::sin(phase * 0.05))});
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A painted picture of the chart, as the screen gets it.
void Paint(ChartWindow& window) {
  QApplication::processEvents();
  const QPixmap picture = window.View()->grab();
  if (picture.isNull()) std::fprintf(stderr, "chart_bench: nothing painted\n");
}

double TimeMs(const std::function<void()>& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The process's resident memory now and at its peak, in MiB.
void Memory(double& now, double& peak) {
  now = peak = 0;
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& line : status.readAll().split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 2) continue;
    if (words[0] == "VmRSS:") now = words[1].toDouble() / 1024;
    if (words[0] == "VmHWM:") peak = words[1].toDouble() / 1024;
  }
}

void Report(const char* what, double value, double target, const char* unit) {
  std::printf("%-40s %9.1f %s  target < %.0f %s  ratio %.2f  %s\n", what, value, unit, target, unit,
              value / target, value < target ? "PASS" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  ChartReadings bank;
  ChartReadings week;
  Fill(bank, 288, 5 * 60 * 1000.0);
  Fill(week, kWeek, 1000.0);
  const ChartReadings none;

  std::vector<double> openBank, openWeek, zoomWeek, appendWeek;
  for (int run = 0; run < runs; ++run) {
    openBank.push_back(TimeMs([&] {
      ChartWindow window(bank, none);
      window.resize(1200, 600);
      window.show();
      Paint(window);
    }));
    ChartWindow* window = nullptr;
    openWeek.push_back(TimeMs([&] {
      window = new ChartWindow(none, week);
      window->resize(1200, 600);
      window->ShowSource(ChartWindow::Source::Log);
      window->show();
      Paint(*window);
    }));
    double from = 0, to = 0;
    week.TimeSpan(from, to);
    zoomWeek.push_back(TimeMs([&] {
      window->ZoomTime(from + (to - from) * 0.25, from + (to - from) * 0.75);
      Paint(*window);
    }));
    window->ResetZoom();
    Paint(*window);
    appendWeek.push_back(TimeMs([&] {
      week.Append(to + 1000.0 * (run + 1), {1.5, 293, 1e-7});
      window->ReadingsChanged(ChartWindow::Source::Log);
      Paint(*window);
    }));
    delete window;
  }

  double now = 0, peak = 0;
  {
    ChartWindow window(none, week);
    window.resize(1200, 600);
    window.ShowSource(ChartWindow::Source::Log);
    window.show();
    Paint(window);
    Memory(now, peak);
  }
  std::printf("chart_bench: %d runs, median; window 1200 x 600, offscreen; %zu readings in the week\n",
              runs, week.Readings());
  Report("open, full bank (288 readings)", Median(openBank), kOpenTarget, "ms");
  Report("open, 604,800 readings", Median(openWeek), kOpenTarget, "ms");
  Report("redraw after a zoom, 604,800 readings", Median(zoomWeek), kRedrawTarget, "ms");
  Report("redraw after one reading, 604,800", Median(appendWeek), kRedrawTarget, "ms");
  Report("resident memory, 604,800 readings", now, kMemoryTarget, "MiB");
  std::printf("%-40s %9.1f MiB\n", "peak resident memory", peak);
  const bool pass = Median(openBank) < kOpenTarget && Median(openWeek) < kOpenTarget &&
                    Median(zoomWeek) < kRedrawTarget && Median(appendWeek) < kRedrawTarget &&
                    now < kMemoryTarget;
  return pass ? 0 : 1;
}
