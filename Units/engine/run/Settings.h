#pragma once
// The settings embedded in the updater's executable (raw data 64832, scrambled with
// SettingsMask) and the state file data.dat beside the game executable.
#include "Platform/Text.h"
#include "Units/engine/texts/BoxTeller.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class FolderHandles;

constexpr int32_t SettingsResourceId = 64832;
// The release key the updater trusts (packwright --trust): the raw 32-byte Ed25519
// public key, stored as it is, in a resource of its own.
constexpr int32_t TrustedKeyResourceId = 64833;
// The product the trusted key's lists must name (packwright --trust KEY --product NAME):
// its UTF-8 bytes, in a resource of its own, only beside a trusted key.
constexpr int32_t TrustedProductResourceId = 64834;
// The studio's website the window's Website button opens (packwright --website): its
// UTF-8 bytes, in a resource of its own; an updater without one opens DefaultWebsiteAddress.
constexpr int32_t WebsiteResourceId = 64835;
inline constexpr char16_t DefaultWebsiteAddress[] = u"https://tervala.example.com/";
// The release channel the updater follows (packwright --channel, ReleaseChannel.h): its
// name, in a resource of its own; an updater without one follows the default channel.
constexpr int32_t ChannelResourceId = 64836;

// Byte i of the resource is stored XORed with SettingsMask[i % 512]; packwright holds
// the same table.
extern const std::array<uint8_t, 512> SettingsMask;

struct Settings {
    String spareText;
    String serverUrl;
    String shortcutName;
    String gamePath; // relative to the updater's folder, "\" separators
    bool skipShortcut = false;
    bool makeBackup = false;
    int64_t lastTimestamp = 0;
    // How long the runs' requests ride out an outage (not embedded: updater-cli --retry-for
    // sets it; tests shorten it).
    std::chrono::milliseconds retryFor{120000};
    // How long the window's start-up run waits for the list, from its first attempt, when
    // the server does not answer: then the run ends and the player may play (tests shorten
    // it). The runs the player starts wait retryFor.
    std::chrono::milliseconds startUpRideOut{10000};
    // The release key of TrustedKeyResourceId; empty when the updater trusts none.
    std::string trustedKey;
    // The product of TrustedProductResourceId; empty when lists need name none.
    std::string trustedProduct;
    // The address of WebsiteResourceId.
    String website = DefaultWebsiteAddress;
    // The channel of ChannelResourceId; empty: the default one.
    std::string channel;

    Settings() = default;
    // From the running executable's resource resourceId. A missing resource, or one too
    // short for its six fields, shows "No settings. Please use Packwright.exe" and throws
    // Exception("No resource!"); the box is told to boxes.
    Settings(int32_t resourceId, int64_t lastTimestamp, BoxTeller& boxes);
    // The same from resource bytes (nullopt: no resource).
    static Settings FromResource(const std::optional<std::string>& resource, int64_t lastTimestamp, BoxTeller& boxes);
};

extern Settings AppSettings;

// Reads the scrambled resource bytes; nullopt when they are too short for the six fields.
std::optional<Settings> DecodeSettings(std::string_view resource, int64_t lastTimestamp);
// XOR with SettingsMask: scrambles and unscrambles alike.
std::string ScrambleSettings(std::string_view bytes);
// The resource bytes packwright stores for settings (switches as "0"/"1").
std::string EncodeSettings(const Settings& settings);

// The state file's path: updaterFolder (ending in "/", or "" for a path relative to the
// updater's folder), the folder part of gamePath, "data.dat".
std::string StateFilePath(const std::string& updaterFolder, const String& gamePath);
// Reads up to 8 bytes (little-endian, missing bytes zero). nullopt when the file does not
// exist, is not a regular file, or its time, read as a double, is a NaN or an infinity (no
// release has such a time); throws Exception when it exists but cannot be read.
std::optional<int64_t> ReadStateFile(const std::string& path);
// The same for path relative to the folders' base, read through them: a symbolic link on
// the way or in the file's place is not followed, and reads as no state file (the next
// successful run writes a file in the link's place).
std::optional<int64_t> ReadStateFile(FolderHandles& folders, const std::string& path);
// The installation's state file, data.dat beside the game (gamePath relative to
// updaterFolder), read through the updater's folder as ReadStateFile(folders, path) reads.
std::optional<int64_t> ReadInstallationState(const std::string& updaterFolder, const String& gamePath);

// The 8 bytes a state file holds for time (little-endian).
std::string StateFileBytes(int64_t time);

// Fills AppSettings from the running executable and its data.dat; false on any failure.
// What the start-up shows of it (missing settings, a damaged key, website or channel) is
// told to boxes: no run, and so no run's report, exists yet.
bool LoadSettings(BoxTeller& boxes);
// The same for given resource bytes and updater folder, into target.
bool LoadSettingsInto(Settings& target, const std::optional<std::string>& resource, const std::string& updaterFolder,
                      BoxTeller& boxes);

// The trusted key from its resource bytes: empty without a resource; throws Exception
// when they are no key.
std::string DecodeTrustedKey(const std::optional<std::string>& resource);
// The expected product from its resource bytes: empty without a resource; throws
// Exception when they are no product name (ReleaseProduct.h) or there is no key beside it.
std::string DecodeTrustedProduct(const std::optional<std::string>& resource, const std::string& trustedKey);
// Fills AppSettings.trustedKey and trustedProduct from the running executable. A damaged
// key or product is shown ("Error") and gives false: such an updater must not fall back
// to trusting any list.
bool LoadTrustedKey(BoxTeller& boxes);

// Why address cannot be the website (it must be http:// or https:// followed by a host, with
// no blanks or control characters: the desktop's opener gets it as one argument); empty
// when it can.
std::string WebsiteAddressFault(const std::string& address);
// The website from its resource bytes: DefaultWebsiteAddress without a resource; throws
// Exception when they are no address WebsiteAddressFault accepts.
String DecodeWebsite(const std::optional<std::string>& resource);
// Fills AppSettings.website from the running executable; a damaged address is shown
// ("Error") and gives false, as a damaged key does.
bool LoadWebsite(BoxTeller& boxes);

// The channel from its resource bytes: empty without a resource; throws Exception when
// they are no channel name.
std::string DecodeChannel(const std::optional<std::string>& resource);
// Fills AppSettings.channel from the running executable; a damaged name is shown ("Error")
// and gives false: such an updater must not install another channel's release.
bool LoadChannel(BoxTeller& boxes);
