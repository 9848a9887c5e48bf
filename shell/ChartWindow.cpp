#include "ChartWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTabBar>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#ifdef ZTV_HAVE_SVG
#include <QSvgGenerator>
#endif

#include "ChartDescription.h"
#include "QtText.h"
#include "SaveFolder.h"
#include "TextForms.h"
#include "WindowArchive.h"

namespace ztv {

namespace {

const QColor kCurveColors[kChartCurves] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                           QColor(0x2c, 0xa0, 0x2c)};
// Where each curve's value axis goes: flow speed left, the others right.
const Qt::Alignment kAxisSides[kChartCurves] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
// A wheel notch shows this share of the span (zooming out: its inverse).
constexpr double kWheelZoom = 0.8;
// A lone reading (or readings all at one time) is shown with this much time
// either side, in milliseconds.
constexpr double kLoneSpan = 30 * 60 * 1000.0;
// The room a label takes on the time axis, in pixels (a date and a time),
// and on a value axis, in pixel rows.
constexpr int kTimeLabelWidth = 120;
constexpr int kValueLabelHeight = 32;
// Told apart from an equal label elsewhere on its axis (Qt's labelled axis
// takes each text once), drawn as nothing.
const QChar kZeroWidthSpace(0x200B);
// Up to this many points in all curves the lines are drawn antialiased.
constexpr qsizetype kSmoothPoints = 3000;
// The archive is asked for this many readings per pixel column; its thinning
// keeps up to kArchiveKeptPerBucket readings of each of its time buckets
// (the first, the last, the lowest and highest of each measurement).
constexpr int kArchivePointsPerColumn = 2 * kPointsPerColumn;
constexpr int kArchiveKeptPerBucket = 8;
// The days the archive tab shows at first, ending on the day of the
// instrument's latest reading (as "Сегодня" ends on today).
constexpr int kArchiveOpeningDays = 1;
// A pause between two readings longer than this many of the usual intervals
// is a gap; where the archive thinned, only one longer than this many of its
// time buckets (the readings kept of one lie anywhere in it).
constexpr double kGapIntervals = 3;
constexpr double kGapBuckets = 2.5;

const char* const kTabNames[] = {"Банк", "Текущие данные", "Архив"};

// An archived reading's values, as the other tabs chart a record's: from its
// raw words where it has them, else as stored.
std::array<double, kChartCurves> ChartValues(const ArchivedReading& r) {
  const auto& measurements = ChartedMeasurements();
  std::array<double, kChartCurves> values{r.flowSpeed, r.temperature, r.doseRate};
  if (r.raw) {
    DeviceRecord record;
    record.flowSpeed = (*r.raw)[0];
    record.temperature = (*r.raw)[1];
    record.doseRate = (*r.raw)[2];
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = measurements[c].Value(record);
  }
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (!measurements[c].Drawable(values[c])) values[c] = std::nan("");
  }
  return values;
}

// One source's archived readings (in time order) into `out`, with a gap
// where the pause between two readings is longer than a few of the usual
// intervals (the median one) or than the archive's time bucket.
void FillFromArchive(const std::vector<ArchivedReading>& readings, ArchiveSource source,
                     double bucket, ChartReadings& out) {
  out.Clear();
  std::vector<double> times;
  for (const ArchivedReading& r : readings) {
    if (r.source == source) times.push_back(ChartTime(r.stamp));
  }
  std::vector<double> steps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] > times[i - 1]) steps.push_back(times[i] - times[i - 1]);
  }
  double usual = 0;
  if (!steps.empty()) {
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    usual = *middle;
  }
  const double gap = std::max(kGapIntervals * usual, kGapBuckets * bucket);
  std::size_t i = 0;
  for (const ArchivedReading& r : readings) {
    if (r.source != source) continue;
    if (i > 0 && times[i] - times[i - 1] > gap) out.AppendGap();
    out.Append(times[i], ChartValues(r));
    ++i;
  }
}


// An axis labelled at `ticks` (value, text), left to right: a category ending
// at each tick, labelled on its value. Nothing changes while the ticks stay.
void LabelAxis(QCategoryAxis* axis, const std::vector<std::pair<double, QString>>& ticks) {
  QStringList labels;
  QList<double> ends;
  for (const auto& [value, text] : ticks) {
    QString label = text;
    while (labels.contains(label)) label += kZeroWidthSpace;
    labels.append(label);
    ends.append(value);
  }
  const QStringList old = axis->categoriesLabels();
  bool same = old == labels;
  for (qsizetype i = 0; same && i < labels.size(); ++i) same = axis->endValue(labels[i]) == ends[i];
  if (same) return;
  for (const QString& label : old) axis->remove(label);
  // The first category starts well before the axis' range, so no tick of
  // its own shows at the start.
  axis->setStartValue(ends.isEmpty() ? 0 : ends.front() - 1e9 * std::max(1.0, std::abs(ends.front())));
  for (qsizetype i = 0; i < labels.size(); ++i) axis->append(labels[i], ends[i]);
}

QStringList ShownLabels(QCategoryAxis* axis) {
  QStringList labels = axis->categoriesLabels();
  for (QString& label : labels) label.remove(kZeroWidthSpace);
  return labels;
}

QCategoryAxis* NewLabelledAxis() {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  return axis;
}

// A label that takes the room it is given: text too long for it ends in
// "…", and its tooltip then holds the whole text. It never asks for more
// width than a few letters.
class ElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
  }
  QSize sizeHint() const override {
    return {std::min(QLabel::sizeHint().width(), 200), QLabel::sizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip) const_cast<ElidedLabel*>(this)->setToolTip(tip);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), shown);
  }
};

// Lays its widgets out in rows as wide as it is, starting a new row where
// the next one does not fit: the archive's bar needs no more width than its
// widest widget.
class FlowLayout final : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  ~FlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
  }

 private:
  static constexpr int kGap = 6;
  // The height the rows take at the rectangle's width; places the widgets
  // when `place`. The last widget of a row takes the rest of it.
  int Arrange(const QRect& rect, bool place) const {
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
      QLayoutItem* item = items_[i];
      const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
      if (x > rect.x() && x + hint.width() > rect.right() + 1) {
        x = rect.x();
        y += rowHeight + kGap;
        rowHeight = 0;
      }
      int width = std::min(hint.width(), rect.width());
      const bool lastInRow =
          i + 1 == items_.size() ||
          x + width + kGap + items_[i + 1]->sizeHint().width() > rect.right() + 1;
      if (lastInRow && (item->expandingDirections() & Qt::Horizontal)) width = rect.right() + 1 - x;
      if (place) item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
      x += width + kGap;
      rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
  }
  QList<QLayoutItem*> items_;
};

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
  void leaveEvent(QEvent* event) override {
    window_->LeavePlot();
    QChartView::leaveEvent(event);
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
  for (const char* name : kTabNames) tabs_->addTab(QString::fromUtf8(name));
  tabs_->setExpanding(false);
  BuildArchiveBar();

  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignBottom);
  // Each entry a short line in its curve's own pen.
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  timeAxis_ = NewLabelledAxis();
  timeAxis_->setObjectName(QStringLiteral("TimeAxis"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  const auto& measurements = ChartedMeasurements();
  for (int c = 0; c < kChartCurves; ++c) {
    const ChartedMeasurement& m = measurements[static_cast<std::size_t>(c)];
    Curve& curve = curves_[static_cast<std::size_t>(c)];
    if (m.scale == AxisScale::Logarithmic) {
      // The lines on a logarithmic axis with a grid line at every decade and
      // minor ticks between; its labels on an axis beside it, over the
      // decades' exponents.
      auto* log = new QLogValueAxis;
      log->setBase(10);
      log->setMinorTickCount(8);
      log->setLabelsVisible(false);
      log->setLinePenColor(kCurveColors[c]);
      chart_->addAxis(log, kAxisSides[c]);
      curve.axis = log;
      curve.labels = NewLabelledAxis();
      curve.labels->setGridLineVisible(false);
      curve.labels->setLineVisible(false);
      chart_->addAxis(curve.labels, kAxisSides[c]);
    } else {
      curve.labels = NewLabelledAxis();
      curve.axis = curve.labels;
      chart_->addAxis(curve.axis, kAxisSides[c]);
    }
    curve.labels->setObjectName(QStringLiteral("ValueAxis%1").arg(c));
    curve.labels->setTitleText(ToQString(m.Label()));
    curve.labels->setLinePenColor(kCurveColors[c]);
    curve.labels->setLabelsColor(kCurveColors[c]);
    curve.labels->setTitleBrush(kCurveColors[c]);
    QLineSeries* first = NewRun(c);
    first->setName(ToQString(m.Label()));
    for (QLegendMarker* marker : chart_->legend()->markers(first)) {
      connect(marker, &QLegendMarker::clicked, this, [this, c] { SetCurveVisible(c, !CurveVisible(c)); });
    }
    NewRun(c, true);
  }
  connect(timeAxis_, &QValueAxis::rangeChanged, this, [this] { TimeRangeChanged(); });
  connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
    // As many labels as fit.
    if (static_cast<int>(area.width()) != columns_) {
      Replot();
    } else {
      UpdateTicks();
    }
  });

  // The crosshair: a line across the plot each way, and a box of readings.
  QPen cross(QColor(0x60, 0x60, 0x60));
  cross.setStyle(Qt::DotLine);
  crossX_ = new QGraphicsLineItem(chart_);
  crossY_ = new QGraphicsLineItem(chart_);
  for (QGraphicsLineItem* line : {crossX_, crossY_}) {
    line->setPen(cross);
    line->setZValue(10);
    line->hide();
  }
  crossBox_ = new QGraphicsRectItem(chart_);
  crossBox_->setBrush(QColor(255, 255, 255, 225));
  crossBox_->setPen(QPen(QColor(0x90, 0x90, 0x90)));
  crossBox_->setZValue(11);
  crossBox_->hide();
  crossText_ = new QGraphicsSimpleTextItem(crossBox_);

  view_ = new ChartView(chart_, this);
  view_->setObjectName(QStringLiteral("ChartView"));
  cursor_ = new ElidedLabel(this);
  cursor_->setObjectName(QStringLiteral("ChartCursor"));
  auto* save = new QPushButton(QStringLiteral("Сохранить как…"), this);
  save->setObjectName(QStringLiteral("ChartSaveAs"));
  connect(save, &QPushButton::clicked, this, &ChartWindow::SaveAs);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(cursor_, 1);
  bottom->addWidget(save);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(archiveBar_);
  layout->addWidget(view_, 1);
  layout->addLayout(bottom);

  connect(tabs_, &QTabBar::currentChanged, this, [this] {
    cursor_->clear();
    hasPoint_ = false;
    LeavePlot();
    archiveBar_->setVisible(Shown() == Source::Archive);
    // The archive is read when its tab is looked at, and afresh each time.
    if (Shown() == Source::Archive) ListArchiveInstruments(true);
    ResetZoom();
  });
  archiveBar_->setVisible(false);
  Replot();
}

ChartWindow::~ChartWindow() {
  worker_.reset();  // its answers are for this window: none come after it
}

QChartView* ChartWindow::View() const {
  return view_;
}

QLineSeries* ChartWindow::NewRun(int curve, bool logged) {
  Curve& c = curves_[static_cast<std::size_t>(curve)];
  std::vector<QLineSeries*>& runs = logged ? c.loggedRuns : c.runs;
  auto* series = new QLineSeries;
  QPen pen(kCurveColors[curve]);
  pen.setWidthF(1.5);
  if (logged) pen.setStyle(Qt::DashLine);
  series->setPen(pen);
  chart_->addSeries(series);
  series->attachAxis(timeAxis_);
  series->attachAxis(c.axis);
  series->setVisible(c.visible);
  runs.push_back(series);
  // No entry but the curve's first run's (TidyLegend keeps it so).
  if (logged || runs.size() > 1) {
    for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
  }
  return series;
}

void ChartWindow::TidyLegend() {
  // One entry per curve: its first run's, in its pen. (Qt shows a series'
  // entry again whenever the series is shown: the others are hidden anew.)
  // One pass over the legend: a curve has hundreds of runs where it has as
  // many gaps.
  for (QLegendMarker* marker : chart_->legend()->markers()) {
    const Curve* owner = nullptr;
    for (const Curve& curve : curves_) {
      if (!curve.runs.empty() && marker->series() == curve.runs.front()) owner = &curve;
    }
    if (marker->isVisible() != (owner != nullptr)) marker->setVisible(owner != nullptr);
    if (!owner) continue;
    const QPen pen = owner->runs.front()->pen();
    // Drawn in the curve's own pen: its colour, full or dashed.
    if (marker->pen() != pen) marker->setPen(pen);
    if (marker->brush() != Qt::NoBrush) marker->setBrush(Qt::NoBrush);
    // The entry stays while its curve is off, dimmed.
    QColor label = chart_->legend()->labelColor();
    label.setAlphaF(owner->visible ? 1.0 : 0.4);
    if (marker->labelBrush().color() != label) marker->setLabelBrush(label);
  }
}

void ChartWindow::SetTimeFormat(const QString& pattern) {
  timeFormat_ = pattern;
}

void ChartWindow::SetDateFormat(const QString& pattern) {
  dateFormat_ = pattern;
  UpdateTicks();
}

void ChartWindow::SetBankTitle(const QString& title) {
  bankTitle_ = title;
  if (Shown() == Source::Bank) chart_->setTitle(bankTitle_);
}

ChartWindow::Source ChartWindow::Shown() const {
  switch (tabs_->currentIndex()) {
    case 1:
      return Source::Log;
    case 2:
      return Source::Archive;
    default:
      return Source::Bank;
  }
}

void ChartWindow::ShowSource(Source source) {
  tabs_->setCurrentIndex(source == Source::Log ? 1 : source == Source::Archive ? 2 : 0);
}

const ChartReadings& ChartWindow::Readings() const {
  switch (Shown()) {
    case Source::Log:
      return log_;
    case Source::Archive:
      return archiveBank_;
    case Source::Bank:
      break;
  }
  return bank_;
}

const ChartReadings* ChartWindow::SecondReadings() const {
  return Shown() == Source::Archive ? &archiveLog_ : nullptr;
}

bool ChartWindow::FullSpan(double& from, double& to) const {
  if (Shown() == Source::Archive) {
    from = static_cast<double>(QDateTime(archiveFrom_->date(), QTime(0, 0)).toMSecsSinceEpoch());
    to = static_cast<double>(
             QDateTime(archiveTo_->date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch()) -
         1;
    return true;
  }
  return Readings().TimeSpan(from, to);
}

// ------------------------------------------------------------------ archive

void ChartWindow::BuildArchiveBar() {
  archiveBar_ = new QWidget(this);
  archiveBar_->setObjectName(QStringLiteral("ArchiveBar"));
  // In rows as the window's width allows: a narrow window stacks them.
  auto* flow = new FlowLayout(archiveBar_);
  auto group = [this, flow] {
    auto* box = new QWidget(archiveBar_);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(box);
    return std::pair{box, row};
  };
  {
    auto [box, row] = group();
    row->addWidget(new QLabel(QStringLiteral("Прибор:"), box));
    archiveInstrument_ = new QComboBox(box);
    archiveInstrument_->setObjectName(QStringLiteral("ArchiveInstrument"));
    archiveInstrument_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    archiveInstrument_->setMinimumContentsLength(11);  // 255.255.255
    row->addWidget(archiveInstrument_);
  }
  auto date = [&group](const char* name, const QString& caption) {
    auto [box, row] = group();
    row->addWidget(new QLabel(caption, box));
    auto* edit = new QDateEdit(QDate::currentDate(), box);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // A typed date counts once it is whole: on Enter or when the field is
    // left, not at every key.
    edit->setKeyboardTracking(false);
    // Room for the whole date beside the calendar's button.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) +
                          edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
    row->addWidget(edit);
    return edit;
  };
  archiveFrom_ = date("ArchiveFrom", QStringLiteral("с"));
  archiveTo_ = date("ArchiveTo", QStringLiteral("по"));
  {
    auto [box, row] = group();
    const std::pair<const char*, int> presets[] = {{"Сегодня", 1}, {"7 дней", 7}, {"30 дней", 30}};
    for (const auto& [caption, days] : presets) {
      auto* button = new QPushButton(QString::fromUtf8(caption), box);
      button->setObjectName(QStringLiteral("ArchiveDays%1").arg(days));
      connect(button, &QPushButton::clicked, this, [this, d = days] { ShowLastDays(d); });
      row->addWidget(button);
    }
  }
  {
    // Next to them, in a group of its own so a narrow window can wrap it.
    auto [box, row] = group();
    auto* all = new QPushButton(QStringLiteral("Всё"), box);
    all->setObjectName(QStringLiteral("ArchiveAll"));
    connect(all, &QPushButton::clicked, this, [this] { ShowAllDays(); });
    row->addWidget(all);
  }
  archiveNote_ = new ElidedLabel(archiveBar_);
  archiveNote_->setObjectName(QStringLiteral("ArchiveNote"));
  archiveNote_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  flow->addWidget(archiveNote_);

  // Another instrument: its own latest days.
  connect(archiveInstrument_, &QComboBox::currentIndexChanged, this, [this] {
    if (settingPeriod_ || Shown() != Source::Archive) return;
    if (archiveInstrument_->currentIndex() >= 0) {
      ShowLatestDays();
    } else {
      ArchivePeriodChanged();
    }
  });
  for (QDateEdit* edit : {archiveFrom_, archiveTo_}) {
    connect(edit, &QDateEdit::dateChanged, this, [this] { ArchivePeriodChanged(); });
  }
}

void ChartWindow::SetArchive(ArchiveReader reader) {
  worker_.reset();
  listPending_ = false;
  readingsPending_ = false;
  askedAddress_.reset();
  archive_ = std::move(reader);
  if (archive_) {
    worker_ = std::make_unique<ArchiveQueryWorker>(
        archive_, [this](std::shared_ptr<ArchiveQueryWorker::Answer> answer) {
          // On the worker's thread: handed to the window's.
          QMetaObject::invokeMethod(
              this, [this, answer] { ArchiveAnswered(*answer); }, Qt::QueuedConnection);
        });
  }
  if (Shown() == Source::Archive) {
    ListArchiveInstruments(true);
    ResetZoom();
  }
}

void ChartWindow::SetArchivePeriod(QDate from, QDate to) {
  {
    QScopedValueRollback<bool> setting(settingPeriod_, true);
    archiveFrom_->setDate(from);
    archiveTo_->setDate(to);
  }
  ArchivePeriodChanged();
}

QDate ChartWindow::ArchiveFrom() const {
  return archiveFrom_->date();
}

QDate ChartWindow::ArchiveTo() const {
  return archiveTo_->date();
}

void ChartWindow::ShowLastDays(int days) {
  const QDate today = QDate::currentDate();
  SetArchivePeriod(today.addDays(1 - days), today);
}

void ChartWindow::ShowLatestDays() {
  const int index = archiveInstrument_->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= archiveDays_.size()) return;
  const QDate last = archiveDays_[static_cast<std::size_t>(index)].second;
  SetArchivePeriod(last.addDays(1 - kArchiveOpeningDays), last);
}

void ChartWindow::ShowAllDays() {
  const int index = archiveInstrument_->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= archiveDays_.size()) return;
  const auto& [first, last] = archiveDays_[static_cast<std::size_t>(index)];
  SetArchivePeriod(first, last);
}

bool ChartWindow::PickArchiveInstrument(const QString& address) {
  const int index = archiveInstrument_->findText(address);
  if (index < 0) return false;
  archiveInstrument_->setCurrentIndex(index);
  return true;
}

QString ChartWindow::ArchiveNote() const {
  return archiveNote_->text();
}

void ChartWindow::CloseArchive() {
  if (worker_) worker_->Close();
}

void ChartWindow::ListArchiveInstruments(bool latest) {
  listLatest_ = listLatest_ || latest;
  // The readings asked for before are of the list as it was: their answer
  // is dropped, and the list's answer asks again.
  ++readingsGeneration_;
  readingsPending_ = false;
  if (!worker_) {
    ArchiveQueryWorker::Answer none;
    none.kind = ArchiveQueryWorker::Kind::Instruments;
    none.generation = ++listGeneration_;
    none.noArchive = true;
    listPending_ = true;
    ArchiveAnswered(none);
    return;
  }
  listPending_ = true;
  worker_->AskInstruments(++listGeneration_);
}

void ChartWindow::ArchiveAnswered(const ArchiveQueryWorker::Answer& answer) {
  if (answer.kind == ArchiveQueryWorker::Kind::Instruments) {
    if (answer.generation != listGeneration_ || !listPending_) return;  // replaced
    listPending_ = false;
    const bool moved = ApplyArchiveList(answer);
    if (Shown() != Source::Archive) return;
    if (zoomed_ && !moved) {
      ZoomTime(from_, to_);  // the same span, asked for again
    } else {
      ResetZoom();
    }
    return;
  }
  if (answer.generation != readingsGeneration_ || !readingsPending_) return;  // replaced
  readingsPending_ = false;
  archiveBank_.Clear();
  archiveLog_.Clear();
  if (answer.noArchive) {
    archiveNote_->setText(answer.problem.isEmpty()
                              ? QStringLiteral("В архиве нет показаний")
                              : QStringLiteral("Архив недоступен: ") + answer.problem);
  } else if (!answer.problem.isEmpty()) {
    archiveNote_->setText(QStringLiteral("Архив недоступен: ") + answer.problem);
  } else {
    // The archive thins a period into maxPoints / 8 time buckets (a bucket
    // of a minute or more rounded up to whole minutes) of up to eight
    // readings of each source, spread over the bucket. Whether it did
    // cannot be told from the readings, so a pause shorter than a couple of
    // buckets is never a gap (it would be two or three pixel columns wide;
    // zoomed in, it shows).
    constexpr double kMinute = 60000;
    double bucket = (askedTo_ - askedFrom_) / std::max(1, askedPoints_ / kArchiveKeptPerBucket);
    if (bucket >= kMinute) bucket = std::ceil(bucket / kMinute) * kMinute;
    FillFromArchive(answer.readings, ArchiveSource::BankExport, bucket, archiveBank_);
    FillFromArchive(answer.readings, ArchiveSource::Log, bucket, archiveLog_);
    archiveNote_->setText(answer.readings.empty() ? QStringLiteral("Нет показаний за этот период")
                                                  : QString());
  }
  if (Shown() == Source::Archive) Replot();
}

bool ChartWindow::ApplyArchiveList(const ArchiveQueryWorker::Answer& answer) {
  const QString& problem = answer.problem;
  const std::vector<ArchiveInstrumentSummary>& summaries = answer.instruments;
  // One entry per address (its first and last reading of either source),
  // the one read last first.
  struct Entry {
    ArchiveAddress address;
    double first;
    double last;
    DateTime firstStamp;
    DateTime lastStamp;
  };
  std::vector<Entry> entries;
  for (const ArchiveInstrumentSummary& s : summaries) {
    const double first = ChartTime(s.first);
    const double last = ChartTime(s.last);
    auto known = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return e.address == s.address; });
    if (known == entries.end()) {
      entries.push_back({s.address, first, last, s.first, s.last});
      continue;
    }
    if (first < known->first) {
      known->first = first;
      known->firstStamp = s.first;
    }
    if (last > known->last) {
      known->last = last;
      known->lastStamp = s.last;
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.last > b.last; });
  QScopedValueRollback<bool> setting(settingPeriod_, true);
  const QString picked = archiveInstrument_->currentText();
  archiveInstrument_->clear();
  archiveAddresses_.clear();
  archiveDays_.clear();
  const auto day = [](const DateTime& t) { return QDate(t.year, t.month, t.day); };
  for (const Entry& e : entries) {
    archiveInstrument_->addItem(ToQString(ArchiveAddressText(e.address)));
    archiveAddresses_.push_back(e.address);
    archiveDays_.emplace_back(day(e.firstStamp), day(e.lastStamp));
  }
  const int again = archiveInstrument_->findText(picked);
  archiveInstrument_->setCurrentIndex(again >= 0 ? again : 0);
  archiveNote_->setText(!problem.isEmpty() ? QStringLiteral("Архив недоступен: ") + problem
                        : entries.empty() ? QStringLiteral("В архиве нет показаний")
                                          : QString());
  // The answer's handler asks for the period's readings: only the period's fields
  // change here.
  const bool latest = std::exchange(listLatest_, false);
  if (!latest && archiveInstrument_->currentText() == picked) return false;
  ShowLatestDays();
  return true;
}

void ChartWindow::ArchivePeriodChanged() {
  if (settingPeriod_ || Shown() != Source::Archive) return;
  ResetZoom();  // the whole new period, asked for anew
}

void ChartWindow::QueryArchive(double from, double to) {
  if (listPending_) return;  // the list's answer asks
  // A request waiting, or its answer on the way, is replaced.
  ++readingsGeneration_;
  readingsPending_ = false;
  if (archiveInstrument_->count() == 0 || !worker_) {
    archiveBank_.Clear();
    archiveLog_.Clear();
    askedAddress_.reset();
    return;
  }
  // A few readings per pixel column of the span shown (the one zoomed into,
  // or the period), and as many for what is asked beyond it.
  const int plotColumns = std::max(100, columns_ > 0 ? columns_ : width());
  const double shown = zoomed_ ? to_ - from_ : to - from;
  const int columns =
      static_cast<int>(plotColumns * std::clamp((to - from) / std::max(1.0, shown), 1.0, 3.0));
  ArchiveQuery query;
  query.address = archiveAddresses_[static_cast<std::size_t>(archiveInstrument_->currentIndex())];
  query.from = LocalDateTimeAt(from);
  query.to = LocalDateTimeAt(to);
  query.maxPoints = columns * kArchivePointsPerColumn;
  // Another instrument's readings go at once; the same one's stay drawn
  // until the new ones come.
  if (askedAddress_ != query.address) {
    archiveBank_.Clear();
    archiveLog_.Clear();
  }
  askedAddress_ = query.address;
  askedFrom_ = from;
  askedTo_ = to;
  askedPoints_ = query.maxPoints;
  ++archiveQueries_;
  readingsPending_ = true;
  worker_->AskReadings(readingsGeneration_, query);
}

void ChartWindow::ReadingsChanged(Source source) {
  if (source != Shown()) return;
  if (Readings().Size() == 0) zoomed_ = false;  // a new bank
  Replot();
}

void ChartWindow::ArchiveChanged() {
  if (Shown() != Source::Archive) return;
  ListArchiveInstruments(false);  // its answer asks for the span again
}

void ChartWindow::ZoomTime(double from, double to) {
  if (!(to > from)) return;
  zoomed_ = true;
  from_ = from;
  to_ = to;
  // The archive's readings of the span, as many as it now has room for, and
  // of as much again either side, so the lines run on to the plot's edges
  // and a small move of the span still finds readings.
  if (Shown() == Source::Archive) QueryArchive(from - (to - from), to + (to - from));
  Replot();
}

void ChartWindow::ResetZoom() {
  zoomed_ = false;
  if (Shown() == Source::Archive) {
    double from = 0;
    double to = 0;
    FullSpan(from, to);
    QueryArchive(from, to);
  }
  Replot();
}

void ChartWindow::WheelAt(double x, int delta) {
  if (delta == 0) return;
  double at = 0;
  if (!view_->TimeAt(x, from_, to_, at)) return;
  const double factor = delta > 0 ? kWheelZoom : 1 / kWheelZoom;
  double first = 0;
  double last = 0;
  if (delta < 0 && FullSpan(first, last) && (to_ - from_) / kWheelZoom >= last - first) {
    ResetZoom();  // zoomed out to everything
    return;
  }
  ZoomTime(at - (at - from_) * factor, at + (to_ - at) * factor);
}

void ChartWindow::TimeRangeChanged() {
  if (settingRange_) return;
  // The rubber band (or the view's own zoom out) moved the time axis.
  const double from = timeAxis_->min();
  const double to = timeAxis_->max();
  QMetaObject::invokeMethod(this, [this, from, to] { ZoomTime(from, to); }, Qt::QueuedConnection);
}

void ChartWindow::SetCurveVisible(int curve, bool visible) {
  Curve& c = curves_[static_cast<std::size_t>(curve)];
  c.visible = visible;
  for (QLineSeries* series : c.runs) series->setVisible(visible);
  for (QLineSeries* series : c.loggedRuns) series->setVisible(visible);
  c.axis->setVisible(visible);
  c.labels->setVisible(visible);
  TidyLegend();
  // A hidden curve's reading leaves the cursor line and the crosshair.
  ShowReadingAt();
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

CurveRuns ChartWindow::DrawnLogged(int curve) const {
  CurveRuns runs;
  for (const QLineSeries* series : curves_[static_cast<std::size_t>(curve)].loggedRuns) {
    if (series->count() > 0) runs.append(series->points());
  }
  return runs;
}

void ChartWindow::Replot() {
  if (replotting_) return;
  replotting_ = true;
  const ChartReadings& readings = Readings();
  const ChartReadings* second = SecondReadings();
  switch (Shown()) {
    case Source::Log:
      chart_->setTitle(QStringLiteral("Текущие данные"));
      break;
    case Source::Archive:
      // Which line is which source, said once for all curves.
      chart_->setTitle(archiveInstrument_->count() > 0
                           ? QStringLiteral("Архив: %1 (сплошные линии — банк, штриховые — "
                                            "текущие данные)")
                                 .arg(archiveInstrument_->currentText())
                           : QStringLiteral("Архив"));
      break;
    case Source::Bank:
      chart_->setTitle(bankTitle_.isEmpty() ? QStringLiteral("Банк") : bankTitle_);
      break;
  }
  double first = 0;
  double last = 0;
  const bool any = FullSpan(first, last);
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
    for (auto* runs : {&curve.runs, &curve.loggedRuns}) {
      for (QLineSeries* series : *runs) {
        if (series->count() > 0) series->clear();
      }
    }
  }
  SetAxisRanges();
  qsizetype points = 0;
  for (int c = 0; c < kChartCurves; ++c) {
    Curve& curve = curves_[static_cast<std::size_t>(c)];
    for (const bool logged : {false, true}) {
      std::vector<QLineSeries*>& series = logged ? curve.loggedRuns : curve.runs;
      const ChartReadings* from = logged ? second : &readings;
      const CurveRuns runs = from ? from->Plot(c, from_, to_, columns) : CurveRuns();
      for (const auto& run : runs) points += run.size();
      while (series.size() < static_cast<std::size_t>(runs.size())) NewRun(c, logged);
      for (std::size_t i = 0; i < static_cast<std::size_t>(runs.size()); ++i) {
        series[i]->replace(runs[static_cast<qsizetype>(i)]);
      }
    }
  }
  // Smooth lines while they are few; a dense plot (two points to a pixel
  // column) draws as fast without, and looks the same.
  view_->setRenderHint(QPainter::Antialiasing, points <= kSmoothPoints);
  // In the archive tab a curve with logged readings alone has its entry
  // dashed, as its lines are.
  for (int c = 0; c < kChartCurves; ++c) {
    QLineSeries* entry = curves_[static_cast<std::size_t>(c)].runs.front();
    double low = 0;
    double high = 0;
    const bool loggedOnly =
        second && !readings.ValueSpan(c, low, high) && second->ValueSpan(c, low, high);
    const Qt::PenStyle style = loggedOnly ? Qt::DashLine : Qt::SolidLine;
    if (entry->pen().style() != style) {
      QPen pen = entry->pen();
      pen.setStyle(style);
      entry->setPen(pen);
    }
  }
  TidyLegend();
  replotting_ = false;
}

void ChartWindow::SetAxisRanges() {
  settingRange_ = true;
  timeAxis_->setRange(from_, to_);
  settingRange_ = false;
  UpdateTicks();
}

void ChartWindow::UpdateTicks() {
  QScopedValueRollback<bool> setting(settingRange_, true);
  const QRectF plot = chart_->plotArea();
  const int width = plot.width() > 0 ? static_cast<int>(plot.width()) : std::max(1, this->width() - 200);
  const int height = plot.height() > 0 ? static_cast<int>(plot.height()) : std::max(1, this->height() - 200);
  std::vector<std::pair<double, QString>> ticks;
  for (const TimeTick& t : TimeAxisTicks(LocalDateTimeAt(from_), LocalDateTimeAt(to_),
                                         width / kTimeLabelWidth, ToUtf8(dateFormat_))) {
    ticks.emplace_back(ChartTime(t.at), ToQString(t.label));
  }
  LabelAxis(timeAxis_, ticks);

  const ChartReadings& readings = Readings();
  const ChartReadings* second = SecondReadings();
  const auto& measurements = ChartedMeasurements();
  const int valueLabels = height / kValueLabelHeight;
  for (int c = 0; c < kChartCurves; ++c) {
    Curve& curve = curves_[static_cast<std::size_t>(c)];
    double low = 0;
    double high = 0;
    bool any = readings.ValueSpan(c, low, high);
    double low2 = 0;
    double high2 = 0;
    if (second && second->ValueSpan(c, low2, high2)) {
      low = any ? std::min(low, low2) : low2;
      high = any ? std::max(high, high2) : high2;
      any = true;
    }
    ticks.clear();
    if (measurements[static_cast<std::size_t>(c)].scale == AxisScale::Logarithmic) {
      const DecadeRange decades = any ? DecadesAround(low, high) : DecadeRange{-1, 0};
      curve.axis->setRange(PowerOfTen(decades.lowest), PowerOfTen(decades.highest));
      // The labels' axis runs over the exponents.
      curve.labels->setRange(decades.lowest, decades.highest);
      for (const AxisTick& t : LogAxisTicks(decades)) {
        ticks.emplace_back(std::log10(t.value), ToQString(t.label));
      }
    } else {
      const LinearAxis axis = any ? NiceLinearAxis(low, high, valueLabels) : NiceLinearAxis(0, 1, valueLabels);
      curve.axis->setRange(axis.low, axis.high);
      for (const AxisTick& t : axis.ticks) ticks.emplace_back(t.value, ToQString(t.label));
    }
    LabelAxis(curve.labels, ticks);
  }
}

QStringList ChartWindow::TimeLabels() const {
  return ShownLabels(timeAxis_);
}

QStringList ChartWindow::ValueLabels(int curve) const {
  return ShownLabels(curves_[static_cast<std::size_t>(curve)].labels);
}

bool ChartWindow::NearestReading(double at, const ChartReadings*& readings, int& index) const {
  // In the archive tab the nearer of a bank record and a logged reading.
  readings = &Readings();
  index = readings->Nearest(at);
  if (const ChartReadings* second = SecondReadings()) {
    const int other = second->Nearest(at);
    if (other >= 0 &&
        (index < 0 || std::abs(second->Time(other) - at) < std::abs(readings->Time(index) - at))) {
      readings = second;
      index = other;
    }
  }
  return index >= 0;
}

void ChartWindow::PointAt(QPointF viewPosition) {
  const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPosition.toPoint()));
  if (!chart_->plotArea().contains(inChart)) {
    LeavePlot();
    return;
  }
  point_ = inChart;
  hasPoint_ = true;
  ShowReadingAt();
}

void ChartWindow::LeavePlot() {
  for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{crossX_, crossY_, crossBox_}) {
    item->hide();
  }
}

bool ChartWindow::CrosshairShown() const {
  return crossBox_->isVisible();
}

QString ChartWindow::CrosshairText() const {
  return crossBox_->isVisible() ? crossText_->text() : QString();
}

void ChartWindow::ShowReadingAt() {
  if (!hasPoint_) return;
  const QRectF plot = chart_->plotArea();
  if (plot.width() <= 0) return;
  const double at = from_ + (point_.x() - plot.left()) / plot.width() * (to_ - from_);
  const ChartReadings* readings = nullptr;
  int index = -1;
  if (!NearestReading(at, readings, index)) {
    cursor_->clear();
    LeavePlot();
    return;
  }
  // The readings of the visible curves, as the log writes them ("4.96E-5").
  const QString time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(readings->Time(index)))
                           .toString(timeFormat_);
  QString line = time;
  QStringList box{time};
  const auto& measurements = ChartedMeasurements();
  for (int c = 0; c < kChartCurves; ++c) {
    if (!CurveVisible(c)) continue;
    const ChartedMeasurement& m = measurements[static_cast<std::size_t>(c)];
    const double v = readings->Value(c, index);
    const QString value = std::isnan(v) ? QStringLiteral("—") : ToQString(NumberText(v));
    const QString reading = QStringLiteral("%1: %2 %3").arg(ToQString(m.name), value, ToQString(m.unit));
    line += QStringLiteral("   ") + reading;
    box.append(reading);
  }
  if (readings == SecondReadings()) {
    line += QStringLiteral("   (текущие данные)");
    box.append(QStringLiteral("текущие данные"));
  } else if (SecondReadings()) {
    line += QStringLiteral("   (банк)");
    box.append(QStringLiteral("банк"));
  }
  cursor_->setText(line);

  // The crosshair: across the plot at the reading's time and the mouse's
  // height, the box beside the mouse, inside the plot.
  const double x = plot.left() + (readings->Time(index) - from_) / (to_ - from_) * plot.width();
  crossX_->setLine(QLineF(x, plot.top(), x, plot.bottom()));
  crossX_->setVisible(x >= plot.left() && x <= plot.right());
  crossY_->setLine(QLineF(plot.left(), point_.y(), plot.right(), point_.y()));
  crossY_->show();
  crossText_->setText(box.join(QLatin1Char('\n')));
  const QRectF text = crossText_->boundingRect();
  crossText_->setPos(4, 3);
  QRectF frame(0, 0, text.width() + 8, text.height() + 6);
  QPointF place = point_ + QPointF(12, 12);
  if (place.x() + frame.width() > plot.right()) place.setX(point_.x() - 12 - frame.width());
  if (place.y() + frame.height() > plot.bottom()) place.setY(point_.y() - 12 - frame.height());
  place.setX(std::max(place.x(), plot.left()));
  place.setY(std::max(place.y(), plot.top()));
  crossBox_->setRect(frame);
  crossBox_->setPos(place);
  crossBox_->show();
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
                                              SaveDialogStart(QStringLiteral("График.png")),
                                              filters, &chosen);
  if (path.isEmpty()) return;
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
    path += chosen == png ? QStringLiteral(".png") : QStringLiteral(".svg");
  }
  const QString error = SaveImage(path, view_->viewport()->size());
  if (error.isEmpty()) RememberSaveFolder(path);
  if (!error.isEmpty()) QMessageBox::warning(this, QStringLiteral("ZTV"), error);
}

}  // namespace ztv
