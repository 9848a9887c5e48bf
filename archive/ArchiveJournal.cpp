#include "ArchiveJournal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ztv {

namespace {

#ifdef _WIN32
int ProcessId() { return _getpid(); }
#else
int ProcessId() { return static_cast<int>(getpid()); }
#endif

// Appends `text` to the journal in one write, so that lines of processes
// writing at once never mix and a process killed midway leaves whole lines.
// The journal is never the archive's file: its descriptor holds no lock of
// the database's.
void Append(const std::string& path, const std::string& text) {
#ifdef _WIN32
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, text.data(), text.size());
  static_cast<void>(written);  // a journal that cannot be written only loses lines
  ::close(fd);
#endif
}

class JournaledArchive final : public IArchive {
 public:
  JournaledArchive(std::unique_ptr<IArchive> archive, std::string path)
      : archive_(std::move(archive)), path_(std::move(path)) {}

  ArchiveStoreResult Store(const std::vector<ArchivedReading>& readings) override {
    ArchiveStoreResult result = archive_->Store(readings);
    if (!result.status.Ok() || readings.empty()) return result;
    const std::string pid = std::to_string(ProcessId());
    std::string text;
    for (const ArchivedReading& r : readings) {
      const long long address = (r.address[0] << 16) | (r.address[1] << 8) | r.address[2];
      text += pid + ' ' + std::to_string(address) + ' ' +
              std::to_string(ArchiveSourceCode(r.source)) + ' ' +
              std::to_string(ArchiveStampMs(r.stamp)) + '\n';
    }
    Append(path_, text);
    return result;
  }
  ArchiveStatus Instruments(std::vector<ArchiveInstrumentSummary>& out) override {
    return archive_->Instruments(out);
  }
  ArchiveStatus Readings(const ArchiveQuery& query, std::vector<ArchivedReading>& out) override {
    return archive_->Readings(query, out);
  }
  ArchiveCheckResult Check() override { return archive_->Check(); }

 private:
  std::unique_ptr<IArchive> archive_;
  std::string path_;
};

}  // namespace

std::unique_ptr<IArchive> WithJournal(std::unique_ptr<IArchive> archive) {
  const char* path = std::getenv("ZTV_ARCHIVE_JOURNAL");
  if (!archive || !path || !*path) return archive;
  return std::make_unique<JournaledArchive>(std::move(archive), path);
}

}  // namespace ztv
