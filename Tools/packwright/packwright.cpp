// packwright: writes and shows the settings embedded in an updater executable.
//
//   packwright EXE --server URL --game PATH [--shortcut NAME] [--skip-shortcut] [--backup] [--spare TEXT]
//   packwright EXE --show
//
// The settings are the scrambled raw-data resource 64832 of the executable's appended
// resource archive. Writing goes through a temporary file and a rename, so the executable
// is never left half written; its other resources are kept.
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/Settings.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: packwright EXE --server URL --game PATH [--shortcut NAME] [--skip-shortcut] [--backup] [--spare TEXT]\n"
    "       packwright EXE --show\n"
    "\n"
    "Writes the update settings into the updater executable EXE, or shows them.\n"
    "  --server URL     base address of the update server: http:// or https://, ending with \"/\"\n"
    "  --game PATH      the game executable, relative to the updater's folder (\"/\" or \"\\\")\n"
    "  --shortcut NAME  name of the desktop shortcut\n"
    "  --skip-shortcut  do not create the desktop shortcut\n"
    "  --backup         clear the \"backup\" folder before the start-up run's full check\n"
    "  --spare TEXT     a free text kept with the settings\n"
    "  --show           print the settings and the stored release time, one name=value a line\n"
    "Exit codes: 0 done, 1 failed, 2 wrong arguments.\n";

struct UsageError {
    std::string message;
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

void CheckServerUrl(const std::string& url)
{
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://"))
        throw Exception("the server address must start with http:// or https://: " + url);
    if (url.back() != '/')
        throw Exception("the server address must end with \"/\": " + url);
}

int Show(const std::string& exe)
{
    const ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    const std::string* resource = archive.Find(ResourceKey::Raw(SettingsResourceId));
    if (!resource)
        throw Exception(exe + " holds no settings");
    std::optional<Settings> settings = DecodeSettings(*resource, 0);
    if (!settings)
        throw Exception(exe + ": the settings are damaged");
    const std::string folder = ExtractFilePath(exe);
    settings->lastTimestamp = ReadStateFile(StateFilePath(folder, settings->gamePath)).value_or(0);
    std::printf("spareText=%s\n", Utf16ToUtf8(settings->spareText).c_str());
    std::printf("serverUrl=%s\n", Utf16ToUtf8(settings->serverUrl).c_str());
    std::printf("shortcutName=%s\n", Utf16ToUtf8(settings->shortcutName).c_str());
    std::printf("gamePath=%s\n", Utf16ToUtf8(settings->gamePath).c_str());
    std::printf("skipShortcut=%d\n", settings->skipShortcut ? 1 : 0);
    std::printf("makeBackup=%d\n", settings->makeBackup ? 1 : 0);
    std::printf("lastTimestamp=%lld\n", static_cast<long long>(settings->lastTimestamp));
    return 0;
}

int Write(const std::string& exe, const std::vector<std::string>& args)
{
    Settings settings;
    std::optional<std::string> server;
    std::optional<std::string> game;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--server" || arg == "--game" || arg == "--shortcut" || arg == "--spare";
        if (takesValue && i + 1 >= args.size())
            throw UsageError{arg + " needs a value"};
        if (arg == "--server")
            server = args[++i];
        else if (arg == "--game")
            game = args[++i];
        else if (arg == "--shortcut")
            settings.shortcutName = Utf8ToUtf16(args[++i]);
        else if (arg == "--spare")
            settings.spareText = Utf8ToUtf16(args[++i]);
        else if (arg == "--skip-shortcut")
            settings.skipShortcut = true;
        else if (arg == "--backup")
            settings.makeBackup = true;
        else
            throw UsageError{"unexpected argument " + arg};
    }
    if (!server || !game)
        throw UsageError{"--server and --game are required"};
    CheckServerUrl(*server);
    if (game->empty())
        throw Exception("the game path is empty");
    std::replace(game->begin(), game->end(), '/', '\\');
    settings.serverUrl = Utf8ToUtf16(*server);
    settings.gamePath = Utf8ToUtf16(*game);

    if (!FileExists(exe))
        throw Exception(exe + ": no such file");
    ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    archive.Put(ResourceKey::Raw(SettingsResourceId), EncodeSettings(settings));
    archive.WriteTo(exe);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(Usage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    try {
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (rest.size() == 1 && rest[0] == "--show")
            return Show(args[0]);
        return Write(args[0], rest);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "packwright: %s\n%s", error.message.c_str(), Usage);
        return 2;
    } catch (const Exception& error) {
        std::fprintf(stderr, "packwright: %s\n", error.what());
        return 1;
    }
}
