/*
 * Takes image packs through a full round: packs made by the pngpack tool or by BuildPack are
 * loaded into TPngPack and their images fetched by identifier, and one pack is also decoded by
 * hand. Png supplies small one-colour images and PackWithTool has the tool pack them. Damaged
 * packs and packs without a table must end the process, so those cases run as death tests in a
 * child process. The last tests read the default pack from this program's own resources and cut
 * its button strip into frames.
 */
#include "Units/window/Pngpack.h"

#include "Components/ImgBtn.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/qt/PngImage.h"

#include "tests/support/TestApplication.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <openssl/sha.h>

namespace {

// Returns the encoded file, not pixels. ARGB32 keeps the alpha of argb, and the buffer must be
// open for writing before the image is saved into it.
std::string Png(int w, int h, QRgb argb)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Runs the pngpack tool that the build made; its packs are what the updater reads.
std::string PackWithTool(const TempFolder& folder, const std::vector<std::pair<std::string, std::string>>& images)
{
    // The division binds tighter than the plus, so the path of the pack is joined first and then
    // added to the command.
    std::string command = PROJECT_BINARY_DIR "/Tools/pngpack/pngpack -o " + folder / "pack";
    int n = 0;
    for (const auto& [id, png] : images) {
        // Files are numbered 0.png, 1.png and so on; the identifier goes only into the command.
        const std::string path = folder / (std::to_string(n++) + ".png");
        WriteFileAtomically(path, png);
        command += " " + id + "=" + path;
    }
    // ASSERT needs a function that returns void, so a failed run is recorded here and the reading
    // goes on.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadWholeFile(folder / "pack");
}

// Each byte goes through uint8_t first, since a signed char of 0xFF would otherwise spread its
// sign over the higher bytes. Bytes 96 00 00 00 give 150. The caller makes sure that at + 3 lies
// inside s.
uint32_t Le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
        uint32_t(uint8_t(s[at + 3])) << 24;
}

class PngpackTest : public ::testing::Test {
protected:
    // The strip test makes a QWidget, which needs a living QApplication.
    TestApplication<QApplication> app{"Pngpack"};
    TempFolder folder;
};

TEST_F(PngpackTest, ToolWritesTheFormatTheUpdaterReads)
{
    // The two sizes tell the images apart, and the alpha of 0x80 shows that half-transparent
    // colours come back unchanged.
    const std::string first = Png(3, 2, 0xFF112233), second = Png(5, 4, 0x80445566);
    const std::string pack = PackWithTool(folder, {{"-1", first}, {"150", second}});

    // Read by hand: trailer = SHA-1 of the unscrambled body; byte i scrambled with trailer[i % 20].
    const size_t bodySize = pack.size() - 20;
    std::string body = pack.substr(0, bodySize);
    for (size_t i = 0; i < bodySize; ++i)
        body[i] = char(uint8_t(body[i]) ^ uint8_t(pack[bodySize + i % 20]));
    unsigned char digest[20];
    SHA1(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 20), pack.substr(bodySize));
    // Byte 20 is the first to use the trailer from its start again, as 20 % 20 is 0.
    EXPECT_EQ(uint8_t(pack[20]), uint8_t(body[20]) ^ uint8_t(pack[bodySize]));
    EXPECT_EQ(body.substr(0, first.size()), first);
    EXPECT_EQ(body.substr(first.size(), second.size()), second);
    // Two table entries of 12 bytes follow the images, with the identifier at byte 0 and the
    // offset at byte 8 of each. ASSERT stops here on another size, because the reads below go up
    // to table + 23.
    ASSERT_EQ(bodySize, first.size() + second.size() + 24);
    const size_t table = first.size() + second.size();
    EXPECT_EQ(body.substr(table, 4), std::string("\xFF\xFF\xFF\xFF", 4)); // -1, the entry of offset 0 first
    EXPECT_EQ(Le32(body, table + 8), 0u);
    EXPECT_EQ(Le32(body, table + 12), 150u);
    // The images lie back to back, so the second starts where the first ends.
    EXPECT_EQ(Le32(body, table + 20), first.size());

    TPngPack reader;
    reader.LoadData(pack);
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_EQ(reader.Entries()[0].id, 150); // last table entry first
    EXPECT_EQ(reader.Entries()[1].id, -1);
    TPngImage image;
    reader.GetImage(-1, image);
    EXPECT_EQ(image.Image().size(), QSize(3, 2));
    // Row 1, column 2 is the bottom right pixel of the 3 by 2 image.
    EXPECT_EQ(image.Scanline(1)[2], 0xFF112233u);
    reader.GetImage(150, image);
    EXPECT_EQ(image.Image().size(), QSize(5, 4));
    EXPECT_EQ(image.Scanline(3)[4], 0x80445566u);
}

TEST_F(PngpackTest, OneImagePack)
{
    TPngPack reader;
    reader.LoadData(PackWithTool(folder, {{"7", Png(1, 1, 0xFF000000)}}));
    ASSERT_EQ(reader.Entries().size(), 1u);
    EXPECT_EQ(reader.Entries()[0].offset, 0u);
    TPngImage image;
    reader.GetImage(7, image);
    EXPECT_EQ(image.Width(), 1);
}

TEST_F(PngpackTest, OfTwoEqualIdentifiersTheOneNearerTheEndWins)
{
    TPngPack reader;
    // The widths tell which image was found. Going back from the end, the reader meets 9 first and
    // then the 4 of width 2, so the winner need not be the last entry.
    reader.LoadData(BuildPack({{4, Png(1, 1, 0xFF000001)}, {4, Png(2, 2, 0xFF000002)}, {9, Png(3, 3, 0xFF000003)}}));
    TPngImage image;
    reader.GetImage(4, image);
    EXPECT_EQ(image.Width(), 2);
}

TEST_F(PngpackTest, UnknownIdentifierRaisesNoSuchImage)
{
    TPngImage image;
    TPngPack empty;
    empty.Load(std::nullopt); // changes nothing
    // Written out by hand because EXPECT_THROW would check the type but not the message.
    try {
        empty.GetImage(-1, image);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No such image!");
    }
    TPngPack reader;
    reader.LoadData(PackWithTool(folder, {{"1", Png(1, 1, 0xFF000000)}}));
    EXPECT_THROW(reader.GetImage(2, image), Exception);
}

TEST_F(PngpackTest, AnyChangedByteEndsTheProcessWithExitCodeOne)
{
    // In this style the child starts the test program afresh and runs the test up to the
    // statement, instead of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string pack = PackWithTool(folder, {{"-1", Png(3, 2, 0xFF112233)}, {"5", Png(2, 2, 0xFF000000)}});
    // The places cover the first byte, the first byte after one round of the trailer, the middle,
    // the last table entry, the last body byte, and both ends of the trailer. With 20 trailer
    // bytes, size - 21 ends the body; size - 25 is byte 7 of the last entry, between its
    // identifier and its offset.
    for (size_t at : {size_t{0}, size_t{20}, pack.size() / 2, pack.size() - 25, pack.size() - 21, pack.size() - 20,
                      pack.size() - 1}) {
        std::string damaged = pack;
        damaged[at] = char(damaged[at] ^ 0x01);
        EXPECT_EXIT(TPngPack().LoadData(damaged), ::testing::ExitedWithCode(1), "") << "byte " << at;
    }
}

// Packs with a matching digest whose body cannot hold a table.
std::string Sealed(std::string body)
{
    // The digest is taken before scrambling, since the trailer belongs to the unscrambled body.
    const PackDigest digest = Sha1(body);
    ScrambleBody(body, digest);
    return body + std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

TEST_F(PngpackTest, PacksWithoutATableEndTheProcessWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Table entries all with a non-zero offset: the walk stops at the body's start.
    std::string noZero(36, '\0');
    // Three entries of 12 bytes have their offsets at 0 + 8, 12 + 8 and 24 + 8; setting the low
    // byte makes each offset 1.
    for (size_t at : {8, 20, 32})
        noZero[at] = 1;
    // In order: one byte short of a trailer, nothing, a trailer alone, a body of 5 bytes that is
    // shorter than one entry, and the entries without offset 0.
    for (const std::string& pack : {std::string(19, 'x'), std::string(), Sealed(""), Sealed("short"), Sealed(noZero)})
        EXPECT_EXIT(TPngPack().LoadData(pack), ::testing::ExitedWithCode(1), "") << pack.size();
    EXPECT_EXIT(TPngPack().Load(ResourceKey::Raw(4711)), ::testing::ExitedWithCode(1), "");
}

// This program carries the updater's default resources, so it holds the default skin pack.
TEST_F(PngpackTest, DefaultPackHoldsTheSkinInItsSizes)
{
    TPngPack pack(ResourceKey::Raw(1));
    // Identifiers 50 to 58 come again as 150 to 158 in the same sizes. The height 1665 of 57 is 45
    // frames of 37.
    const std::map<int32_t, QSize> sizes = {
        {-1, {1050, 545}}, {50, {78, 10}},  {51, {78, 10}},  {52, {78, 10}},    {53, {74, 10}},
        {54, {74, 10}},    {55, {74, 10}},  {56, {162, 37}}, {57, {162, 1665}}, {58, {162, 37}}};
    for (int base : {0, 100})
        for (const auto& [id, size] : sizes) {
            // The image -1 takes no base, so one check is enough.
            if (id == -1 && base == 100)
                continue;
            TPngImage image;
            pack.GetImage(id == -1 ? -1 : id + base, image);
            EXPECT_EQ(image.Image().size(), size) << id + base;
            EXPECT_TRUE(image.HasAlpha()) << id + base;
        }
}

// The Start button cuts the default strip into its 45 frames without a complaint, and every
// frame keeps frame 0's shape.
TEST_F(PngpackTest, DefaultStartStripCutsIntoFortyFiveFrames)
{
    TPngPack pack(ResourceKey::Raw(1));
    QWidget window;
    TImgBtn start(&window);
    start.SetAutoSize(true);
    start.SetFramesCount(45);
    for (int base : {0, 100}) {
        TPngImage still, strip;
        pack.GetImage(base + 56, still);
        pack.GetImage(base + 57, strip);
        start.SetPicture(PictureObject(still));
        start.SetUpPict(PictureObject(strip));
        // ASSERT guards the access to frame 44 below.
        ASSERT_EQ(start.UpFrames().size(), 45u);
        const QImage& first = start.UpFrames()[0].Graphic().Image();
        const QImage& last = start.UpFrames()[44].Graphic().Image();
        // Only alpha is compared, between frames 0 and 44; the colours may differ.
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 162; ++x)
                ASSERT_EQ(qAlpha(last.pixel(x, y)), qAlpha(first.pixel(x, y)));
    }
}

} // namespace
