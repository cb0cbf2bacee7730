/*
 * Gates a run on its list's signature and then on its release time; with no trusted key set, both
 * let the run go on. A refusal is shown, published as the run's status and returned as false.
 */
#include "Units/engine/DownloaderThread.h"

#include "Platform/Dialogs.h"
#include "Units/engine/ReleaseSignature.h"

#include <ctime>

namespace {

bool Refuse(TDownloaderThread& run, ListRefusal refusal)
{
    MessageBox(RefusalText(refusal), u"Error", MsgIcon::Error);
    run.SetStatus(MsgCouldNotUpdate);
    run.Publish();
    return false;
}

} // namespace

bool AcceptListSignature(TDownloaderThread& run)
{
    if (run.settings.trustedKey.empty())
        return true;
    const std::optional<size_t> length = SignedLength(run.manifestBody, run.settings.trustedKey);
    if (!length)
        return Refuse(run, ListRefusal::NotSigned);
    // Only what the publisher signed is ever parsed.
    run.manifestBody.resize(*length);
    return true;
}

bool AcceptReleaseTime(TDownloaderThread& run, const pugi::xml_node& release, int64_t manifestTime)
{
    if (run.settings.trustedKey.empty())
        return true;
    // storedTime must hold a value by now.
    const ListRefusal refusal = CheckReleaseTime(release, manifestTime, *run.storedTime, std::time(nullptr));
    // Refuse runs only for a real refusal, and its false becomes the result.
    return refusal == ListRefusal::None || Refuse(run, refusal);
}
