// The reference endpoint on both servers (php -S and nginx + PHP-FPM): batch answers,
// static files with byte ranges, the requests it refuses, and what it serves at all (on the
// static server too).
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/RangeResponse.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <arpa/inet.h>
#include <bzlib.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// One HTTP answer as libcurl delivers it. headers holds the raw lines with their CRLF ends, so a
// test can match a complete header line; status stays 0 when no response arrived.
struct Reply {
    long status = 0;
    std::string headers;
    std::string body;
};

// Serves as libcurl's callback for the body and for the headers, with the string to fill as its
// user data. Returning the full byte count tells libcurl to go on; a smaller one would abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Sends a POST when postBody is given, otherwise a GET, and blocks until the transfer ends. A
// failed transfer is recorded as a test failure, yet the function still returns what had arrived,
// so the caller's own checks run too.
Reply Request(const std::string& url, const std::string* postBody, const std::string& header = "")
{
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Without this libcurl would resolve "../" itself, and the server would never see the paths
    // that the refusal tests ask for.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // A server that stops answering fails the test instead of hanging it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        // Without an explicit size libcurl would measure the body with strlen. It keeps only the
        // pointer to the body, which the caller's string holds until the transfer is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // libcurl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

std::string Compress(const std::string& text)
{
    // In the worst case bzip2 needs the input's size plus 1 % plus 600 bytes; the extra byte makes
    // up for the division rounding down. length goes in as the room available and comes back as
    // the bytes written, to which out is then cut.
    std::string out(text.size() + text.size() / 100 + 601, '\0');
    auto length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 9, 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

std::string FilesBody(const std::string& compressed)
{
    // The compressed list can hold any byte and so must be escaped to travel as a form field. A
    // length of 0 would make curl_escape use strlen, but a bzip2 stream has bytes even for an
    // empty list. The result belongs to the caller and goes back through curl_free.
    char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    return body;
}

// count names joined with ";": prefix0suffix;prefix1suffix;...
std::string Names(int count, const std::string& prefix, const std::string& suffix)
{
    // Names(3, "n", ".bz2") gives n0.bz2;n1.bz2;n2.bz2. There is no final ";", since it would add
    // an empty name, which the endpoint refuses.
    std::string names;
    for (int i = 0; i < count; ++i)
        names += (i ? ";" : "") + prefix + std::to_string(i) + suffix;
    return names;
}

// name count times, joined with ";".
std::string Repeated(const std::string& name, int count)
{
    std::string names;
    for (int i = 0; i < count; ++i)
        names += (i ? ";" : "") + name;
    return names;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The batches of a client that closes a batch by the objects' sizes alone: the list's
// entries in order (the self entry is fetched on its own), each named as the list writes
// it with ".bz2", a batch closed once its sizes pass 20 MiB, and by the last entry.
std::vector<std::string> SizeAloneBatches(const std::string& listPath)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(listPath.c_str())) << listPath;
    std::vector<pugi::xml_node> entries;
    for (pugi::xml_node entry : document.document_element().children())
        if (entry.attribute("path") && std::string(entry.name()) != "self")
            entries.push_back(entry);
    std::vector<std::string> batches;
    std::string names;
    uint32_t sum = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        sum += static_cast<uint32_t>(entries[i].attribute("size").as_llong());
        names += (names.empty() ? "" : ";") + std::string(entries[i].attribute("path").value()) + ".bz2";
        if (sum <= 20971520 && i + 1 != entries.size())
            continue;
        batches.push_back(names);
        names.clear();
        sum = 0;
    }
    return batches;
}

// The objects a batch names, back to back, read from the release.
std::string ObjectsNamed(const std::string& releaseDir, const std::string& names)
{
    std::string objects;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ';');) {
        std::replace(name.begin(), name.end(), '\\', '/');
        objects += ReadTextFile(releaseDir + "/" + name);
    }
    return objects;
}

class DownloadEndpointTest : public ::testing::TestWithParam<ServerKind> {
protected:
    DownloadEndpointTest()
    {
        WriteTextFile(dir / "game/a.bin", std::string(70000, 'a'));
        WriteTextFile(dir / "game/data/b b.bin", "bee");
        WriteTextFile(dir / "game/data/c.bin", "sea");
        // This file lies beside the release folder, so its text in an answer proves that the
        // server read outside its root.
        WriteTextFile(dir / "secret.txt", "outside the release");
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release", GetParam());
    }

    // Adds files to the game and publishes it again: game/<folder>/<i>.bin, count of them,
    // each of size bytes (noise, so that an object is about as large as its file).
    void PublishMore(const std::string& folder, int count, size_t size = 8, const std::vector<std::string>& options = {})
    {
        for (int i = 0; i < count; ++i)
            WriteTextFile(dir / ("game/" + folder + "/" + std::to_string(i) + ".bin"), Noise(size, static_cast<unsigned>(i)));
        PublishRelease(dir / "game", dir / "release", options);
    }

    Reply Batch(const std::string& names) { return Post(FilesBody(Compress(names))); }
    Reply Post(const std::string& body) { return Request(server->Url() + "download.php", &body); }
    Reply Get(const std::string& path, const std::string& header = "") { return Request(server->Url() + path, nullptr, header); }
    // Expected bodies come from the files in the release at the time of the call. The path uses
    // "/", while names in a batch may also use a backslash.
    std::string Object(const std::string& path) { return ReadTextFile(dir / ("release/" + path)); }

    // A refusal: the status, a short reason and no object byte.
    void ExpectRefused(const Reply& reply, long status, const std::string& what)
    {
        EXPECT_EQ(reply.status, status) << what;
        // A bzip2 stream begins with "BZh", so finding it would mean that an object had been sent
        // along with the refusal.
        EXPECT_FALSE(Has(reply.body, "BZh")) << what;
        EXPECT_LT(reply.body.size(), 1000u) << what;
    }

    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
};

TEST_P(DownloadEndpointTest, BatchStreamsTheNamedObjectsBackToBack)
{
    // The names are neither sorted nor in the order the files were written, so the body shows that
    // the request alone decides the order.
    const Reply reply = Batch("data\\c.bin.bz2;a.bin.bz2;data\\b b.bin.bz2");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Object("data/c.bin.bz2") + Object("a.bin.bz2") + Object("data/b b.bin.bz2"));
}

TEST_P(DownloadEndpointTest, BatchesOfManyObjects)
{
    // nginx includes up to 256 objects itself and leaves longer batches to PHP. An object
    // that looks like an include is sent as it stands.
    PublishMore("many", 300);
    std::string all;
    for (int i = 0; i < 300; ++i) {
        WriteTextFile(dir / ("release/many/" + std::to_string(i) + ".bin.bz2"), "<!--# echo var=\"x\" -->" + std::to_string(i));
        all += Object("many/" + std::to_string(i) + ".bin.bz2");
    }
    for (int count : {256, 300}) {
        const Reply reply = Batch(Names(count, "many\\", ".bin.bz2"));
        EXPECT_EQ(reply.status, 200) << count;
        EXPECT_EQ(reply.body, all.substr(0, reply.body.size())) << count;
        EXPECT_EQ(reply.body.size(), count == 300 ? all.size() : all.find("<!--# echo var=\"x\" -->256")) << count;
    }
}

// The one batch a client that batches by size alone sends for a list of small files,
// answered on each endpoint with the objects it names, in order.
void ExpectTheOneBatchAnswered(const std::string& releaseDir, const std::string& what)
{
    const std::vector<std::string> batches = SizeAloneBatches(releaseDir + "/files.xml");
    ASSERT_EQ(batches.size(), 1u) << what;
    const std::string body = FilesBody(Compress(batches[0]));
    const std::string expected = ObjectsNamed(releaseDir, batches[0]);
    for (const ServerKind kind : AllServerKinds) {
        const ReleaseServer server(releaseDir, kind);
        const Reply reply = Request(server.Url() + "download.php", &body);
        EXPECT_EQ(reply.status, 200) << what << " on " << ServerKindName(kind);
        EXPECT_TRUE(reply.body == expected) << what << " on " << ServerKindName(kind) << ": " << reply.body.size() << " bytes instead of "
                                            << expected.size();
    }
}

// A release of many tiny files goes in one batch of all of them; a list that names a file
// twice has it named twice, and answered twice. Published once for both endpoints: 12 000
// objects take a while.
TEST(DownloadEndpointBatchTest, ServesEveryBatchOfAClientThatBatchesBySizeAlone)
{
    TempFolder dir;
    WriteTextFile(dir / "game/a.bin", "a");
    WriteTextFile(dir / "game/data/c.bin", "sea");
    for (int i = 0; i < 12000; ++i)
        WriteTextFile(dir / ("game/tiny/" + std::to_string(i) + ".bin"), Noise(1, static_cast<unsigned>(i)));
    PublishRelease(dir / "game", dir / "release", {"--no-packs"}); // objects are what a batch asks for
    const std::vector<std::string> batches = SizeAloneBatches(dir / "release/files.xml");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(std::count(batches[0].begin(), batches[0].end(), ';'), 12001) << "every entry in one batch";
    ExpectTheOneBatchAnswered(dir / "release", "12 002 objects");

    // The list written again by hand, naming data\c.bin twice (publish names each file once).
    std::string list = ReadTextFile(dir / "release/files.xml");
    const size_t line = list.find("  <critical path=\"data\\c.bin\"");
    ASSERT_NE(line, std::string::npos);
    list.insert(line, list.substr(line, list.find('\n', line) + 1 - line));
    WriteTextFile(dir / "release/files.xml", list);
    ASSERT_NE(SizeAloneBatches(dir / "release/files.xml")[0].find("data\\c.bin.bz2;data\\c.bin.bz2;"), std::string::npos);
    ExpectTheOneBatchAnswered(dir / "release", "a name twice");
}

// publish writes the names a batch may hold beside the list; a release without them (one
// published before they were) is served from its list, read once while it stays the same.
TEST_P(DownloadEndpointTest, AReleaseWithoutItsNameIndexIsServedFromItsList)
{
    const std::string manifest = dir / "release/files.xml";
    ASSERT_TRUE(std::filesystem::remove(dir / "release/batch-names.txt"));
    EXPECT_EQ(Batch("data\\c.bin.bz2;a.bin.bz2").body, Object("data/c.bin.bz2") + Object("a.bin.bz2"));
    ExpectRefused(Batch("secret.txt"), 404, "a name the list does not hold");

    // A list of the same size and time is taken for the one read before: it is not read again.
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(manifest);
    WriteTextFile(manifest, std::string(ReadTextFile(manifest).size(), ' '));
    std::filesystem::last_write_time(manifest, time);
    EXPECT_EQ(Batch("a.bin.bz2").body, Object("a.bin.bz2"));

    // Another list is read again.
    WriteTextFile(dir / "game/new.bin", "new");
    PublishRelease(dir / "game", dir / "release");
    ASSERT_TRUE(std::filesystem::remove(dir / "release/batch-names.txt"));
    EXPECT_EQ(Batch("new.bin.bz2;a.bin.bz2").body, Object("new.bin.bz2") + Object("a.bin.bz2"));
}

TEST_P(DownloadEndpointTest, StaticFilesAreServedFromTheReleaseRoot)
{
    const Reply manifest = Get("files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, ReadTextFile(dir / "release/files.xml"));
    // Both the space and the "/" are sent escaped, so the server has to decode the path before it
    // looks the file up.
    EXPECT_EQ(Get("data/b%20b.bin.bz2").body, Object("data/b b.bin.bz2"));
    EXPECT_EQ(Get("data%2Fc.bin.bz2").body, Object("data/c.bin.bz2"));
    // php -S answers 404 to all of them; nginx refuses a path above its root with 400.
    for (const char* outside : {"../secret.txt", "data/../../secret.txt", "%2E%2E/secret.txt", "missing.bz2", "data", "download.php.bz2", "x.php"}) {
        const Reply reply = Get(outside);
        EXPECT_TRUE(reply.status == 404 || (GetParam() == ServerKind::NginxFpm && reply.status == 400)) << outside << ": " << reply.status;
        EXPECT_FALSE(Has(reply.body, "outside the release")) << outside;
    }
}

// The list goes compressed to a client that asks for it, and as it stands to any other.
TEST_P(DownloadEndpointTest, TheListTravelsCompressedWhenAsked)
{
    const std::string list = ReadTextFile(dir / "release/files.xml");
    // The header is set by hand, so libcurl does not unpack the body and the test sees the bytes
    // as they travelled.
    const Reply compressed = Get("files.xml", "Accept-Encoding: deflate, gzip");
    EXPECT_EQ(compressed.status, 200);
    EXPECT_TRUE(Has(compressed.headers, "Content-Encoding: gzip")) << compressed.headers;
    // These two bytes open every gzip stream.
    EXPECT_EQ(compressed.body.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(compressed.body.size(), list.size());
    for (const char* header : {"", "Accept-Encoding: identity"}) {
        const Reply plain = Get("files.xml", header);
        EXPECT_FALSE(Has(plain.headers, "Content-Encoding")) << header;
        EXPECT_EQ(plain.body, list) << header;
    }
}

// Several ranges in one request: nginx sends them as parts of one answer, each at its
// place in the object; router.php sends the whole object, which the reader refuses.
TEST_P(DownloadEndpointTest, SeveralRangesInOneAnswerOrNone)
{
    const std::string object = Object("a.bin.bz2");
    // The pairs are offset and length: {2, 3} asks for bytes 2 to 4 and {40, 10} for bytes 40 to
    // 49.
    const Reply reply = Get("a.bin.bz2", "Range: bytes=" + RangeLists({{2, 3}, {40, 10}}, 8)[0]);
    // The reader gets the object's size, then the header lines and only then the body, since the
    // headers tell how the body is divided.
    RangeResponse response(object.size());
    std::istringstream headers(reply.headers);
    for (std::string line; std::getline(headers, line);)
        response.Header(line);
    // The buffer starts as zero bytes and each part is written at the offset the reader reports,
    // so the checks below cover the place of the bytes as well as their values.
    std::string delivered(object.size(), '\0');
    const bool accepted = response.Body(reply.body, [&](uint64_t offset, std::string_view bytes) {
        delivered.replace(offset, bytes.size(), bytes);
        return true;
    });
    if (GetParam() == ServerKind::NginxFpm) {
        EXPECT_TRUE(accepted) << response.Error();
        EXPECT_TRUE(response.Complete());
        EXPECT_EQ(delivered.substr(2, 3), object.substr(2, 3));
        EXPECT_EQ(delivered.substr(40, 10), object.substr(40, 10));
    } else {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(response.Status(), 200);
    }
}

TEST_P(DownloadEndpointTest, ByteRangesOfStaticFiles)
{
    const std::string object = Object("a.bin.bz2");
    const std::string size = std::to_string(object.size());
    const std::string last = std::to_string(object.size() - 1);
    // Both ends of a range are inclusive, so 2-4 is three bytes. "-5" means the last five bytes,
    // and an end past the object is cut to its last byte. A start equal to the size has no byte to
    // give and gets 416. No range, or a unit other than bytes, gives the whole object with 200.
    const struct {
        std::string range;
        long status;
        std::string contentRange; // "" for none
        std::string body;
    } cases[] = {
        {"bytes=2-4", 206, "bytes 2-4/" + size, object.substr(2, 3)},
        {"bytes=10-", 206, "bytes 10-" + last + "/" + size, object.substr(10)},
        {"bytes=-5", 206, "bytes " + std::to_string(object.size() - 5) + "-" + last + "/" + size, object.substr(object.size() - 5)},
        {"bytes=0-99999999", 206, "bytes 0-" + last + "/" + size, object},
        {"bytes=" + size + "-", 416, "bytes */" + size, ""},
        {"", 200, "", object},
        {"items=0-1", 200, "", object},
    };
    for (const auto& c : cases) {
        const Reply reply = Get("a.bin.bz2", c.range.empty() ? "" : "Range: " + c.range);
        EXPECT_EQ(reply.status, c.status) << c.range;
        const std::string expected = c.contentRange.empty() ? "" : "Content-Range: " + c.contentRange + "\r\n";
        // For a row without a Content-Range, expected is empty and the next check passes for any
        // headers, so this one has to prove that the header is absent.
        EXPECT_EQ(Has(reply.headers, "Content-Range"), !expected.empty()) << c.range << "\n" << reply.headers;
        EXPECT_TRUE(Has(reply.headers, expected)) << c.range << "\n" << reply.headers;
        // Servers may send an error page with a 416, so its body is left open.
        if (c.status != 416) {
            EXPECT_EQ(reply.body, c.body) << c.range;
        }
    }
}

// Packs are plain files named by their content: cached for good, served by range (an index,
// then chunks), and in batches like the objects.
TEST_P(DownloadEndpointTest, PacksAreCachedForGoodServedByRangeAndInBatches)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "release/files.xml").c_str()));
    std::map<std::string, PackRef> packs;
    for (pugi::xml_node entry : document.document_element().children())
        if (const std::optional<PackRef> pack = ReadPackRef(entry))
            packs[entry.attribute("path").value()] = *pack;
    ASSERT_EQ(packs.size(), 3u);
    const PackRef& large = packs.at("a.bin");
    const std::string pack = Object(PackPath(large));
    const std::string immutable = "Cache-Control: public, max-age=31536000, immutable\r\n";

    const Reply whole = Get(PackPath(large));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, pack);
    EXPECT_TRUE(Has(whole.headers, immutable)) << whole.headers;
    const Reply index = Get(PackPath(large), "Range: bytes=0-" + std::to_string(large.indexBytes - 1));
    EXPECT_EQ(index.status, 206);
    EXPECT_EQ(index.body, pack.substr(0, large.indexBytes));
    EXPECT_TRUE(Has(index.headers, immutable)) << index.headers;
    const Reply chunk = Get(PackPath(large), "Range: bytes=" + std::to_string(large.indexBytes) + "-");
    EXPECT_EQ(chunk.status, 206);
    EXPECT_EQ(chunk.body, pack.substr(large.indexBytes));

    const Reply missing = Get("packs/" + std::string(64, '0'));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(Has(missing.headers, "immutable")) << "a pack not uploaded yet may come later";
    EXPECT_FALSE(Has(Get("files.xml").headers, "immutable"));

    const PackRef& b = packs.at("data\\b b.bin");
    const PackRef& c = packs.at("data\\c.bin");
    const Reply batch = Batch(PackPath(c) + ";" + PackPath(large) + ";data\\b b.bin.bz2");
    EXPECT_EQ(batch.status, 200);
    EXPECT_EQ(batch.body, Object(PackPath(c)) + pack + Object("data/b b.bin.bz2"));
    ExpectRefused(Batch(PackPath(b) + ";data\\b b.bin.bz2;" + PackPath(c) + ";a.bin.bz2"), 413, "more names than entries");
}

TEST_P(DownloadEndpointTest, RefusesNamesOutsideTheEntryPathRule)
{
    PublishMore("many", 10); // a name list long enough for the longest names below
    const std::string longest(255, 'n');
    const struct {
        std::string names;
        long status;
    } cases[] = {
        {"../secret.txt", 400},
        {"a.bin.bz2;..\\secret.txt", 400},
        {"data\\..\\..\\secret.txt", 400},
        {"data\\..\\a.bin.bz2", 400},
        {"/etc/passwd", 400},
        {"\\etc\\passwd", 400},
        {"C:\\a.bin.bz2", 400},
        {"data\\\\c.bin.bz2", 400},
        {"data//c.bin.bz2", 400},
        {"data\\.\\c.bin.bz2", 400},
        {"./a.bin.bz2", 400},
        {"data\\", 400},
        {"a.bin.bz2;", 400},
        {"a.bin.bz2;;data\\c.bin.bz2", 400},
        {"", 400},
        {std::string("a.bin.bz2\0x", 11), 400},
        {"data\\c\x01.bin.bz2", 400},
        {"data\\c\x1F.bin.bz2", 400},
        {"data\\c\x7F.bin.bz2", 400},
        {"a.bin.bz2\n", 400},
        {"data\\" + longest + "n.bz2", 400},
        {longest + "n\\a.bin.bz2", 400},
        // Within the rule: refused only because no such object exists.
        {"data\\" + longest + ".bz2", 404},
        {"a.bin.bz2;missing.bz2", 404},
        {"data", 404},
        {"data\\n\xC3\xBC\x63k #1.bz2", 404},
    };
    for (const auto& c : cases)
        ExpectRefused(Batch(c.names), c.status, c.names);
}

TEST_P(DownloadEndpointTest, BoundsTheRequest)
{
    // Objects of the release made larger in place (sparse: their bytes do not matter).
    PublishMore("big", 4);
    const auto resize = [&](int i, uintmax_t size) { std::filesystem::resize_file(dir / ("release/big/" + std::to_string(i) + ".bin.bz2"), size); };
    resize(0, 10 * 1024 * 1024 + 1);
    for (int i = 1; i < 4; ++i)
        resize(i, 10 * 1024 * 1024);

    // The release's bounds: 7 entries, and a name list of every entry's longer name, its pack's.
    std::string names;
    for (int i = 0; i < 7; ++i)
        names += (i ? ";" : "") + std::string("packs/") + std::string(64, 'f');
    std::string bodyOverCap = FilesBody(Compress("a.bin.bz2"));
    bodyOverCap += "&pad=" + std::string(16 * 1024 * 1024 + 1 - bodyOverCap.size() - 5, 'p');
    const struct {
        std::string what;
        std::string body;
        long status;
    } cases[] = {
        {"not bzip2", "files=not-bzip2", 400},
        {"damaged bzip2", FilesBody(Compress("a.bin.bz2").substr(0, 20)), 400},
        {"no list", "other=1", 400},
        {"body over 16 MiB", bodyOverCap, 413},
        // Under a hundred bytes that unpack to 32 MiB: refused after the first step.
        {"a list far longer than the release's names", FilesBody(Compress(std::string(32 * 1024 * 1024, 'a'))), 413},
        {"a list as long as the release's names", FilesBody(Compress(names)), 404},
        {"a list a byte longer", FilesBody(Compress(names + "f")), 413},
        {"more names than entries", FilesBody(Compress(Names(8, "", ".bz2"))), 413},
        {"an object over 10 MiB", FilesBody(Compress("a.bin.bz2;big\\0.bin.bz2")), 413},
        {"objects over 30 MiB", FilesBody(Compress("big\\1.bin.bz2;big\\2.bin.bz2;big\\3.bin.bz2;data\\c.bin.bz2")), 413},
    };
    for (const auto& c : cases)
        ExpectRefused(Post(c.body), c.status, c.what);
    ExpectRefused(Get("download.php"), 405, "GET");

    // Just within the limits: 30 MiB of objects, and as many names as entries.
    const Reply largest = Batch("big\\1.bin.bz2;big\\2.bin.bz2;big\\3.bin.bz2");
    EXPECT_EQ(largest.status, 200);
    EXPECT_EQ(largest.body.size(), 30u * 1024 * 1024);
    const Reply most = Batch(Repeated("a.bin.bz2", 7));
    EXPECT_EQ(most.status, 200);
    EXPECT_EQ(most.body.size(), 7 * Object("a.bin.bz2").size());
}

std::string GetRequest(const std::string& path)
{
    // HTTP/1.0 needs no Host header, and an empty line ends the request. The path is sent as
    // given, so it must not hold a space.
    return "GET /" + path + " HTTP/1.0\r\n\r\n";
}

std::string PostRequest(const std::string& body)
{
    // The request is written out by hand because StalledReader sends raw bytes. Content-Length
    // must match the body, or the server would wait for more or cut it short.
    return "POST /download.php HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Holds one request of the server busy: asks for an answer far larger than the socket
// buffers and reads nothing, so the worker answering it blocks in its writes.
class StalledReader {
public:
    StalledReader(int port, const std::string& request) : FSocket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int small = 4096;
        setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(FSocket, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        // The answer has begun: the server is inside this request now. A server that keeps
        // it waiting (its workers all held by other readers) fails the test.
        const timeval limit{.tv_sec = 20, .tv_usec = 0};
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char first = 0;
        EXPECT_EQ(recv(FSocket, &first, 1, 0), 1) << "no answer begun within 20 s";
    }
    ~StalledReader() { close(FSocket); }
    StalledReader(const StalledReader&) = delete;
    StalledReader& operator=(const StalledReader&) = delete;

private:
    int FSocket;
};

TEST_P(DownloadEndpointTest, AnswersWhileAnotherAnswerIsUnderWay)
{
    WriteTextFile(dir / "release/huge.bin", std::string(16 * 1024 * 1024, 'h'));
    // The reader lives until the end of the test, so both requests below run while its answer is
    // stuck. With a server that handles one request at a time they would run into the 60 second
    // timeout of Request.
    StalledReader stalled(server->Port(), GetRequest("huge.bin"));
    const Reply manifest = Get("files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(Batch("a.bin.bz2").body, Object("a.bin.bz2"));
}

// The same on every server kind, the static one included.
class ReleaseBytesTest : public DownloadEndpointTest {};

// Only the release's own bytes: what its list names (a game's dotfile included), never a
// file left beside them, a dotfile or dot-folder of the server, a script or a link.
TEST_P(ReleaseBytesTest, OnlyWhatTheListNamesIsServed)
{
    WriteTextFile(dir / "game/data/.hidden", "a game's dotfile");
    PublishRelease(dir / "game", dir / "release");
    // Beside the release: files of the server, a script, a pack's name with more to it.
    const std::string pack = "packs/" + std::string(64, 'e');
    const std::vector<std::string> planted{".env", "packs/.env", "packs/notes.txt", pack + ".php", pack.substr(0, pack.size() - 1),
        ".git/config", "INFO.PHP", "data/.env"};
    for (const std::string& name : planted)
        WriteTextFile(dir / ("release/" + name), "the source");
    // An object the list does not name is a plain file to a static server, never part of a batch.
    WriteTextFile(dir / "release/left.bz2", "the source");
    const bool isStatic = GetParam() == ServerKind::NginxStatic;
    std::vector<std::string> refused = planted;
    refused.insert(refused.end(), {"info.Php", "DOWNLOAD.PHP"});
    for (const std::string& name : refused) {
        const Reply reply = Get(name);
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_FALSE(Has(reply.body, "the source")) << name;
    }
    EXPECT_EQ(Get("data/.hidden.bz2").body, Object("data/.hidden.bz2")) << "objects are served whatever their name";
    for (const char* name : {".env", "packs/.env", "packs\\.env", ".git\\config", "INFO.PHP", "data\\.env", "left.bz2", "files.xml",
             "batch-names.txt", "data\\.hidden"}) {
        const Reply reply = Batch(name);
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_FALSE(Has(reply.body, "the source")) << name;
    }
    const Reply dotfile = Batch("data\\.hidden.bz2");
    EXPECT_EQ(dotfile.status, isStatic ? 404 : 200);
    EXPECT_EQ(dotfile.body == Object("data/.hidden.bz2"), !isStatic);

    // nginx follows no link below the release folder.
    if (GetParam() == ServerKind::PhpBuiltIn)
        return;
    std::filesystem::create_symlink(dir / "secret.txt", dir / "release/outside.bz2");
    std::filesystem::create_symlink("a.bin.bz2", dir / "release/inside.bz2");
    std::filesystem::create_directory_symlink(dir.Path(), dir / "release/folder");
    for (const char* name : {"outside.bz2", "inside.bz2", "folder/secret.txt", "folder/release/a.bin.bz2"}) {
        const Reply reply = Get(name);
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_FALSE(Has(reply.body, "outside the release")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ReleaseBytesTest, ::testing::ValuesIn(EndToEndServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });

// The descendants of pid (its children, theirs...).
std::vector<int> Descendants(int pid)
{
    // The list grows while it is walked, so each process found is later searched for children of
    // its own. With 101 a child of 100 and 102 a child of 101, it becomes 100, 101, 102. The
    // result starts with pid itself.
    std::vector<int> found{pid};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // A process that ended after the folder was listed leaves line empty and is skipped
            // below.
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The program's name stands in parentheses and may itself hold spaces or a ")", so the
            // last one is searched for. In "7 (a) b) S 1" the text from end + 2 is "S 1": the
            // state, then the parent.
            const size_t end = line.rfind(')');
            if (end == std::string::npos)
                continue;
            std::istringstream fields(line.substr(end + 2));
            std::string state;
            int parent = 0;
            fields >> state >> parent;
            if (parent == found[i])
                found.push_back(std::stoi(name));
        }
    return found;
}

// Bytes of nginx's temporary answer files (removed from the folder, held open) that the
// processes hold.
int64_t TemporaryBytesHeld(const std::vector<int>& processes)
{
    int64_t total = 0;
    for (const int pid : processes) {
        std::error_code gone;
        // For a process that has ended, the error goes into gone and the loop has nothing to
        // visit.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
            std::error_code unreadable;
            // Linux still shows the former path of a removed file as the link's target, with a
            // note added at the end, so the folder is searched for inside the text.
            const std::string target = std::filesystem::read_symlink(fd.path(), unreadable);
            struct stat st {};
            // stat follows the descriptor's link to the open file and gives its size even after
            // the name is gone.
            if (!unreadable && target.find("/temp/fastcgi/") != std::string::npos && stat(fd.path().c_str(), &st) == 0)
                total += st.st_size;
        }
    }
    return total;
}

// Readers that post a batch PHP sends itself and read nothing: nginx takes each answer
// whole from PHP, so the pool's workers are all free at once, each slow reader costing its
// own connection's temporary file (at most fastcgi_max_temp_file_size, 32 MiB).
TEST_P(DownloadEndpointTest, NginxSlowReadersCostTheirOwnConnectionsNotThePool)
{
    if (GetParam() != ServerKind::NginxFpm)
        GTEST_SKIP() << "the deployment's buffering";
    // Batches of 300 objects of 60 kB, 18 MB: more than the kernel takes on a connection (about
    // 8 MB on loopback) and the 4 MiB the site once buffered on disk before PHP had to wait.
    PublishMore("many", 300, 60000);
    const std::string names = Names(300, "many\\", ".bin.bz2");
    const std::string body = FilesBody(Compress(names));
    constexpr int Readers = 16; // twice the pool's 8 workers
    std::vector<std::unique_ptr<StalledReader>> readers;
    for (int i = 0; i < Readers; ++i)
        readers.push_back(std::make_unique<StalledReader>(server->Port(), PostRequest(body)));

    // nginx fills its buffers as fast as PHP writes; wait until nothing more is written.
    const std::vector<int> processes = Descendants(server->Pid());
    int64_t held = TemporaryBytesHeld(processes);
    for (int quiet = 0, rounds = 0; quiet < 10 && rounds < 200; ++rounds) {
        usleep(100000);
        const int64_t now = TemporaryBytesHeld(processes);
        quiet = now == held ? quiet + 1 : 0;
        held = now;
    }
    const int64_t bound = int64_t{Readers} * 32 * 1024 * 1024;
    std::cout << Readers << " slow readers of " << ObjectsNamed(dir / "release", names).size() << "-byte answers hold " << held
              << " bytes of temporary files (bound " << bound << ")\n";
    RecordProperty("TemporaryBytesHeld", std::to_string(held));
    EXPECT_GT(held, 0) << "the answers are buffered";
    EXPECT_LE(held, bound);

    // Every worker is free: as many batches at once as the pool has workers, each sent by PHP
    // (300 names of one small object).
    const std::string small = Repeated("data\\c.bin.bz2", 300);
    const std::string expected = ObjectsNamed(dir / "release", small);
    std::vector<Reply> replies(8);
    std::vector<std::thread> clients;
    for (Reply& reply : replies)
        clients.emplace_back([&] { reply = Batch(small); });
    for (std::thread& client : clients)
        client.join();
    for (const Reply& reply : replies)
        EXPECT_TRUE(reply.status == 200 && reply.body == expected) << reply.status << ", " << reply.body.size() << " bytes";

    // And a real updater installs the release meanwhile, within its usual time-outs.
    std::filesystem::create_directories(dir / "install");
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server->Url(), "--game", "a.bin"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "updater-cli installed the release beside them in " << seconds << " s\n";
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(Md5Hex(dir / "install/many/299.bin"), Md5Hex(dir / "game/many/299.bin"));
    EXPECT_EQ(FilesUnder(dir / "install").size(), FilesUnder(dir / "game").size() + 2) << "the updater and data.dat besides";
}

TEST_P(DownloadEndpointTest, NginxLimitsConnectionsPerAddress)
{
    if (GetParam() != ServerKind::NginxFpm)
        GTEST_SKIP() << "the deployment's limit";
    WriteTextFile(dir / "release/huge.bin", std::string(16 * 1024 * 1024, 'h'));
    std::vector<std::unique_ptr<StalledReader>> readers;
    // Each reader keeps its connection open with an unfinished answer, so all 32 count at the same
    // time when the next request arrives.
    for (int i = 0; i < 32; ++i)
        readers.push_back(std::make_unique<StalledReader>(server->Port(), GetRequest("huge.bin")));
    EXPECT_EQ(Get("files.xml").status, 503) << "a 33rd connection from the address";
    readers.clear();
    // The server may need a moment to notice the closed connections, so the request is repeated up
    // to 50 times, 0.1 seconds apart. The check after the loop then decides the result.
    for (int tries = 0; tries < 50 && Get("files.xml").status != 200; ++tries)
        usleep(100000);
    EXPECT_EQ(Get("files.xml").status, 200);
}

// The lambda puts the server kind into each test's name, where googletest would otherwise use an
// index.
INSTANTIATE_TEST_SUITE_P(Servers, DownloadEndpointTest, ::testing::ValuesIn(AllServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });

} // namespace
