// updater.ini, the player's own settings beside data.dat: what its text says, and the file
// written and read again through the updater's folder. A damaged file reads as the defaults.
#include "Units/engine/run/UpdaterIni.h"

#include "Platform/FolderHandles.h"

#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(UpdaterIni, ReadsTheLimitOfItsSectionAndTheDefaultForAnythingElse)
{
    using namespace std::string_literals;
    // Accepted are CRLF line ends, blanks around key and value, comment lines, unknown keys and a
    // missing last newline. The number of twenty nines does not fit into int64_t. The row with \0
    // needs the s suffix, since a plain literal would end at the zero byte and leave a valid text.
    // The last row has a valid limit line too, but with 70000 more bytes behind it.
    const struct {
        std::string text;
        int64_t limitRate;
    } cases[] = {
        {"[updater]\nlimit_rate=5000000\n", 5000000},
        {"[updater]\r\n  limit_rate = 20000 \r\n", 20000},
        {"; written by hand\n[updater]\nvolume=3\nlimit_rate=1000000", 1000000},
        {"[updater]\nlimit_rate=0\n", 0},
        {"", 0},
        {"limit_rate=5000000\n", 0},             // outside the section
        {"[other]\nlimit_rate=5000000\n", 0},
        {"[updater]\nlimit_rate=fast\n", 0},
        {"[updater]\nlimit_rate=5M\n", 0},       // bytes only, as the updater writes it
        {"[updater]\nlimit_rate=9999\n", 0},     // below the lowest limit
        {"[updater]\nlimit_rate=-5000000\n", 0},
        {"[updater]\nlimit_rate=99999999999999999999\n", 0},
        {"[updater]\nlimit_rate=5000000\0\n"s, 0}, // not text
        {"[updater]\nlimit_rate=5000000\n" + std::string(70000, '#'), 0},
    };
    // The message is cut to 80 characters because the last text is over 70000 long.
    for (const auto& c : cases)
        EXPECT_EQ(ParseUpdaterIni(c.text).limitRate, c.limitRate) << c.text.substr(0, 80);
}

// The language a start opens in: 0 unless the file names another that the program has.
TEST(UpdaterIni, ALanguageLineChoosesTheStartsLanguage)
{
    const struct {
        const char* text;
        int32_t language;
    } cases[] = {
        {"[updater]\nlanguage=100\n", 100},
        {"[updater]\nlimit_rate=20000\nlanguage = 100\n", 100},
        {"[updater]\nlanguage=0\n", 0},
        {"[updater]\nlanguage=150\n", 0},  // not a language's base
        {"[updater]\nlanguage=-100\n", 0},
        {"[updater]\nlanguage=1000\n", 0}, // beyond the bases a program may have
        {"[updater]\nlanguage=ar\n", 0},
        {"language=100\n", 0},              // outside the section
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUpdaterIni(c.text).language, c.language) << c.text;
    // A language the program lacks opens language 0 (this program carries no tables).
    EXPECT_EQ(StartLanguage(UpdaterIni{.language = 100}), 0);
    EXPECT_EQ(StartLanguage(UpdaterIni{}), 0);
    // The line is written only when it says something, and read back.
    EXPECT_EQ(UpdaterIniText(UpdaterIni{.limitRate = 0}), "[updater]\nlimit_rate=0\n");
    EXPECT_EQ(ParseUpdaterIni(UpdaterIniText(UpdaterIni{.limitRate = 20000, .language = 100})),
              (UpdaterIni{.limitRate = 20000, .language = 100}));
}

TEST(UpdaterIni, RoundTripBesideDataDatCreatingTheGamesFolder)
{
    TempFolder dir;
    FolderHandles updater(dir.Path() + "/");
    const String game = u"bin\\x64\\game";
    EXPECT_EQ(UpdaterIniPath(game), "bin/x64/updater.ini");
    EXPECT_EQ(ReadUpdaterIni(updater, game), UpdaterIni());

    for (const int64_t rate : {int64_t{2000000}, int64_t{0}, int64_t{20000000}}) {
        WriteUpdaterIni(updater, game, UpdaterIni{.limitRate = rate});
        EXPECT_EQ(ReadTextFile(dir / "bin/x64/updater.ini"), UpdaterIniText(UpdaterIni{.limitRate = rate}));
        EXPECT_EQ(ReadUpdaterIni(updater, game).limitRate, rate);
    }
    EXPECT_EQ(UpdaterIniText(UpdaterIni{.limitRate = 2000000}), "[updater]\nlimit_rate=2000000\n");
    // Beside an updater whose game lies in its own folder.
    WriteUpdaterIni(updater, u"game", UpdaterIni{.limitRate = 1000000});
    EXPECT_EQ(ReadUpdaterIni(updater, u"game").limitRate, 1000000);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "updater.ini"));
}

TEST(UpdaterIni, ADamagedFileOrSomethingElseInItsPlaceReadsAsTheDefaults)
{
    TempFolder dir;
    FolderHandles updater(dir.Path() + "/");
    WriteTextFile(dir / "good.ini", "[updater]\nlimit_rate=5000000\n");
    const struct {
        const char* name;
        void (*make)(const std::string& path, const std::string& good);
    } cases[] = {
        {"binary", [](const std::string& path, const std::string&) { WriteTextFile(path, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); }},
        {"cut short", [](const std::string& path, const std::string&) { WriteTextFile(path, "[upd"); }},
        {"folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); }},
        {"link to a good file", [](const std::string& path, const std::string& good) { std::filesystem::create_symlink(good, path); }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir / "updater.ini");
        c.make(dir / "updater.ini", dir / "good.ini");
        EXPECT_EQ(ReadUpdaterIni(updater, u"game"), UpdaterIni()) << c.name;
    }
    // A damaged file is replaced whole by the next write.
    std::filesystem::remove_all(dir / "updater.ini");
    WriteTextFile(dir / "updater.ini", "[updater]\nlimit_rate=");
    WriteUpdaterIni(updater, u"game", UpdaterIni{.limitRate = 3000000});
    EXPECT_EQ(ReadUpdaterIni(updater, u"game").limitRate, 3000000);
}

} // namespace
