#pragma once
// What the .xlsx workbook (XlsxWorkbook) and ztv-cli's output files need of
// the disk, for UTF-8 paths, with the system's own reasons. One file per
// system.

#include <memory>
#include <string>

namespace ztv {

// Makes `folder` and the missing folders above it. Throws Exception
// "не удалось создать папку <folder>: <reason>" for the first one that cannot
// be made, or "нет папки <folder>: <reason>" when `folder` is no folder.
void MakeFoldersOnDisk(const std::string& folder);

// Opens the existing file at `path` for writing, emptied, and closes it: the
// system's reason when it cannot, else empty.
std::string FileWriteError(const std::string& path);

// Removes the file at `path`, if it can.
void RemoveFileOnDisk(const std::string& path) noexcept;

// Puts the file `from` in the place of `to`, replacing a file there: the
// system's reason when it cannot, else empty.
std::string ReplaceFileOnDisk(const std::string& from, const std::string& to);

// What a path names, links followed: nothing, a regular file, a folder, or
// a special file (a device, a FIFO, a socket) that is written in place and
// never removed or replaced. Windows tells only the first three apart.
enum class PathKind { Missing, RegularFile, Folder, Special };
PathKind PathKindOnDisk(const std::string& path);

// Writes `bytes` into the existing file at `path` in place, as a shell's
// ">" would: opened for writing (a FIFO waits for its reader), emptied where
// the file can be emptied, never unlinked or renamed over. Throws Exception
// "не удалось записать файл <path>: <reason>".
void WriteInPlaceOnDisk(const std::string& path, const std::string& bytes);

// The whole of the file `from` written into `to` in place (WriteInPlaceOnDisk):
// the system's reason when it cannot, else empty.
std::string CopyInPlaceOnDisk(const std::string& from, const std::string& to);

// The C locale's numbers for this thread while it lives: the library writes
// the numbers of the file with printf, which would put the user's decimal
// comma into them.
class CNumbersOnThisThread {
 public:
  CNumbersOnThisThread();
  ~CNumbersOnThisThread();
  CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
  CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace ztv
