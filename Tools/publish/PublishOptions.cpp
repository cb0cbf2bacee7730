#include "PublishOptions.h"

#include "Platform/Exception.h"
#include "Units/engine/Manifest.h"

#include <fnmatch.h>

const char* const PublishUsage =
    "usage: publish GAME_DIR OUT_DIR [--other GLOB]... [--once GLOB]... [--self FILE] [--timestamp HEX]\n"
    "\n"
    "Writes every file of GAME_DIR as OUT_DIR/<path>.bz2 and lists it in OUT_DIR/files.xml.\n"
    "  --other GLOB     files matching GLOB are ordinary entries (fetched by the soft check);\n"
    "                   all others are critical\n"
    "  --once GLOB      files matching GLOB are only fetched when missing\n"
    "  --self FILE      FILE (relative to GAME_DIR) is the updater itself\n"
    "  --timestamp HEX  the release time as 16 hex digits of a double's bits (default: now)\n"
    "GLOBs match the path relative to GAME_DIR with \"/\" separators, e.g. 'optional/*'.\n"
    "Objects whose source is unchanged since the last publish into OUT_DIR are kept.\n";

std::optional<PublishOptions> ParsePublishOptions(const std::vector<std::string>& args)
{
    PublishOptions options;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return std::nullopt;
        const bool takesValue = arg == "--other" || arg == "--once" || arg == "--self" || arg == "--timestamp";
        if (takesValue && i + 1 >= args.size())
            throw Exception(arg + " needs a value");
        if (arg == "--other")
            options.otherGlobs.push_back(args[++i]);
        else if (arg == "--once")
            options.onceGlobs.push_back(args[++i]);
        else if (arg == "--self")
            options.self = args[++i];
        else if (arg == "--timestamp")
            options.timestamp = ParseTimestamp(args[++i]);
        else if (arg.starts_with("--"))
            throw Exception("unknown option " + arg);
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2)
        throw Exception("expected GAME_DIR and OUT_DIR");
    options.gameDir = positional[0];
    options.outDir = positional[1];
    return options;
}

bool MatchesAny(const std::vector<std::string>& globs, const std::string& path)
{
    for (const std::string& glob : globs)
        if (fnmatch(glob.c_str(), path.c_str(), 0) == 0)
            return true;
    return false;
}
