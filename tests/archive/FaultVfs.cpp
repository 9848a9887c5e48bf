/*
 * Wraps SQLite's default VFS so a test can fail one chosen write or sync. Each file SQLite opens
 * gets the wrapped file placed right after our own struct, and each method hands the call to it.
 * Write and Sync count calls in one shared State across every file, and when the armed count is
 * reached they return an error once instead of the real call; a short write returns it after
 * writing half. The constructor registers the wrapper as the default VFS and the destructor
 * restores the base; Arm resets the counts.
 */
#include "FaultVfs.h"

namespace ztv::test {

namespace {

// Shared by every open file, so counts run across the database, journal and WAL alike; fired keeps
// the fault to one time per Arm.
struct State {
  FaultVfs::Fault fault = FaultVfs::Fault::None;
  int nth = 0;
  int writes = 0;
  int syncs = 0;
  bool fired = false;
};
State state;

sqlite3_vfs* base = nullptr;  // the default VFS this one wraps
sqlite3_vfs wrapper;

// Our file, and the wrapped VFS's file right behind it.
struct File {
  sqlite3_file file;
  sqlite3_file* inner;
};

// The wrapped file sits right after File in the block SQLite allocates, sized by szOsFile in the
// constructor.
sqlite3_file* Inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

int Close(sqlite3_file* f) { return Inner(f)->pMethods->xClose(Inner(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return Inner(f)->pMethods->xRead(Inner(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  ++state.writes;
  // SyncIoError is excluded so a sync fault never touches writes; the count is 1-based, so with
  // nth 3 the first two writes pass through and the third fails.
  const bool fail = state.fault != FaultVfs::Fault::None &&
                    state.fault != FaultVfs::Fault::SyncIoError && !state.fired &&
                    state.writes == state.nth;
  if (!fail) return Inner(f)->pMethods->xWrite(Inner(f), buffer, amount, offset);
  state.fired = true;
  if (state.fault == FaultVfs::Fault::WriteDiskFull) return SQLITE_FULL;
  if (state.fault == FaultVfs::Fault::ShortWrite) {
    // Half the bytes land, rounded down (4096 asked, 2048 written), then SQLITE_FULL reports the
    // write as stopped short.
    Inner(f)->pMethods->xWrite(Inner(f), buffer, amount / 2, offset);
    return SQLITE_FULL;
  }
  return SQLITE_IOERR_WRITE;
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Inner(f)->pMethods->xTruncate(Inner(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  ++state.syncs;
  if (state.fault == FaultVfs::Fault::SyncIoError && !state.fired && state.syncs == state.nth) {
    state.fired = true;
    return SQLITE_IOERR_FSYNC;
  }
  return Inner(f)->pMethods->xSync(Inner(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Inner(f)->pMethods->xFileSize(Inner(f), size);
}
int Lock(sqlite3_file* f, int level) { return Inner(f)->pMethods->xLock(Inner(f), level); }
int Unlock(sqlite3_file* f, int level) { return Inner(f)->pMethods->xUnlock(Inner(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Inner(f)->pMethods->xFileControl(Inner(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Inner(f)->pMethods->xSectorSize(Inner(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Inner(f)->pMethods->xShmMap(Inner(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Inner(f)->pMethods->xShmLock(Inner(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Inner(f)->pMethods->xShmBarrier(Inner(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
  return Inner(f)->pMethods->xShmUnmap(Inner(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Inner(f)->pMethods->xFetch(Inner(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return Inner(f)->pMethods->xUnfetch(Inner(f), offset, page);
}

// Version 3, so SQLite may call the shared-memory and memory-map entries, which pass on to the
// wrapped file.
const sqlite3_io_methods kMethods = {
    3,        Close,   Read,      Write,      Truncate,   Sync,   FileSize,
    Lock,     Unlock,  CheckReservedLock,     FileControl,        SectorSize,
    DeviceCharacteristics,        ShmMap,     ShmLock,    ShmBarrier,
    ShmUnmap, Fetch,   Unfetch,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  // The first byte past File, where szOsFile reserved base->szOsFile bytes for the base's own
  // file.
  file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
  // Stays null unless the wrapped file got methods, so SQLite never calls ours on a file the base
  // left without them.
  file->file.pMethods = nullptr;
  const int rc = base->xOpen(base, name, file->inner, flags, outFlags);
  // The wrapped file's methods are always there once it is open, even a
  // version below 3: SQLite asks ours, and ours pass on only what it has.
  if (file->inner->pMethods) file->file.pMethods = &kMethods;
  return rc;
}

}  // namespace

FaultVfs::FaultVfs() {
  base = sqlite3_vfs_find(nullptr);
  // Copies every entry of the base, so only the name, the file size and xOpen differ.
  wrapper = *base;
  wrapper.zName = "ztv-faults";
  wrapper.pNext = nullptr;
  // Room for File followed by the base's file.
  wrapper.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
  wrapper.xOpen = Open;
  // Counts start at zero with no fault until Arm is called.
  state = {};
  // The 1 makes this the default VFS, so OpenArchive uses it without being told.
  sqlite3_vfs_register(&wrapper, 1);
}

FaultVfs::~FaultVfs() {
  sqlite3_vfs_unregister(&wrapper);
  // Registering the base again as the default restores the VFS that sqlite3_vfs_find returned in
  // the constructor.
  sqlite3_vfs_register(base, 1);
}

void FaultVfs::Arm(Fault fault, int nth) {
  // Clears writes, syncs and fired, so Writes() and Syncs() after a run count only that run.
  state = {};
  state.fault = fault;
  state.nth = nth;
}

int FaultVfs::Writes() const { return state.writes; }
int FaultVfs::Syncs() const { return state.syncs; }
bool FaultVfs::Fired() const { return state.fired; }

}  // namespace ztv::test
