// The updater's start-up order and its fatal exits, on a copy of the real program whose
// resources each case changes.
#include "Platform/ResourceArchive.h"
#include "Units/engine/run/Settings.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

struct StartupCase {
    const char* name;
    std::function<void(ResourceArchive&)> change;
    bool shortcutWritten; // how far start-up came before it ended
    const char* message;  // on standard error ("" for none)
};

void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, EndsWithExitCodeOneAtTheFailingStep)
{
    const StartupCase& c = GetParam();
    TempFolder dir;
    const std::string updater = dir / "game/updater";
    std::filesystem::create_directories(dir / "game");
    std::filesystem::create_directories(dir / "home/Desktop");
    std::filesystem::copy_file(BuiltProgram("updater"), updater);

    ResourceArchive archive = ResourceArchive::ReadFrom(updater);
    Settings settings;
    settings.serverUrl = u"http://127.0.0.1:9/";
    settings.shortcutName = u"Tervala";
    settings.gamePath = u"bin\\game";
    archive.Put(ResourceKey::Raw(SettingsResourceId), EncodeSettings(settings));
    c.change(archive);
    archive.WriteTo(updater);

    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    // The updater selects xcb itself whatever the environment says; Qt's own argument wins.
    const ProcessResult result = RunProgram({updater, "-platform", "offscreen"}, dir / "game");

    EXPECT_EQ(result.exitCode, 1) << result.errors;
    EXPECT_EQ(std::filesystem::exists(dir / "home/Desktop/Tervala.desktop"), c.shortcutWritten);
    EXPECT_EQ(std::filesystem::exists(dir / "home/.local/share/applications/Tervala.desktop"), c.shortcutWritten);
    if (*c.message) {
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    EXPECT_EQ(result.errors.find("Failure", 0) != std::string::npos,
              std::string(c.message).find("Failure") != std::string::npos) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Updater, StartupTest,
    ::testing::Values(
        // Settings come first: nothing else happens without them, not even the font check.
        StartupCase{"NoSettings",
                    [](ResourceArchive& a) {
                        a.Remove(ResourceKey::Raw(SettingsResourceId));
                        a.Remove(ResourceKey::Raw(std::string("DOVED")));
                    },
                    false, "Error: No settings. Please use Packwright.exe"},
        // The skin window (and its pack) comes after the shortcut; a damaged pack ends silently.
        StartupCase{"DamagedPack", [](ResourceArchive& a) { a.Put(ResourceKey::Raw(1), "not a pack"); }, true, ""},
        // Fonts are registered by the second window, after the shortcut and the skin.
        StartupCase{"NoFont", [](ResourceArchive& a) { a.Remove(ResourceKey::Raw(std::string("DOVED"))); }, true,
                    "FindResource: Failure"},
        StartupCase{"FontNameMissing", [](ResourceArchive& a) { a.Put(ResourceKey::Str(0), "|Doved"); }, true,
                    "FindResource: Failure"},
        StartupCase{"SecondLanguageFontNotAFont", [](ResourceArchive& a) { a.Put(ResourceKey::Str(100), "ICON|Doved"); },
                    true, "AddFontMemResourceEx: Failure"}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

} // namespace
