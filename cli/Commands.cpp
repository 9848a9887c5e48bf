#include "Commands.h"

#include <string_view>
#include <utility>

namespace ztv::cli {

int ExitStatus(const OperationEnd& end) {
  if (end.Done()) return kExitOk;
  return end.ending == Ending::Cancelled ? kExitInterrupted : kExitFailed;
}

int UsageError(ICommandEnvironment& env, const std::string& text) {
  PrintLine(env.Err(), "ztv-cli: " + text);
  return kExitUsage;
}

namespace {

// Standard output that remembers a write which did not get through.
class CheckedStream final : public ITextStream {
 public:
  explicit CheckedStream(ITextStream& stream) : stream_(stream) {}
  bool Write(std::string_view text) override {
    const bool written = stream_.Write(text);
    if (!written) failed = true;
    return written;
  }
  bool failed = false;

 private:
  ITextStream& stream_;
};

// Standard error that says nothing once the program has been told to end,
// and remembers a write which did not get through.
class QuietOnTermination final : public ITextStream {
 public:
  explicit QuietOnTermination(ICommandEnvironment& env) : env_(env) {}
  bool Write(std::string_view text) override {
    if (env_.Terminated()) return true;
    const bool written = env_.Err().Write(text);
    if (!written) failed = true;
    return written;
  }
  bool failed = false;

 private:
  ICommandEnvironment& env_;
};

// The environment, with its standard output checked and its standard error
// quiet once the program has been told to end.
class CheckedOutEnvironment final : public ICommandEnvironment {
 public:
  explicit CheckedOutEnvironment(ICommandEnvironment& env)
      : env_(env), out_(env.Out()), err_(env) {}
  bool OutFailed() const { return out_.failed; }
  bool ErrFailed() const { return err_.failed; }

  ITextStream& Out() override { return out_; }
  ITextStream& Err() override { return err_; }
  bool ProgressLine() override { return env_.ProgressLine(); }
  int TerminalColumns() override { return env_.TerminalColumns(); }
  void CatchInterrupts() override { env_.CatchInterrupts(); }
  int Interrupts() override { return env_.Interrupts(); }
  bool Terminated() override { return env_.Terminated(); }
  std::vector<SerialPortInfo> SerialPorts() override { return env_.SerialPorts(); }
  std::unique_ptr<ISettingsKey> WindowSettings() override { return env_.WindowSettings(); }
  ILocalClock& LocalClock() override { return env_.LocalClock(); }
  IMonotonicClock& Clock() override { return env_.Clock(); }
  const IRegionalSettings& Regional() override { return env_.Regional(); }
  std::vector<RegionalFormats> LogDateForms() override { return env_.LogDateForms(); }
  std::unique_ptr<IDeviceExchange> MakeExchange(const std::string& device, bool fast,
                                                IEscapeProbe& escape,
                                                IStatusLine& status) override {
    return env_.MakeExchange(device, fast, escape, status);
  }
  std::string ArchivePath() override { return env_.ArchivePath(); }
  std::int64_t UtcNowMs() override { return env_.UtcNowMs(); }
  std::unique_ptr<IInputFile> OpenInputFile(const std::string& path) override {
    return env_.OpenInputFile(path);
  }
  bool MakeNewFile(const std::string& path) override { return env_.MakeNewFile(path); }
  bool IsFolder(const std::string& path) override { return env_.IsFolder(path); }
  void StoreFile(const std::string& path, const std::string& text) override {
    env_.StoreFile(path, text);
  }
  bool RemoveFile(const std::string& path) override { return env_.RemoveFile(path); }
  std::unique_ptr<ILogFile> MakeLogFile(const std::string& path) override {
    return env_.MakeLogFile(path);
  }
  std::unique_ptr<ISpreadsheet> MakeWorkbook(
      const std::string& path, const RegionalFormats& formats,
      std::function<void(const std::string& error)> finished) override {
    return env_.MakeWorkbook(path, formats, std::move(finished));
  }

 private:
  ICommandEnvironment& env_;
  CheckedStream out_;
  QuietOnTermination err_;
};

int RunOnSession(const Options& options, ICommandEnvironment& env, CommandSession& session) {
  switch (options.command) {
    case Command::SetClock:
      return SetClock(options, env, session);
    case Command::Banks:
      return Banks(options, env, session);
    case Command::Export:
      return Export(options, env, session);
    case Command::Read:
      return Read(options, env, session);
    case Command::Log:
      return Log(options, env, session);
    case Command::Ports:
    case Command::Archive:
    case Command::None:
      break;
  }
  return kExitUsage;
}

int RunChecked(const Options& options, ICommandEnvironment& env) {
  if (options.command == Command::Ports) return Ports(options, env);
  if (options.command == Command::Archive) return Archive(options, env);
  const auto device = ChooseDevice(options, env);
  if (!device) return kExitUsage;
  env.CatchInterrupts();
  // set-clock and read keep nothing between passes: Ctrl+C cancels their
  // exchange at once. The others end between requests on the first Ctrl+C
  // and cancel the exchange that waits on the second.
  const bool oneExchange = options.command == Command::SetClock || options.command == Command::Read;
  CommandSession session(env, *device, options.fast, oneExchange ? 1 : 2);
  session.WaitForBusyPort(Millis{1000} * PortWaitSeconds(options));
  if (options.command == Command::Export || options.command == Command::Read ||
      options.command == Command::Log) {
    session.KeepInArchive(MakeArchiveRecorder(options, env));
  }
  const int status = RunOnSession(options, env, session);
  // The archive is an extra copy: its failure is said, and changes neither
  // what the command wrote nor its exit status.
  if (const std::string warning = session.ArchiveWarning(); !warning.empty()) {
    PrintLine(env.Err(), warning);
  }
  // A request went unanswered: which port was that, and why that one.
  if (status != kExitOk && status != kExitInterrupted && session.Unanswered() > 0 &&
      !options.json) {
    PrintLine(env.Err(), PortChoiceText(*device));
  }
  return status;
}

}  // namespace

int RunCommand(const Options& options, ICommandEnvironment& env) {
  CheckedOutEnvironment checked(env);
  const int status = RunChecked(options, checked);
  // Told to end: what was written is kept (as after Ctrl+C), quietly.
  if (env.Terminated()) return kExitTerminated;
  // What was to be said on standard error (an outcome, a warning, an error)
  // and did not get through leaves the run short of what was asked as well.
  const bool unsaid = checked.ErrFailed();
  if (!checked.OutFailed()) return status == kExitOk && unsaid ? kExitFailed : status;
  PrintLine(env.Err(), "ztv-cli: не удалось записать на стандартный вывод");
  return status == kExitOk ? kExitFailed : status;
}

}  // namespace ztv::cli
