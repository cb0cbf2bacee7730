#pragma once
// The checks of a run that trusts a release key; without one they accept every list. A
// refused list is told in a box (caption "Error") and ends with status MsgCouldNotUpdate,
// published; the run then goes to its final step, having written and removed nothing.
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>

// Before parsing: keeps only the bytes of manifestBody that its signature covers.
bool AcceptListSignature(RunReport& report, const DownloadSettings& settings, std::string& manifestBody);
// After the release element is read: refuses a list older than the installed release (the
// higher of storedTime, from data.dat, and the rollback floor of RollbackFloor.h), or
// expired.
bool AcceptReleaseTime(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& release,
                       int64_t manifestTime, int64_t storedTime);
// After a complete run: raises the rollback floor to manifestTime when it is newer. Throws
// Exception when the floor cannot be written.
void RaiseRollbackFloor(const DownloadSettings& settings, int64_t manifestTime);
