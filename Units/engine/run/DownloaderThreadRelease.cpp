/*
 * Puts a fetched list through its checks in stages: the signature on the raw bytes, then product
 * and time from the release element, then the digests and sizes of the entries. Without a trusted
 * key each check lets the list pass. Two times are kept per key and channel: the newest verified
 * one rises as soon as a list is accepted, the rollback floor only when RaiseRollbackFloor is
 * called after a complete run.
 */
#include "Units/engine/run/DownloaderThreadRelease.h"

#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/run/RollbackFloor.h"

#include <algorithm>
#include <ctime>

namespace {

// Gives false in every case, so that a check can tell the refusal and return it in one statement.
bool Refuse(RunReport& report, ListRefusal refusal)
{
    report.Tell({RefusalText(refusal), report.Caption(), MsgIcon::Error});
    report.SetStatus(MsgCouldNotUpdate);
    report.Publish();
    return false;
}

// The installation is the updater's own folder, the one data.dat is written beside.
std::string FloorPath(const DownloadSettings& settings)
{
    return RollbackFloorPath(ExtractFilePath(ExeName()), settings.trustedKey, settings.channel);
}

std::string NewestPath(const DownloadSettings& settings)
{
    return NewestVerifiedPath(ExtractFilePath(ExeName()), settings.trustedKey, settings.channel);
}

} // namespace

bool AcceptListSignature(RunReport& report, const DownloadSettings& settings, std::string& manifestBody,
                         const std::function<bool()>& stopRequested)
{
    if (settings.trustedKey.empty())
        return true;
    const std::optional<size_t> length = SignedLength(manifestBody, settings.trustedKey, stopRequested);
    // A missing length means either a bad signature or a verification cut short, so the stop is
    // asked about again to keep a cancelled run from showing a refusal. The callback is tested
    // first because calling an empty std::function throws.
    if (!length)
        return stopRequested && stopRequested() ? false : Refuse(report, ListRefusal::NotSigned);
    // Only what the publisher signed is ever parsed.
    manifestBody.resize(*length);
    return true;
}

bool AcceptReleaseTime(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& release,
                       int64_t manifestTime, int64_t storedTime, bool withFloor)
{
    if (settings.trustedKey.empty())
        return true;
    // data.dat may have been lowered or removed by whoever can write the installation; the
    // floor in the user's state folder cannot, and the higher of the two holds.
    const int64_t floor = withFloor ? ReadRollbackFloor(FloorPath(settings)) : storedTime;
    // With data.dat at 100 and the floor at 300, the list is measured against 300; with data.dat
    // at 400 it is measured against 400.
    const int64_t installed = ManifestIsNewer(floor, storedTime) ? floor : storedTime;
    const ListRefusal refusal = CheckReleaseTime(release, manifestTime, installed, std::time(nullptr));
    if (refusal != ListRefusal::None)
        return Refuse(report, refusal);
    // Reached only by a list that passed the time check. Staging passes withFloor as false, so the
    // time of a release that is merely being prepared does not become the newest verified one.
    if (withFloor && ManifestIsNewer(manifestTime, ReadRollbackFloor(NewestPath(settings))))
        RecordRollbackFloor(NewestPath(settings), manifestTime);
    return true;
}

// Has to run before AcceptReleaseTime, which takes storedTime as it finds it. The limit is the
// newest verified time and not the floor, since the floor still lags behind when a run accepted a
// list but did not complete.
void DiscardUnbelievableStoredTime(const DownloadSettings& settings, int64_t& storedTime, int64_t serverTime)
{
    // data.dat may also have been raised past any release, which would refuse every list as
    // older for good.
    if (!settings.trustedKey.empty() && !StoredTimeBelievable(storedTime, ReadRollbackFloor(NewestPath(settings)), serverTime))
        storedTime = 0;
}

bool AcceptReleaseProduct(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& release)
{
    if (settings.trustedKey.empty() || ForProduct(release, settings.trustedProduct))
        return true;
    return Refuse(report, ListRefusal::NotSigned);
}

bool AcceptSelfEntry(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& self)
{
    if (settings.trustedKey.empty())
        return true;
    // pugixml gives empty text for a missing attribute, so an absent value and a malformed one are
    // refused by the same test.
    if (Sha256FromText(self.attribute("sha256").value()) && BytesFromText(self.attribute("bytes").value()))
        return true;
    return Refuse(report, ListRefusal::NotSigned);
}

bool AcceptEntries(RunReport& report, const DownloadSettings& settings, const std::vector<File>& list)
{
    if (settings.trustedKey.empty())
        return true;
    // An empty list passes, as there is nothing in it to download.
    if (std::all_of(list.begin(), list.end(), [](const File& entry) { return entry.sha256 && entry.bytes; }))
        return true;
    return Refuse(report, ListRefusal::NotSigned);
}

void RaiseRollbackFloor(const DownloadSettings& settings, int64_t manifestTime)
{
    if (settings.trustedKey.empty())
        return;
    const std::string path = FloorPath(settings);
    // Compared before writing, so the floor only rises: installing a release of time 300 again
    // over a floor of 300 leaves the file untouched.
    if (ManifestIsNewer(manifestTime, ReadRollbackFloor(path)))
        RecordRollbackFloor(path, manifestTime);
}
