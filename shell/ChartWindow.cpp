#include "ChartWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

#ifdef ZTV_HAVE_SVG
#include <QSvgGenerator>
#endif

#include "ChartDescription.h"

namespace ztv {

namespace {

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

const QColor kCurveColors[kChartCurves] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                           QColor(0x2c, 0xa0, 0x2c)};
// Where each curve's value axis goes: flow speed left, the others right.
const Qt::Alignment kAxisSides[kChartCurves] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
// A wheel notch shows this share of the span (zooming out: its inverse).
constexpr double kWheelZoom = 0.8;
// A lone reading (or readings all at one time) is shown with this much time
// either side, in milliseconds.
constexpr double kLoneSpan = 30 * 60 * 1000.0;
// The room a time label takes on the axis, in pixels: a date and a time.
constexpr int kTimeLabelWidth = 170;
// Up to this many points in all curves the lines are drawn antialiased.
constexpr qsizetype kSmoothPoints = 3000;

}  // namespace

// The chart view with the window's mouse: the wheel zooms the time around
// the cursor, a rubber band picks a span, a double-click shows everything,
// and the cursor line follows the mouse.
class ChartView final : public QChartView {
 public:
  ChartView(QChart* chart, ChartWindow* window) : QChartView(chart), window_(window) {
    setRubberBand(QChartView::HorizontalRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
  }

  // The time at a view's x coordinate, by the plot area's place.
  bool TimeAt(double x, double from, double to, double& time) const {
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0) return false;
    const QPointF inChart = chart()->mapFromScene(mapToScene(QPoint(static_cast<int>(x), 0)));
    time = from + (inChart.x() - plot.left()) / plot.width() * (to - from);
    return true;
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    window_->WheelAt(event->position().x(), event->angleDelta().y());
    event->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    window_->ResetZoom();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    window_->PointAt(event->position());
    QChartView::mouseMoveEvent(event);
  }

 private:
  ChartWindow* window_;
};

ChartWindow::ChartWindow(const ChartReadings& bank, const ChartReadings& log, QWidget* parent)
    : QWidget(parent, Qt::Window), bank_(bank), log_(log) {
  setObjectName(QStringLiteral("ChartWindow"));
  setWindowTitle(QStringLiteral("График"));
  resize(900, 540);

  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("ChartSources"));
  tabs_->addTab(QStringLiteral("Банк"));
  tabs_->addTab(QStringLiteral("Текущие данные"));
  tabs_->setExpanding(false);

  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignBottom);
  timeAxis_ = new QDateTimeAxis;
  timeAxis_->setFormat(timeFormat_);
  timeAxis_->setTickCount(4);
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  const auto& measurements = ChartedMeasurements();
  for (int c = 0; c < kChartCurves; ++c) {
    const ChartedMeasurement& m = measurements[static_cast<std::size_t>(c)];
    QAbstractAxis* axis = nullptr;
    if (m.scale == AxisScale::Logarithmic) {
      auto* log = new QLogValueAxis;
      log->setBase(10);
      log->setLabelFormat(QStringLiteral("%g"));
      axis = log;
    } else {
      auto* linear = new QValueAxis;
      linear->setLabelFormat(QStringLiteral("%g"));
      axis = linear;
    }
    axis->setTitleText(Q(m.Label()));
    axis->setLinePenColor(kCurveColors[c]);
    axis->setLabelsColor(kCurveColors[c]);
    axis->setTitleBrush(kCurveColors[c]);
    chart_->addAxis(axis, kAxisSides[c]);
    curves_[static_cast<std::size_t>(c)].axis = axis;
    QLineSeries* first = NewRun(c);
    first->setName(Q(m.Label()));
    for (QLegendMarker* marker : chart_->legend()->markers(first)) {
      connect(marker, &QLegendMarker::clicked, this, [this, c] { SetCurveVisible(c, !CurveVisible(c)); });
    }
  }
  connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] { TimeRangeChanged(); });
  connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
    // As many time labels as fit side by side.
    timeAxis_->setTickCount(std::max(2, static_cast<int>(area.width()) / kTimeLabelWidth + 1));
    if (static_cast<int>(area.width()) != columns_) Replot();
  });

  view_ = new ChartView(chart_, this);
  view_->setObjectName(QStringLiteral("ChartView"));
  cursor_ = new QLabel(this);
  cursor_->setObjectName(QStringLiteral("ChartCursor"));
  cursor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* save = new QPushButton(QStringLiteral("Сохранить как…"), this);
  save->setObjectName(QStringLiteral("ChartSaveAs"));
  connect(save, &QPushButton::clicked, this, &ChartWindow::SaveAs);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(cursor_, 1);
  bottom->addWidget(save);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(view_, 1);
  layout->addLayout(bottom);

  connect(tabs_, &QTabBar::currentChanged, this, [this] {
    zoomed_ = false;
    cursor_->clear();
    Replot();
  });
  Replot();
}

ChartWindow::~ChartWindow() = default;

QChartView* ChartWindow::View() const {
  return view_;
}

QLineSeries* ChartWindow::NewRun(int curve) {
  Curve& c = curves_[static_cast<std::size_t>(curve)];
  auto* series = new QLineSeries;
  QPen pen(kCurveColors[curve]);
  pen.setWidthF(1.5);
  series->setPen(pen);
  chart_->addSeries(series);
  series->attachAxis(timeAxis_);
  series->attachAxis(c.axis);
  series->setVisible(c.visible);
  // One legend entry per curve: its first run's.
  if (!c.runs.empty()) {
    for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
  }
  c.runs.push_back(series);
  return series;
}

void ChartWindow::SetTimeFormat(const QString& pattern) {
  timeFormat_ = pattern;
  timeAxis_->setFormat(pattern);
}

void ChartWindow::SetBankTitle(const QString& title) {
  bankTitle_ = title;
  if (Shown() == Source::Bank) chart_->setTitle(bankTitle_);
}

ChartWindow::Source ChartWindow::Shown() const {
  return tabs_->currentIndex() == 1 ? Source::Log : Source::Bank;
}

void ChartWindow::ShowSource(Source source) {
  tabs_->setCurrentIndex(source == Source::Log ? 1 : 0);
}

const ChartReadings& ChartWindow::Readings() const {
  return Shown() == Source::Log ? log_ : bank_;
}

void ChartWindow::ReadingsChanged(Source source) {
  if (source != Shown()) return;
  if (Readings().Size() == 0) zoomed_ = false;  // a new bank
  Replot();
}

void ChartWindow::ZoomTime(double from, double to) {
  if (!(to > from)) return;
  zoomed_ = true;
  from_ = from;
  to_ = to;
  Replot();
}

void ChartWindow::ResetZoom() {
  zoomed_ = false;
  Replot();
}

void ChartWindow::WheelAt(double x, int delta) {
  if (delta == 0) return;
  double at = 0;
  if (!view_->TimeAt(x, from_, to_, at)) return;
  const double factor = delta > 0 ? kWheelZoom : 1 / kWheelZoom;
  double first = 0;
  double last = 0;
  if (delta < 0 && Readings().TimeSpan(first, last) && (to_ - from_) / kWheelZoom >= last - first) {
    ResetZoom();  // zoomed out to everything
    return;
  }
  ZoomTime(at - (at - from_) * factor, at + (to_ - at) * factor);
}

void ChartWindow::TimeRangeChanged() {
  if (settingRange_) return;
  // The rubber band (or the view's own zoom out) moved the time axis.
  const double from = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
  const double to = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
  QMetaObject::invokeMethod(this, [this, from, to] { ZoomTime(from, to); }, Qt::QueuedConnection);
}

void ChartWindow::SetCurveVisible(int curve, bool visible) {
  Curve& c = curves_[static_cast<std::size_t>(curve)];
  c.visible = visible;
  for (QLineSeries* series : c.runs) series->setVisible(visible);
  c.axis->setVisible(visible);
  // The entry stays, dimmed while its curve is off.
  for (QLegendMarker* marker : chart_->legend()->markers(c.runs.front())) {
    marker->setVisible(true);
    QColor label = marker->labelBrush().color();
    label.setAlphaF(visible ? 1.0 : 0.4);
    marker->setLabelBrush(label);
  }
}

bool ChartWindow::CurveVisible(int curve) const {
  return curves_[static_cast<std::size_t>(curve)].visible;
}

CurveRuns ChartWindow::Drawn(int curve) const {
  CurveRuns runs;
  for (const QLineSeries* series : curves_[static_cast<std::size_t>(curve)].runs) {
    if (series->count() > 0) runs.append(series->points());
  }
  return runs;
}

void ChartWindow::Replot() {
  if (replotting_) return;
  replotting_ = true;
  const ChartReadings& readings = Readings();
  chart_->setTitle(Shown() == Source::Log ? QStringLiteral("Текущие данные")
                                          : (bankTitle_.isEmpty() ? QStringLiteral("Банк") : bankTitle_));
  double first = 0;
  double last = 0;
  const bool any = readings.TimeSpan(first, last);
  if (!zoomed_) {
    if (any) {
      from_ = first;
      to_ = last;
    } else {
      to_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
      from_ = to_ - 2 * kLoneSpan;
    }
    if (to_ <= from_) {
      from_ -= kLoneSpan;
      to_ += kLoneSpan;
    }
  }
  columns_ = static_cast<int>(chart_->plotArea().width());
  // Before the first layout the plot is as wide as the window, near enough.
  const int columns = columns_ > 0 ? columns_ : std::max(1, width());
  // Every change of a series or of an axis makes the chart lay out each
  // series' line anew, and for a dense line that is most of a redraw: the
  // old points go first and the axes take their new ranges while the series
  // are empty, so each line is laid out once, with its new points.
  for (Curve& curve : curves_) {
    for (QLineSeries* series : curve.runs) {
      if (series->count() > 0) series->clear();
    }
  }
  SetAxisRanges();
  qsizetype points = 0;
  for (int c = 0; c < kChartCurves; ++c) {
    Curve& curve = curves_[static_cast<std::size_t>(c)];
    const CurveRuns runs = readings.Plot(c, from_, to_, columns);
    for (const auto& run : runs) points += run.size();
    while (curve.runs.size() < static_cast<std::size_t>(runs.size())) NewRun(c);
    for (std::size_t i = 0; i < curve.runs.size(); ++i) {
      if (i < static_cast<std::size_t>(runs.size())) {
        curve.runs[i]->replace(runs[static_cast<qsizetype>(i)]);
      }
    }
  }
  // Smooth lines while they are few; a dense plot (two points to a pixel
  // column) draws as fast without, and looks the same.
  view_->setRenderHint(QPainter::Antialiasing, points <= kSmoothPoints);
  replotting_ = false;
}

void ChartWindow::SetAxisRanges() {
  settingRange_ = true;
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(from_))),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::ceil(to_))));
  const ChartReadings& readings = Readings();
  const auto& measurements = ChartedMeasurements();
  for (int c = 0; c < kChartCurves; ++c) {
    Curve& curve = curves_[static_cast<std::size_t>(c)];
    double low = 0;
    double high = 0;
    const bool any = readings.ValueSpan(c, low, high);
    if (measurements[static_cast<std::size_t>(c)].scale == AxisScale::Logarithmic) {
      const DecadeRange decades = any ? DecadesAround(low, high) : DecadeRange{-1, 0};
      curve.axis->setRange(PowerOfTen(decades.lowest), PowerOfTen(decades.highest));
      continue;
    }
    if (!any) {
      low = 0;
      high = 1;
    }
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(high) * 0.1);
    curve.axis->setRange(low - margin, high + margin);
  }
  settingRange_ = false;
}

void ChartWindow::PointAt(QPointF viewPosition) {
  double at = 0;
  const QRectF plot = chart_->plotArea();
  const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPosition.toPoint()));
  if (!plot.contains(inChart) || !view_->TimeAt(viewPosition.x(), from_, to_, at)) return;
  const ChartReadings& readings = Readings();
  const int index = readings.Nearest(at);
  if (index < 0) {
    cursor_->clear();
    return;
  }
  QString text = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(readings.Time(index)))
                     .toString(timeFormat_);
  const auto& measurements = ChartedMeasurements();
  for (int c = 0; c < kChartCurves; ++c) {
    const ChartedMeasurement& m = measurements[static_cast<std::size_t>(c)];
    const double v = readings.Value(c, index);
    text += QStringLiteral("   %1: %2 %3")
                .arg(Q(m.name), std::isnan(v) ? QStringLiteral("—") : QString::number(v, 'g', 6),
                     Q(m.unit));
  }
  cursor_->setText(text);
}

QString ChartWindow::CursorText() const {
  return cursor_->text();
}

QString ChartWindow::SaveImage(const QString& path, QSize size) {
  if (size.isEmpty()) return QStringLiteral("нет размера картинки");
  const QRect source = view_->viewport()->rect();
  auto draw = [&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    view_->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), source, Qt::IgnoreAspectRatio);
  };
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
#ifdef ZTV_HAVE_SVG
    QSvgGenerator svg;
    svg.setFileName(path);
    // Sized in CSS pixels (96 per inch), as browsers and editors read it.
    svg.setResolution(96);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) return QStringLiteral("не удалось записать файл ") + path;
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    draw(painter);
    painter.end();
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
      return QStringLiteral("не удалось записать файл ") + path;
    }
    return {};
#else
    return QStringLiteral("эта сборка не пишет SVG");
#endif
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    draw(painter);
  }
  if (!image.save(path, "PNG")) return QStringLiteral("не удалось записать файл ") + path;
  return {};
}

void ChartWindow::SaveAs() {
  const QString png = QStringLiteral("PNG (*.png)");
  QString filters = png;
#ifdef ZTV_HAVE_SVG
  const QString svg = QStringLiteral("SVG (*.svg)");
  filters += QStringLiteral(";;") + svg;
#endif
  QString chosen = png;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить как…"),
                                              QStringLiteral("График.png"), filters, &chosen);
  if (path.isEmpty()) return;
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
    path += chosen == png ? QStringLiteral(".png") : QStringLiteral(".svg");
  }
  const QString error = SaveImage(path, view_->viewport()->size());
  if (!error.isEmpty()) QMessageBox::warning(this, QStringLiteral("ZTV"), error);
}

}  // namespace ztv
