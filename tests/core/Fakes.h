#pragma once
// Fakes for the link's interfaces: a virtual clock and a scripted serial port
// whose reads take virtual time, so reply windows run in microseconds.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "LinkPorts.h"

namespace ztv::test {

class VirtualClock final : public IMonotonicClock {
 public:
  Millis Now() override { return now; }
  void SleepFor(Millis d) override {
    sleeps.push_back(d);
    now += d;
  }
  Millis now{100000};
  std::vector<Millis> sleeps;
};

class FakeStatus final : public IStatusLine {
 public:
  void SetText(const std::string& t) override {
    text = t;
    history.push_back(t);
  }
  std::string Text() const override { return text; }
  std::string text;
  std::vector<std::string> history;
};

class FakeEscape final : public IEscapeProbe {
 public:
  bool EscapeDown() override {
    ++samples;
    return downAtSample && downAtSample(samples);
  }
  int samples = 0;
  std::function<bool(int sample)> downAtSample;
};

// One scripted read: the block it returns and how long it takes.
struct ScriptedRead {
  Bytes block;
  Millis takes{-1};  // -1: the block's line time at 9600 bit/s plus the silence
};

class ScriptedPort final : public ISerialPort {
 public:
  explicit ScriptedPort(VirtualClock& clock) : clock_(clock) {}

  void SetPortName(const std::string& name) override {
    if (!open_) name_ = name;
  }
  std::string PortName() const override { return name_; }
  bool Open() override {
    ++opens;
    if (!openable) return false;
    open_ = true;
    return true;
  }
  void Close() override {
    if (open_) ++closes;
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  bool Send(const Bytes& data) override {
    if (!open_) return false;
    sends.push_back({clock_.now, data});
    if (onSend) onSend(data);
    return true;
  }
  Bytes Read(std::size_t maxCount) override {
    ++reads;
    if (!open_) return {};
    if (reads_.empty()) {
      clock_.now += kInputTimeout + Millis{1};  // silence
      return {};
    }
    ScriptedRead r = reads_.front();
    reads_.pop_front();
    if (r.block.size() > maxCount) r.block.resize(maxCount);
    clock_.now += r.takes.count() >= 0 ? r.takes
                                       : Millis{static_cast<long>(r.block.size() * 10000 / 9600)} +
                                             kInputTimeout + Millis{1};
    return r.block;
  }

  void Script(ScriptedRead r) { reads_.push_back(std::move(r)); }
  void Script(Bytes block) { reads_.push_back({std::move(block), Millis{-1}}); }

  struct Sent {
    Millis at;
    Bytes frame;
  };
  std::vector<Sent> sends;
  int reads = 0;
  int opens = 0;
  int closes = 0;
  bool openable = true;
  std::function<void(const Bytes&)> onSend;

 private:
  VirtualClock& clock_;
  std::deque<ScriptedRead> reads_;
  std::string name_ = "initial";
  bool open_ = false;
};

}  // namespace ztv::test
