#pragma once
// The command line of publish.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

struct PublishOptions {
    std::optional<std::string> keygenDir; // --keygen DIR: only write a key pair there
    std::string gameDir;
    std::string outDir;
    std::vector<std::string> otherGlobs; // matching files become ordinary entries
    std::vector<std::string> onceGlobs;  // matching files get the once attribute
    std::optional<std::string> self;     // the updater's own file, relative to gameDir
    std::optional<int64_t> timestamp;
    std::vector<std::string> signKeys; // the private keys that sign files.xml (two while moving to a new one)
    std::optional<int64_t> expiresDays;
    std::optional<std::string> product; // --product NAME: the product the signed list is for
    std::optional<std::string> newsDir; // --news DIR: the news page and its pictures
    bool packs = true;                   // --no-packs: the objects and files.xml only
    bool deltas = true;                  // --no-deltas: packs without deltas against the release before
    // --chunk-objects (and --to): large files' packs also as shared chunk objects and tables
    bool chunkObjects = false;
    std::optional<unsigned> pruneKeep;   // --prune KEEP: packs only the last KEEP lists name stay
    std::optional<std::string> to;       // --to s3://BUCKET/PREFIX: also upload the release there
    std::optional<std::string> endpoint; // --endpoint URL: the S3-compatible service
    uint64_t partSize = 64ull * 1024 * 1024; // --part-size BYTES: larger objects go up in parts
    unsigned uploadJobs = 8;                 // --upload-jobs N: uploads at once
    unsigned graceHours = 48;                // --grace HOURS: --prune leaves younger objects in the bucket
    std::optional<std::string> channel;  // --channel NAME: into OUT_DIR/channels/NAME/
    // --candidate PERCENT: GAME_DIR becomes the candidate of the release in OUT_DIR,
    // followed by that share (basis points).
    std::optional<uint32_t> candidateShare;
    // --share PERCENT OUT_DIR: only the candidate's share changes (0 halts it).
    std::optional<uint32_t> share;
    // --next LIVE: GAME_DIR becomes the next release of the one in OUT_DIR, live at LIVE
    // (seconds since 1970) and fetched before.
    std::optional<int64_t> nextLive;
    // --code-channel PRODUCT CODE: only print the channel a beta code opens.
    std::optional<std::pair<std::string, std::string>> codeChannel;
};

extern const char* const PublishUsage;

// Throws Exception with a message for the user when the arguments are wrong; nullopt
// for --help.
std::optional<PublishOptions> ParsePublishOptions(const std::vector<std::string>& args);

// True when the "/"-separated relative path matches one of the globs ("*" crosses folders).
bool MatchesAny(const std::vector<std::string>& globs, const std::string& path);
