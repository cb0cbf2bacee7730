/*
 * Writes resource archives onto a copy of a real executable and checks that the entries come back
 * while the program stays intact. Entries go into a ResourceArchive with Put, onto the file with
 * WriteTo and back out through ReadFrom. The fixture keeps the executable's bytes from before any
 * archive was added, and the tests compare the start of the written file with them. Two tests also
 * run the result, which must still exit with 0.
 */
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class ResourceArchiveTest : public ::testing::Test {
protected:
    ResourceArchiveTest()
    {
        // The members are initialized in declaration order, so folder is ready here. The copy must
        // be read before a test writes to it, as image stands for the bare program.
        exe = folder + "/true";
        fs::copy_file("/bin/true", exe);
        image = ReadWholeFile(exe);
    }

    TempFolder temp;
    std::string folder = temp.Path();
    std::string exe;
    std::string image;
};

TEST_F(ResourceArchiveTest, AnExecutableWithoutArchiveHasNoResources)
{
    EXPECT_TRUE(ResourceArchive::ReadFrom(exe).Entries().empty());
    EXPECT_FALSE(FindResource(ResourceKey::Raw(64832)));
    EXPECT_EQ(LoadStr(0), u"");
    EXPECT_TRUE(LoadLanguage(0).empty());
}

TEST_F(ResourceArchiveTest, RoundTripKeepsTheElfImageAndTheMode)
{
    ResourceArchive archive;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end: 3 control bytes and 8 letters make 11.
    archive.Put(ResourceKey::Raw(64832), std::string("\0\x01\x02settings", 11));
    archive.Put(ResourceKey::Raw("DOVED"), "font bytes");
    archive.Put(ResourceKey::Str(0), "Doved|Doved");
    // An empty value is still an entry, which is why four are expected back.
    archive.Put(ResourceKey::Str(1), "");
    archive.WriteTo(exe);

    const std::string written = ReadWholeFile(exe);
    EXPECT_EQ(written.substr(0, image.size()), image);
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::system(exe.c_str()), 0);

    const ResourceArchive back = ResourceArchive::ReadFrom(exe);
    ASSERT_EQ(back.Entries().size(), 4u);
    ASSERT_NE(back.Find(ResourceKey::Raw(64832)), nullptr);
    EXPECT_EQ(*back.Find(ResourceKey::Raw(64832)), std::string("\0\x01\x02settings", 11));
    ASSERT_NE(back.Find(ResourceKey::Raw("doved")), nullptr); // names ignore letter case
    EXPECT_EQ(*back.Find(ResourceKey::Raw("Doved")), "font bytes");
    EXPECT_EQ(*back.Find(ResourceKey::Str(0)), "Doved|Doved");
    EXPECT_EQ(back.Find(ResourceKey::Raw(0)), nullptr);      // kinds and ids are distinct
    EXPECT_EQ(back.Find(ResourceKey::Str(64832)), nullptr);
}

TEST_F(ResourceArchiveTest, RewritingReplacesTheArchiveInsteadOfAppendingAnother)
{
    ResourceArchive archive;
    archive.Put(ResourceKey::Raw(1), std::string(10000, 'x'));
    archive.WriteTo(exe);

    ResourceArchive again = ResourceArchive::ReadFrom(exe);
    again.Put(ResourceKey::Raw(1), "short");
    again.Put(ResourceKey::Raw(2), "two");
    again.WriteTo(exe);
    ResourceArchive third = ResourceArchive::ReadFrom(exe);
    // Remove tells whether the entry was there, so repeating it returns false.
    EXPECT_TRUE(third.Remove(ResourceKey::Raw(2)));
    EXPECT_FALSE(third.Remove(ResourceKey::Raw(2)));
    third.WriteTo(exe);

    const std::string written = ReadWholeFile(exe);
    EXPECT_EQ(written.substr(0, image.size()), image);
    // The first archive held 10000 bytes of data; had it been left in the file, the size would be
    // far beyond this bound of 200.
    EXPECT_LT(written.size(), image.size() + 200);
    const ResourceArchive back = ResourceArchive::ReadFrom(exe);
    ASSERT_EQ(back.Entries().size(), 1u);
    EXPECT_EQ(*back.Find(ResourceKey::Raw(1)), "short");
    EXPECT_EQ(std::system(exe.c_str()), 0);
}

TEST_F(ResourceArchiveTest, DamagedArchiveIsAnError)
{
    ResourceArchive archive;
    archive.Put(ResourceKey::Raw(1), "data");
    archive.WriteTo(exe);
    std::string damaged = ReadWholeFile(exe);
    damaged[damaged.size() - 20] = '\x7F'; // the index offset now points past the end
    WriteFileAtomically(exe, damaged, 0755);
    EXPECT_THROW(ResourceArchive::ReadFrom(exe), Exception);
    // A missing file throws, whereas an executable without an archive merely yields no entries.
    EXPECT_THROW(ResourceArchive::ReadFrom(folder + "/missing"), Exception);
}

} // namespace
