// packwright: writes and shows the settings embedded in an updater executable.
//
//   packwright EXE --server URL --game PATH [--shortcut NAME] [--skip-shortcut] [--backup] [--spare TEXT]
//   packwright EXE --show
//   packwright EXE --trust release-key.pub [--product NAME]
//
// The settings are the scrambled raw-data resource 64832 of the executable's appended
// resource archive; the trusted release key is raw data 64833, the product its lists must
// name raw data 64834. Writing goes through a temporary file and a rename, so the executable
// is never left half written; its other resources are kept.
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/manifest/OpenSsl.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/run/Settings.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: packwright EXE --server URL --game PATH [--shortcut NAME] [--skip-shortcut] [--backup] [--spare TEXT]\n"
    "       packwright EXE --show\n"
    "       packwright EXE --trust release-key.pub [--product NAME]\n"
    "\n"
    "Writes the update settings into the updater executable EXE, or shows them.\n"
    "  --server URL     base address of the update server: http:// or https://, ending with \"/\"\n"
    "  --game PATH      the game executable, relative to the updater's folder (\"/\" or \"\\\")\n"
    "  --shortcut NAME  name of the desktop shortcut (no \"/\", \"\\\", \"..\" or control characters)\n"
    "  --skip-shortcut  do not create the desktop shortcut\n"
    "  --backup         clear the \"backup\" folder before the start-up run's full check\n"
    "  --spare TEXT     a free text kept with the settings\n"
    "  --show           print the settings, the stored release time, the trusted key and\n"
    "                   product, one name=value a line\n"
    "  --trust KEY      make EXE act only on release lists signed with the private half of\n"
    "                   the Ed25519 public key KEY (PEM, as publish --keygen writes it)\n"
    "  --product NAME   with --trust: and only on lists published for the product NAME\n"
    "                   (publish --product NAME); without it, on lists for any product\n"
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

// The window writes "<name>.desktop" into the desktop folder: a name that could leave that
// folder ("/", "\\", "..") or carries control characters (which would end or bend the
// entry's lines) is refused.
void CheckShortcutName(const String& name)
{
    const bool leaves = name.find(u'/') != String::npos || name.find(u'\\') != String::npos || name.find(u"..") != String::npos;
    const bool control = std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); });
    if (leaves || control)
        throw Exception("the shortcut name must not hold \"/\", \"\\\", \"..\" or control characters: " + Utf16ToUtf8(name));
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
    const std::string* key = archive.Find(ResourceKey::Raw(TrustedKeyResourceId));
    const std::string trustedKey = DecodeTrustedKey(key ? std::optional<std::string>(*key) : std::nullopt);
    std::printf("trustedKey=%s\n", Base64Encode(trustedKey).c_str());
    const std::string* product = archive.Find(ResourceKey::Raw(TrustedProductResourceId));
    std::printf("trustedProduct=%s\n",
        DecodeTrustedProduct(product ? std::optional<std::string>(*product) : std::nullopt, trustedKey).c_str());
    return 0;
}

// The raw 32 bytes of an Ed25519 public key in SubjectPublicKeyInfo PEM form.
std::string RawPublicKey(const std::string& pemPath)
{
    const std::string pem = ReadWholeFile(pemPath);
    const OpenSslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const OpenSslPtr<EVP_PKEY> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    std::string raw(ReleaseKeySize, '\0');
    size_t length = raw.size();
    const bool ok = key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519
        && EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) == 1
        && length == raw.size();
    if (!ok)
        throw Exception(pemPath + ": not an Ed25519 public key in PEM form");
    return raw;
}

// Trusting a key replaces the product too: without one, lists for any product are taken.
int Trust(const std::string& exe, const std::string& pemPath, const std::optional<std::string>& product)
{
    if (product)
        if (const std::string fault = ProductNameFault(*product); !fault.empty())
            throw Exception(fault + ": " + *product);
    const std::string key = RawPublicKey(pemPath);
    if (!FileExists(exe))
        throw Exception(exe + ": no such file");
    ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    archive.Put(ResourceKey::Raw(TrustedKeyResourceId), key);
    if (product)
        archive.Put(ResourceKey::Raw(TrustedProductResourceId), *product);
    else
        archive.Remove(ResourceKey::Raw(TrustedProductResourceId));
    archive.WriteTo(exe);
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
        else if (arg == "--product")
            throw UsageError{"--product goes with --trust: packwright EXE --trust KEY --product NAME"};
        else
            throw UsageError{"unexpected argument " + arg};
    }
    if (!server || !game)
        throw UsageError{"--server and --game are required"};
    CheckServerUrl(*server);
    CheckShortcutName(settings.shortcutName);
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
        if (!rest.empty() && rest[0] == "--trust") {
            const bool withProduct = rest.size() == 4 && rest[2] == "--product";
            if (rest.size() != 2 && !withProduct)
                throw UsageError{"--trust takes one key file, and --product NAME or no other argument"};
            return Trust(args[0], rest[1], withProduct ? std::optional<std::string>(rest[3]) : std::nullopt);
        }
        return Write(args[0], rest);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "packwright: %s\n%s", error.message.c_str(), Usage);
        return 2;
    } catch (const Exception& error) {
        std::fprintf(stderr, "packwright: %s\n", error.what());
        return 1;
    }
}
