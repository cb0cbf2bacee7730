// The reference endpoint: batch answers, static files and the requests it refuses.
#include "tests/support/ReleaseServer.h"

#include <arpa/inet.h>
#include <bzlib.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // A server that stops answering fails the test instead of hanging it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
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

// Holds one request of the server busy: asks for a file far larger than the socket buffers
// and reads nothing, so the worker answering it blocks in its writes.
class StalledReader {
public:
    StalledReader(int port, const std::string& path) : FSocket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int small = 4096;
        setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET /" + path + " HTTP/1.0\r\n\r\n";
        EXPECT_EQ(send(FSocket, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        // The answer has begun: the server is inside this request now.
        char first = 0;
        EXPECT_EQ(recv(FSocket, &first, 1, 0), 1);
    }
    ~StalledReader() { close(FSocket); }
    StalledReader(const StalledReader&) = delete;
    StalledReader& operator=(const StalledReader&) = delete;

private:
    int FSocket;
};

TEST_F(DownloadEndpointTest, AnswersWhileAnotherAnswerIsUnderWay)
{
    WriteTextFile(dir / "release/huge.bin", std::string(16 * 1024 * 1024, 'h'));
    StalledReader stalled(server->Port(), "huge.bin");
    const Reply manifest = Get("files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(Batch("a.bin.bz2").body, Object("a.bin.bz2"));
}

} // namespace
