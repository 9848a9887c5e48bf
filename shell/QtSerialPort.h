#pragma once
// The serial port of the tool, over QSerialPort: 9600 8N1, no flow control,
// DTR on and RTS off while open, reads that end after 500 ms of silence.

#include <QSerialPort>

#include "LinkPorts.h"

namespace ztv {

class QtSerialPort final : public ISerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;

  void SetPortName(const std::string& name) override;
  std::string PortName() const override;
  bool Open() override;
  void Close() override;
  bool IsOpen() const override;
  bool Send(const Bytes& data) override;
  Bytes Read(std::size_t maxCount) override;

  // Why the last open failed, for diagnostics.
  QString LastOpenError() const { return lastOpenError_; }

 private:
  QSerialPort port_;
  QString lastOpenError_;
};

}  // namespace ztv
