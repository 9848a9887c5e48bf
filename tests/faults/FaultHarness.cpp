/*
 * Builds the tool's windows for fault tests and gives the tests small helpers. Each Tool fixes
 * Russian regional formats, starts no timer of its own and records each workbook path it is asked
 * to open instead of opening it. The other helpers drive the main window's controls by object
 * name. CostMeter snapshots steady-clock time and process CPU on construction and reports what has
 * elapsed since.
 */
#include "FaultHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSpinBox>

namespace ztv::faults {

// ------------------------------------------------------------------ windows

namespace {
// One instance, made on first call and shared by every Tool; the options keep only its address, so
// it needs static lifetime.
FixedRegionalSettings& Russian() {
  static FixedRegionalSettings regional{RegionalFormats::Russian()};
  return regional;
}
}  // namespace

TFaceOptions Tool::Options(const QString& appDir, const QString& documentsDir,
                           const QString& settingsName, IEscapeProbe* escape, Tool* self) {
  TFaceOptions o;
  o.settingsName = settingsName;
  // Adds a trailing slash only when it is missing: "/tmp/a" becomes "/tmp/a/".
  o.appDir = appDir.endsWith('/') ? appDir : appDir + '/';
  o.documentsDir = documentsDir;
  // The lambda runs only after construction, so `opened` exists by then; returning true reports
  // the workbook as opened.
  o.openWorkbook = [self](const QString& path) {
    self->opened << path;
    return true;
  };
  o.regional = &Russian();
  o.escapeProbe = escape;
  // With no timer, logging ticks happen only when a test calls TimerTimer.
  o.startTimer = false;
  return o;
}

Tool::Tool(const QString& appDir, const QString& documentsDir, const QString& settingsName,
           IEscapeProbe* escape)
    : windows(Options(appDir, documentsDir, settingsName, escape, this)) {}

void Tool::SetPort(const std::string& path) {
  face.findChild<QComboBox*>("CB_ComPort")->setEditText(QString::fromStdString(path));
}

void Tool::SetLogging(bool on, int interval) {
  face.findChild<QSpinBox*>("RxSpE_AutoTime")->setValue(interval);
  face.findChild<QCheckBox*>("CB_ReadToFile")->setChecked(on);
}

QStringList Tool::BankItems() {
  auto* box = face.findChild<QComboBox*>("CB_Bank");
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

void Tool::SetBankText(const QString& text) {
  face.findChild<QComboBox*>("CB_Bank")->setEditText(text);
}

// ------------------------------------------------------------------ costs

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Adds the user and system microseconds before dividing: 600000 + 500000 µs gives 1.1 s.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

CostMeter::CostMeter() : wall_(std::chrono::steady_clock::now()), cpu_(ProcessCpuSeconds()) {}

double CostMeter::WallSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
}

double CostMeter::CpuSeconds() const {
  return ProcessCpuSeconds() - cpu_;
}

// ------------------------------------------------------------------ files

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Counts as success only when every byte was written.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace ztv::faults
