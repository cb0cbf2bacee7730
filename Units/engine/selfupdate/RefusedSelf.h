#pragma once
// The new updaters that could not start in an installation: their digests, kept in the
// user's state folder beside the rollback floor (RollbackFloor.h), outside the
// installation, so that no release can clear them. A self entry with a refused digest is
// not taken again; one with another digest is taken as usual.
#include <string>

// The file for an installation folder (absolute, final "/").
std::string RefusedSelfPath(const std::string& installFolder);
// Whether digest (32 hex digits, any case) is refused for the installation: recorded in
// its file, or the journal of a trial that failed and is not settled yet says so.
bool IsRefusedSelf(const std::string& installFolder, const std::string& digest);
// Adds digest; throws Exception when the file cannot be written.
void RecordRefusedSelf(const std::string& installFolder, const std::string& digest);
