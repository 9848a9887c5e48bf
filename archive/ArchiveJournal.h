#pragma once
// The journal of readings kept: with ZTV_ARCHIVE_JOURNAL naming a file in the
// environment, every reading an archive call has committed is appended to
// that file as one line, after the commit and only when it succeeded:
//   "<pid> <address a*65536+b*256+c> <source 1|2> <stamp ms>"
// It is what a front end was told was kept, in a form a test of several
// processes at once can check against the archive afterwards (the crash
// harness, tests/crash). Without the variable the archive is given back
// unchanged and nothing is written.

#include <memory>

#include "Archive.h"

namespace ztv {

std::unique_ptr<IArchive> WithJournal(std::unique_ptr<IArchive> archive);

}  // namespace ztv
