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
#include <QJsonDocument>
#include <QMessageBox>
#include <QSpinBox>

namespace ztv::faults {

// ------------------------------------------------------------------ windows

namespace {
FixedRegionalSettings& Russian() {
  static FixedRegionalSettings regional{RegionalFormats::Russian()};
  return regional;
}
}  // namespace

TFaceOptions Tool::Options(const QString& appDir, const QString& documentsDir,
                           const QString& settingsName, IEscapeProbe* escape, Tool* self) {
  TFaceOptions o;
  o.settingsName = settingsName;
  o.appDir = appDir.endsWith('/') ? appDir : appDir + '/';
  o.documentsDir = documentsDir;
  o.openWorkbook = [self](const QString& path) {
    self->opened << path;
    return true;
  };
  o.regional = &Russian();
  o.escapeProbe = escape;
  o.startTimer = false;
  return o;
}

Tool::Tool(const QString& appDir, const QString& documentsDir, const QString& settingsName,
           IEscapeProbe* escape)
    : face(Options(appDir, documentsDir, settingsName, escape, this)),
      about(&face),
      progress(&face) {
  face.SetWindows(&about, &progress);
}

void Tool::SetPort(const QString& path) {
  face.findChild<QComboBox*>("CB_ComPort")->setEditText(path);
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

QJsonObject ReadWorkbookCells(const QString& path) {
  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZTV_XLSX_READER), path});
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
    reader.kill();
    reader.waitForFinished(3000);
    return {};
  }
  return QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("cells").toObject();
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

namespace {

// Whether this process could change the file or create a file in the folder.
bool Writable(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (QFileInfo(path).isDir()) {
    const QByteArray probe = native + "/.probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
  }
  const int fd = ::open(native.constData(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool Chattr(const char* flag, const QString& path) {
  QProcess chattr;
  chattr.start(QStringLiteral("chattr"), {QLatin1String(flag), path});
  return chattr.waitForFinished(5000) && chattr.exitStatus() == QProcess::NormalExit &&
         chattr.exitCode() == 0;
}

}  // namespace

ReadOnlyGuard::ReadOnlyGuard(QString path) : path_(std::move(path)) {
  const bool dir = QFileInfo(path_).isDir();
  QFile::setPermissions(path_, dir ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
  if (!Writable(path_)) {
    active_ = true;
    how_ = QStringLiteral("mode bits");
    return;
  }
  // The superuser ignores the mode; the immutable attribute holds for it too.
  if (Chattr("+i", path_)) {
    immutable_ = true;
    if (!Writable(path_)) {
      active_ = true;
      how_ = QStringLiteral("immutable attribute");
      return;
    }
  }
  how_ = QStringLiteral("neither the mode bits nor the immutable attribute hold here");
}

ReadOnlyGuard::~ReadOnlyGuard() {
  if (immutable_) Chattr("-i", path_);
  QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace ztv::faults
