#pragma once
// Fakes for the link's interfaces: a virtual clock and a scripted serial port
// whose reads take virtual time, so reply windows run in microseconds.

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LinkInterfaces.h"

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

// Bytes that reach the port at a moment of the virtual clock.
struct Arrival {
  Millis at;
  Bytes bytes;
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
    openTimes.push_back(clock_.now);
    lastBusy_ = heldUntil && clock_.now < *heldUntil;
    if (lastBusy_ || !openable) return false;
    open_ = true;
    // A real port starts empty: what came while it was closed is gone.
    if (lineModel) DropArrivedByNow();
    return true;
  }
  std::string LastOpenError() const override {
    if (lastBusy_) return busyError;
    return openable ? std::string() : openError;
  }
  bool LastOpenBusy() const override { return lastBusy_; }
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
    if (lineModel) return ReadFromLine(maxCount);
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

  // The fast read's view of the line: everything that has arrived by now at
  // once, else the next arrival within `wait` (the clock moves to it), else
  // nothing after `wait`.
  Bytes ReadAvailable(std::size_t maxCount, Millis wait) override {
    ++readAvailables;
    if (!open_ || gone) return {};
    if (arrivals_.empty() || arrivals_.front().at > clock_.now + wait) {
      clock_.now += wait;
      return {};
    }
    clock_.now = std::max(clock_.now, arrivals_.front().at);
    Bytes got;
    while (!arrivals_.empty() && arrivals_.front().at <= clock_.now && got.size() < maxCount) {
      Bytes& next = arrivals_.front().bytes;
      const std::size_t n = std::min(next.size(), maxCount - got.size());
      got.insert(got.end(), next.begin(), next.begin() + static_cast<long>(n));
      next.erase(next.begin(), next.begin() + static_cast<long>(n));
      if (next.empty()) arrivals_.pop_front();
    }
    return got;
  }
  // Drops what has arrived by now, and the scripted reads: a discarded port
  // holds nothing.
  void DiscardInput() override {
    discards.push_back(clock_.now);
    DropArrivedByNow();
    reads_.clear();
  }

  Millis Now() const { return clock_.now; }
  void Script(ScriptedRead r) { reads_.push_back(std::move(r)); }
  void Script(Bytes block) { reads_.push_back({std::move(block), Millis{-1}}); }
  // Bytes that arrive at `at` (kept in the order of their moments).
  void Arrive(Millis at, Bytes bytes) {
    auto it = std::upper_bound(arrivals_.begin(), arrivals_.end(), at,
                               [](Millis t, const Arrival& a) { return t < a.at; });
    arrivals_.insert(it, Arrival{at, std::move(bytes)});
  }
  // The bytes one at a time from `first` on, `apart` from each other.
  void ArriveByteByByte(Millis first, const Bytes& bytes, Millis apart) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Arrive(first + apart * static_cast<long>(i), Bytes{bytes[i]});
    }
  }

  struct Sent {
    Millis at;
    Bytes frame;
  };
  std::vector<Sent> sends;
  int reads = 0;
  int readAvailables = 0;
  std::vector<Millis> discards;
  int opens = 0;
  std::vector<Millis> openTimes;  // when each Open() was called
  int closes = 0;
  bool openable = true;
  std::string openError = "No such file or directory";
  // Another program holds the port until this moment: every Open() before
  // it fails as busy, with `busyError` for its reason.
  std::optional<Millis> heldUntil;
  std::string busyError = "Permission error while locking the device";
  bool gone = false;  // the device has gone: fast reads return nothing at once
  // The normal read from the timed arrivals too, as the real port reads: the
  // bytes that come until 500 ms pass without one (counted from the read's
  // start or the last byte), or `maxCount` of them. Off: the scripted reads.
  bool lineModel = false;
  std::function<void(const Bytes&)> onSend;

 private:
  void DropArrivedByNow() {
    while (!arrivals_.empty() && arrivals_.front().at <= clock_.now) arrivals_.pop_front();
  }
  Bytes ReadFromLine(std::size_t maxCount) {
    Bytes got;
    Millis last = clock_.now;
    while (got.size() < maxCount) {
      if (arrivals_.empty() || arrivals_.front().at > last + kInputTimeout) {
        clock_.now = std::max(clock_.now, last + kInputTimeout + Millis{1});
        return got;
      }
      Arrival& next = arrivals_.front();
      last = std::max(last, next.at);
      clock_.now = std::max(clock_.now, next.at);
      const std::size_t n = std::min(next.bytes.size(), maxCount - got.size());
      got.insert(got.end(), next.bytes.begin(), next.bytes.begin() + static_cast<long>(n));
      next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<long>(n));
      if (next.bytes.empty()) arrivals_.pop_front();
    }
    return got;
  }

  VirtualClock& clock_;
  std::deque<ScriptedRead> reads_;
  std::deque<Arrival> arrivals_;
  std::string name_ = "initial";
  bool open_ = false;
  bool lastBusy_ = false;
};

}  // namespace ztv::test
