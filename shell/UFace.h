#pragma once
// The main window: port and address choice, the four commands (set the
// instrument's clock, export a bank, About, exit) from the main menu, the
// pop-up menu, two buttons and shortcuts, the bank chooser, the clock label,
// the current-data logging controls and the status line.
//
// The operations themselves live in instrument/; the window binds them to its
// controls, its serial port and the system's clocks. Every event handler runs
// guarded: an error that leaves it goes to the application's error box.

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "Archive.h"
#include "ChartReadings.h"
#include "CurrentDataLog.h"
#include "FormStorage.h"
#include "OperationInterfaces.h"
#include "SerialExchange.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;

namespace ztv {

class ChartWindow;
class TAboutBox;
class TFProgressBar;
class QtSettingsKey;
class WindowArchive;

// What the window takes from its surroundings; tests replace any of it.
struct TFaceOptions {
  QString settingsName;  // the key under Software; empty: the executable's base name
  QString appDir;        // with a trailing separator; empty: the executable's folder
  QString documentsDir;  // where workbooks go; empty: the user's documents folder
  QString spareDir;      // where a workbook goes that cannot be saved there; empty: the temp folder
  // Opens a finished workbook for the user; empty: the desktop's default program.
  std::function<bool(const QString& path)> openWorkbook;
  // Replacements of the system's parts (not owned); null: the real ones.
  ISerialPort* port = nullptr;
  IMonotonicClock* monotonicClock = nullptr;
  ILocalClock* localClock = nullptr;
  IRegionalSettings* regional = nullptr;
  IEscapeProbe* escapeProbe = nullptr;
  bool startTimer = true;
  // The archive of readings: its file (empty: the user's own), how it is
  // opened (empty: OpenArchive; the options say whether to read only) and
  // the computer's UTC clock in milliseconds since 1970 (empty: the
  // system's).
  QString archivePath;
  std::function<ArchiveOpenResult(const std::string& path, const ArchiveOpenOptions& options)>
      openArchive;
  std::function<std::int64_t()> utcNowMs;
};

class TFace : public QMainWindow,
              public IFrontEnd,
              public IStatusLine,
              public IDialogs,
              public IFormWindow {
  Q_OBJECT

 public:
  explicit TFace(TFaceOptions options = {}, QWidget* parent = nullptr);
  ~TFace() override;

  // The About box and the progress window, created after the main window.
  void SetWindows(TAboutBox* aboutBox, TFProgressBar* progressBar);

  // Handlers.
  void actSetTimeExecute();
  void actAboutExecute();
  void actReadBlockExecute();
  void actExitExecute();
  // Opens the chart window "График" (or brings it to the front).
  void actChartExecute();
  void CB_BankDblClick();
  void TimerTimer();

  // IFrontEnd
  std::string DeviceAddressText() override;
  IStatusLine& Status() override { return *this; }
  IDeviceExchange& Link() override { return *exchange_; }
  // Every record with data goes into the chart's readings: a bank export's
  // into the bank's, a logged reading into the log's; and, while "Архив" is
  // checked, into the archive.
  void RecordRead(const RecordEvent& event) override;

  // IStatusLine
  void SetText(const std::string& text) override;
  std::string Text() const override;

  // IDialogs
  void ShowMessage(const std::string& text) override;
  void BringMainWindowToFront() override;

  // IFormWindow
  WindowPlacement Placement() const override;
  void SetPlacement(const WindowPlacement& placement) override;
  WindowGeometry Geometry() const override;
  int PixelsPerInch() const override;
  ScreenSize PrimaryScreenSize() const override;
  std::string Text(FormText control) const override;
  void SetText(FormText control, const std::string& text) override;
  int Interval() const override;
  void SetInterval(int value) override;
  bool FastExchange() const override;
  void SetFastExchange(bool on) override;
  std::optional<bool> Archiving() const override;
  void SetArchiving(bool on) override;
  std::optional<Rect> ChartWindowRect() const override;
  void SetChartWindowRect(const Rect& rect) override;

  void setVisible(bool visible) override;

  // The program's folder, with its trailing separator.
  QString AppDir() const { return appDir_; }
  // The log file: "ZTV.txt" in the program's folder, or in the documents
  // folder when the program's folder cannot be written (fixed at creation).
  QString LogPath() const { return logPath_; }
  // The path of the last workbook written, empty when none.
  QString LastWorkbook() const { return lastWorkbook_; }
  // True while a bank list refresh or a bank export runs.
  bool OperationRunning() const { return operationRunning_; }
  CurrentDataLogger& Logger() { return *logger_; }
  // The chart window, once opened; the readings it shows, kept from the start.
  ChartWindow* Chart() const { return chartWindow_.get(); }
  const ChartReadings& BankReadings() const { return bankReadings_; }
  const ChartReadings& LogReadings() const { return logReadings_; }
  // The archive's file (made with the first reading kept, not before).
  QString ArchivePath() const;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class BankChooser;
  class LogFileOnDemand;

  void BuildControls();
  void DrawLogo();
  void BuildActions();
  void BuildMenus();
  void FillPortBox();
  PortBoxChoice PortChoice() const;
  // Runs a bank operation with the device actions held off meanwhile.
  void RunBankOperation(const std::function<void()>& operation);
  void SetDeviceActionsEnabled(bool enabled);
  // Where workbooks go, and the log when the program's folder is not writable.
  QString DocumentsFolder() const;
  void WorkbookFinished(const std::string& path, const std::string& error);
  // Shares the status bar between the status line and the workbook link: the
  // line's text first, whole where it fits; the link takes the room left
  // (its name shortened), or stands aside while the text needs all of it. A
  // text longer than the whole bar is shortened, all of it in its tooltip.
  void FitStatusBar();
  // Draws the bank's (or the log's) readings again, if the chart window is open.
  void ChartReadingsChanged(bool bank);
  // At the end of an operation: adds an archive failure of it to the status
  // line, after the operation's own texts, and has the chart's archive tab
  // show what it archived.
  void ArchiveOperationEnded();

  TFaceOptions options_;
  QString appDir_;
  QString logPath_;
  QString lastWorkbook_;
  QString statusText_;  // the status line's whole text (StatusText may show it shortened)
  QString statusTip_;   // a longer form of it for the tooltip (the archive's reason), if any

  // Controls, named as the window names them.
  QGroupBox* GroupBox1 = nullptr;
  QComboBox* CB_ComPort = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* LE_DeviceAdrLabel = nullptr;
  QLineEdit* LE_DeviceAdr = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Edit_Time = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QComboBox* CB_Bank = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QCheckBox* CB_ReadToFile = nullptr;
  QSpinBox* RxSpE_AutoTime = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* StatusText = nullptr;
  QLabel* WorkbookLabel = nullptr;

  QAction* actSetTime = nullptr;
  QAction* actAbout = nullptr;
  QAction* actReadBlock = nullptr;
  QAction* actExit = nullptr;
  QAction* actFastExchange = nullptr;  // checkable: the fast exchange on or off
  QAction* actChart = nullptr;         // the chart window, Ctrl+G
  QAction* actArchive = nullptr;       // checkable: the archive of readings on or off
  QMenu* PopupMenu1 = nullptr;
  QTimer* Timer = nullptr;

  QPointer<TAboutBox> aboutBox_;
  QPointer<TFProgressBar> progressBar_;

  // The system's parts, or the replacements given in the options.
  std::unique_ptr<ISerialPort> ownPort_;
  std::unique_ptr<IMonotonicClock> ownMonotonic_;
  std::unique_ptr<ILocalClock> ownLocalClock_;
  std::unique_ptr<IRegionalSettings> ownRegional_;
  std::unique_ptr<IEscapeProbe> ownEscape_;
  ISerialPort* port_;
  IMonotonicClock* monotonic_;
  ILocalClock* localClock_;
  IRegionalSettings* regional_;
  IEscapeProbe* escape_;

  std::unique_ptr<SerialExchange> exchange_;
  std::unique_ptr<BankChooser> bankChooser_;
  std::unique_ptr<LogFileOnDemand> logFile_;
  std::unique_ptr<CurrentDataLogger> logger_;
  std::unique_ptr<QtSettingsKey> settingsKey_;
  std::unique_ptr<FormStorage> storage_;
  std::unique_ptr<WindowArchive> archive_;
  // The address field's text as the operation running last read it.
  std::string addressUsed_;

  // The chart's readings outlive its window.
  ChartReadings bankReadings_;
  ChartReadings logReadings_;
  int lastBankPosition_ = 0;  // of the export running, for the gaps between its records
  bool archived_ = false;     // a record kept in the archive by the operation running
  QString bankTitle_;
  std::unique_ptr<ChartWindow> chartWindow_;
  std::optional<Rect> chartRect_;  // stored, until the chart window opens

  // Flags and the minimised and maximised positions as loaded; Windows' "none"
  // (-1, -1) for the positions until then.
  WindowPlacement placement_{0, kShowNormal, {-1, -1}, {-1, -1}, {}};
  bool shownOnce_ = false;
  bool operationRunning_ = false;
  bool loggingErrorShown_ = false;  // a logging tick's error box is open
};

}  // namespace ztv
