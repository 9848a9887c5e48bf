#include "UFace.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "AppDir.h"
#include "BankExport.h"
#include "BankList.h"
#include "ChartDescription.h"
#include "ChartWindow.h"
#include "ErrorBox.h"
#include "EscapeProbe.h"
#include "FileSystem.h"
#include "GroupBoxStyle.h"
#include "KeepOnScreen.h"
#include "LogFile.h"
#include "OpenWorkbook.h"
#include "Pictures.h"
#include "QtSerialPort.h"
#include "QtSettingsKey.h"
#include "QtText.h"
#include "SetClock.h"
#include "Spreadsheet.h"
#include "SystemClocks.h"
#include "UAbout.h"
#include "UProgressBar.h"
#include "WindowArchive.h"

namespace ztv {

namespace {

constexpr int kClientWidth = 479;
constexpr int kClientHeight = 242;
constexpr int kStatusBarHeight = 19;
// Said in the status line when a workbook file stood in for Excel.
constexpr const char* kNoExcelText = "Excel недоступен";

// The four shortcuts of the window; they win over an edit field's own keys.
const QKeySequence kShortcuts[] = {
    QKeySequence(Qt::CTRL | Qt::Key_T), QKeySequence(Qt::CTRL | Qt::Key_A),
    QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_X)};

bool IsWindowShortcut(const QKeyEvent* key) {
  const QKeySequence pressed(key->keyCombination());
  for (const auto& s : kShortcuts) {
    if (s == pressed) return true;
  }
  return false;
}

// The desktop's screens, the primary one first, for KeepOnScreen.
std::vector<ScreenArea> DesktopScreens() {
  std::vector<ScreenArea> screens;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect all = s->geometry();
    const QRect work = s->availableGeometry();
    const ScreenArea area{
        Rect{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()},
        Rect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()}};
    screens.insert(s == primary ? screens.begin() : screens.end(), area);
  }
  return screens;
}

QString DefaultAppDir() {
  return ToQString(ProgramFolderFromExecutablePath(
      ToUtf8(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()))));
}

}  // namespace

// The bank chooser CB_Bank as the operations see it. Changing the item list
// never changes the text shown.
class TFace::BankChooser final : public IBankChooser {
 public:
  explicit BankChooser(QComboBox* box) : box_(box) {}
  void ClearItems() override {
    const QString text = box_->currentText();
    box_->clear();
    box_->setEditText(text);
  }
  void AddItem(const std::string& text) override {
    const QString shown = box_->currentText();
    box_->addItem(ToQString(text));
    box_->setEditText(shown);
  }
  int ItemCount() const override { return box_->count(); }
  std::string Item(int index) const override { return ToUtf8(box_->itemText(index)); }
  std::string Text() const override { return ToUtf8(box_->currentText()); }
  void SetText(const std::string& text) override {
    const int index = box_->findText(ToQString(text), Qt::MatchExactly);
    if (index >= 0) box_->setCurrentIndex(index);
    box_->setEditText(ToQString(text));
    // A text longer than the box shows its start ("Нет активных банков"),
    // not its end.
    if (box_->lineEdit()) box_->lineEdit()->setCursorPosition(0);
  }

 private:
  QComboBox* box_;
};

// The log file "ZTV.txt", made when first needed.
class TFace::LogFileOnDemand final : public ILogFile {
 public:
  explicit LogFileOnDemand(QString path) : path_(std::move(path)) {}
  bool OpenForAppend() override { return File().OpenForAppend(); }
  void WriteLine(const std::string& line) override { File().WriteLine(line); }
  void Close() override { File().Close(); }

 private:
  ILogFile& File() {
    if (!file_) file_ = MakeLogFile(ToUtf8(path_));
    return *file_;
  }
  QString path_;
  std::unique_ptr<ILogFile> file_;
};

TFace::TFace(TFaceOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("Face"));
  appDir_ = options_.appDir.isEmpty() ? DefaultAppDir() : options_.appDir;
  logPath_ = ToQString(LogFilePath(ToUtf8(appDir_), ToUtf8(DocumentsFolder())));

  if (!options_.port) ownPort_ = std::make_unique<QtSerialPort>();
  if (!options_.monotonicClock) ownMonotonic_ = std::make_unique<SteadyClock>();
  if (!options_.localClock) ownLocalClock_ = std::make_unique<SystemLocalClock>();
  if (!options_.regional) ownRegional_ = std::make_unique<SystemRegionalSettings>();
  if (!options_.escapeProbe) ownEscape_ = MakeEscapeProbe();
  port_ = options_.port ? options_.port : ownPort_.get();
  monotonic_ = options_.monotonicClock ? options_.monotonicClock : ownMonotonic_.get();
  localClock_ = options_.localClock ? options_.localClock : ownLocalClock_.get();
  regional_ = options_.regional ? options_.regional : ownRegional_.get();
  escape_ = options_.escapeProbe ? options_.escapeProbe : ownEscape_.get();

  BuildControls();
  BuildActions();
  BuildMenus();

  exchange_ = std::make_unique<SerialExchange>(*port_, *monotonic_, *escape_, *this,
                                               [this] { return PortChoice(); });
  bankChooser_ = std::make_unique<BankChooser>(CB_Bank);
  logFile_ = std::make_unique<LogFileOnDemand>(logPath_);
  logger_ = std::make_unique<CurrentDataLogger>(
      *this, *localClock_, *regional_, *logFile_,
      [this](const std::string& text) { Edit_Time->setText(ToQString(text)); });

  settingsKey_ = std::make_unique<QtSettingsKey>(options_.settingsName.isEmpty()
                                                     ? QtSettingsKey::ExecutableBaseName()
                                                     : options_.settingsName);
  storage_ = std::make_unique<FormStorage>(*settingsKey_, *this);
  // Only its place: the archive is opened with the first reading it keeps.
  archive_ = std::make_unique<WindowArchive>(
      options_.archivePath.isEmpty() ? ToQString(DefaultArchivePath()) : options_.archivePath,
      options_.openArchive, options_.utcNowMs);

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TFace::TimerTimer);
  if (options_.startTimer) Timer->start();

  // The window's shortcuts win over the edit fields' cut and select-all.
  qApp->installEventFilter(this);
  CB_ComPort->setFocus();
}

TFace::~TFace() {
  qApp->removeEventFilter(this);
  try {
    storage_->SaveOnDestroy();
  } catch (...) {
    // The window is going; there is nobody left to tell.
  }
  if (port_) port_->Close();
}

void TFace::SetWindows(TAboutBox* aboutBox, TFProgressBar* progressBar) {
  aboutBox_ = aboutBox;
  progressBar_ = progressBar;
}

void TFace::BuildControls() {
  setWindowTitle(QStringLiteral("ZTV"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  QFont windowFont = font();
  windowFont.setPixelSize(11);
  setFont(windowFont);

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(central);
  central->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(central, &QWidget::customContextMenuRequested, this,
          [this, central](const QPoint& at) { PopupMenu1->popup(central->mapToGlobal(at)); });

  auto group = [central](const char* name, const QString& caption, QRect at) {
    auto* box = new QGroupBox(caption, central);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(at);
#ifndef Q_OS_WIN
    // The layout puts a group's contents right under its caption, on the
    // frame's top line, as Windows draws a group box.
    auto* style = new GroupBoxStyle;
    style->setParent(box);
    box->setStyle(style);
#endif
    return box;
  };
  auto named = [](QWidget* w, const char* name, QRect at) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(at);
  };

  GroupBox1 = group("GroupBox1", QStringLiteral("СОМ-порт"), {8, 8, 161, 49});
  CB_ComPort = new QComboBox(GroupBox1);
  named(CB_ComPort, "CB_ComPort", {8, 16, 145, 21});
  CB_ComPort->setEditable(true);
  CB_ComPort->setInsertPolicy(QComboBox::NoInsert);
  FillPortBox();

  GroupBox2 = group("GroupBox2", QStringLiteral("ZTV"), {8, 64, 161, 65});
  LE_DeviceAdrLabel = new QLabel(QStringLiteral("Адрес (xxx.yyy.zzz)"), GroupBox2);
  named(LE_DeviceAdrLabel, "LE_DeviceAdrLabel", {8, 16, 145, 13});
  LE_DeviceAdr = new QLineEdit(QString::fromUtf8(kDefaultDeviceAddress), GroupBox2);
  named(LE_DeviceAdr, "LE_DeviceAdr", {8, 32, 145, 21});
  LE_DeviceAdrLabel->setBuddy(LE_DeviceAdr);

  GroupBox3 = group("GroupBox3", QStringLiteral("Сервис"), {176, 8, 297, 121});
  Edit_Time = new QLabel(GroupBox3);
  named(Edit_Time, "Edit_Time", {16, 29, 137, 13});
  BitBtn1 = new QPushButton(GroupBox3);
  named(BitBtn1, "BitBtn1", {144, 24, 145, 25});
  Label1 = new QLabel(QStringLiteral("Банк данных:"), GroupBox3);
  named(Label1, "Label1", {8, 61, 209, 13});
  BitBtn2 = new QPushButton(GroupBox3);
  named(BitBtn2, "BitBtn2", {144, 80, 145, 25});
  CB_Bank = new QComboBox(GroupBox3);
  named(CB_Bank, "CB_Bank", {8, 82, 121, 21});
  CB_Bank->setEditable(true);
  CB_Bank->setInsertPolicy(QComboBox::NoInsert);
  CB_Bank->setEditText(QStringLiteral("Обновить"));
  CB_Bank->lineEdit()->installEventFilter(this);
  CB_Bank->setToolTip(QString());

  GroupBox4 = group("GroupBox4", QStringLiteral("Текущие данные"), {8, 136, 297, 81});
  CB_ReadToFile = new QCheckBox(QStringLiteral("Читать текущие данные в файл ZTV.txt"), GroupBox4);
  named(CB_ReadToFile, "CB_ReadToFile", {8, 24, 281, 17});
  // Where the log goes (the program's folder, or the documents folder when
  // that cannot be written).
  CB_ReadToFile->setToolTip(QDir::toNativeSeparators(logPath_));
  RxSpE_AutoTime = new QSpinBox(GroupBox4);
  named(RxSpE_AutoTime, "RxSpE_AutoTime", {8, 48, 81, 21});
  RxSpE_AutoTime->setRange(kIntervalMin, kIntervalMax);
  RxSpE_AutoTime->setValue(1);
  RxSpE_AutoTime->setProperty("hint", QStringLiteral("Интервал обновления в секундах"));
  Label3 = new QLabel(QStringLiteral("Интервал обновления, сек."), GroupBox4);
  named(Label3, "Label3", {96, 48, 193, 13});

  Image1 = new QLabel(central);
  named(Image1, "Image1", {312, 144, 161, 73});
  Image1->setAlignment(Qt::AlignCenter);
  DrawLogo();

  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(kStatusBarHeight);
  StatusText = new QLabel(bar);
  StatusText->setObjectName(QStringLiteral("StatusText"));
  bar->addWidget(StatusText, 1);
  WorkbookLabel = new QLabel(bar);
  WorkbookLabel->setObjectName(QStringLiteral("WorkbookLabel"));
  WorkbookLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
  WorkbookLabel->setOpenExternalLinks(false);
  connect(WorkbookLabel, &QLabel::linkActivated, this, [this](const QString&) {
    if (!lastWorkbook_.isEmpty())
      QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(lastWorkbook_).absolutePath()));
  });
  bar->addPermanentWidget(WorkbookLabel);
  WorkbookLabel->hide();

  setTabOrder(CB_ComPort, LE_DeviceAdr);
  setTabOrder(LE_DeviceAdr, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  setTabOrder(BitBtn2, CB_Bank);
  setTabOrder(CB_Bank, CB_ReadToFile);
  setTabOrder(CB_ReadToFile, RxSpE_AutoTime);
}

void TFace::DrawLogo() {
  // Shrunk to the picture control in device pixels, so it is sharp at the
  // screen's pixel ratio.
  const qreal ratio = devicePixelRatioF();
  QPixmap logo =
      ZtvLogo(ratio).scaled(Image1->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  logo.setDevicePixelRatio(ratio);
  Image1->setPixmap(logo);
}

bool TFace::event(QEvent* event) {
  // Moved to a screen of another pixel ratio: the logo is drawn for it.
  if (event->type() == QEvent::ScreenChangeInternal && Image1) DrawLogo();
  const bool result = QMainWindow::event(event);
  // Laid out at last: the status bar is shared out by its real widths.
  if ((event->type() == QEvent::Show || event->type() == QEvent::FontChange) && StatusText) {
    FitStatusBar();
  }
  return result;
}

void TFace::BuildActions() {
  auto action = [this](const char* name, const QString& caption, const QString& hint,
                       const QString& category, QKeySequence shortcut) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(shortcut);
    // The shortcuts act from the progress window too.
    a->setShortcutContext(Qt::ApplicationShortcut);
    // Hints are kept with the actions but never shown.
    a->setProperty("hint", hint);
    a->setProperty("category", category);
    addAction(a);
    return a;
  };
  actSetTime = action("actSetTime", QStringLiteral("Ус&тановить время"),
                      QStringLiteral("Установить время на приборе таким же как на компьютере"),
                      QStringLiteral("Device"), kShortcuts[0]);
  actAbout = action("actAbout", QStringLiteral("О программе"),
                    QStringLiteral("Диалоговое окно о программе"), QString(), kShortcuts[1]);
  actReadBlock = action("actReadBlock", QStringLiteral("&Читать блок в Excel"),
                        QStringLiteral("Читать заданный блок данных в Excel"),
                        QStringLiteral("Device"), kShortcuts[2]);
  actExit = action("actExit", QStringLiteral("В&ыход"), QStringLiteral("Выход из программы"),
                   QString(), kShortcuts[3]);
  connect(actSetTime, &QAction::triggered, this,
          [this] { RunGuarded([this] { actSetTimeExecute(); }); });
  connect(actAbout, &QAction::triggered, this,
          [this] { RunGuarded([this] { actAboutExecute(); }); });
  connect(actReadBlock, &QAction::triggered, this,
          [this] { RunGuarded([this] { actReadBlockExecute(); }); });
  connect(actExit, &QAction::triggered, this, [this] { RunGuarded([this] { actExitExecute(); }); });

  // A switch of the menus alone: no shortcut, not in the window's action list.
  actFastExchange = new QAction(QStringLiteral("Быстрый обмен"), this);
  actFastExchange->setObjectName(QStringLiteral("actFastExchange"));
  actFastExchange->setCheckable(true);
  actFastExchange->setProperty(
      "hint", QStringLiteral("Не ждать полсекунды тишины после каждого ответа прибора"));
  connect(actFastExchange, &QAction::toggled, this, [this](bool on) {
    if (exchange_) exchange_->SetFastExchange(on);
  });

  // The chart window: in the menus, not in the window's action list.
  actChart = new QAction(QStringLiteral("График"), this);
  actChart->setObjectName(QStringLiteral("actChart"));
  actChart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  actChart->setShortcutContext(Qt::ApplicationShortcut);
  actChart->setProperty("hint", QStringLiteral("Показать показания прибора на графике"));
  connect(actChart, &QAction::triggered, this, [this] { RunGuarded([this] { actChartExecute(); }); });

  // The archive of readings: a switch of the menus alone, like the fast
  // exchange; on until the user switches it off.
  actArchive = new QAction(QStringLiteral("Архив"), this);
  actArchive->setObjectName(QStringLiteral("actArchive"));
  actArchive->setCheckable(true);
  actArchive->setChecked(true);
  actArchive->setProperty(
      "hint", QStringLiteral("Сохранять все прочитанные показания в архив на этом компьютере"));

  BitBtn1->setText(actSetTime->text());
  BitBtn1->setIcon(StopwatchIcon());
  connect(BitBtn1, &QPushButton::clicked, actSetTime, &QAction::trigger);
  BitBtn2->setText(actReadBlock->text());
  BitBtn2->setIcon(ArrowIntoSheetIcon());
  connect(BitBtn2, &QPushButton::clicked, actReadBlock, &QAction::trigger);
  for (auto [button, act] : {std::pair{BitBtn1, actSetTime}, std::pair{BitBtn2, actReadBlock}}) {
    connect(act, &QAction::changed, button,
            [button, act] { button->setEnabled(act->isEnabled()); });
  }
}

void TFace::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* service = bar->addMenu(QStringLiteral("&Сервис"));
  service->setObjectName(QStringLiteral("N1"));
  service->addAction(actSetTime);
  service->addAction(actReadBlock);
  service->addAction(actFastExchange);
  service->addAction(actChart);
  service->addAction(actArchive);
  service->addSeparator();
  service->addAction(actExit);
  bar->addAction(actAbout);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addAction(actAbout);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(actSetTime);
  PopupMenu1->addAction(actReadBlock);
  PopupMenu1->addAction(actFastExchange);
  PopupMenu1->addAction(actChart);
  PopupMenu1->addAction(actArchive);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(actExit);

  // The client area is 479 x 242 under the menu bar, the status bar included.
  setFixedSize(kClientWidth, kClientHeight + bar->sizeHint().height());
}

void TFace::FillPortBox() {
  CB_ComPort->addItems({"COM1", "COM2", "COM3", "COM4"});
  // The serial ports the system reports come after the classic four: by name
  // on Windows (COM7), by device path elsewhere (USB adapters and the like;
  // the /dev/ttyS ones are the COMn entries already).
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
    const QString name = info.portName();
#else
    const QString name = info.systemLocation();
    if (name.startsWith(QLatin1String("/dev/ttyS"))) continue;
#endif
    if (CB_ComPort->findText(name, Qt::MatchFixedString) < 0) CB_ComPort->addItem(name);
  }
  CB_ComPort->setCurrentIndex(0);
}

PortBoxChoice TFace::PortChoice() const {
  // The entry whose text is shown is the one used, so the port shown is the
  // port opened, whether it was picked, typed or restored.
  const QString text = CB_ComPort->currentText().trimmed();
  return PortBoxChoice{CB_ComPort->findText(text, Qt::MatchFixedString), ToUtf8(text)};
}

// ------------------------------------------------------------------ front end

std::string TFace::DeviceAddressText() {
  // Read anew for each request; the record that request brings is archived
  // under this text.
  addressUsed_ = ToUtf8(LE_DeviceAdr->text());
  return addressUsed_;
}

void TFace::SetText(const std::string& text) {
  statusText_ = ToQString(text);
  statusTip_.clear();
  FitStatusBar();
}
std::string TFace::Text() const {
  return ToUtf8(statusText_);
}

void TFace::FitStatusBar() {
  QStatusBar* bar = statusBar();
  if (!bar->isVisible()) {
    // Not laid out yet: the whole text, shared out once shown.
    StatusText->setText(statusText_);
    StatusText->setToolTip(statusTip_);
    return;
  }
  if (bar->layout()) bar->layout()->activate();
  const bool linkWanted = !lastWorkbook_.isEmpty();
  // The room the two share: the text's label and, while the link shows, the
  // link and the gap before it.
  const QRect textBox = StatusText->geometry();
  int shared = textBox.width();
  int gap = 6;
  if (!WorkbookLabel->isHidden()) {
    gap = std::max(0, WorkbookLabel->geometry().left() - textBox.right() - 1);
    shared = WorkbookLabel->geometry().right() - textBox.left() + 1;
  }
  const QFontMetrics metrics(StatusText->font());
  // What the label's text has of its width (its frame and margins aside).
  const int chrome =
      StatusText->width() - StatusText->contentsRect().width() + 2 * StatusText->margin() + 2;
  const int textNeeds = statusText_.isEmpty() ? 0 : metrics.horizontalAdvance(statusText_) + chrome;
  bool linkShown = false;
  if (linkWanted) {
    const QString name = QFileInfo(lastWorkbook_).fileName();
    const int linkRoom = shared - textNeeds - gap;
    const int linkNeeds = metrics.horizontalAdvance(name) + 2;
    // A link shortened below a few letters says nothing: it stands aside.
    if (linkRoom >= metrics.horizontalAdvance(QStringLiteral("Книга…"))) {
      const int width = std::min(linkNeeds, linkRoom);
      const QString shown = metrics.elidedText(name, Qt::ElideMiddle, width - 2);
      WorkbookLabel->setText(
          QStringLiteral("<a href=\"folder\">%1</a>").arg(shown.toHtmlEscaped()));
      WorkbookLabel->setFixedWidth(width);
      linkShown = true;
    }
  }
  WorkbookLabel->setVisible(linkShown);
  const int textRoom = linkShown ? shared - WorkbookLabel->width() - gap : shared;
  const int room = std::max(0, textRoom - chrome);
  if (metrics.horizontalAdvance(statusText_) <= room) {
    StatusText->setText(statusText_);
    StatusText->setToolTip(statusTip_);
  } else {
    StatusText->setText(metrics.elidedText(statusText_, Qt::ElideRight, room));
    StatusText->setToolTip(statusTip_.isEmpty() ? statusText_ : statusTip_);
  }
  if (bar->layout()) bar->layout()->activate();
}

void TFace::ShowMessage(const std::string& text) {
  // Without a parent the box is centred on the screen; it is application-modal.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ZTV"), ToQString(text), QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void TFace::BringMainWindowToFront() {
  raise();
  activateWindow();
}

void TFace::RecordRead(const RecordEvent& event) {
  if (event.source == RecordSource::BankList) return;
  if (actArchive->isChecked()) {
    archive_->Record(event, addressUsed_);
    archived_ = true;
  }
  std::array<double, kChartCurves> values{};
  const auto& measurements = ChartedMeasurements();
  for (std::size_t c = 0; c < values.size(); ++c) {
    const double v = measurements[c].Value(event.record);
    values[c] = measurements[c].Drawable(v) ? v : std::nan("");
  }
  const bool bank = event.source == RecordSource::BankExport;
  ChartReadings& readings = bank ? bankReadings_ : logReadings_;
  if (bank) {
    // Positions in between held no data or were not read.
    if (event.position > lastBankPosition_ + 1 && readings.Size() > 0) readings.AppendGap();
    lastBankPosition_ = event.position;
  }
  if (!event.dateError.empty()) {
    // A record without a usable time has no place on a time axis: a gap.
    if (readings.Size() > 0) readings.AppendGap();
    ChartReadingsChanged(bank);
    return;
  }
  readings.Append(ChartTime(event.stamp), values);
  ChartReadingsChanged(bank);
}

void TFace::ArchiveOperationEnded() {
  // Once per operation, not per record: a query of a long period may take
  // a good part of a second.
  if (std::exchange(archived_, false) && chartWindow_) chartWindow_->ArchiveChanged();
  QString notice = archive_->TakeNotice();
  QString brief;
  const QString problem = archive_->TakeFailure(&brief);
  if (notice.isEmpty() && problem.isEmpty()) return;
  // The archive is an extra copy: what befell it follows what the
  // operation said, once for the whole operation; a failure briefly, so
  // that it can be read whole in the window, with the database's message in
  // the tooltip.
  std::string before = Text();
  if (!notice.isEmpty()) {
    if (before.empty()) notice[0] = notice[0].toUpper();
    before += (before.empty() ? "" : "; ") + ToUtf8(notice);
  }
  if (problem.isEmpty()) {
    SetText(before);
    return;
  }
  const auto said = [&before](const QString& what) {
    return before.empty() ? kArchiveFailedText + ToUtf8(what)
                          : before + kArchiveFailedAfterText + ToUtf8(what);
  };
  SetText(said(brief));
  if (brief != problem) {
    statusTip_ = ToQString(said(problem));
    FitStatusBar();
  }
}

QString TFace::ArchivePath() const {
  return archive_->Path();
}

void TFace::ChartReadingsChanged(bool bank) {
  if (chartWindow_) {
    chartWindow_->ReadingsChanged(bank ? ChartWindow::Source::Bank : ChartWindow::Source::Log);
  }
}

// ------------------------------------------------------------------ handlers

void TFace::actChartExecute() {
  if (!chartWindow_) {
    chartWindow_ = std::make_unique<ChartWindow>(bankReadings_, logReadings_);
    const RegionalFormats formats = regional_->Current();
    chartWindow_->SetTimeFormat(ToQString(formats.shortDatePattern + " " + formats.longTimePattern));
    chartWindow_->SetDateFormat(ToQString(formats.shortDatePattern));
    chartWindow_->SetBankTitle(bankTitle_);
    // The chart reads on a thread of its own, through a connection of its
    // own, closed before the window's writer opens.
    chartWindow_->SetArchive(
        [archive = archive_.get()](QString& problem) { return archive->OpenReader(problem); });
    archive_->SetCloseReaders([this] {
      if (chartWindow_) chartWindow_->CloseArchive();
    });
    if (chartRect_) {
      // The stored place, moved onto today's screens as the main window's is.
      const std::vector<ScreenArea> screens = DesktopScreens();
      Rect frame = KeepOnScreen(*chartRect_, screens);
      // No larger than the work area of the screen it comes to: a size kept
      // from a larger screen is cut to it, and the window placed whole on it.
      for (const ScreenArea& screen : screens) {
        const Rect& work = screen.workArea;
        if (frame.left < work.left || frame.left >= work.right || frame.top < work.top ||
            frame.top >= work.bottom) {
          continue;
        }
        const int width = std::min(frame.right - frame.left, work.right - work.left);
        const int height = std::min(frame.bottom - frame.top, work.bottom - work.top);
        if (width == frame.right - frame.left && height == frame.bottom - frame.top) break;
        const int left = std::min(frame.left, work.right - width);
        const int top = std::min(frame.top, work.bottom - height);
        frame = Rect{left, top, left + width, top + height};
        break;
      }
      chartWindow_->resize(frame.right - frame.left, frame.bottom - frame.top);
      chartWindow_->move(frame.left, frame.top);
    }
    // The log's tab while only the log has readings.
    if (bankReadings_.Readings() == 0 && logReadings_.Readings() > 0) {
      chartWindow_->ShowSource(ChartWindow::Source::Log);
    }
  }
  chartWindow_->show();
  chartWindow_->raise();
  chartWindow_->activateWindow();
}

void TFace::actSetTimeExecute() {
  // An error the operation did not expect goes to the application's error box.
  SetInstrumentClock(*this, *localClock_).end.Rethrow();
}

void TFace::actAboutExecute() {
  if (aboutBox_) aboutBox_->exec();
}

void TFace::actExitExecute() {
  close();
}

void TFace::CB_BankDblClick() {
  if (operationRunning_ || !progressBar_) return;
  RunBankOperation([this] {
    RefreshBankList(*this, *bankChooser_, *progressBar_, *regional_).end.Rethrow();
  });
}

void TFace::actReadBlockExecute() {
  if (operationRunning_ || !progressBar_) return;
  const std::string chooserText = ToUtf8(CB_Bank->currentText());
  // Excel keeps the new workbook open for the user; a workbook file is shown
  // once it is written (WorkbookFinished).
  const QString spare = options_.spareDir.isEmpty() ? QDir::tempPath() : options_.spareDir;
  const int bank = BankFromChooserText(chooserText);
  if (bank >= 0) {
    // The chart shows this export's records from now on, as they come.
    bankReadings_.Clear();
    lastBankPosition_ = 0;
    bankTitle_ = ToQString(ReportTitle(chooserText));
    if (chartWindow_) chartWindow_->SetBankTitle(bankTitle_);
    ChartReadingsChanged(true);
  }
  std::unique_ptr<ISpreadsheet> workbook = MakeSystemSpreadsheet(
      regional_->Current(),
      {ToUtf8(DocumentsFolder()),
       BankFileBaseName(bank, SystemLocalClock().Now()),
       [this](const std::string& path, const std::string& error) { WorkbookFinished(path, error); },
       {ToUtf8(spare)}});
  RunBankOperation([&] {
    const auto result = ExportBank(*this, chooserText, *progressBar_, *workbook, *this, *regional_);
    ArchiveOperationEnded();
    result.end.Rethrow();
  });
}

QString TFace::DocumentsFolder() const {
  if (!options_.documentsDir.isEmpty()) return options_.documentsDir;
  return ToQString(UserDocumentsFolder());
}

void TFace::RunBankOperation(const std::function<void()>& operation) {
  operationRunning_ = true;
  SetDeviceActionsEnabled(false);
  try {
    operation();
  } catch (...) {
    operationRunning_ = false;
    SetDeviceActionsEnabled(true);
    throw;
  }
  operationRunning_ = false;
  SetDeviceActionsEnabled(true);
}

void TFace::SetDeviceActionsEnabled(bool enabled) {
  actSetTime->setEnabled(enabled);
  actReadBlock->setEnabled(enabled);
  // A bank operation keeps the exchange it started with.
  actFastExchange->setEnabled(enabled);
}

void TFace::WorkbookFinished(const std::string& path, const std::string& error) {
  // Where Excel is the spreadsheet, a workbook file is its stand-in: Excel
  // could not be reached. The status line says so and where the book is,
  // after what the export said.
  const bool standIn = SystemSpreadsheetBackend() == SpreadsheetBackend::ExcelAutomation;
  const auto sayInStatus = [this](const std::string& note) {
    const std::string before = Text();
    SetText(before.empty() ? note : before + "; " + note);
  };
  if (path.empty()) {
    if (standIn) sayInStatus(kNoExcelText + std::string("; не удалось сохранить книгу: ") + error);
    QMessageBox::warning(this, QStringLiteral("ZTV"),
                         QStringLiteral("Не удалось сохранить книгу: %1").arg(ToQString(error)));
    return;
  }
  lastWorkbook_ = QDir::toNativeSeparators(ToQString(path));
  if (!error.empty()) {
    // Saved, but not where the user looks for it: say why and where.
    QMessageBox::warning(this, QStringLiteral("ZTV"),
                         QStringLiteral("Не удалось сохранить книгу: %1\nКнига сохранена в другом "
                                        "месте:\n%2")
                             .arg(ToQString(error), lastWorkbook_));
  }
  WorkbookLabel->setToolTip(lastWorkbook_);
  WorkbookLabel->show();
  FitStatusBar();
  std::string openError;
  if (options_.openWorkbook) {
    if (!options_.openWorkbook(lastWorkbook_)) {
      openError = "нет программы, которая открывает этот файл";
    }
  } else {
    openError = OpenInAssociatedProgram(lastWorkbook_);
  }
  if (standIn) {
    // The line says what became of the book, short enough to be read whole;
    // the link beside it names the file, and the tooltip says where it is.
    const std::string outcome =
        openError.empty() ? " и открыта" : "; открыть её не удалось: " + openError;
    const std::string before = Text();
    sayInStatus(kNoExcelText + std::string(": книга сохранена в файл") + outcome);
    const std::string whole =
        kNoExcelText + std::string(": книга сохранена в файл ") + ToUtf8(lastWorkbook_) + outcome;
    statusTip_ = ToQString(before.empty() ? whole : before + "; " + whole);
    FitStatusBar();
    return;
  }
  if (!openError.empty()) {
    QMessageBox::information(this, QStringLiteral("ZTV"),
                             QStringLiteral("Книга сохранена:\n%1").arg(lastWorkbook_));
  }
}

void TFace::TimerTimer() {
  // While the error box of an earlier logging tick is open, ticks keep the
  // clock label going but do not log: otherwise every due tick would stack
  // another box over it (a mistyped address, a full disk), and the user could
  // no longer reach the window to put it right.
  const bool logging = CB_ReadToFile->isChecked() && !loggingErrorShown_;
  try {
    const TickResult tick = logger_->Tick(TickInputs{logging, RxSpE_AutoTime->value()});
    // A due tick that brought no reading is a gap in the log's curves.
    if (tick.Due() && !tick.reading) {
      logReadings_.AppendGap();
      ChartReadingsChanged(false);
    }
    ArchiveOperationEnded();
    tick.end.Rethrow();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    QScopedValueRollback<bool> shown(loggingErrorShown_, true);
    // Qt delivers no tick of a timer while that timer's own handler runs, and
    // the box runs inside it: started afresh, the timer ticks on behind the box.
    if (Timer->isActive()) Timer->start();
    RunGuarded([&] { std::rethrow_exception(error); });
  }
}

// ------------------------------------------------------------------ settings

void TFace::setVisible(bool visible) {
  // The settings are loaded on the first showing before the window exists on
  // the window system: a position given then is the frame's, wherever the
  // window manager puts the frame. (Given in the show event, the window
  // exists but its frame is not known yet; the client area would go where
  // the frame belongs, and each run the window would creep up by its caption.)
  if (visible && !shownOnce_) {
    shownOnce_ = true;
    RunGuarded([this] { storage_->Load(); });
  }
  QMainWindow::setVisible(visible);
}

void TFace::closeEvent(QCloseEvent* event) {
  RunGuarded([this] { storage_->SaveOnClose(); });
  event->accept();
  // Ends the message loop; an operation running in a gap goes on to its end.
  // Without a running loop there is nothing to end: exit() would leave the
  // thread unable to run any later modal box.
  QCoreApplication::quit();
}

WindowPlacement TFace::Placement() const {
  WindowPlacement p = placement_;
  // Windows' show commands: shown normally, or minimised (the window has no
  // maximise box).
  p.showCmd = isMinimized() ? kShowMinimized : kShowNormal;
  const QRect frame = frameGeometry();
  p.rcNormalPosition =
      Rect{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
  return p;
}

void TFace::SetPlacement(const WindowPlacement& placement) {
  placement_ = placement;
  const Rect frame = KeepOnScreen(placement.rcNormalPosition, DesktopScreens());
  // Moved before the window exists on the window system, the position is the
  // frame's (the frame is not known yet, and the window system places it).
  move(frame.left, frame.top);
}

WindowGeometry TFace::Geometry() const {
  const QRect frame = frameGeometry();
  return WindowGeometry{frame.left(), frame.top(), frame.width(), frame.height()};
}

int TFace::PixelsPerInch() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? static_cast<int>(std::lround(s->logicalDotsPerInch())) : 96;
}

ScreenSize TFace::PrimaryScreenSize() const {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? ScreenSize{s->geometry().width(), s->geometry().height()} : ScreenSize{};
}

std::string TFace::Text(FormText control) const {
  switch (control) {
    case FormText::DeviceAddress:
      return ToUtf8(LE_DeviceAdr->text());
    case FormText::ComPort:
      return ToUtf8(CB_ComPort->currentText());
    case FormText::TimeCaption:
      return ToUtf8(Edit_Time->text());
  }
  return {};
}

void TFace::SetText(FormText control, const std::string& text) {
  switch (control) {
    case FormText::DeviceAddress:
      LE_DeviceAdr->setText(ToQString(text));
      break;
    case FormText::ComPort: {
      // A restored name that matches an entry selects it.
      const int index = CB_ComPort->findText(ToQString(text), Qt::MatchFixedString);
      if (index >= 0) CB_ComPort->setCurrentIndex(index);
      CB_ComPort->setEditText(ToQString(text));
      break;
    }
    case FormText::TimeCaption:
      Edit_Time->setText(ToQString(text));
      break;
  }
}

int TFace::Interval() const {
  return RxSpE_AutoTime->value();
}
void TFace::SetInterval(int value) {
  RxSpE_AutoTime->setValue(value);
}
bool TFace::FastExchange() const {
  return actFastExchange->isChecked();
}
void TFace::SetFastExchange(bool on) {
  actFastExchange->setChecked(on);
}
std::optional<bool> TFace::Archiving() const {
  return actArchive->isChecked();
}
void TFace::SetArchiving(bool on) {
  actArchive->setChecked(on);
}
std::optional<Rect> TFace::ChartWindowRect() const {
  if (!chartWindow_) return chartRect_;
  // The frame's place, the inner size: what move() and resize() take back.
  const QRect frame = chartWindow_->frameGeometry();
  return Rect{frame.left(), frame.top(), frame.left() + chartWindow_->width(),
              frame.top() + chartWindow_->height()};
}
void TFace::SetChartWindowRect(const Rect& rect) {
  chartRect_ = rect;
}

// ------------------------------------------------------------------ events

bool TFace::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The chart window keeps its own keys: there the window's shortcuts
    // (Ctrl+A, Ctrl+X...) do not act, and its fields select, cut and copy.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && chartWindow_ && widget->window() == chartWindow_.get()) {
      if (IsWindowShortcut(static_cast<QKeyEvent*>(event))) event->accept();
      return QMainWindow::eventFilter(watched, event);
    }
    // Let the window's shortcuts act instead of an edit field's own keys.
    if (IsWindowShortcut(static_cast<QKeyEvent*>(event))) {
      event->ignore();
      return true;
    }
  }
  if (CB_Bank && watched == CB_Bank->lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
    RunGuarded([this] { CB_BankDblClick(); });
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ztv
