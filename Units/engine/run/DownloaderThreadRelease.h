#pragma once
// The checks of a run that trusts a release key; without one they accept every list. A
// refused list is told in a box (caption "Error") and ends with status MsgCouldNotUpdate,
// published; the run then goes to its final step, having written and removed nothing.
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Before parsing: keeps only the bytes of manifestBody that its signature covers. A stop
// requested meanwhile ends the verification: false, with no box.
bool AcceptListSignature(RunReport& report, const DownloadSettings& settings, std::string& manifestBody,
                         const std::function<bool()>& stopRequested = {});
// After the release element is read: refuses a list older than the installed release (the
// higher of storedTime, from data.dat, and the rollback floor of RollbackFloor.h for
// settings.channel; storedTime alone without withFloor), or expired. With the floor, an
// accepted list's time is recorded as the newest verified when it is.
bool AcceptReleaseTime(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& release,
                       int64_t manifestTime, int64_t storedTime, bool withFloor = true);
// Before the installed release's time is compared: a storedTime (data.dat's) beyond what the
// server's clock (serverTime, 0 when unknown) or the newest list verified for the channel
// allows (StoredTimeBelievable) is not taken: it is set to 0, as if there were no data.dat,
// so the run checks every file and records the list's time. Without a trusted key nothing
// changes.
void DiscardUnbelievableStoredTime(const DownloadSettings& settings, int64_t& storedTime, int64_t serverTime);
// After the release element is read: refuses, as not signed by the publisher, a list that
// does not name the product the updater expects (ReleaseProduct.h).
bool AcceptReleaseProduct(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& release);
// Before the self entry is acted on, and before the check with the entries the run takes:
// refuses, as not signed by the publisher, a list whose entry lacks a well-formed "sha256"
// or "bytes". The signature vouches for what the list says; only these two bind a download
// to the publisher's bytes (an MD5 can be forged to collide) and bound it exactly.
bool AcceptSelfEntry(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& self);
bool AcceptEntries(RunReport& report, const DownloadSettings& settings, const std::vector<File>& list);
// After a complete run: raises the rollback floor to manifestTime when it is newer. Throws
// Exception when the floor cannot be written.
void RaiseRollbackFloor(const DownloadSettings& settings, int64_t manifestTime);
