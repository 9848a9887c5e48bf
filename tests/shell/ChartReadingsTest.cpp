// What a chart draws of its readings: every reading while a pixel column
// holds few, else each column's lowest and highest; gaps break
// the line; the readings either side of the span join it to the edges.
#include <QTest>
#include <cmath>
#include <limits>
#include <vector>

#include "ChartReadings.h"
#include "TestMain.h"

namespace ztv::test {

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

int Points(const CurveRuns& runs) {
  int n = 0;
  for (const auto& run : runs) n += static_cast<int>(run.size());
  return n;
}
}  // namespace

class ChartReadingsTest : public QObject {
  Q_OBJECT

 private slots:
  void fewReadingsAreDrawnAsTheyAre() {
    ChartReadings r;
    for (int i = 0; i < 10; ++i) r.Append(i * 1000.0, {double(i), 300.0 + i, 1e-7 * (i + 1)});
    const CurveRuns runs = r.Plot(0, 0, 9000, 800);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].size(), 10);
    QCOMPARE(runs[0][3], QPointF(3000, 3));
    QCOMPARE(r.Readings(), std::size_t{10});
  }

  // 100,000 readings on 100 columns: at most two points a column, every
  // column's extremes among them, in time order.
  void manyReadingsKeepEachColumnsExtremes() {
    ChartReadings r;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
      double v = std::sin(i * 0.01);
      if (i == 12345) v = 50;   // a spike
      if (i == 77777) v = -40;  // a dip
      r.Append(i, {v, v, v});
    }
    const CurveRuns runs = r.Plot(0, 0, n - 1, 100);
    QCOMPARE(runs.size(), 1);
    QVERIFY2(runs[0].size() <= 100 * 2, qPrintable(QString::number(runs[0].size())));
    QVERIFY(runs[0].size() >= 150);
    bool spike = false, dip = false;
    for (int i = 0; i < runs[0].size(); ++i) {
      if (i > 0) QVERIFY(runs[0][i].x() > runs[0][i - 1].x());
      spike = spike || runs[0][i] == QPointF(12345, 50);
      dip = dip || runs[0][i] == QPointF(77777, -40);
    }
    QVERIFY(spike);
    QVERIFY(dip);
    // Zoomed into 200 readings, each is drawn.
    const CurveRuns zoomed = r.Plot(0, 50000, 50199, 800);
    QCOMPARE(Points(zoomed), 200 + 2);  // and the one either side
    QCOMPARE(zoomed[0].front().x(), 49999.0);
    QCOMPARE(zoomed[0].back().x(), 50200.0);
  }

  // Whatever the zoom and the plot's width, each pixel column shows its own
  // readings when it has no more than four, else its lowest and its highest
  // (the first of equal ones), in time order; gaps of one curve or of all
  // are never drawn. Checked against a count made reading by reading, on
  // readings with uneven steps and with gaps of every length.
  void eachColumnShowsItsReadingsOrTheirExtremes() {
    ChartReadings r;
    std::vector<double> times;
    std::vector<double> flow;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    double t = 0;
    // First a stretch at an even step, whose pixel columns of 64 readings
    // each (the last plot below) meet the readings' own grouping exactly.
    for (int i = 0; i < 6400; ++i) {
      t += 1;
      const double v = static_cast<double>(next() % 50);
      r.Append(t, {v, 1, 1});
      times.push_back(t);
      flow.push_back(v);
    }
    for (int i = 0; i < 20000; ++i) {
      const unsigned roll = next();
      if (roll < 5) {
        for (unsigned k = next() % 200; k > 0; --k) r.AppendGap();  // a long gap now and then
        continue;
      }
      t += 1 + next() % 3;
      // Many equal values, so ties between blocks and readings are met.
      const double v = roll < 8 ? kNaN : static_cast<double>(next() % 50);
      r.Append(t, {v, 1, 1});
      times.push_back(t);
      flow.push_back(v);
    }
    const struct {
      double from, to;
      int columns;
    } plots[] = {{0, t, 100}, {0, t, 777}, {1000, 1500, 60}, {3333, 9000, 640}, {0, t, 40000},
                  {1, 6401, 100}};
    for (const auto& plot : plots) {
      const double width = (plot.to - plot.from) / plot.columns;
      QList<QPointF> expected;
      QList<QPointF> column;
      int at = -1;
      auto flush = [&] {
        if (column.size() <= 4) {
          expected += column;
        } else {
          QPointF low = column[0], high = column[0];
          for (const QPointF& p : column) {
            if (p.y() < low.y()) low = p;
            if (p.y() > high.y()) high = p;
          }
          const bool lowFirst = low.x() <= high.x();
          expected.append(lowFirst ? low : high);
          if (low != high) expected.append(lowFirst ? high : low);
        }
        column.clear();
      };
      for (std::size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(flow[i]) || times[i] < plot.from || times[i] > plot.to) continue;
        const int c = std::min(plot.columns - 1, static_cast<int>((times[i] - plot.from) / width));
        if (c != at) flush();
        at = c;
        column.append({times[i], flow[i]});
      }
      flush();
      QList<QPointF> drawn;
      for (const auto& run : r.Plot(0, plot.from, plot.to, plot.columns))
        for (const QPointF& p : run)
          if (p.x() >= plot.from && p.x() <= plot.to) drawn.append(p);
      QCOMPARE(drawn, expected);
    }
  }

  void gapsBreakTheLineNeverDrawnAsZeros() {
    ChartReadings r;
    r.AppendGap();  // before any reading: nothing to break
    r.Append(0, {1, 1, 1});
    r.Append(1, {2, 2, 2});
    r.AppendGap();
    r.AppendGap();
    r.Append(4, {3, 3, kNaN});  // a dose rate the log axis cannot draw
    r.Append(5, {4, 4, 5});
    QCOMPARE(r.Size(), std::size_t{7});
    QCOMPARE(r.Readings(), std::size_t{4});
    const CurveRuns flow = r.Plot(0, 0, 5, 600);
    QCOMPARE(flow.size(), 2);
    QCOMPARE(flow[0], (QList<QPointF>{{0, 1}, {1, 2}}));
    QCOMPARE(flow[1], (QList<QPointF>{{4, 3}, {5, 4}}));
    const CurveRuns dose = r.Plot(2, 0, 5, 600);
    QCOMPARE(dose.size(), 2);
    QCOMPARE(dose[1], (QList<QPointF>{{5, 5}}));
    for (const auto& run : dose)
      for (const QPointF& p : run) QVERIFY(p.y() != 0);
    double low = 0, high = 0;
    QVERIFY(r.ValueSpan(2, low, high));
    QCOMPARE(low, 1.0);
    QCOMPARE(high, 5.0);
  }

  // A gap between two readings of one pixel column is narrower than a pixel:
  // the line goes on there; zoomed in, the same gap breaks it.
  void aGapBreaksTheLineWhereItIsAtLeastAColumnWide() {
    ChartReadings r;
    for (int i = 0; i < 1000; ++i) {
      if (i == 450) r.AppendGap();
      r.Append(i, {1, 1, 1});
    }
    QCOMPARE(r.Plot(0, 0, 999, 10).size(), 1);
    QCOMPARE(r.Plot(0, 0, 999, 2000).size(), 2);
    QCOMPARE(r.Plot(0, 440, 460, 100).size(), 2);
  }

  void nearestReadingStepsOverGaps() {
    ChartReadings r;
    QCOMPARE(r.Nearest(5), -1);
    r.Append(0, {1, 1, 1});
    r.AppendGap();
    r.Append(10, {2, 2, 2});
    QCOMPARE(r.Time(r.Nearest(4)), 0.0);
    QCOMPARE(r.Time(r.Nearest(6)), 10.0);
    QCOMPARE(r.Time(r.Nearest(100)), 10.0);
    QCOMPARE(r.Time(r.Nearest(-100)), 0.0);
    double from = 0, to = 0;
    QVERIFY(r.TimeSpan(from, to));
    QCOMPARE(to, 10.0);
    r.Clear();
    QVERIFY(!r.TimeSpan(from, to));
    QCOMPARE(r.Size(), std::size_t{0});
  }

  // A bank whose clock was set back: readings out of time order are drawn
  // all the same.
  void readingsOutOfOrder() {
    ChartReadings r;
    r.Append(100, {1, 1, 1});
    r.Append(50, {2, 2, 2});
    r.Append(150, {3, 3, 3});
    QCOMPARE(Points(r.Plot(0, 50, 150, 500)), 3);
    QCOMPARE(r.Time(r.Nearest(60)), 50.0);
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::ChartReadingsTest)
#include "ChartReadingsTest.moc"
