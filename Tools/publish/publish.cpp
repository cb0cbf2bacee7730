// publish: turns a game folder into a release for the update server.
//
//   publish GAME_DIR OUT_DIR [--other GLOB]... [--once GLOB]... [--self FILE] [--timestamp HEX]
//           [--sign KEY]... [--expires DAYS] [--product NAME] [--news DIR] [--no-packs] [--no-deltas] [--chunk-objects]
//           [--prune KEEP] [--channel NAME] [--candidate PERCENT | --next LIVE]
//   publish --share PERCENT OUT_DIR [--channel NAME] [--sign KEY]...
//   publish --code-channel PRODUCT CODE
//   publish --keygen DIR
//
// Every file becomes OUT_DIR/<path>.bz2, its pack OUT_DIR/packs/<SHA-256> (ReleasePacks.h)
// and one entry of OUT_DIR/files.xml; small files' packs are grouped into bundles
// (ReleaseBundles.h), large files' chunks also lie in shared chunk objects (ReleaseTables.h). Objects and packs are compressed on all cores;
// files.xml is written last and atomically, so a client never sees a manifest that names
// objects or packs not yet written; then the batch endpoint's name index (BatchNames.h).
#include "BatchNames.h"
#include "LiveRelease.h"
#include "NewsRelease.h"
#include "ObjectStore.h"
#include "PublishOptions.h"
#include "ReleaseBundles.h"
#include "ReleaseLists.h"
#include "ReleaseDeltas.h"
#include "ReleaseManifest.h"
#include "ReleasePacks.h"
#include "ReleaseSigning.h"
#include "ReleaseTables.h"
#include "StoragePrune.h"
#include "StoragePublish.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/Processors.h"
#include "Platform/WorkerGroup.h"
#include "Units/engine/manifest/EntryPath.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/report/DownloadSettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct Job {
    std::string relative; // "/" separators
    ReleaseEntry entry;
    bool reused = false;
};

std::string ManifestPath(const std::string& relative)
{
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The name in quotes, control characters shown as \xNN so that the message stays one line.
std::string Printable(const std::string& name)
{
    std::string text = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// Regular files under gameDir, sorted, skipping outDir when it lies inside.
std::vector<std::string> ListGameFiles(const fs::path& gameDir, const fs::path& outDir)
{
    std::vector<std::string> files;
    const fs::path outCanonical = fs::weakly_canonical(outDir);
    for (auto it = fs::recursive_directory_iterator(gameDir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && fs::weakly_canonical(it->path()) == outCanonical) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        const std::string relative = fs::relative(it->path(), gameDir).generic_string();
        if (relative.find('\\') != std::string::npos || relative.find(':') != std::string::npos)
            throw Exception("cannot publish " + relative + ": \"\\\" and \":\" are not allowed in names");
        // A name the updater would refuse ("a;b" would even split the batch list that names it).
        if (const EntryPathFault fault = CheckEntryPath(relative); fault != EntryPathFault::None)
            throw Exception("cannot publish " + Printable(relative) + ": " + EntryPathFaultText(fault));
        files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ProcessJob(Job& job, const PublishOptions& options, const std::map<std::string, ReleaseEntry>& earlier)
{
    const std::string source = options.gameDir + "/" + job.relative;
    const std::string object = options.outDir + "/" + job.relative + ".bz2";
    // Every entry lists its SHA-256 and size, signed or not: updaters check files by the
    // one and stop a download at the other (and refuse a signed entry without either).
    const FileDigests digests = DigestsOfFile(source, true);
    job.entry.hash = digests.md5;
    job.entry.sha256 = digests.sha256;
    job.entry.bytes = digests.bytes;
    const auto before = earlier.find(job.entry.path);
    std::error_code error;
    if (before != earlier.end() && before->second.hash == job.entry.hash
        && static_cast<int64_t>(fs::file_size(object, error)) == before->second.objectSize && !error) {
        job.entry.objectSize = before->second.objectSize;
        job.reused = true;
        return;
    }
    if (!ForceDirectories(ExtractFilePath(object)))
        throw Exception(ExtractFilePath(object) + ": cannot create folder");
    job.entry.objectSize = CompressFile(source, object);
}

// Runs every job on every processor this process may use; the first error stops the others
// (no job is handed out after it) and is rethrown.
void ProcessAll(std::vector<Job>& jobs, const PublishOptions& options, const std::map<std::string, ReleaseEntry>& earlier)
{
    std::atomic<size_t> next{0};
    WorkerGroup workers(
        UsableProcessors(),
        [&](unsigned) {
            for (size_t i; (i = next++) < jobs.size();)
                ProcessJob(jobs[i], options, earlier);
        },
        [&] { next = jobs.size(); });
    workers.Join();
}

// Gives every entry its pack, writing the packs the release lacks.
void AddPacks(std::vector<Job>& jobs, const PublishOptions& options, const std::map<std::string, ReleaseEntry>& earlier)
{
    std::vector<PackSource> files;
    for (const Job& job : jobs)
        files.push_back(PackSource{options.gameDir + "/" + job.relative, *job.entry.sha256});
    ReleasePacksSummary summary;
    const std::map<Sha256Digest, PackRef> packs = WriteReleasePacks(options.outDir, files, summary);
    for (Job& job : jobs)
        job.entry.pack = packs.at(*job.entry.sha256);
    std::printf("publish: %zu packs (%zu written, %zu unchanged), %zu of %zu new chunks compressed\n",
        summary.written + summary.kept, summary.written, summary.kept, summary.compressed, summary.chunks);
    // The files updaters fetch in batches also lie in bundles (the updater's own file never:
    // it is fetched alone, before anything else).
    std::vector<ReleaseEntry*> bundled;
    for (Job& job : jobs)
        if (!options.self || *options.self != job.relative)
            bundled.push_back(&job.entry);
    // Where releases share objects (storage), unchanged files keep their earlier bundles.
    const ReleaseBundlesSummary bundles =
        WriteReleaseBundles(options.outDir, bundled, LargeFileSize, options.chunkObjects ? &earlier : nullptr);
    std::printf("publish: %zu bundles (%zu written, %zu unchanged)\n", bundles.bundles, bundles.written,
        bundles.bundles - bundles.written);
    // The files updaters fetch through their packs also lie in shared chunk objects.
    if (!options.chunkObjects)
        return;
    const ReleaseTablesSummary tables = WriteReleaseTables(options.outDir, bundled, earlier, LargeFileSize);
    if (tables.tables > 0)
        std::printf("publish: %zu pack tables (%zu written), %zu chunk objects written (%.1f MB)\n", tables.tables,
            tables.written, tables.objects, static_cast<double>(tables.objectBytes) / 1e6);
}

void AddDeltas(std::vector<Job>& jobs, const PublishOptions& options, const std::map<std::string, ReleaseEntry>& earlier)
{
    std::vector<ReleaseEntry*> entries;
    for (Job& job : jobs)
        entries.push_back(&job.entry);
    ReleaseDeltasSummary summary;
    AddReleaseDeltas(options.outDir, entries, earlier, summary);
    if (summary.files > 0)
        std::printf("publish: %zu delta files (%llu bytes for %llu bytes of chunks), %zu of %zu new chunks as deltas\n",
            summary.files, static_cast<unsigned long long>(summary.bytes), static_cast<unsigned long long>(summary.chunkBytes),
            summary.deltas, summary.newChunks);
}

int Publish(const PublishOptions& options)
{
    if (!DirectoryExists(options.gameDir))
        throw Exception(options.gameDir + ": not a folder");
    if (!ForceDirectories(options.outDir))
        throw Exception(options.outDir + ": cannot create folder");
    const std::string manifest = options.outDir + "/files.xml";
    // A key that cannot sign is found before anything is compressed.
    std::vector<std::unique_ptr<ReleaseSigner>> signers;
    for (const std::string& key : options.signKeys)
        signers.push_back(std::make_unique<ReleaseSigner>(key));
    // So is a news page the updater would not show.
    const std::optional<NewsRelease> news = options.newsDir ? std::optional(ReadNews(*options.newsDir)) : std::nullopt;
    const auto earlier = ReadEarlierRelease(manifest);
    // The bucket's files.xml is read before anything is written: whoever replaces it
    // meanwhile wins, and this publish switches nothing.
    std::optional<StorageTarget> storageTarget;
    std::optional<StoragePublisher> storage;
    if (options.to) {
        storageTarget = ResolveStorageTarget(*options.to, options.endpoint, [](const char* name) { return std::getenv(name); });
        storage.emplace(*storageTarget, StorageUploadOptions{options.partSize, options.uploadJobs, {}});
        storage->Begin();
    }

    std::vector<Job> jobs;
    bool selfFound = false;
    for (const std::string& relative : ListGameFiles(options.gameDir, options.outDir)) {
        Job job;
        job.relative = relative;
        job.entry.path = ManifestPath(relative);
        job.entry.critical = !MatchesAny(options.otherGlobs, relative);
        job.entry.once = MatchesAny(options.onceGlobs, relative);
        selfFound = selfFound || (options.self && *options.self == relative);
        jobs.push_back(std::move(job));
    }
    if (options.self && !selfFound)
        throw Exception("--self " + *options.self + ": no such file in " + options.gameDir);

    ProcessAll(jobs, options, earlier);
    if (options.packs)
        AddPacks(jobs, options, earlier);
    if (options.packs && options.deltas)
        AddDeltas(jobs, options, earlier);

    std::optional<ReleaseEntry> self;
    std::vector<ReleaseEntry> entries;
    size_t reused = 0;
    for (const Job& job : jobs) {
        reused += job.reused ? 1 : 0;
        if (options.self && *options.self == job.relative) {
            self = job.entry;
            self->critical = false;
            self->once = false;
        } else {
            entries.push_back(job.entry);
        }
    }
    const int64_t timestamp = options.timestamp ? *options.timestamp : TimestampNow();
    std::optional<int64_t> expires;
    if (options.expiresDays)
        expires = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()
            + *options.expiresDays * 86400;
    if (news)
        WriteNews(*news, options.outDir, signers);
    const std::string list = WriteReleaseManifest(timestamp, expires, options.product, self, entries);
    std::string signatures;
    for (const auto& signer : signers)
        signatures += signer->Sign(list);
    WriteFileAtomically(manifest, list + signatures);
    WriteBatchNames(options.outDir, self, entries);
    if (options.packs)
        KeepReleaseList(options.outDir, list + signatures);
    if (storage) {
        StorageRelease release{options.outDir, self, entries, {}, list + signatures};
        if (news) {
            for (const auto& picture : news->pictures)
                release.newsFiles.push_back(picture.first);
            release.newsFiles.push_back("news.html");
        }
        PublishToStorage(*storage, release);
        if (options.pruneKeep) {
            const StoragePruneSummary pruned = PruneStorage(*storageTarget, release.list, *options.pruneKeep, options.graceHours);
            std::printf("publish: pruned %zu objects from the bucket (%zu younger than %u hours kept)\n", pruned.removed,
                pruned.kept, options.graceHours);
        }
    }
    if (options.pruneKeep) {
        const PruneSummary pruned = PruneReleasePacks(options.outDir, *options.pruneKeep);
        std::printf("publish: pruned %zu packs and %zu lists\n", pruned.packsRemoved, pruned.listsRemoved);
    }
    std::printf("publish: %zu files (%zu compressed, %zu unchanged), timestamp %s\n", jobs.size(),
        jobs.size() - reused, reused, TimestampText(timestamp).c_str());
    return 0;
}

// A publish that changes what OUT_DIR/files.xml points to (a candidate, a next release, the
// candidate's share) in a bucket too: the bucket's files.xml's ETag is read before anything
// is written, and the edited list replaces it last, with If-Match, as a release's own
// publish replaces it.
class StorageListEdit {
public:
    explicit StorageListEdit(const PublishOptions& options)
    {
        if (!options.to)
            return;
        FTarget.emplace(ResolveStorageTarget(*options.to, options.endpoint, [](const char* name) { return std::getenv(name); }));
        FPublisher.emplace(*FTarget, StorageUploadOptions{options.partSize, options.uploadJobs, {}});
        FPublisher->Begin();
    }

    void Switch(const std::string& outDir)
    {
        if (!FPublisher)
            return;
        FPublisher->Switch(ReadWholeFile(outDir + "/files.xml"));
        std::printf("publish: %sfiles.xml switched\n", FTarget->Address().c_str());
    }

private:
    std::optional<StorageTarget> FTarget;
    std::optional<StoragePublisher> FPublisher;
};

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto options = ParsePublishOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (!options) {
            std::fputs(PublishUsage, stdout);
            return 0;
        }
        if (options->codeChannel) {
            std::printf("%s\n", CodeChannel(options->codeChannel->first, options->codeChannel->second).c_str());
            return 0;
        }
        PublishOptions release = *options;
        if (options->to && curl_global_init(CURL_GLOBAL_DEFAULT) != 0)
            throw Exception("libcurl cannot be initialised");
        if (release.channel) {
            release.outDir += "/" + ChannelFolder(*release.channel).substr(0, ChannelFolder(*release.channel).size() - 1);
            if (release.to)
                release.to = StorageSubPrefix(*release.to, ChannelFolder(*release.channel));
        }
        if (release.share) {
            StorageListEdit bucket(release);
            ChangeCandidateShare(release);
            bucket.Switch(release.outDir);
            return 0;
        }
        if (release.candidateShare || release.nextLive) {
            StorageListEdit bucket(release);
            PublishPointedRelease(release, [](const PublishOptions& inner) { Publish(inner); });
            bucket.Switch(release.outDir);
            return 0;
        }
        if (options->keygenDir) {
            GenerateReleaseKey(*options->keygenDir);
            std::printf("publish: wrote %s/release-key.pem (private) and %s/release-key.pub\n", options->keygenDir->c_str(),
                options->keygenDir->c_str());
            return 0;
        }
        return Publish(release);
    } catch (const Exception& error) {
        std::fprintf(stderr, "publish: %s\n", error.what());
        if (argc < 3)
            std::fputs(PublishUsage, stderr);
        return 1;
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "publish: %s\n", error.what());
        return 1;
    }
}
