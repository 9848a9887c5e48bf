#pragma once
// What went wrong with an archive, in the words every front end says it:
// the window (its status line, the chart's archive tab) and ztv-cli alike.
// A front end puts its own words before it ("Архив недоступен: ",
// "ztv-cli: архив не пополнен: ") and never words it anew.

#include <string>

#include "Archive.h"

namespace ztv {

// What went wrong (empty for Ok). `server` for an archive on a PostgreSQL
// server, where the same kinds mean the server's and its role's troubles.
std::string ArchiveKindText(ArchiveStatus::Kind kind, bool server = false);

// The first words of ArchiveKindText alone, what went wrong and no more
// (empty for Ok): for a line with little room, such as the window's status
// line, with the whole text at hand elsewhere (its tooltip).
std::string ArchiveBriefText(ArchiveStatus::Kind kind);

// ArchiveKindText, then the database's own words in brackets when it gave
// any (empty for Ok).
std::string ArchiveStatusText(const ArchiveStatus& status, bool server = false);

// A damaged archive moved aside whole to `movedTo`, a new one keeping the
// readings from then on: said once, after the front end's own words.
std::string ArchiveMovedAsideNotice(const std::string& movedTo);

// The message of a failure when the system names no folder for the
// per-user archive (DefaultArchivePath is empty).
inline constexpr const char* kNoArchiveFolderText = "система не называет папку для архива";

}  // namespace ztv
