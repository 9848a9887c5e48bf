#pragma once
// The local archive's schema, version by version: what each version's
// program did to bring a database of the version before up to its own.
//
// Each step is a fixed text, written out in full as it shipped and never
// edited afterwards: a user who upgrades from any old version gets exactly
// what that version's users got. Today's statements (the live minute upsert
// of SqliteArchive.cpp) are never shared with a step here: a later schema
// changes them, never an old step.

#include <vector>

namespace ztv {

// SqliteMigrations()[v] brings a database of version v to v + 1; version 0
// is an empty file. A new version appends its step and raises
// kArchiveSchemaVersion; a database is never taken back. Setting the
// application id and the version number is left to the caller, once after
// the last step.
const std::vector<const char*>& SqliteMigrations();

}  // namespace ztv
