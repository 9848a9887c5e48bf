#pragma once
// The serial port of the tool, over QSerialPort: 9600 8N1, no flow control,
// DTR on and RTS off while open, reads that end after 500 ms of silence.
// The port's name is kept as given (a device path stays a whole path).

#include <QSerialPort>

#include "LinkInterfaces.h"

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
  std::string LastOpenError() const override { return lastOpenError_; }
  bool LastOpenBusy() const override { return lastOpenBusy_; }
  bool Send(const Bytes& data) override;
  Bytes Read(std::size_t maxCount) override;
  Bytes ReadAvailable(std::size_t maxCount, Millis wait) override;
  void DiscardInput() override;

 private:
  // Moves what QSerialPort holds (at most `maxCount` bytes in all) to `got`.
  bool Take(Bytes& got, std::size_t maxCount);
  // Why the open failed, in the system's words and with a hint for the user.
  std::string OpenErrorText() const;
  // Whether the open failed because another program holds the port.
  bool HeldElsewhere() const;

  QSerialPort port_;
  std::string name_;
  std::string lastOpenError_;
  bool lastOpenBusy_ = false;
};

}  // namespace ztv
