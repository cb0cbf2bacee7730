// packwright: writes and shows the settings embedded in an updater executable.
//
//   packwright EXE [--server URL --game PATH [--shortcut NAME] [--skip-shortcut] [--backup] [--spare TEXT]]
//                  [--trust release-key.pub [--product NAME]] [--website URL] [--channel NAME]
//   packwright EXE --show
//
// The settings are the scrambled raw-data resource 64832 of the executable's appended
// resource archive; the trusted release key is raw data 64833, the product its lists must
// name raw data 64834, the studio's website raw data 64835, the release channel raw data 64836. Writing goes through a temporary file and a rename, so the executable
// is never left half written; its other resources are kept.
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Tools/packwright/PackwrightArguments.h"
#include "Units/engine/manifest/OpenSsl.h"
#include "Units/engine/manifest/ReleaseChannel.h"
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
    "usage: packwright EXE [--server URL --game PATH [--shortcut NAME] [--skip-shortcut] [--backup] [--spare TEXT]]\n"
    "                      [--trust release-key.pub [--product NAME]] [--website URL] [--channel NAME]\n"
    "       packwright EXE --show\n"
    "\n"
    "Writes the update settings into the updater executable EXE, or shows them. One call\n"
    "may write the settings, the trusted key and the website together; what it does not\n"
    "name stays.\n"
    "  --server URL     base address of the update server: http:// or https://, ending with \"/\"\n"
    "  --game PATH      the game executable, relative to the updater's folder (\"/\" or \"\\\")\n"
    "  --shortcut NAME  name of the desktop shortcut (no \"/\", \"\\\", \"..\" or control characters)\n"
    "  --skip-shortcut  do not create the desktop shortcut\n"
    "  --backup         clear the \"backup\" folder before the start-up run's full check\n"
    "  --spare TEXT     a free text kept with the settings\n"
    "  --show           print the settings, the stored release time, the trusted key and\n"
    "                   product and the website, one name=value a line\n"
    "  --trust KEY      make EXE act only on release lists signed with the private half of\n"
    "                   the Ed25519 public key KEY (PEM, as publish --keygen writes it)\n"
    "  --product NAME   with --trust: and only on lists published for the product NAME\n"
    "                   (publish --product NAME); without it, on lists for any product\n"
    "  --website URL    the studio's website, which the window's \"Website\" button opens:\n"
    "                   http:// or https:// and a host (default: https://tervala.example.com/)\n"
    "  --channel NAME   follow the release channel NAME (publish --channel NAME): a-z, 0-9,\n"
    "                   \"-\" and \"_\"; \"\" for the default channel (files.xml itself)\n"
    "Exit codes: 0 done, 1 failed, 2 wrong arguments.\n";

// The length test must come first, because std::equal reads prefix.size() characters of text
// without knowing where it ends. The casts keep bytes above 0x7F from reaching tolower as negative
// values, which is undefined.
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
    // back() needs a non-empty string, which the prefix test above has ensured.
    if (url.back() != '/')
        throw Exception("the server address must end with \"/\": " + url);
}

// The window writes "<name>.desktop" into the desktop folder: a name that could leave that
// folder ("/", "\\", "..") or carries control characters (which would end or bend the
// entry's lines) is refused.
void CheckShortcutName(const String& name)
{
    const bool leaves = name.find(u'/') != String::npos || name.find(u'\\') != String::npos || name.find(u"..") != String::npos;
    // Covers 0x00 to 0x1F, then 0x7F to 0x9F; the no-break space 0xA0 is the first allowed again.
    // An empty name passes both tests.
    const bool control = std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); });
    if (leaves || control)
        throw Exception("the shortcut name must not hold \"/\", \"\\\", \"..\" or control characters: " + Utf16ToUtf8(name));
}

// Prints what is stored in the executable and writes nothing. Only the settings record is
// required: for each other resource that is absent, the decoder gets nullopt and supplies the
// value to print.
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
    // The release time printed comes from a state file, not from the record: its path is made from
    // the executable's folder and the game path, so the record has to be decoded first. When no
    // time can be read, 0 is shown.
    settings->lastTimestamp = ReadStateFile(StateFilePath(folder, settings->gamePath)).value_or(0);
    std::printf("spareText=%s\n", Utf16ToUtf8(settings->spareText).c_str());
    std::printf("serverUrl=%s\n", Utf16ToUtf8(settings->serverUrl).c_str());
    std::printf("shortcutName=%s\n", Utf16ToUtf8(settings->shortcutName).c_str());
    std::printf("gamePath=%s\n", Utf16ToUtf8(settings->gamePath).c_str());
    std::printf("skipShortcut=%d\n", settings->skipShortcut ? 1 : 0);
    std::printf("makeBackup=%d\n", settings->makeBackup ? 1 : 0);
    std::printf("lastTimestamp=%lld\n", static_cast<long long>(settings->lastTimestamp));
    const std::string* key = archive.Find(ResourceKey::Raw(TrustedKeyResourceId));
    // An absent resource becomes nullopt, while one that is present but empty is passed on as an
    // empty string, so the decoder can tell the two apart.
    const std::string trustedKey = DecodeTrustedKey(key ? std::optional<std::string>(*key) : std::nullopt);
    // The key is raw bytes, so it is printed in Base64: 32 bytes become 44 characters.
    std::printf("trustedKey=%s\n", Base64Encode(trustedKey).c_str());
    const std::string* product = archive.Find(ResourceKey::Raw(TrustedProductResourceId));
    // Decoding the product takes the decoded key as well, so the key has to come first.
    std::printf("trustedProduct=%s\n",
        DecodeTrustedProduct(product ? std::optional<std::string>(*product) : std::nullopt, trustedKey).c_str());
    const std::string* website = archive.Find(ResourceKey::Raw(WebsiteResourceId));
    std::printf("website=%s\n", Utf16ToUtf8(DecodeWebsite(website ? std::optional<std::string>(*website) : std::nullopt)).c_str());
    const std::string* channel = archive.Find(ResourceKey::Raw(ChannelResourceId));
    std::printf("channel=%s\n", DecodeChannel(channel ? std::optional<std::string>(*channel) : std::nullopt).c_str());
    return 0;
}

// The raw 32 bytes of an Ed25519 public key in SubjectPublicKeyInfo PEM form.
std::string RawPublicKey(const std::string& pemPath)
{
    const std::string pem = ReadWholeFile(pemPath);
    // The BIO reads pem's memory in place without copying it, so pem must outlive it; being
    // declared earlier, it is destroyed later.
    const OpenSslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const OpenSslPtr<EVP_PKEY> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    std::string raw(ReleaseKeySize, '\0');
    size_t length = raw.size();
    // The order matters: a null key ends the test before it is used, and the type is compared
    // before the bytes are read, because an X25519 key is also 32 bytes long and would pass the
    // length test. length goes in as the room in raw and comes back as the number of bytes
    // written.
    const bool ok = key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519
        && EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) == 1
        && length == raw.size();
    if (!ok)
        throw Exception(pemPath + ": not an Ed25519 public key in PEM form");
    return raw;
}

// Every part the call writes is checked before the executable is read, so a refused call
// leaves it as it was; the parts are then written with one rename. Trusting a key replaces
// the product too: without one, lists for any product are taken.
int Write(const std::string& exe, const PackwrightArguments& request)
{
    // settings and key are filled only for parts the call names; one left empty makes the matching
    // step below skip its resource.
    std::optional<std::string> settings;
    if (request.settings) {
        // A copy, since the request is const and the address and path are still to be filled in.
        // ReadPackwrightArguments sets settings only when server and game are both present, so
        // dereferencing them here holds.
        Settings record = *request.settings;
        CheckServerUrl(*request.server);
        CheckShortcutName(record.shortcutName);
        std::string game = *request.game;
        if (game.empty())
            throw Exception("the game path is empty");
        // The record keeps the path with backslashes, whichever form was typed: "bin/game.exe" is
        // stored as "bin\game.exe".
        std::replace(game.begin(), game.end(), '/', '\\');
        record.serverUrl = Utf8ToUtf16(*request.server);
        record.gamePath = Utf8ToUtf16(game);
        settings = EncodeSettings(record);
    }
    std::optional<std::string> key;
    if (request.trustKey) {
        // The fault functions return an empty string for a good value, otherwise the text that
        // opens the error message. A product without a key never gets here, as the argument reader
        // refuses it.
        if (request.product)
            if (const std::string fault = ProductNameFault(*request.product); !fault.empty())
                throw Exception(fault + ": " + *request.product);
        key = RawPublicKey(*request.trustKey);
    }
    if (request.website)
        if (const std::string fault = WebsiteAddressFault(*request.website); !fault.empty())
            throw Exception(fault + ": " + *request.website);
    // An empty name is not checked as a name: it asks for the stored channel to be removed further
    // down.
    if (request.channel && !request.channel->empty())
        if (const std::string fault = ChannelNameFault(*request.channel); !fault.empty())
            throw Exception(fault + ": " + *request.channel);

    if (!FileExists(exe))
        throw Exception(exe + ": no such file");
    // The changes from here on are made to the archive in memory; the file itself is touched only
    // by WriteTo at the end, so resources not named in the call are carried over.
    ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    if (settings)
        archive.Put(ResourceKey::Raw(SettingsResourceId), *settings);
    if (key) {
        archive.Put(ResourceKey::Raw(TrustedKeyResourceId), *key);
        if (request.product)
            archive.Put(ResourceKey::Raw(TrustedProductResourceId), *request.product);
        else
            archive.Remove(ResourceKey::Raw(TrustedProductResourceId));
    }
    if (request.website)
        archive.Put(ResourceKey::Raw(WebsiteResourceId), *request.website);
    // Three cases: no --channel leaves the stored one alone, an empty name removes it, and any
    // other name replaces it.
    if (request.channel && request.channel->empty())
        archive.Remove(ResourceKey::Raw(ChannelResourceId));
    else if (request.channel)
        archive.Put(ResourceKey::Raw(ChannelResourceId), *request.channel);
    archive.WriteTo(exe);
    return 0;
}

} // namespace

// Picks the mode and turns the outcome into the exit code. The first argument is EXE, and the rest
// go to ReadPackwrightArguments, whose request leads to either Show or Write.
int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Help that was asked for is normal output with code 0; a call without arguments is a
        // mistake, so the same text goes to stderr with code 2.
        std::fputs(Usage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    try {
        // args is not empty here, so begin() + 1 is valid. With EXE alone the reader gets an empty
        // list and throws, as --server and --game are missing.
        const PackwrightArguments request = ReadPackwrightArguments({args.begin() + 1, args.end()});
        return request.show ? Show(args[0]) : Write(args[0], request);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "packwright: %s\n%s", error.message.c_str(), Usage);
        return 2;
    } catch (const Exception& error) {
        std::fprintf(stderr, "packwright: %s\n", error.what());
        return 1;
    }
}
