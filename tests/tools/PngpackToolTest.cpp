// The pngpack tool as a studio runs it: real PNG files in a temporary folder, the built
// program, its exit codes and its messages.
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <openssl/sha.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

namespace {

// The result of one run of the tool, with what it wrote to standard output and standard error kept
// apart.
struct ToolRun {
    // -1 when the process did not exit by itself, for instance when a signal ended it.
    int exitCode;
    std::string out, err;
};

// A 1 x 1 PNG of the given width and height fields; the tool reads only the header and
// the chunk sequence, so the pixel data need not be decodable.
std::string Png(uint32_t width, uint32_t height)
{
    // PNG stores its numbers with the high byte first: 1050 is 0x41A and becomes 00 00 04 1A. The
    // braces build a string of exactly four characters, zero bytes included.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // Width, height and five more bytes make the 13 that the chunk's length field announces below.
    // The length 5 is explicit because the literal contains zero bytes.
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // Each chunk is a length, a name, the data and a CRC. Here the sizes are 8 for the signature,
    // 25 for IHDR, 14 for IDAT and 12 for IEND, so each image has 59 bytes whatever its width and
    // height. The offsets expected in the listings rest on this.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + ihdr + be32(0) + be32(2) + "IDAT" + "xx" +
        be32(0) + be32(0) + "IEND" + be32(0xAE426082);
}

class PngpackToolTest : public ::testing::Test {
protected:
    // The arguments are one string that the shell splits, so callers put blanks between them and
    // the paths must contain none. Each run overwrites the files out and err, which are read back
    // at once.
    ToolRun Pngpack(const std::string& arguments)
    {
        const std::string command = PROJECT_BINARY_DIR "/Tools/pngpack/pngpack " + arguments + " >" + dir / "out" + " 2>" +
            dir / "err";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, so it has to be unpacked first.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(dir / "out"),
                ReadWholeFile(dir / "err")};
    }

    // Returns the full path, so that a call can stand directly inside a command line.
    std::string File(const std::string& name, const std::string& content)
    {
        WriteFileAtomically(dir / name, content);
        return dir / name;
    }

    TempFolder dir;
};

TEST_F(PngpackToolTest, WritesListsAndExtractsAPack)
{
    const std::string skin = File("skin.png", Png(1050, 545)), start = File("start.png", Png(162, 1665));
    // The slash binds tighter than the plus, so dir / "pack -1=" gives the pack's path, a blank
    // and the start of the next argument, to which the picture's path is added.
    const ToolRun written = Pngpack("-o " + dir / "pack -1=" + skin + " 57=" + start);
    ASSERT_EQ(written.exitCode, 0) << written.err;

    const ToolRun list = Pngpack("--list " + dir / "pack");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Each line is identifier, size and offset. The second image starts where the first one ends,
    // at 59.
    EXPECT_EQ(list.out, "-1 1050x545 0\n57 162x1665 " + std::to_string(Png(1050, 545).size()) + "\n");

    std::filesystem::create_directory(dir / "x");
    ASSERT_EQ(Pngpack("--extract " + dir / "pack " + dir / "x").exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "x/-1.png"), Png(1050, 545));
    EXPECT_EQ(ReadWholeFile(dir / "x/57.png"), Png(162, 1665));
}

TEST_F(PngpackToolTest, StoresThePackInAnExecutableThatStillRuns)
{
    const std::string exe = dir / "updater";
    // The tool's own program serves as the target: an executable that is sure to exist and whose
    // exit code without arguments is known.
    std::filesystem::copy_file(PROJECT_BINARY_DIR "/Tools/pngpack/pngpack", exe);
    const std::string image = File("a.png", Png(19, 12));
    ASSERT_EQ(Pngpack("--into " + exe + " 5=" + image).exitCode, 0);
    ASSERT_NE(ResourceArchive::ReadFrom(exe).Find(ResourceKey::Raw(1)), nullptr);
    EXPECT_EQ(Pngpack("--list " + exe).out, "5 19x12 0\n");
    // Replacing keeps one pack.
    ASSERT_EQ(Pngpack("--into " + exe + " 6=" + image).exitCode, 0);
    // Image 5 is gone: --into replaces the pack and does not merge the new pictures into it.
    EXPECT_EQ(Pngpack("--list " + exe).out, "6 19x12 0\n");
    // The shift takes the exit code out of the wait status.
    EXPECT_EQ(std::system((exe + " >/dev/null 2>&1").c_str()) >> 8, 2); // its usage: the ELF part is intact
}

// A picture@2x.png beside a picture, twice its size, joins the @2x set: a pack of the same
// identifiers beside the pack (PACK@2x), or raw data 2 in an executable; another size is
// refused, and a pack without any leaves no set behind.
TEST_F(PngpackToolTest, TakesTheAt2xPicturesBesideThePictures)
{
    const std::string skin = File("skin.png", Png(1050, 545)), start = File("start.png", Png(162, 1665));
    // This file is never named on a command line; the tool has to find it by its name beside
    // skin.png.
    File("skin@2x.png", Png(2100, 1090));
    ASSERT_EQ(Pngpack("-o " + dir / "pack -1=" + skin + " 57=" + start).exitCode, 0);
    EXPECT_EQ(Pngpack("--list " + dir / "pack").out,
              "-1 1050x545 0\n57 162x1665 " + std::to_string(Png(1050, 545).size()) + "\n");
    EXPECT_EQ(Pngpack("--list " + dir / "pack@2x").out, "-1 2100x1090 0\n") << "only the pictures that have one";

    const std::string exe = dir / "updater";
    std::filesystem::copy_file(PROJECT_BINARY_DIR "/Tools/pngpack/pngpack", exe);
    ASSERT_EQ(Pngpack("--into " + exe + " -1=" + skin + " 57=" + start).exitCode, 0);
    const ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    const std::string* large = archive.Find(ResourceKey::Raw(2));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(*large, ReadWholeFile(dir / "pack@2x"));
    ASSERT_EQ(Pngpack("--into " + exe + " 57=" + start).exitCode, 0);
    EXPECT_EQ(ResourceArchive::ReadFrom(exe).Find(ResourceKey::Raw(2)), nullptr) << "no set is left from before";

    // The width is right (2 * 162 = 324), but the height is one short of 2 * 1665 = 3330, so a
    // check of the width alone would let it pass.
    File("start@2x.png", Png(324, 3329));
    const ToolRun wrong = Pngpack("-o " + dir / "other 57=" + start);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("start@2x.png: 324x3329, not twice 162x1665"), std::string::npos) << wrong.err;
}

TEST_F(PngpackToolTest, RefusesBadInput)
{
    const std::string png = File("ok.png", Png(2, 2));
    File("text.png", "not a picture");
    // A complete image followed by four more bytes: the tool must notice what comes after IEND.
    File("tail.png", Png(2, 2) + "tail");
    const struct {
        std::string arguments, message;
    } cases[] = {
        {"-o P 1=" + dir / "text.png", "not a PNG image"},
        {"-o P 1=" + dir / "tail.png", "data after the end"},
        {"-o P 1=" + png + " 1=" + png, "duplicate identifier 1"},
        {"-o P x=" + png, "malformed identifier \"x\""},
        {"-o P 99999999999=" + png, "malformed identifier"},
        {"-o P =" + png, "malformed identifier"},
        {"-o P 1=" + dir / "missing.png", "missing.png"},
        {"-o P " + png, "expected ID=FILE.png"},
        {"--list " + dir / "missing", "missing"},
        {"--list " + png, "damaged pack"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Pngpack(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << " -> " << run.err;
    }
    // P is a relative path, so a pack written by any of the refused calls would appear in the
    // test's working directory.
    EXPECT_FALSE(std::filesystem::exists("P"));
    EXPECT_EQ(Pngpack("--bogus x").exitCode, 2);
}

TEST_F(PngpackToolTest, RefusesADamagedPack)
{
    ASSERT_EQ(Pngpack("-o " + dir / "pack 1=" + File("a.png", Png(3, 3))).exitCode, 0);
    const std::string pack = ReadWholeFile(dir / "pack");
    // The first byte belongs to the body and the last to the digest stored at the end, so damage
    // on either side must be found. The XOR flips a single bit.
    for (size_t at : {size_t{0}, pack.size() - 1}) {
        std::string damaged = pack;
        damaged[at] = char(damaged[at] ^ 0x40);
        const ToolRun run = Pngpack("--list " + File("damaged", damaged));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("the digest does not match"), std::string::npos) << run.err;
    }
    // A consistent digest over a body whose second entry points at no PNG.
    std::string body = Png(3, 3) + std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\x07\0\0\0", 24);
    unsigned char digest[SHA_DIGEST_LENGTH];
    // The digest is taken over the plain body and must be computed before the loop below changes
    // it.
    SHA1(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    // The body is stored XORed with the digest, repeated every 20 bytes: byte 20 is combined with
    // digest[0] again. Applying the same step twice gives the plain body back.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(body[i] ^ digest[i % SHA_DIGEST_LENGTH]);
    // The digest itself follows unchanged. The digest matches and image 1 at offset 0 is a proper
    // PNG, so only the second entry can be refused: its offset 7 points at the last byte of the
    // first image's signature.
    const ToolRun run = Pngpack("--list " + File("bad-entry", body + std::string(reinterpret_cast<char*>(digest), 20)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("image 2 at offset 7 is not a PNG stream"), std::string::npos) << run.err;
}

} // namespace
