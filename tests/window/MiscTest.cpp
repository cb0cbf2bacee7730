/*
 * Runs CreateDesktopIcon against a throwaway home folder and compares the files it leaves with the
 * text expected. The fixture points HOME and XDG_CONFIG_HOME into a temporary folder and builds a
 * stand-alone target file that carries an icon resource; Create passes these paths on, and the
 * tests read back the entry, the icon or the folders that DesktopFolder and ApplicationsFolder
 * report. The environment belongs to the whole process, so SetUp sets it again for each test and
 * clears XDG_DATA_HOME, which one test changes.
 */
#include "Units/window/Misc.h"

#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

// desktop and folder end in a slash, so file names are appended to them directly; home and config
// do not.
class DesktopIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = temp / "home";
        config = temp / "config";
        ForceDirectories(config);
        desktop = home + "/Schreibtisch/";
        ForceDirectories(desktop);
        // The folder is not called Desktop, so an entry found there proves that this file was read
        // and not the default taken.
        WriteFileAtomically(config + "/user-dirs.dirs",
                            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        unsetenv("XDG_DATA_HOME");

        folder = temp / "my game/";
        ForceDirectories(folder);
        target = folder + "updater";
        // The literal is split because E is a hex digit: written in one piece, the escape would
        // run on as \x7fE.
        WriteFileAtomically(target, "\x7f" "ELF not really", 0755);
        ResourceArchive archive;
        // These bytes are no real image; finding them unchanged beside the target shows a plain
        // copy.
        archive.Put(ResourceKey::Raw(std::string(IconResourceName)), "icon bytes");
        archive.WriteTo(target);
    }

    // Reads target at the time of the call, so a test may point it at another file first.
    void Create(const std::string& name)
    {
        CreateDesktopIcon(Utf8ToUtf16(target), Utf8ToUtf16(name), Utf8ToUtf16(folder), u"Play Tervala");
    }

    TempFolder temp;
    std::string home, config, desktop, folder, target;
};

TEST_F(DesktopIconTest, WritesAnExecutableEntryAndTheIconBesideTheTarget)
{
    Create("Tervala");

    const std::string entry = desktop + "Tervala.desktop";
    // The whole file is compared, so the order of the keys and the last newline count too.
    EXPECT_EQ(ReadWholeFile(entry), "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=Tervala\n"
                                    "Comment=Play Tervala\n"
                                    "Exec=\"" + target + "\"\n"
                                    "Path=" + folder + "\n"
                                    "Icon=" + target + ".png\n"
                                    "Terminal=false\n");
    struct stat st {};
    ASSERT_EQ(stat(entry.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(ReadWholeFile(target + ".png"), "icon bytes");
}

TEST_F(DesktopIconTest, TheApplicationMenuGetsTheSameEntryInFoldersMadeForIt)
{
    // An empty or relative XDG_DATA_HOME counts as unset and falls back to the folder under home.
    const struct {
        const char* dataHome; // null: unset
        std::string menu;
    } cases[] = {
        {nullptr, home + "/.local/share/applications/"},
        {"", home + "/.local/share/applications/"},
        {"relative/data", home + "/.local/share/applications/"},
        {"/srv/data", "/srv/data/applications/"},
    };
    for (const auto& c : cases) {
        // setenv needs a string, so the null case has to remove the variable instead.
        if (c.dataHome)
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(ApplicationsFolder(), c.menu);
    }

    // Neither new nor data exists yet, so the call has to make the parent folders as well.
    const std::string data = temp / "new/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    Create("Tervala");
    EXPECT_EQ(ReadWholeFile(data + "/applications/Tervala.desktop"), ReadWholeFile(desktop + "Tervala.desktop"));
    unsetenv("XDG_DATA_HOME");
}

TEST_F(DesktopIconTest, ReplacesTheEntryButKeepsAnIconAlreadyThere)
{
    WriteFileAtomically(desktop + "Tervala.desktop", "old");
    WriteFileAtomically(target + ".png", "the player's own icon");

    Create("Tervala");

    EXPECT_NE(ReadWholeFile(desktop + "Tervala.desktop").find("Exec=\"" + target + "\""), std::string::npos);
    EXPECT_EQ(ReadWholeFile(target + ".png"), "the player's own icon");
}

TEST_F(DesktopIconTest, EmptyOrInvalidNamesWriteNoEntry)
{
    // The slash would make the name a path: a/b.desktop would lie in a folder a.
    for (const std::string name : {"", "a/b"}) {
        Create(name);
        EXPECT_TRUE(std::filesystem::is_empty(desktop)) << name;
    }
}

TEST_F(DesktopIconTest, QuotesEveryCharacterTheEntryFormatReserves)
{
    struct Case {
        std::string file;
        std::string exec; // as written in the entry after "Exec="
    };
    // Two escapings add up: the quoted argument puts a backslash before the character, then the
    // string value doubles each backslash. So a"b becomes a\"b and then a\\"b, and one backslash
    // ends as four. A percent sign is doubled instead.
    const Case cases[] = {
        {"up dater", "\"FOLDERup dater\""},
        {"a\"b", "\"FOLDERa\\\\\"b\""},
        {"$HOME`x`", "\"FOLDER\\\\$HOME\\\\`x\\\\`\""},
        {"back\\slash", "\"FOLDERback\\\\\\\\slash\""},
        {"100%f", "\"FOLDER100%%f\""},
    };
    for (const Case& c : cases) {
        target = folder + c.file;
        WriteFileAtomically(target, "x", 0755);
        Create("T");
        std::string expected = c.exec;
        // FOLDER stands for the temporary path, known only at run time; 6 is its length.
        expected.replace(expected.find("FOLDER"), 6, folder);
        const std::string entry = ReadWholeFile(desktop + "T.desktop");
        EXPECT_NE(entry.find("\nExec=" + expected + "\n"), std::string::npos) << entry;
    }
}

TEST_F(DesktopIconTest, NameAndCommentAreEscapedAsStrings)
{
    // The leading space becomes \s, the backslash is doubled and the newline becomes \n, while the
    // file name keeps the name as given.
    CreateDesktopIcon(Utf8ToUtf16(target), u" Ter\\vala", Utf8ToUtf16(folder), u"line\nbreak");
    const std::string entry = ReadWholeFile(desktop + " Ter\\vala.desktop");
    EXPECT_NE(entry.find("\nName=\\sTer\\\\vala\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nComment=line\\nbreak\n"), std::string::npos) << entry;
}

TEST_F(DesktopIconTest, DesktopFolderFollowsUserDirsOrDefaultsToDesktop)
{
    struct Case {
        const char* line;
        std::string expected;
    };
    // $HOME is expanded and an absolute path is kept; a relative path or a file without the
    // desktop key gives Desktop under home.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", home + "/Bureau/"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk/"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home + "/Desktop/"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home + "/Desktop/"},
    };
    for (const Case& c : cases) {
        WriteFileAtomically(config + "/user-dirs.dirs", c.line);
        EXPECT_EQ(DesktopFolder(), c.expected) << c.line;
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DesktopFolder(), home + "/Desktop/");
}

} // namespace
