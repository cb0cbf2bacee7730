#include "Units/engine/run/DownloaderThreadRelease.h"

#include "Platform/Dialogs.h"
#include "Units/engine/manifest/ReleaseSignature.h"

#include <ctime>

namespace {

bool Refuse(RunReport& report, ListRefusal refusal)
{
    MessageBox(RefusalText(refusal), u"Error", MsgIcon::Error);
    report.SetStatus(MsgCouldNotUpdate);
    report.Publish();
    return false;
}

} // namespace

bool AcceptListSignature(RunReport& report, const DownloadSettings& settings, std::string& manifestBody)
{
    if (settings.trustedKey.empty())
        return true;
    const std::optional<size_t> length = SignedLength(manifestBody, settings.trustedKey);
    if (!length)
        return Refuse(report, ListRefusal::NotSigned);
    // Only what the publisher signed is ever parsed.
    manifestBody.resize(*length);
    return true;
}

bool AcceptReleaseTime(RunReport& report, const DownloadSettings& settings, const pugi::xml_node& release,
                       int64_t manifestTime, int64_t storedTime)
{
    if (settings.trustedKey.empty())
        return true;
    const ListRefusal refusal = CheckReleaseTime(release, manifestTime, storedTime, std::time(nullptr));
    return refusal == ListRefusal::None || Refuse(report, refusal);
}
