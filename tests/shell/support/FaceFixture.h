#pragma once
// The tool's three windows as start-up makes them (ApplicationWindows), around
// a fake instrument: a scripted port on a virtual clock (an exchange with a
// silent instrument takes microseconds), a fixed local clock and fixed
// Russian date formats; or, with RealPortOptions(), around the system's
// serial port and clock. Settings go to a name of the test's own under the
// test's private XDG_CONFIG_HOME; the program's and documents folders are a
// temporary folder of the fixture's, and so is the archive of readings
// ("archive/archive.sqlite" in it, made with the first reading kept). A modal box that no watcher of the
// test's own takes fails the test when the fixture goes, instead of hanging it.

#include <QApplication>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "FakeInstrument.h"
#include "ModalBoxes.h"
#include "QtSettingsKey.h"
#include "Records.h"
#include "Startup.h"

namespace ztv::test {

// Bank 3 of the fake instrument: record n (1..288) holds a reading where
// hasData(n) (minute n % 60 of hour 8 + n / 60 on 03.06.2024, flow 100 + n,
// 290 K, 1e-7 Sv/h) and is empty elsewhere.
inline void FillBank3(FakeInstrument& instrument, const std::function<bool(int)>& hasData) {
  for (int n = 1; n <= 288; ++n) {
    const int number = RecordNumber(3, n);
    if (hasData(n)) {
      instrument.SetRecord(number,
                           {ToBcd(static_cast<std::uint16_t>(n % 60)),
                            ToBcd(static_cast<std::uint16_t>(8 + n / 60)), 0x03, 0x06, 0x24},
                           static_cast<std::uint16_t>(100 + n), 290, 0xE464);
    } else {
      instrument.SetEmpty(number);
    }
  }
}

class FaceFixture {
  // Made first: a watcher that a test makes later takes the boxes it expects.
  ModalBoxes unexpectedBoxes_;

 public:
  // Starts from a first run: whatever an earlier run of the test stored
  // under the name is removed.
  explicit FaceFixture(QString settingsName) : settingsName_(std::move(settingsName)) {
    Stored()->clear();
  }
  ~FaceFixture() {
    windows.reset();  // closing them may still raise a box
    for (const SeenBox& box : unexpectedBoxes_.seen) {
      QTest::qFail(qPrintable(QStringLiteral("a modal box no test watched for: %1 \"%2\"")
                                  .arg(box.objectName, box.text)),
                   __FILE__, __LINE__);
    }
  }
  FaceFixture(const FaceFixture&) = delete;
  FaceFixture& operator=(const FaceFixture&) = delete;

  // What the windows are built with; a test may change it and Start() it.
  // The fake parts are kept across runs.
  TFaceOptions Options(bool startTimer = false) {
    TFaceOptions options;
    options.settingsName = settingsName_;
    options.appDir = dir.path() + QLatin1Char('/');
    options.documentsDir = dir.path() + QStringLiteral("/documents");
    options.openWorkbook = [this](const QString& path) {
      opened << path;
      return true;
    };
    options.port = &port;
    options.monotonicClock = &clock;
    options.localClock = &localClock;
    options.regional = &regional;
    options.escapeProbe = &escape;
    options.startTimer = startTimer;
    options.archivePath = ArchivePath();
    return options;
  }
  // The same on the system's serial port and monotonic clock: the port box
  // names a real device (SetPort()).
  TFaceOptions RealPortOptions(bool startTimer = false) {
    TFaceOptions options = Options(startTimer);
    options.port = nullptr;
    options.monotonicClock = nullptr;
    return options;
  }

  // Builds the windows (a second call replaces them: the next run of the tool).
  ApplicationWindows& Start(TFaceOptions options) {
    windows.reset();
    windows = std::make_unique<ApplicationWindows>(std::move(options));
    return *windows;
  }
  ApplicationWindows& Start(bool startTimer = false) { return Start(Options(startTimer)); }
  // Start() and show the main window, as start-up does, and wait until it is
  // active so that keys reach it.
  bool StartAndShow(bool startTimer = false) {
    Start(startTimer).Face.show();
    return QTest::qWaitForWindowActive(&windows->Face, 5000);
  }
  TFace& Face() { return windows->Face; }
  TFProgressBar& Progress() { return windows->FProgressBar; }

  template <typename T>
  T* Control(const char* name) {
    return windows->Face.findChild<T*>(QLatin1String(name));
  }
  // The port box's text, as if typed.
  void SetPort(const QString& text) { Control<QComboBox>("CB_ComPort")->setEditText(text); }
  QString Status() { return QString::fromStdString(windows->Face.Text()); }
  QString ArchivePath() const { return dir.filePath(QStringLiteral("archive/archive.sqlite")); }

  // The settings file the window writes, opened for inspection.
  std::unique_ptr<QSettings> Stored() { return QtSettingsKey::OpenStore(settingsName_); }
  QString SettingsName() const { return settingsName_; }

  QTemporaryDir dir;
  VirtualClock clock;
  ScriptedPort port{clock};
  FakeInstrument instrument{port};
  FakeLocalClock localClock;
  FixedRegionalSettings regional{RegionalFormats::Russian()};
  NoEscapeProbe escape;
  QStringList opened;  // the workbooks handed to the spreadsheet program, in order
  std::unique_ptr<ApplicationWindows> windows;

 private:
  QString settingsName_;
};

}  // namespace ztv::test
