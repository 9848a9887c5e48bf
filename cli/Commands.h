#pragma once
// The commands of ztv-cli: each drives the same operation as the window does,
// through the console's implementations of its interfaces, and reports what
// the operation's result says. Everything they need of the world comes from
// the environment, so each runs as well on a fake instrument as on a port.

#include <string>

#include "ArchiveRecorder.h"
#include "Arguments.h"
#include "CommandEnvironment.h"
#include "CommandSession.h"
#include "DeviceChoice.h"
#include "OperationResults.h"

namespace ztv::cli {

// Runs the command of a good command line; returns the exit status.
int RunCommand(const Options& options, ICommandEnvironment& env);

// The commands, one file each. All but `ports` run on a session with the
// device chosen.
int Ports(const Options& options, ICommandEnvironment& env);
int SetClock(const Options& options, ICommandEnvironment& env, CommandSession& session);
int Banks(const Options& options, ICommandEnvironment& env, CommandSession& session);
int Export(const Options& options, ICommandEnvironment& env, CommandSession& session);
int Read(const Options& options, ICommandEnvironment& env, CommandSession& session);
int Log(const Options& options, ICommandEnvironment& env, CommandSession& session);
int Archive(const Options& options, ICommandEnvironment& env);

// The archive file the command uses: --archive, else the user's. Empty when
// the system gives no place for it.
std::string ArchivePathOf(const Options& options, ICommandEnvironment& env);
// The recorder that keeps what export, read and log read, or null when the
// archive is off (--no-archive, or "Архив" switched off in the window and no
// --archive given).
std::unique_ptr<ArchiveRecorder> MakeArchiveRecorder(const Options& options,
                                                     ICommandEnvironment& env);
// A failure of the archive, as a warning: "ztv-cli: архив не пополнен: ...".
std::string ArchiveWarningText(const ArchiveStatus& status);
// Where a damaged archive was moved aside, said once.
std::string ArchiveMovedAsideText(const std::string& movedTo);

// The bank list of `banks` and `export --all`, with its progress line on Err.
BankListResult ListBanks(const Options& options, ICommandEnvironment& env, CommandSession& session,
                         const IRegionalSettings& regional);
// 130 when Ctrl+C stopped the list, 1 when it failed or a bank did not
// answer, else 0.
int ExitStatus(const BankListResult& result);

// An exit status for an operation that did not end Done: 130 when cancelled,
// else 1.
int ExitStatus(const OperationEnd& end);

// A usage error in the user's words, "ztv-cli: " first, on Err; returns 2.
int UsageError(ICommandEnvironment& env, const std::string& text);

}  // namespace ztv::cli
