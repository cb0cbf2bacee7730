// resedit's string tables: the languages' runs at their bases, the project's own texts
// ("@N" blocks from offset 1000 on) apart for each language, so that no two meet.
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"

#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

namespace {

TEST(ResEditTest, OwnTextsOfTwoLanguagesNeverMeet)
{
    TempFolder dir;
    const std::string exe = dir / "program";
    WriteTextFile(exe, "not really a program");
    WriteTextFile(dir / "lang0.txt", "Doved|Doved\nChecking\n@1000 Try again\nClose\n@1100 Accessible\n");
    WriteTextFile(dir / "lang100.txt", "Doved|Doved\nفحص\n@1000 أعد المحاولة\n");
    const ProcessResult run = RunProgram(
        {BuiltProgram("Tools/resedit/resedit"), exe, "--strings", "0", dir / "lang0.txt", "--strings", "100", dir / "lang100.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    const auto text = [&](int base, int offset) {
        const std::string* found = archive.Find(ResourceKey::Str(StringId(base, offset)));
        return found ? *found : std::string("(none)");
    };
    EXPECT_EQ(text(0, 1), "Checking");
    EXPECT_EQ(text(100, 1), "فحص");
    EXPECT_EQ(*archive.Find(ResourceKey::Str(101)), "فحص") << "a run lies at its base";
    EXPECT_EQ(text(0, 1000), "Try again");
    EXPECT_EQ(text(0, 1001), "Close");
    EXPECT_EQ(text(0, 1100), "Accessible");
    EXPECT_EQ(text(100, 1000), "أعد المحاولة");
    EXPECT_EQ(text(100, 1100), "(none)");

    // Between the run and the own texts, or beyond them, a text has no place.
    for (const char* table : {"Doved|Doved\n@500 stray\n", "Doved|Doved\n@2000 beyond\n", "Doved|Doved\n@x no number\n"}) {
        WriteTextFile(dir / "bad.txt", table);
        const ProcessResult bad = RunProgram({BuiltProgram("Tools/resedit/resedit"), exe, "--strings", "0", dir / "bad.txt"});
        EXPECT_EQ(bad.exitCode, 1) << table;
        EXPECT_EQ(bad.errors.rfind("resedit: ", 0), 0u) << bad.errors;
    }
}

} // namespace
