#pragma once
// What the fault scenarios share: ztv-sim on a pseudo-terminal at a link path
// that survives a restart, the tool's windows around the real serial port,
// a watcher that closes every modal box, and readers for the log and the
// workbook.

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>

#include "ModalBoxes.h"
#include "ReadOnlyGuard.h"
#include "SimProcess.h"
#include "Startup.h"
#include "Workbook.h"

namespace ztv::faults {

// ztv-sim at a link path that survives a restart, and the watcher of modal
// boxes: the other tests' own.
using test::ModalBoxes;
using test::SimProcess;

// The tool's three windows, as start-up makes them, on the real serial port
// with the system's clocks and fixed Russian date formats.
struct Tool {
  Tool(const QString& appDir, const QString& documentsDir, const QString& settingsName,
       IEscapeProbe* escape = nullptr);
  ApplicationWindows windows;
  TFace& face = windows.Face;
  TFProgressBar& progress = windows.FProgressBar;
  QStringList opened;  // workbooks handed to the spreadsheet program

  void SetPort(const std::string& path);
  void SetLogging(bool on, int interval = 1);
  QString Status() { return QString::fromStdString(face.Text()); }
  QStringList BankItems();
  void SetBankText(const QString& text);

 private:
  static TFaceOptions Options(const QString& appDir, const QString& documentsDir,
                              const QString& settingsName, IEscapeProbe* escape, Tool* self);
};

// Wall and process CPU time of a stretch of work.
class CostMeter {
 public:
  CostMeter();
  double WallSeconds() const;
  double CpuSeconds() const;

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

double ProcessCpuSeconds();

QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// Read-only files and folders and the workbook reader, the GUI tests' own.
using test::ReadOnlyGuard;
using test::WorkbookCells;

}  // namespace ztv::faults
