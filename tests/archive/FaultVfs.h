#pragma once
// An SQLite VFS for tests that fails on purpose: it wraps the default VFS
// and makes its Nth write or sync (counted over every file SQLite writes:
// the database, its -wal, a journal) fail as a disk would: an I/O error, a
// full disk, or a short write (half of the bytes written, then a full disk,
// as SQLite's own VFS reports a write that stopped short). Installed as the
// default VFS while it lives, so that OpenArchive goes through it unchanged.

#include <sqlite3.h>

namespace ztv::test {

class FaultVfs {
 public:
  enum class Fault { None, WriteIoError, WriteDiskFull, ShortWrite, SyncIoError };

  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Fails the `nth` write (or sync, for SyncIoError) from now on, once; the
  // counts start again at 0.
  void Arm(Fault fault, int nth);
  int Writes() const;
  int Syncs() const;
  bool Fired() const;
};

}  // namespace ztv::test
