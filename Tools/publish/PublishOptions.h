#pragma once
// The command line of publish.
#include <optional>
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
    std::optional<unsigned> pruneKeep;   // --prune KEEP: packs only the last KEEP lists name stay
};

extern const char* const PublishUsage;

// Throws Exception with a message for the user when the arguments are wrong; nullopt
// for --help.
std::optional<PublishOptions> ParsePublishOptions(const std::vector<std::string>& args);

// True when the "/"-separated relative path matches one of the globs ("*" crosses folders).
bool MatchesAny(const std::vector<std::string>& globs, const std::string& path);
