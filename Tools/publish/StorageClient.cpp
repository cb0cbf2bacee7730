/*
 * Sends one request at a time to an S3-compatible service over a reused libcurl handle and turns
 * the reply into a StorageAnswer. Send is the retry loop; Once makes a single attempt, building
 * the URL and headers, setting the options and running the transfer. During the transfer libcurl
 * calls back into BodyReader for the upload and into CollectBody and CollectHeader for the reply.
 * Once reports a broken connection through its output arguments, so Send can retry it, but throws
 * for a local file error, which ends the request at once.
 */
#include "StorageClient.h"

#include "Platform/Exception.h"
#include "Units/engine/transfer/CertificateAuthorities.h"
#include "Units/engine/transfer/RequestFailure.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

const char* const EmptySha256Hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

namespace {

// Owns the curl_slist. libcurl doesn't copy the list it is given, so this object has to outlive
// the transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string& line)
    {
        // On failure curl_slist_append returns null and leaves the old list alone, so list is
        // replaced only after the check and the destructor can still free it.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown)
            throw Exception("out of memory");
        list = grown;
    }
};

// The body of one attempt, read from memory or from its file range as libcurl asks.
struct BodyReader {
    const StorageBody* body = nullptr;
    std::ifstream file;
    uint64_t done = 0;
    // Tells a local read error apart from a network one once the transfer has ended.
    bool failed = false;

    static size_t Read(char* buffer, size_t size, size_t count, void* self)
    {
        auto& reader = *static_cast<BodyReader*>(self);
        const uint64_t left = reader.body->Size() - reader.done;
        // Caps the read at what is left of the body: with 10 bytes left and room for 16384 it
        // hands over 10, and the next call returns 0, which libcurl takes as the end.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, size * count));
        if (n == 0)
            return 0;
        if (reader.body->path.empty()) {
            std::copy_n(reader.body->bytes.data() + reader.done, n, buffer);
        } else if (!reader.file.read(buffer, static_cast<std::streamsize>(n))) {
            // Reached also when the file ends before the promised length, as when it was shortened
            // after its size was taken.
            reader.failed = true;
            return CURL_READFUNC_ABORT;
        }
        reader.done += n;
        return n;
    }
};

size_t CollectBody(char* data, size_t size, size_t count, void* answer)
{
    static_cast<StorageAnswer*>(answer)->body.append(data, size * count);
    // Any other count would make libcurl abort the transfer with a write error.
    return size * count;
}

// libcurl calls this once per header line, status line and line end included.
size_t CollectHeader(char* data, size_t size, size_t count, void* answer)
{
    const std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP, while Header() looks for an exact match, so
        // "ETag" is stored as "etag".
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        const size_t first = value.find_first_not_of(" \t");
        const size_t last = value.find_last_not_of(" \t\r\n");
        // A value of nothing but blanks becomes empty; a header that comes twice keeps its last
        // value.
        value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
        static_cast<StorageAnswer*>(answer)->headers[name] = value;
    } else if (line.starts_with("HTTP/")) {
        static_cast<StorageAnswer*>(answer)->headers.clear(); // a 100 Continue's, or a retry's
    }
    return size * count;
}

bool Retried(long status)
{
    return status >= 500 || status == 408 || status == 429 || status == 409;
}

} // namespace

// Defined here so that the header needs no curl include.
struct StorageClient::Handle {
    CURL* curl = nullptr;
    ~Handle() { curl_easy_cleanup(curl); }
};

std::string StorageAnswer::Header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
}

// A body that doesn't parse as XML adds nothing; pugixml gives empty strings for missing nodes, so
// an absent Error, Code or Message is simply left out.
std::string StorageAnswer::Describe() const
{
    std::string text = HttpStatusName(status);
    pugi::xml_document document;
    if (!body.empty() && document.load_buffer(body.data(), body.size())) {
        const pugi::xml_node error = document.child("Error");
        const std::string code = error.child_value("Code");
        const std::string message = error.child_value("Message");
        if (!code.empty())
            text += ": " + code;
        if (!message.empty())
            text += ": " + message;
    }
    return text;
}

std::string StorageEscape(const std::string& text, bool keepSlash)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        // Unsigned, because a negative char would give a negative index into digits below.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            escaped += c;
        } else {
            escaped += '%';
            // High half first: a space, 0x20, becomes "%20".
            escaped += digits[byte >> 4];
            escaped += digits[byte & 15];
        }
    }
    return escaped;
}

StorageClient::StorageClient(const StorageTarget& target, StorageRetry retry)
    : FTarget(target), FRetry(retry), FHandle(std::make_unique<Handle>())
{
    FHandle->curl = curl_easy_init();
    if (!FHandle->curl)
        throw Exception("libcurl: cannot create a handle");
}

// Has to stand after Handle's definition, since unique_ptr needs the complete type to delete it.
StorageClient::~StorageClient() = default;

std::string StorageClient::Name(const std::string& key) const
{
    return "s3://" + FTarget.bucket + "/" + key;
}

StorageAnswer StorageClient::Once(const StorageRequest& request, bool& connectionFailed, std::string& failure)
{
    CURL* curl = FHandle->curl;
    // Drops the options of the request before, such as UPLOAD, but keeps the open connection for
    // reuse.
    curl_easy_reset(curl);
    std::string url = FTarget.endpoint + "/" + FTarget.bucket + "/" + StorageEscape(request.key, true);
    if (!request.query.empty())
        url += "?" + request.query;
    const std::string sigv4 = "aws:amz:" + FTarget.region + ":s3";
    HeaderList headers;
    // libcurl signs the hash given in this header; the body comes through a callback, so it isn't
    // there to be hashed beforehand.
    headers.Add("x-amz-content-sha256: " + (request.body.sha256Hex.empty() ? EmptySha256Hex : request.body.sha256Hex));
    if (!FTarget.sessionToken.empty())
        headers.Add("x-amz-security-token: " + FTarget.sessionToken);
    for (const std::string& line : request.headers)
        headers.Add(line);

    // Answer and reader are new for each attempt, so a retried upload starts again at its first
    // byte and no part of a broken reply is left over.
    StorageAnswer answer;
    BodyReader reader;
    reader.body = &request.body;
    if (!request.body.path.empty()) {
        reader.file.open(request.body.path, std::ios::binary);
        if (!reader.file || !reader.file.seekg(static_cast<std::streamoff>(request.body.offset)))
            throw Exception(request.body.path + ": cannot be read");
    }
    const CaLocations authorities = SystemCaLocations();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, FTarget.accessKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, FTarget.secretKey.c_str());
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A service that sends nothing for a minute is taken for gone, and the request retried.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An unset location leaves libcurl's built-in default; an empty one clears it.
    if (authorities.file)
        curl_easy_setopt(curl, CURLOPT_CAINFO, authorities.file->empty() ? nullptr : authorities.file->c_str());
    if (authorities.folder)
        curl_easy_setopt(curl, CURLOPT_CAPATH, authorities.folder->empty() ? nullptr : authorities.folder->c_str());
    if (request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.Size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, BodyReader::Read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    } else if (request.method == "POST") {
        // With no POSTFIELDS set, libcurl takes the body from the read callback.
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.Size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, BodyReader::Read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Services that answer 100 Continue late (or never) would cost a second per upload.
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 100L);
    const CURLcode rc = curl_easy_perform(curl);
    // Comes before the look at rc, because the aborted read makes rc an error too and would pass
    // for a broken connection.
    if (reader.failed)
        throw Exception(request.body.path + ": read error");
    connectionFailed = rc != CURLE_OK;
    if (connectionFailed) {
        failure = curl_easy_strerror(rc);
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    FSent += request.body.Size();
    return answer;
}

// The attempt limit is tested after a request, so at least one is sent. When attempts run out, a
// broken connection throws, but an answer such as 503 is returned, so callers must check the
// status. With the default settings the pauses are 0.25, 0.5, 1, 2 and 4 seconds, 7.75 in all
// between six attempts.
StorageAnswer StorageClient::Send(const StorageRequest& request)
{
    double pause = FRetry.firstPause;
    for (int attempt = 1;; ++attempt) {
        bool connectionFailed = false;
        std::string failure;
        StorageAnswer answer = Once(request, connectionFailed, failure);
        const bool again = connectionFailed || Retried(answer.status);
        if (!again)
            return answer;
        if (attempt >= FRetry.attempts) {
            if (connectionFailed)
                throw Exception(request.method + " " + Name(request.key) + ": " + failure + " (" + std::to_string(attempt)
                    + " attempts)");
            return answer;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        pause = std::min(pause * 2, FRetry.maxPause);
    }
}
