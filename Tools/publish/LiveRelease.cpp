/*
 * Publishes a whole release into a subfolder of an existing one and then edits that one's
 * files.xml to point to it, or changes just the share in such a pointer. The main list must
 * already exist. It is edited last, once the inner release is written and its list hashed, so a
 * publishRelease that throws leaves the old pointer in place.
 */
#include "LiveRelease.h"

#include "ReleaseManifest.h"
#include "ReleasePointerEdit.h"
#include "ReleaseSigning.h"
#include "StorageTarget.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/ReleasePointers.h"
#include "Units/engine/manifest/Sha256.h"

#include <cstdio>

namespace {

std::vector<std::unique_ptr<ReleaseSigner>> Signers(const PublishOptions& options)
{
    std::vector<std::unique_ptr<ReleaseSigner>> signers;
    for (const std::string& key : options.signKeys)
        signers.push_back(std::make_unique<ReleaseSigner>(key));
    return signers;
}

std::string MainList(const PublishOptions& options)
{
    const std::string list = options.outDir + "/files.xml";
    if (!FileExists(list))
        throw Exception(options.outDir + " holds no release: publish GAME_DIR " + options.outDir + " first");
    return list;
}

} // namespace

void PublishPointedRelease(const PublishOptions& options, const std::function<void(const PublishOptions&)>& publishRelease)
{
    const std::string main = MainList(options);
    const auto signers = Signers(options);
    // Fixed once here, because it names the folder and is also the inner release's own time.
    const int64_t timestamp = options.timestamp.value_or(TimestampNow());
    // Checked before publishRelease runs, so a refused release leaves no folder behind.
    if (!ManifestIsNewer(timestamp, ReleaseListTime(main)))
        throw Exception("the release in " + options.outDir + " is not older than this one: a "
            + (options.candidateShare ? std::string("candidate") : std::string("next release")) + " must be newer");
    // The caller must have set candidateShare or nextLive: without the first, the second is
    // dereferenced below.
    const bool candidate = options.candidateShare.has_value();
    const std::string folder = std::string(candidate ? "rollout/" : "next/") + TimestampText(timestamp) + "/";
    PublishOptions inner = options;
    inner.outDir = options.outDir + "/" + folder;
    // The pointer's text needs the folder's closing slash; the directory name goes without it.
    inner.outDir.pop_back();
    inner.timestamp = timestamp;
    // With both cleared, publishRelease is given an ordinary release rather than another pointed
    // one.
    inner.candidateShare.reset();
    inner.nextLive.reset();
    // In a bucket, the release lies below the prefix as it lies below OUT_DIR.
    if (inner.to)
        inner.to = StorageSubPrefix(*inner.to, folder);
    publishRelease(inner);

    // Hashed from the finished file, since the pointer has to match the exact bytes of the inner
    // list.
    const std::string sha256 = Sha256Text(Sha256Of(ReadWholeFile(inner.outDir + "/files.xml")));
    if (candidate) {
        EditReleaseList(main, {{"candidate", folder + "files.xml"}, {"candidate_sha256", sha256},
            {"share", std::to_string(*options.candidateShare)}}, signers);
        std::printf("publish: candidate %sfiles.xml, followed by %s %% of installations\n", folder.c_str(),
            SharePercentText(*options.candidateShare).c_str());
    } else {
        EditReleaseList(main, {{"next", folder + "files.xml"}, {"next_sha256", sha256},
            {"live", std::to_string(*options.nextLive)}}, signers);
        std::printf("publish: next release %sfiles.xml, live at %lld\n", folder.c_str(), static_cast<long long>(*options.nextLive));
    }
}

void ChangeCandidateShare(const PublishOptions& options)
{
    const std::string main = MainList(options);
    if (ReleaseAttribute(main, "candidate").empty())
        throw Exception(main + " names no candidate: publish GAME_DIR " + options.outDir + " --candidate PERCENT first");
    // Only the share is passed as an edit, so the candidate and its hash are not named here.
    EditReleaseList(main, {{"share", std::to_string(*options.share)}}, Signers(options));
    std::printf("publish: the candidate is followed by %s %% of installations%s\n", SharePercentText(*options.share).c_str(),
        *options.share == 0 ? " (halted)" : "");
}
