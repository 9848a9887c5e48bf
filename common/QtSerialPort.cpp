#include "QtSerialPort.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

#include "PortChoice.h"
#ifdef Q_OS_WIN
#include "SerialLineWin.h"
#else
#include "DeviceAccess.h"
#include "PortHolder.h"
#endif

namespace ztv {

namespace {

// How often a refused opening is tried before the refusal stands, and the
// pause between the tries.
constexpr int kOpenAttempts = 3;
constexpr unsigned long kOpenRetryPauseMs = 15;

}  // namespace

QtSerialPort::QtSerialPort() : name_(InitialPortName()) {
  port_.setPortName(QString::fromStdString(name_));
}

QtSerialPort::~QtSerialPort() {
  Close();
}

void QtSerialPort::SetPortName(const std::string& name) {
  if (port_.isOpen()) return;
  name_ = name;
  port_.setPortName(QString::fromStdString(name));
}

std::string QtSerialPort::PortName() const {
  return name_;
}

std::string QtSerialPort::OpenErrorText() const {
  std::string text = port_.errorString().toStdString();
#ifndef Q_OS_WIN
  if (port_.error() == QSerialPort::PermissionError) {
    const std::string hint = DeviceAccessHint(name_);
    if (!hint.empty()) text += "; " + hint;
  }
#endif
  return text;
}

bool QtSerialPort::HeldElsewhere() const {
  // The serial port reports a port held elsewhere as a refusal of access (a
  // lock file of another process, a device opened exclusively; on Windows
  // the system's ERROR_ACCESS_DENIED) or, for some Windows drivers, as an
  // error it does not name: the system is asked again which it is.
  const auto error = port_.error();
#ifdef Q_OS_WIN
  if (error != QSerialPort::PermissionError && error != QSerialPort::UnknownError) return false;
  // "COM5" and "\\.\COM5" name the same port; the system opens the latter.
  const std::string device = name_.rfind("\\\\.\\", 0) == 0 ? name_ : "\\\\.\\" + name_;
  return win::ComPortHeldElsewhere(device);
#else
  return HeldByAnotherProgram(name_, error == QSerialPort::PermissionError);
#endif
}

bool QtSerialPort::Open() {
  if (port_.isOpen()) return true;
  port_.clearError();
  lastOpenBusy_ = false;
  // A refusal is looked into after the fact: the program that held the port
  // may let it go, or may not yet have written its number into its lock file,
  // between the refusal and our look. A refusal that then names no holder,
  // where the device's permissions let us in, is tried again a few
  // milliseconds later before it counts as the system's.
  for (int attempt = 1;; ++attempt) {
    if (port_.open(QIODevice::ReadWrite)) break;
    const bool refused = port_.error() == QSerialPort::PermissionError;
    lastOpenError_ = OpenErrorText();
    lastOpenBusy_ = HeldElsewhere();
    port_.clearError();
#ifdef Q_OS_WIN
    const bool lookAgain = refused;
#else
    const bool lookAgain = refused && PermissionsLetUsIn(name_);
#endif
    if (lastOpenBusy_ || !lookAgain || attempt == kOpenAttempts) return false;
    QThread::msleep(kOpenRetryPauseMs);
  }
  const bool configured =
      port_.setBaudRate(QSerialPort::Baud9600) && port_.setDataBits(QSerialPort::Data8) &&
      port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
      port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!configured) {
    lastOpenError_ = OpenErrorText();
    port_.close();
    port_.clearError();
    return false;
  }
  // The modem lines cannot be set on every device (a pseudo-terminal refuses
  // them); the link works without them, so a refusal is not fatal.
  port_.setDataTerminalReady(true);
  port_.setRequestToSend(false);
#ifdef Q_OS_WIN
  // The line does not watch DSR either; QSerialPort leaves that as another
  // program may have set it. A port that refuses works all the same.
  win::TurnOffDsrWatching(port_.handle());
#endif
  port_.clear(QSerialPort::AllDirections);
  port_.clearError();
  lastOpenError_.clear();
  return true;
}

void QtSerialPort::Close() {
  if (port_.isOpen()) port_.close();
  port_.clearError();
}

bool QtSerialPort::IsOpen() const {
  return port_.isOpen();
}

bool QtSerialPort::Send(const Bytes& data) {
  if (!port_.isOpen()) return false;
  const qint64 written =
      port_.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
  if (written != static_cast<qint64>(data.size())) {
    port_.clearError();
    return false;
  }
  // Let the driver take the whole frame: its line time at 9600 bit/s and a margin.
  const int lineTimeMs = static_cast<int>(data.size() * 10 * 1000 / 9600) + 100;
  QElapsedTimer timer;
  timer.start();
  while (port_.bytesToWrite() > 0) {
    const int left = lineTimeMs - static_cast<int>(timer.elapsed());
    if (left <= 0 || !port_.waitForBytesWritten(left)) break;
  }
  const bool all = port_.bytesToWrite() == 0;
  port_.clearError();
  return all;
}

Bytes QtSerialPort::Read(std::size_t maxCount) {
  Bytes got;
  if (!port_.isOpen()) return got;
  auto take = [&] {
    const qint64 wanted = static_cast<qint64>(maxCount - got.size());
    const QByteArray chunk = port_.read(wanted);
    got.insert(got.end(), chunk.begin(), chunk.end());
    return !chunk.isEmpty();
  };
  take();
  QElapsedTimer sinceLastByte;
  sinceLastByte.start();
  while (got.size() < maxCount) {
    const qint64 left = kInputTimeout.count() - sinceLastByte.elapsed();
    if (left <= 0) break;
    if (!port_.waitForReadyRead(static_cast<int>(left))) {
      const auto error = port_.error();
      port_.clearError();
      // Anything but a plain time-out (the device went away, a hang-up) ends
      // the read at once; the exchange then waits without spinning.
      if (error != QSerialPort::TimeoutError && error != QSerialPort::NoError) break;
      continue;
    }
    if (take()) sinceLastByte.restart();
  }
  return got;
}

bool QtSerialPort::Take(Bytes& got, std::size_t maxCount) {
  const QByteArray chunk = port_.read(static_cast<qint64>(maxCount - got.size()));
  got.insert(got.end(), chunk.begin(), chunk.end());
  return !chunk.isEmpty();
}

Bytes QtSerialPort::ReadAvailable(std::size_t maxCount, Millis wait) {
  Bytes got;
  if (!port_.isOpen() || maxCount == 0) return got;
  if (Take(got, maxCount)) return got;
  // Nothing in QSerialPort's buffer. The wait returns at once when the driver
  // holds bytes already, and at once with an error when the device has gone.
  const bool ready =
      port_.waitForReadyRead(static_cast<int>(std::max<Millis::rep>(wait.count(), 0)));
  port_.clearError();
  if (ready) Take(got, maxCount);
  return got;
}

void QtSerialPort::DiscardInput() {
  if (!port_.isOpen()) return;
  // QSerialPort's own buffer and the driver's input queue alike.
  port_.clear(QSerialPort::Input);
  port_.clearError();
}

}  // namespace ztv
