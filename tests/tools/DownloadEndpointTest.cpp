// The reference endpoint: batch answers, static files and the requests it refuses.
#include "tests/support/ReleaseServer.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

struct Reply {
    long status = 0;
    std::string body;
};

size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

Reply Request(const std::string& url, const std::string* postBody)
{
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

std::string Compress(const std::string& text)
{
    std::string out(text.size() + text.size() / 100 + 601, '\0');
    auto length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 9, 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

std::string FilesBody(const std::string& compressed)
{
    char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    return body;
}

class DownloadEndpointTest : public ::testing::Test {
protected:
    DownloadEndpointTest()
    {
        WriteTextFile(dir / "game/a.bin", std::string(70000, 'a'));
        WriteTextFile(dir / "game/data/b b.bin", "bee");
        WriteTextFile(dir / "game/data/c.bin", "sea");
        WriteTextFile(dir / "secret.txt", "outside the release");
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    Reply Batch(const std::string& names) { return Post(FilesBody(Compress(names))); }
    Reply Post(const std::string& body) { return Request(server->Url() + "download.php", &body); }
    Reply Get(const std::string& path) { return Request(server->Url() + path, nullptr); }
    std::string Object(const std::string& path) { return ReadTextFile(dir / ("release/" + path)); }

    TempDir dir;
    std::unique_ptr<ReleaseServer> server;
};

TEST_F(DownloadEndpointTest, BatchStreamsTheNamedObjectsBackToBack)
{
    const Reply reply = Batch("data\\c.bin.bz2;a.bin.bz2;data\\b b.bin.bz2;data/c.bin.bz2");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Object("data/c.bin.bz2") + Object("a.bin.bz2") + Object("data/b b.bin.bz2") + Object("data/c.bin.bz2"));
}

TEST_F(DownloadEndpointTest, StaticFilesAreServedFromTheReleaseRoot)
{
    const Reply manifest = Get("files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, ReadTextFile(dir / "release/files.xml"));
    EXPECT_EQ(Get("data/b%20b.bin.bz2").body, Object("data/b b.bin.bz2"));
    EXPECT_EQ(Get("data%2Fc.bin.bz2").body, Object("data/c.bin.bz2"));
    for (const char* outside : {"../secret.txt", "data/../../secret.txt", "%2E%2E/secret.txt", "missing.bz2", "data"})
        EXPECT_EQ(Get(outside).status, 404) << outside;
}

TEST_F(DownloadEndpointTest, RefusesUnsafeNamesAndServesNothingThen)
{
    const struct {
        std::string names;
        long status;
    } cases[] = {
        {"../secret.txt", 400},
        {"a.bin.bz2;..\\secret.txt", 400},
        {"data\\..\\..\\secret.txt", 400},
        {"/etc/passwd", 400},
        {"\\etc\\passwd", 400},
        {"C:\\a.bin.bz2", 400},
        {"data\\\\c.bin.bz2", 400},
        {"./a.bin.bz2", 400},
        {"a.bin.bz2;", 400},
        {"", 400},
        {std::string("a.bin.bz2\0x", 11), 400},
        {"a.bin.bz2;missing.bz2", 404},
        {"data", 404},
    };
    for (const auto& c : cases) {
        const Reply reply = Batch(c.names);
        EXPECT_EQ(reply.status, c.status) << c.names;
        EXPECT_EQ(reply.body.find("BZh"), std::string::npos) << c.names;
    }
}

TEST_F(DownloadEndpointTest, BoundsTheRequest)
{
    EXPECT_EQ(Post("files=not-bzip2").status, 400);
    EXPECT_EQ(Post("other=1").status, 400);
    EXPECT_EQ(Get("download.php").status, 405);
    // A small request that decompresses beyond 16 MiB.
    EXPECT_EQ(Batch(std::string(17 * 1024 * 1024, 'a')).status, 400);
    std::string many;
    for (int i = 0; i <= 100000; ++i)
        many += i ? ";a.bin.bz2" : "a.bin.bz2";
    EXPECT_EQ(Batch(many).status, 413);
}

} // namespace
