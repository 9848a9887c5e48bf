// ztv-sim: a ZTV instrument on a pseudo-terminal.
//
// The program owns the pty's master side and keeps one slave descriptor of
// its own open for the whole run, so the line never hangs up when a client
// closes the device (clients open and close it around every exchange) and
// the master never reports EIO in a loop. The slave is raw: nothing is echoed
// or translated.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "FrameAssembler.h"
#include "Instrument.h"
#include "LineTiming.h"
#include "Options.h"
#include "RecordStore.h"

namespace {

using namespace ztv;
using namespace ztv::sim;
using SteadyClock = std::chrono::steady_clock;

// A self-pipe: OnSignal writes one byte to the write end and the main loop polls the read end, so
// a signal ends the run at the next poll instead of inside the handler. Both ends are made
// non-blocking, so a full pipe never stalls the handler.
int gSignalPipe[2] = {-1, -1};

// Only async-signal-safe work is done here: one write, with errno saved and restored so the
// interrupted code still sees its own value. A failed write is ignored, because a byte already
// waiting in a full pipe wakes the loop just the same.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  const ssize_t written = write(gSignalPipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

// Messages and the request log.
class Logger {
 public:
  Logger(std::FILE* file, bool quiet) : file_(file), quiet_(quiet) {}
  // Every line goes to the log file when one was opened, and also to stderr through Note unless
  // quiet is set.
  void Line(const std::string& line) {
    if (file_ != nullptr) {
      std::fputs(line.c_str(), file_);
      std::fputc('\n', file_);
      // Flushing after each line keeps the log complete up to the last request if the process is
      // killed.
      std::fflush(file_);
    }
    Note(line);
  }
  void Note(const std::string& text) {
    if (!quiet_) std::fprintf(stderr, "ztv-sim: %s\n", text.c_str());
  }

 private:
  std::FILE* file_;
  bool quiet_;
};

// A reply on its way out: byte i reaches the client at line.Delivery(start, i).
struct Outgoing {
  Bytes bytes;
  // Milliseconds since the run started, on the same steady clock as elapsedMs; sent counts the
  // bytes already written to the master.
  double startMs = 0;
  std::size_t sent = 0;
};

DateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  DateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // tm_sec may be 60 during a leap second, so it is clamped to 59 to stay a valid second.
  t.second = std::min(local.tm_sec, 59);
  // The milliseconds come from the same system_clock reading as the seconds, so the two parts
  // belong to one instant.
  t.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

// A symbolic link already at the path is replaced, but any other kind of file makes this return
// false with the reason in error, so a real file is never removed.
bool MakeLink(const std::string& link, const std::string& device, std::string& error) {
  struct stat info {};
  if (lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      error = "--link: " + link + " exists and is not a symbolic link";
      return false;
    }
    unlink(link.c_str());  // left over from an earlier run
  }
  if (symlink(device.c_str(), link.c_str()) != 0) {
    error = "--link: cannot create " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The link is removed only while it still points at this run's device, so a link that another run
// has since pointed elsewhere is kept.
void RemoveLink(const std::string& link, const std::string& device) {
  std::vector<char> target(4096);
  const ssize_t size = readlink(link.c_str(), target.data(), target.size() - 1);
  if (size > 0 && std::string(target.data(), static_cast<std::size_t>(size)) == device) {
    unlink(link.c_str());
  }
}

// Returns 2 when the data file or log file cannot be used, 1 when the pty, the pipe or the link
// cannot be set up, and 0 after a normal end.
int Run(const SimOptions& options) {
  RecordStore store;
  try {
    store = options.dataFile.empty() ? BuiltInSample() : LoadDataFile(options.dataFile);
  } catch (const DataFileError& error) {
    std::fprintf(stderr, "ztv-sim: %s\n", error.what());
    return 2;
  }

  std::FILE* logFile = nullptr;
  if (!options.logFile.empty()) {
    logFile = std::fopen(options.logFile.c_str(), "w");
    if (logFile == nullptr) {
      std::fprintf(stderr, "ztv-sim: --log: cannot open %s: %s\n", options.logFile.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  Logger log(logFile, options.quiet);

  int master = -1;
  int slave = -1;
  char name[256] = {};
  // openpty writes the slave's path into name; that path is what clients open and what --link
  // points at.
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "ztv-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string device = name;
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  // The settings are made on the slave this program keeps open, so a client that opens the device
  // later finds it still raw.
  tcsetattr(slave, TCSANOW, &raw);
  // A non-blocking master makes a write to a full line fail with EAGAIN instead of stopping the
  // loop.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);

  if (pipe(gSignalPipe) != 0) {
    std::fprintf(stderr, "ztv-sim: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  for (int fd : gSignalPipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a signal interrupts poll with EINTR; the loop then goes round and finds the
  // byte in the pipe.
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (!options.link.empty()) {
    std::string error;
    if (!MakeLink(options.link, device, error)) {
      std::fprintf(stderr, "ztv-sim: %s\n", error.c_str());
      return 1;
    }
  }

  std::printf("ztv-sim: %s\n", device.c_str());
  if (!options.link.empty()) std::printf("ztv-sim: link %s\n", options.link.c_str());
  std::fflush(stdout);

  const auto started = SteadyClock::now();
  const auto elapsedMs = [&] {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
  };
  const auto sinceStart = [&] { return Millis(static_cast<long long>(elapsedMs())); };

  InstrumentSettings settings;
  settings.address = options.address;
  settings.anyAddress = options.anyAddress;
  Instrument instrument(std::move(store), settings, FaultPlan(options.faults, options.seed),
                        sinceStart, LocalNow());
  log.Note("instrument " +
           (options.anyAddress ? std::string("at any address") : AddressText(options.address)) +
           ", " + (options.baud ? std::to_string(options.baud) + " baud" : "no line timing") +
           (options.turnaroundMs > 0
                ? ", turnaround " + std::to_string(options.turnaroundMs) + " ms"
                : std::string()) +
           (options.byteGapMs > 0 ? ", byte gap " + std::to_string(options.byteGapMs) + " ms"
                                  : std::string()) +
           (options.chunkMs > 0 ? ", chunks every " + std::to_string(options.chunkMs) + " ms"
                                : std::string()) +
           (options.splitAt > 0 ? ", split after byte " + std::to_string(options.splitAt) +
                                      " for " + std::to_string(options.splitGapMs) + " ms"
                                : std::string()) +
           ", " + (options.dataFile.empty() ? std::string("built-in sample") : options.dataFile) +
           ", " + std::to_string(options.faults.size()) + " fault(s)");

  LineTiming line;
  // Ten bits on the wire per byte (start bit, eight data bits, stop bit): at 9600 baud a byte
  // takes 10000 / 9600 ≈ 1.04 ms. A baud of 0 gives no per-byte time.
  line.byteMs = options.baud > 0 ? 10000.0 / options.baud : 0.0;
  line.turnaroundMs = options.turnaroundMs;
  line.byteGapMs = options.byteGapMs;
  line.chunkMs = options.chunkMs;
  line.splitAt = options.splitAt;
  line.splitGapMs = options.splitGapMs;
  // Without a time limit there is no deadline (-1). A plain double: g++ -O2
  // takes an optional<double> here for maybe-uninitialized and -Werror stops.
  const double deadline =
      options.timeLimit ? static_cast<double>(options.timeLimit->count()) : -1.0;
  FrameAssembler assembler;
  std::deque<Outgoing> outgoing;
  // Each reply's start is worked out from this, so a second reply follows the first on the line
  // instead of overlapping it.
  double lineFreeAt = 0;  // when the last queued reply has left

  while (true) {
    double now = elapsedMs();
    if (deadline >= 0 && now >= deadline) {
      log.Note("time limit reached");
      break;
    }

    // Send what is due and work out how long to sleep.
    double wakeAt = deadline;
    // wakeAt below 0 means no wake time yet; wakeBy keeps the earliest time asked for.
    const auto wakeBy = [&](double at) { wakeAt = wakeAt < 0 ? at : std::min(wakeAt, at); };
    while (!outgoing.empty()) {
      Outgoing& job = outgoing.front();
      if (now < job.startMs) {
        wakeBy(job.startMs);
        break;
      }
      std::size_t due = job.sent;
      // Counts how many bytes of the front reply have reached their delivery time; only those are
      // written, which paces output byte by byte.
      while (due < job.bytes.size() && line.Delivery(job.startMs, due, job.bytes.size()) <= now) {
        ++due;
      }
      if (due > job.sent) {
        const ssize_t written = write(master, job.bytes.data() + job.sent, due - job.sent);
        if (written > 0) {
          // A partial write advances sent by what the master took; the rest stays due.
          job.sent += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
          // Nobody reads the line and its buffer is full: drop what waits there.
          tcflush(slave, TCIFLUSH);
          log.Note("line buffer full: discarded bytes nobody read");
          wakeBy(now + 10);
          break;
        } else if (written < 0 && errno != EINTR) {
          log.Note(std::string("write failed: ") + std::strerror(errno));
          outgoing.pop_front();
          continue;
        }
      }
      if (job.sent == job.bytes.size()) {
        outgoing.pop_front();
        continue;
      }
      // If a partial write left due bytes behind, the loop retries in 1 ms; otherwise it sleeps
      // until the next byte's delivery time.
      wakeBy(job.sent < due ? now + 1 : line.Delivery(job.startMs, job.sent, job.bytes.size()));
      break;
    }
    int timeout = -1;
    // Rounding up keeps the loop from waking just before a byte is due and spinning. A timeout of
    // -1 makes poll wait for input or a signal only.
    if (wakeAt >= 0) timeout = static_cast<int>(std::ceil(std::max(0.0, wakeAt - now)));

    pollfd fds[2] = {{master, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      log.Note(std::string("poll failed: ") + std::strerror(errno));
      break;
    }
    // The signal is checked before input, so nothing is answered once a stop has been asked for.
    if (fds[1].revents & POLLIN) {
      log.Note("signal received, ending");
      break;
    }
    if (fds[0].revents & POLLIN) {
      std::uint8_t buffer[4096];
      const ssize_t size = read(master, buffer, sizeof buffer);
      if (size > 0) {
        now = elapsedMs();
        const Millis at(static_cast<long long>(now));
        const Bytes chunk(buffer, buffer + size);
        // One chunk can give several events, or none while a frame is still incomplete. Non-frame
        // events are only logged.
        for (const LineEvent& event : assembler.Feed(chunk, at)) {
          if (event.kind != LineEvent::Kind::Frame) {
            log.Line(LogLine(at, event));
            continue;
          }
          const Answer answer = instrument.Handle(event.bytes);
          log.Line(LogLine(at, answer));
          if (answer.reply.empty()) continue;
          // The start comes from the arrival time, the request's length, the instrument's delay
          // and lineFreeAt, and lineFreeAt then moves to the end of this reply.
          const double start = line.ReplyStart(
              now, event.bytes.size(), static_cast<double>(answer.delay.count()), lineFreeAt);
          lineFreeAt = line.LineFree(start, answer.reply.size());
          outgoing.push_back({answer.reply, start, 0});
          if (answer.again) {
            // The same bytes again once the line has been idle that long.
            const double again = lineFreeAt + static_cast<double>(answer.again->count());
            lineFreeAt = line.LineFree(again, answer.reply.size());
            outgoing.push_back({answer.reply, again, 0});
          }
        }
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Should not happen while our own slave is open; never spin on it.
      poll(&fds[1], 1, 100);
    }
  }

  // The link is removed before the descriptors are closed, while the device name is still this
  // run's.
  if (!options.link.empty()) RemoveLink(options.link, device);
  close(slave);
  close(master);
  if (logFile != nullptr) std::fclose(logFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  try {
    // Only the arguments after the program name are parsed; a UsageError ends the run with code 2.
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "ztv-sim: %s\nTry 'ztv-sim --help'.\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  return Run(options);
}
