#pragma once
// What the fault scenarios share: ztv-sim on a pseudo-terminal at a link path
// that survives a restart, the tool's windows around the real serial port,
// a watcher that closes every modal box, and readers for the log and the
// workbook.

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>

#include "UAbout.h"
#include "UFace.h"
#include "UProgressBar.h"

namespace ztv::faults {

// ztv-sim with --link, --log and --quiet; stopped (or killed) on every way out.
class Simulator {
 public:
  explicit Simulator(QString folder) : folder_(std::move(folder)) {}
  ~Simulator() { Stop(); }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts the simulator with `arguments` added; false when it does not come
  // up within 5 s. A second start after Kill() takes over the same link.
  bool Start(const QStringList& arguments = {});
  // The device goes away at once: SIGKILL, the pty's master side closes.
  void Kill();
  void Stop();
  qint64 Pid() const { return process_.processId(); }

  QString LinkPath() const { return folder_ + "/ztv-port"; }
  QString LogPath() const { return folder_ + "/sim.log"; }
  QStringList LogLines() const;
  // The number of requests the simulator received (the "rx" lines of its log).
  int Requests() const;

 private:
  QString folder_;
  QProcess process_;
};

// The tool's three windows, as start-up makes them, on the real serial port
// with the system's clocks and fixed Russian date formats.
struct Tool {
  Tool(const QString& appDir, const QString& documentsDir, const QString& settingsName,
       IEscapeProbe* escape = nullptr);
  TFace face;
  TAboutBox about;
  TFProgressBar progress;
  QStringList opened;  // workbooks handed to the spreadsheet program

  void SetPort(const QString& path);
  void SetLogging(bool on, int interval = 1);
  QString Status() { return QString::fromStdString(face.Text()); }
  QStringList BankItems();
  void SetBankText(const QString& text);

 private:
  static TFaceOptions Options(const QString& appDir, const QString& documentsDir,
                              const QString& settingsName, IEscapeProbe* escape, Tool* self);
};

// Closes every application-modal box that opens while it lives and keeps
// the texts of the message boxes, so no scenario waits on a box.
class ModalBoxWatch : public QObject {
 public:
  ModalBoxWatch();
  QStringList texts;

 private:
  QTimer timer_;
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

// The first worksheet of an .xlsx workbook, read back by an independent
// reader: {"B1": {"value": ..., "type": ...}, ...}. Empty when unreadable.
QJsonObject ReadWorkbookCells(const QString& path);

QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// Makes a file or folder read-only for this process, the superuser included
// (mode bits, or the immutable attribute when the mode is ignored); undoes it
// when it goes. `Active()` is false when neither could be made to hold.
class ReadOnlyGuard {
 public:
  explicit ReadOnlyGuard(QString path);
  ~ReadOnlyGuard();
  bool Active() const { return active_; }
  QString How() const { return how_; }

 private:
  QString path_;
  bool active_ = false;
  bool immutable_ = false;
  QString how_;
};

}  // namespace ztv::faults
