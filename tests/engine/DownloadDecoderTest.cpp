/*
 * Feeds bzip2 streams, laid end to end as in a transfer, to a DownloadDecoder and checks the files
 * it leaves. Start opens the first output, Decode takes the body in chunks, and at the end of each
 * stream the handler passed to Decode receives the entry's MD5 and names the next output, or
 * returns nullopt after the last. Output is written aside and takes its final name when its stream
 * ends, so the failure tests look for an unchanged old file and count the folder's files to find
 * leftovers. Further tests cover suspended streams, limits on the decoded size and the mode of the
 * written file.
 */
#include "Platform/FolderHandles.h"
#include "Units/engine/transfer/CompressString.h"
#include "Units/engine/transfer/DecodedSizeLimit.h"
#include "Units/engine/transfer/DownloadDecoder.h"
#include "Units/engine/transfer/KeptStream.h"
#include "Units/engine/report/DownloadSettings.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bzlib.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives one complete stream, even for an empty text. Streams can simply be joined to form the body
// of a transfer of several entries.
std::string Bzip2(const std::string& text)
{
    return CompressString(text.data(), static_cast<unsigned int>(text.size()), 9, 0, 0);
}

// Computes the expected digest in one call over the unpacked text, for comparison with the one the
// decoder hands over at the end of an entry.
Md5Digest Md5(const std::string& text)
{
    Md5Digest md{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), md.data(), &length, EVP_md5(), nullptr);
    return md;
}

// A file that does not exist reads as an empty string too, so an empty entry also needs the count
// of files to show that it was written.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on. An existing file is cut to the new text.
void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Text that compresses poorly enough to span several 64 KiB output blocks per chunk.
std::string Noise(size_t size, unsigned seed)
{
    std::string text(size, '\0');
    for (char& c : text) {
        // Takes bits from 16 up, as the low ones of this generator have short cycles, and maps
        // them to the seven letters a to g.
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>('a' + (seed >> 16) % 7);
    }
    return text;
}

class DownloadDecoderTest : public ::testing::Test {
protected:
    // Entry i's output as the decoder names it (relative to folders) and its path.
    static std::string Name(size_t i) { return "entry" + std::to_string(i); }
    std::string Out(size_t i) const { return (folder / Name(i)).string(); }

    // The end-of-entry handler of a list of `count` entries written to Out(i).
    DownloadDecoder::EntryEnd Advance(size_t count)
    {
        // The number of digests after the push is the index of the next entry. With a count of 2,
        // the first end gives size 1 and so "entry1", the second gives size 2 and ends the
        // transfer. The digests must therefore be empty when a transfer starts.
        return [this, count](const Md5Digest& md) -> std::optional<std::string> {
            digests.push_back(md);
            if (digests.size() < count)
                return Name(digests.size());
            return std::nullopt;
        };
    }

    size_t FilesInFolder() const
    {
        // Counts whatever lies directly in the folder, directories and temporary outputs included,
        // which is how a leftover shows.
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The order of these members matters: each of the first three is made from the one before it,
    // and members are initialised in the order of their declaration.
    TempFolder temp;
    fs::path folder = temp.Path();
    FolderHandles folders{folder.string()};
    std::vector<Md5Digest> digests;
};

// The first entry fills more than three output blocks of 64 KiB, and the empty one has a stream
// that ends without any output.
const std::vector<std::string> Entries = {Noise(200000, 1), "", "second\n", Noise(70000, 2)};

std::string Transfer()
{
    std::string body;
    for (const auto& e : Entries)
        body += Bzip2(e);
    return body;
}

} // namespace

struct Split {
    const char* name;
    std::vector<size_t> cuts; // chunk lengths, repeated until the body is used up; empty: whole body
};

class DownloadDecoderSplitTest : public DownloadDecoderTest, public ::testing::WithParamInterface<Split> {};

TEST_P(DownloadDecoderSplitTest, WritesEveryEntryWhateverTheChunks)
{
    const std::string body = Transfer();
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    const auto atEnd = Advance(Entries.size());
    const auto& cuts = GetParam().cuts;
    size_t offset = 0;
    for (size_t c = 0; offset < body.size(); ++c) {
        // The cuts are used in turn, and the last chunk is shortened to what is left. Single bytes
        // split the streams' headers and ends at every place; whole-body input makes one call pass
        // through all four entries.
        const size_t n = cuts.empty() ? body.size() : std::min(cuts[c % cuts.size()], body.size() - offset);
        ASSERT_EQ(decoder.Decode(body.data() + offset, n, atEnd), DownloadDecoder::Outcome::Consumed) << offset;
        offset += n;
    }
    EXPECT_FALSE(decoder.Active());
    ASSERT_EQ(digests.size(), Entries.size());
    for (size_t i = 0; i < Entries.size(); ++i) {
        EXPECT_EQ(Read(Out(i)), Entries[i]) << i;
        EXPECT_EQ(digests[i], Md5(Entries[i])) << i;
    }
    EXPECT_EQ(FilesInFolder(), Entries.size()) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Chunks, DownloadDecoderSplitTest,
                         ::testing::Values(Split{"Whole", {}}, Split{"OneByteAtATime", {1}},
                                           Split{"Uneven", {7, 4096, 3, 16384}}, Split{"CurlSized", {16384}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadDecoderTest, StreamEndingWithTheChunkOpensTheNextOutputAtOnce)
{
    const std::string first = Bzip2("first"), second = Bzip2("second");
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    const auto atEnd = Advance(2);
    ASSERT_EQ(decoder.Decode(first.data(), first.size(), atEnd), DownloadDecoder::Outcome::Consumed);
    EXPECT_EQ(Read(Out(0)), "first");
    EXPECT_TRUE(decoder.Active());
    // The count of compressed bytes belongs to the current stream, so it is back at 0 once the
    // next output is open. After the last stream it keeps its value, as the end of the test shows.
    EXPECT_EQ(decoder.StreamBytesIn(), 0);
    EXPECT_FALSE(fs::exists(Out(1))) << "the next entry is written aside until its stream ends";
    EXPECT_EQ(FilesInFolder(), 2u) << "its output exists before any of its bytes";
    ASSERT_EQ(decoder.Decode(second.data(), second.size(), atEnd), DownloadDecoder::Outcome::Consumed);
    EXPECT_EQ(Read(Out(1)), "second");
    EXPECT_EQ(decoder.StreamBytesIn(), static_cast<int64_t>(second.size()));
}

TEST_F(DownloadDecoderTest, ErrorPageFailsWithTheMagicErrorAndKeepsTheOldFile)
{
    Write(Out(0), "working copy");
    // A bzip2 stream begins with "BZh", so the page's first character is already refused with the
    // magic error.
    const std::string page = "<html><body>404 Not Found</body></html>";
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    EXPECT_EQ(decoder.Decode(page.data(), page.size(), Advance(1)), DownloadDecoder::Outcome::DecodeError);
    EXPECT_EQ(decoder.Status(), BZ_DATA_ERROR_MAGIC);
    EXPECT_FALSE(decoder.Active());
    EXPECT_EQ(Read(Out(0)), "working copy");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(DownloadDecoderTest, BytesAfterTheLastEntryMeetAnEndedDecoder)
{
    const std::string body = Bzip2("only") + "trailing";
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    // The handler returns nullopt after the first stream, so no output is open for the 8 bytes
    // that follow in the same chunk. The call fails, though the entry before them is already in
    // place.
    EXPECT_EQ(decoder.Decode(body.data(), body.size(), Advance(1)), DownloadDecoder::Outcome::DecodeError);
    EXPECT_EQ(decoder.Status(), BZ_PARAM_ERROR);
    EXPECT_EQ(Read(Out(0)), "only") << "the finished entry stays";
}

TEST_F(DownloadDecoderTest, CutTransferLeavesTheOldFileAsItWas)
{
    Write(Out(0), "working copy");
    const std::string body = Bzip2(Noise(100000, 3));
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    // Half a stream is no error in itself: the decoder waits for more, and it takes Abort to drop
    // the output written so far.
    ASSERT_EQ(decoder.Decode(body.data(), body.size() / 2, Advance(1)), DownloadDecoder::Outcome::Consumed);
    decoder.Abort();
    EXPECT_EQ(Read(Out(0)), "working copy");
    EXPECT_EQ(FilesInFolder(), 1u);
}

// A transfer suspended in the middle of an entry leaves the compressed bytes it decoded; a
// later decoder takes them up and goes on with the rest. Kept bytes of another release of
// the entry, or that hold its whole stream, are not taken up: nothing of them is installed,
// and nothing is left.
TEST_F(DownloadDecoderTest, SuspendedEntryIsTakenUpOnlyAsItIsListedNow)
{
    // Several blocks: the kept half holds whole ones, which are decoded again.
    const std::string text = Noise(2000000, 4);
    const std::string body = Bzip2(text);
    const File entry{.path = u"entry0", .hash = Md5(text), .size = static_cast<int64_t>(LargeFileSize) + 1};
    File otherRelease = entry;
    // One changed bit of the hash makes it another release under the same path.
    otherRelease.hash[0] ^= 1;
    const struct {
        const char* name;
        bool wholeStreamKept;
        const File& later;
        bool takenUp;
    } cases[] = {{"the rest", false, entry, true}, {"another release", false, otherRelease, false}, {"a whole stream", true, entry, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        digests.clear();
        // A decoder given the whole stream would finish the entry and keep nothing, so this case
        // writes the kept bytes directly.
        if (c.wholeStreamKept) {
            KeptStreamWriter kept;
            ASSERT_TRUE(kept.Open(folders, entry, "ETag \"1\""));
            ASSERT_TRUE(kept.Write(body.data(), body.size()));
            kept.Keep();
        } else {
            DownloadDecoder first;
            ASSERT_TRUE(first.Start(folders, Name(0)));
            ASSERT_TRUE(first.KeepStream(entry, "ETag \"1\""));
            ASSERT_EQ(first.Decode(body.data(), body.size() / 2, Advance(1)), DownloadDecoder::Outcome::Consumed);
            first.Suspend();
            EXPECT_FALSE(fs::exists(Out(0) + ".updater-part"));
        }
        ASSERT_TRUE(fs::exists(folder / KeptStreamPath(entry)));

        DownloadDecoder later;
        // TakeUp stands in for Start here. When it refuses, it also removes the kept bytes, which
        // the checks at the end of the loop confirm.
        EXPECT_EQ(later.TakeUp(folders, Name(0), c.later), c.takenUp);
        EXPECT_FALSE(fs::exists(Out(0)));
        if (c.takenUp) {
            EXPECT_EQ(later.KeptValidator(), "ETag \"1\"");
            // After TakeUp this count is the number of compressed bytes already decoded, and so
            // the offset in the body at which the rest begins.
            const auto rest = static_cast<size_t>(later.StreamBytesIn());
            EXPECT_EQ(rest, body.size() / 2);
            ASSERT_EQ(later.Decode(body.data() + rest, body.size() - rest, Advance(1)), DownloadDecoder::Outcome::Consumed);
            EXPECT_EQ(Read(Out(0)), text);
            ASSERT_EQ(digests.size(), 1u);
            EXPECT_EQ(digests[0], Md5(text));
            // Makes room for the next case, which expects that TakeUp alone installs no output.
            fs::remove(Out(0));
        }
        EXPECT_FALSE(fs::exists(folder / KeptStreamPath(entry)));
        EXPECT_TRUE(fs::is_empty(folder / KeptFolder));
    }
}

TEST_F(DownloadDecoderTest, OutputThatCannotBeCreatedNamesPathAndError)
{
    const std::string missing = "no-such-folder/file";
    DownloadDecoder decoder;
    EXPECT_FALSE(decoder.Start(folders, missing));
    EXPECT_EQ(decoder.FailedPath(), missing);
    EXPECT_EQ(decoder.FailedError(), ENOENT);

    // The same for an entry that opens in the middle of a transfer.
    const std::string body = Bzip2("first") + Bzip2("second");
    // The same decoder starts again after its failed Start.
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    const auto atEnd = [&](const Md5Digest&) -> std::optional<std::string> { return missing; };
    EXPECT_EQ(decoder.Decode(body.data(), body.size(), atEnd), DownloadDecoder::Outcome::OutputError);
    EXPECT_EQ(decoder.FailedPath(), missing);
    EXPECT_EQ(decoder.FailedError(), ENOENT);
    EXPECT_EQ(Read(Out(0)), "first");
}

TEST_F(DownloadDecoderTest, TargetThatCannotBeReplacedIsAnOutputError)
{
    fs::create_directory(Out(0));
    const std::string body = Bzip2("file");
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    // Start succeeds because the output is written aside; the error comes only when the finished
    // file should take the place of the directory.
    EXPECT_EQ(decoder.Decode(body.data(), body.size(), Advance(1)), DownloadDecoder::Outcome::OutputError);
    EXPECT_EQ(decoder.FailedPath(), Name(0));
    EXPECT_EQ(decoder.FailedError(), EISDIR);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(DownloadDecoderTest, FullDiskIsAnOutputError)
{
    // A file-size limit makes write() fail the way a full disk does.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Write(Out(0), "working copy");
    const std::string body = Bzip2(Noise(300000, 4));
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    const auto outcome = decoder.Decode(body.data(), body.size(), Advance(1));
    // The limit holds for the whole process, so it is lifted before the results are checked. Only
    // the soft limit was lowered, which is why it can be raised again without privileges.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(outcome, DownloadDecoder::Outcome::OutputError);
    EXPECT_EQ(decoder.FailedError(), EFBIG);
    EXPECT_EQ(Read(Out(0)), "working copy");
    EXPECT_EQ(FilesInFolder(), 1u);
}

// A small object that unpacks to far more than its entry's "bytes": decoding stops at the
// first byte beyond them, before it is written. With the file-size limit at exactly "bytes",
// writing one byte more would fail as a full disk does (OutputError): the outcome is
// TooLarge, so the file never held more.
TEST_F(DownloadDecoderTest, BombStopsAtExactlyItsBytes)
{
    const std::string body = Bzip2(std::string(4000000, '\0'));
    ASSERT_LT(body.size(), 200u);
    // The sizes include both sides of a 64 KiB output block and, with 3999999, a limit that only
    // the very last byte exceeds.
    for (const uint64_t bytes : {uint64_t{0}, uint64_t{1}, uint64_t{20000}, uint64_t{65536}, uint64_t{65537}, uint64_t{3999999}}) {
        SCOPED_TRACE(bytes);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = std::max<rlim_t>(bytes, 1);
        // Must come before the limit is set: the old file's 12 bytes would not fit under the
        // smallest ones.
        Write(Out(0), "working copy");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        DownloadDecoder decoder;
        decoder.SetOutputLimit(bytes);
        ASSERT_TRUE(decoder.Start(folders, Name(0)));
        const auto outcome = decoder.Decode(body.data(), body.size(), Advance(1));
        const uint64_t decoded = decoder.StreamBytesOut();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(outcome, DownloadDecoder::Outcome::TooLarge);
        EXPECT_EQ(decoded, bytes + 1) << "decoding stops the moment the output would exceed its bytes";
        EXPECT_EQ(Read(Out(0)), "working copy");
        EXPECT_EQ(FilesInFolder(), 1u) << "nothing is left behind";
    }
    // The same object listed with its true size is written whole.
    DownloadDecoder decoder;
    // A limit equal to the decoded size is not exceeded.
    decoder.SetOutputLimit(4000000);
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    EXPECT_EQ(decoder.Decode(body.data(), body.size(), Advance(1)), DownloadDecoder::Outcome::Consumed);
    EXPECT_FALSE(decoder.Active());
    // Compared with == inside EXPECT_TRUE, so that a failure prints the size and not two strings
    // of 4000000 bytes.
    EXPECT_TRUE(Read(Out(0)) == std::string(4000000, '\0')) << Read(Out(0)).size();
}

// A listed size is the limit as it stands, even 0 or one above 4 GiB. Without it, a size of 1500
// gives 1500 * 1000 + 1048576, and -1 counts as 0. For 4293919 the sum would be 4294967576, which
// is above 2^32 and so is cut to 4 GiB; INT64_MAX must reach that cap without overflowing.
TEST(DecodedSizeLimit, BytesWhenListedElseAThousandTimesTheObjectAndAMebibyteUpTo4GiB)
{
    constexpr uint64_t MiB = 1ull << 20;
    constexpr uint64_t GiB = 1ull << 30;
    const struct {
        int64_t size;
        std::optional<uint64_t> bytes;
        uint64_t limit;
    } cases[] = {
        {100, 0, 0},
        {100, 20000, 20000},
        {1, 10 * GiB, 10 * GiB},
        {-1, std::nullopt, MiB},
        {0, std::nullopt, MiB},
        {1, std::nullopt, 1000 + MiB},
        {1500, std::nullopt, 1500000 + MiB},
        // The last object size under the cap, and the next but one.
        {4293917, std::nullopt, 4294965576},
        {4293919, std::nullopt, 4 * GiB},
        {INT64_MAX, std::nullopt, 4 * GiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodedSizeLimit(File{.size = c.size, .bytes = c.bytes}), c.limit) << c.size;
}

struct ModeCase {
    const char* name;
    std::string content;
    int existingMode; // -1: no file before
    mode_t expected;
};

class EntryModeTest : public DownloadDecoderTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EntryModeTest, ModeOfTheWrittenFile)
{
    const auto& c = GetParam();
    if (c.existingMode >= 0) {
        Write(Out(0), "old");
        // Sets the mode explicitly, since the one Write gives a new file depends on the umask.
        chmod(Out(0).c_str(), static_cast<mode_t>(c.existingMode));
    }
    const std::string body = Bzip2(c.content);
    DownloadDecoder decoder;
    ASSERT_TRUE(decoder.Start(folders, Name(0)));
    ASSERT_EQ(decoder.Decode(body.data(), body.size(), Advance(1)), DownloadDecoder::Outcome::Consumed);
    struct stat st {};
    ASSERT_EQ(stat(Out(0).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-ID and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
}

// A new file is made executable if its content begins as an ELF program or with "#!"; a lone "#"
// is not enough. A replaced file keeps its mode whatever the content: the script stays at 0600,
// the plain data at 0750. The ELF literal is split because "\x7fE" would be read as one hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Modes, EntryModeTest,
    ::testing::Values(ModeCase{"NewData", "plain data", -1, 0644},
                      ModeCase{"NewProgram", std::string("\x7f" "ELF\x02\x01", 6), -1, 0755},
                      ModeCase{"NewScript", "#!/bin/sh\necho hi\n", -1, 0755},
                      ModeCase{"NewTinyFile", "#", -1, 0644}, ModeCase{"ReplacedKeepsItsMode", "#!/bin/sh\n", 0600, 0600},
                      ModeCase{"ReplacedProgramStaysExecutable", "data", 0750, 0750}),
    [](const auto& info) { return std::string(info.param.name); });
