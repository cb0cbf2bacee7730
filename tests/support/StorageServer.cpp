/*
 * Runs an S3 storage server, a go-between that can spoil its answers and an nginx cache as child
 * programs on loopback ports, and reads them over HTTP with libcurl. Each constructor takes a port
 * from FreePort, starts its program and polls until some HTTP status comes back, or throws with
 * the program's output. The go-between and the cache are given the storage's port once, at
 * construction, so the storage has to exist first and outlive their use. Tests steer the
 * go-between and read both logs through files in the objects' own folders.
 */
#include "tests/support/StorageServer.h"

#include "tests/support/ReleaseServer.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <filesystem>
#include <unistd.h>
#include <sstream>
#include <stdexcept>

namespace {

// libcurl may call this several times for one body, so each piece is appended; returning less than
// it was given would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Gives the HTTP status, or 0 when the transfer failed, for instance refused or timed out. The
// answer is appended to body, which is not cleared first, so a string used for several requests
// holds all their answers.
long Request(const std::string& method, const std::string& url, std::string& body, const std::string& send = "")
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!send.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps only the pointer, so send has to live until the transfer ends. POSTFIELDS
        // alone would make this a POST; CUSTOMREQUEST keeps the caller's method, such as PUT.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, send.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(send.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // An empty proxy string makes libcurl ignore proxy variables in the environment, which tests
    // may set, so these requests go straight to 127.0.0.1.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // The list is freed only after the transfer, because libcurl refers to it without copying; it
    // is made even when there is nothing to send.
    curl_slist_free_all(headers);
    return status;
}

} // namespace

std::pair<long, std::string> HttpGet(const std::string& url)
{
    std::string body;
    const long status = Request("GET", url, body);
    return {status, body};
}

std::optional<std::string> StorageServer::Missing()
{
    if (!OnPath("moto_server"))
        return "moto_server is not installed: the storage tests need it (scripts/install-deps.sh says how to get it)";
    return std::nullopt;
}

StorageServer::StorageServer()
{
    ClearProxyEnvironment();
    // A free port may be taken by another test's server before moto binds it: then moto
    // ends, or another server answers, and a new port is tried.
    std::string body;
    // Tries up to five ports, attempts 0 to 4. Assigning FProgram starts the new program before
    // the previous one is destroyed, which does no harm as each attempt asks for its own port.
    for (int attempt = 0;; ++attempt) {
        FPort = FreePort();
        FProgram = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"moto_server", "-H", "127.0.0.1", "-p", std::to_string(FPort)}, FDir.Path(),
            std::vector<std::string>{"S3_UPLOAD_PART_MIN_SIZE=1024"});
        // Any status counts as running, an error too; whether the right server answers shows only
        // when the bucket is made.
        if (!WaitUntil(30000, [&] { return HttpGet(Endpoint() + "/").first != 0; }))
            throw std::runtime_error("moto_server did not start: " + FProgram->Output());
        if (Request("PUT", Endpoint() + "/" + Bucket(), body) == 200)
            break;
        if (attempt == 4)
            throw std::runtime_error("moto_server did not make the bucket: " + body);
    }
    // Anyone may read, as the README's bucket policy for a release says; only the
    // credentials write.
    const std::string policy = R"({"Version": "2012-10-17", "Statement": [{"Sid": "PublicRead", "Effect": "Allow",
        "Principal": "*", "Action": "s3:GetObject", "Resource": "arn:aws:s3:::)" + Bucket() + R"(/*"}]})";
    const long status = Request("PUT", Endpoint() + "/" + Bucket() + "?policy", body, policy);
    if (status != 200 && status != 204)
        throw std::runtime_error("moto_server did not take the bucket policy: " + body);
}

// Members are destroyed in reverse order, so the program goes before FDir, the folder it was
// started in.
StorageServer::~StorageServer() = default;

std::string StorageServer::Endpoint() const
{
    return "http://127.0.0.1:" + std::to_string(FPort);
}

std::string StorageServer::PublicUrl(const std::string& prefix) const
{
    return Endpoint() + "/" + Bucket() + "/" + prefix;
}

// Only 404 means that the object is absent; every other failure, including 0 for no answer,
// throws, so a dead server is not taken for a missing key.
std::optional<std::string> StorageServer::Get(const std::string& key) const
{
    const auto [status, body] = HttpGet(PublicUrl(key));
    if (status == 404)
        return std::nullopt;
    if (status != 200)
        throw std::runtime_error("GET " + key + ": " + std::to_string(status));
    return body;
}

// Follows the listing page by page: while IsTruncated is "true", NextContinuationToken goes into
// the next request. Keys stay in the order the server lists them; nothing is sorted here.
std::vector<std::string> StorageServer::Keys(const std::string& prefix) const
{
    std::vector<std::string> keys;
    std::string token;
    for (;;) {
        // Escaping keeps the prefix one query value: "game/" is sent as "game%2F". The token is
        // escaped too, since it may hold characters with a meaning in a query.
        char* escaped = curl_easy_escape(nullptr, prefix.c_str(), static_cast<int>(prefix.size()));
        std::string url = Endpoint() + "/" + Bucket() + "?list-type=2&prefix=" + escaped;
        curl_free(escaped);
        if (!token.empty()) {
            char* t = curl_easy_escape(nullptr, token.c_str(), static_cast<int>(token.size()));
            url += std::string("&continuation-token=") + t;
            curl_free(t);
        }
        const auto [status, body] = HttpGet(url);
        pugi::xml_document document;
        if (status != 200 || !document.load_buffer(body.data(), body.size()))
            throw std::runtime_error("listing the bucket: " + std::to_string(status));
        const pugi::xml_node result = document.child("ListBucketResult");
        for (pugi::xml_node item : result.children("Contents"))
            keys.push_back(item.child_value("Key"));
        token = result.child_value("NextContinuationToken");
        if (std::string(result.child_value("IsTruncated")) != "true")
            return keys;
    }
}

size_t StorageServer::OpenUploads() const
{
    const auto [status, body] = HttpGet(Endpoint() + "/" + Bucket() + "?uploads");
    pugi::xml_document document;
    if (status != 200 || !document.load_buffer(body.data(), body.size()))
        throw std::runtime_error("listing the uploads: " + std::to_string(status));
    size_t open = 0;
    // Only the number of Upload elements matters; without any, the range is empty and the result
    // is 0.
    for ([[maybe_unused]] pugi::xml_node upload : document.child("ListMultipartUploadsResult").children("Upload"))
        ++open;
    return open;
}

StorageFaults::StorageFaults(const StorageServer& storage) : FPort(FreePort())
{
    // The rules and the log both exist before the program that is given their paths starts.
    SetRules("");
    WriteTextFile(FDir / "requests.log", "");
    FProgram = std::make_unique<BackgroundProgram>(std::vector<std::string>{"/usr/bin/python3",
        std::string(PROJECT_SOURCE_DIR) + "/tests/support/storage-faults.py", FDir / "requests.log",
        std::to_string(FPort), std::to_string(storage.Port()), FDir / "rules.json"});
    if (!WaitUntil(10000, [&] { return HttpGet(Endpoint() + "/").first != 0; }))
        throw std::runtime_error("the storage go-between did not start: " + FProgram->Output());
    // The polling above may have left lines in the log; emptying it lets Log() begin with the
    // test's own requests.
    WriteTextFile(FDir / "requests.log", "");
}

std::string StorageFaults::Endpoint() const
{
    return "http://127.0.0.1:" + std::to_string(FPort);
}

void StorageFaults::SetRules(const std::string& json)
{
    // Written beside the real file and renamed over it, so the go-between reads either the old
    // rules or the new ones, never half a file.
    WriteTextFile(FDir / "rules.tmp", json);
    std::filesystem::rename(FDir / "rules.tmp", FDir / "rules.json");
}

std::vector<std::string> StorageFaults::Log() const
{
    std::istringstream log(ReadTextFile(FDir / "requests.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

StorageCache::StorageCache(const StorageServer& storage) : FPort(FreePort()), FBucket(storage.Bucket())
{
    // Distributions often put nginx in /usr/sbin, which an ordinary user's PATH may lack.
    if (!OnPath("nginx") && !std::filesystem::exists("/usr/sbin/nginx"))
        throw std::runtime_error("nginx is not installed (scripts/install-deps.sh installs it)");
    std::filesystem::create_directories(FDir / "logs");
    const std::string upstream = "http://127.0.0.1:" + std::to_string(storage.Port());
    // As root, nginx's workers would run as nobody, who cannot write the cache folder.
    const std::string user = geteuid() == 0 ? "user root root;\n" : "";
    // "daemon off" keeps nginx the direct child, so that it can be stopped with FProgram. The temp
    // paths lie in FDir, as the built-in ones may not be writable for this user. The cache key
    // includes the slice range, else slices of one object would replace each other: bytes
    // 1500000-1600000 come from the slice 1048576-2097151. The lock lets one request fill a
    // missing entry while others for it wait.
    WriteTextFile(FDir / "nginx.conf", user + "worker_processes 1;\n"
        "daemon off;\n"
        "pid " + FDir / "nginx.pid" + ";\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  client_body_temp_path " + FDir / "body" + ";\n"
        "  proxy_temp_path " + FDir / "proxy" + ";\n"
        "  fastcgi_temp_path " + FDir / "fastcgi" + ";\n"
        "  uwsgi_temp_path " + FDir / "uwsgi" + ";\n"
        "  scgi_temp_path " + FDir / "scgi" + ";\n"
        "  log_format cache '$request_method $uri $status $upstream_cache_status';\n"
        "  access_log " + FDir / "logs/access.log" + " cache;\n"
        "  proxy_cache_path " + FDir / "cache" + " levels=1:2 keys_zone=release:10m max_size=1g inactive=1d use_temp_path=off;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(FPort) + ";\n"
        "    proxy_http_version 1.1;\n"
        "    proxy_cache release;\n"
        // Only answers worth keeping: an error (a 404 before an object is there) never is.
        "    proxy_cache_valid 200 206 1d;\n"
        "    proxy_cache_lock on;\n"
        "    location ~ /files\\.xml$ {\n"
        "      proxy_ignore_headers Cache-Control Expires;\n"
        "      proxy_cache_valid 200 1s;\n"
        "      proxy_pass " + upstream + ";\n"
        "    }\n"
        "    location / {\n"
        "      slice 1m;\n"
        "      proxy_cache_key $uri$slice_range;\n"
        "      proxy_set_header Range $slice_range;\n"
        "      proxy_pass " + upstream + ";\n"
        "    }\n"
        "  }\n"
        "}\n");
    // -e sends errors to this folder from the start, even those met before the configuration is
    // read, so the message below can quote them.
    FProgram = std::make_unique<BackgroundProgram>(std::vector<std::string>{OnPath("nginx") ? "nginx" : "/usr/sbin/nginx",
        "-p", FDir.Path(), "-c", FDir / "nginx.conf", "-e", FDir / "logs/error.log"});
    if (!WaitUntil(10000, [&] { return HttpGet(PublicUrl("")).first != 0; }))
        throw std::runtime_error("nginx did not start: " + FProgram->Output() + ReadTextFile(FDir / "logs/error.log"));
}

StorageCache::~StorageCache() = default;

std::string StorageCache::PublicUrl(const std::string& prefix) const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/" + FBucket + "/" + prefix;
}

// Reads the whole log anew at each call. Unlike the go-between's, it is not emptied after the
// start, so the constructor's own GET of the bucket address is in it too.
std::vector<std::string> StorageCache::Log() const
{
    std::istringstream log(ReadTextFile(FDir / "logs/access.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}
