#pragma once
// Requests to an S3-compatible service, signed by libcurl's own AWS Signature Version 4
// (CURLOPT_AWS_SIGV4), on one connection that the client keeps. Each request is retried
// with growing pauses when the service is unreachable, the connection breaks, or the
// answer is a 5xx, 408, 429 or 409 (a conditional write that met another one in flight);
// every other answer is returned to the caller as it came.
//
// Messages name the method, s3://BUCKET/KEY and the service's words; never the
// credentials, which only libcurl sees.
#include "StorageTarget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a request sends besides its headers: nothing, bytes in memory, or a range of a file.
struct StorageBody {
    std::string bytes;     // used when path is empty
    std::string path;      // a file: length bytes from offset
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string sha256Hex; // the SHA-256 of what is sent, signed as x-amz-content-sha256

    uint64_t Size() const { return path.empty() ? bytes.size() : length; }
};

struct StorageRequest {
    std::string method = "GET";
    std::string key;   // below the bucket, unencoded
    std::string query; // "a=1&b=2", already percent-encoded and in sorted order (signed as it is)
    std::vector<std::string> headers; // "Name: value"
    StorageBody body;
};

struct StorageAnswer {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case

    std::string Header(const std::string& lowerName) const;
    // "403 (Forbidden): AccessDenied: Access Denied" from the status and an S3 error body.
    std::string Describe() const;
};

// The SHA-256 of the empty body, the one every request without a body signs.
extern const char* const EmptySha256Hex;

// Percent-encodes every byte but the unreserved ones (letters, digits, "-", "_", ".", "~");
// with keepSlash, "/" stays as it is (a key in a path).
std::string StorageEscape(const std::string& text, bool keepSlash);

// How often and how long a request is retried. The pauses double from firstPause up to
// maxPause.
struct StorageRetry {
    int attempts = 6;
    double firstPause = 0.25;
    double maxPause = 8;
};

class StorageClient {
public:
    // Throws Exception when libcurl cannot make a handle.
    StorageClient(const StorageTarget& target, StorageRetry retry = {});
    ~StorageClient();
    StorageClient(const StorageClient&) = delete;
    StorageClient& operator=(const StorageClient&) = delete;

    // Sends request, retried as above; returns the last answer. Throws Exception when no
    // answer came (the service unreachable, the connection broken every time) or a file
    // body cannot be read.
    StorageAnswer Send(const StorageRequest& request);

    // "s3://BUCKET/KEY"
    std::string Name(const std::string& key) const;

    // Bytes of request bodies that reached the service in a complete answer (retries
    // included), for the summary.
    uint64_t SentBytes() const { return FSent; }

private:
    struct Handle;
    StorageAnswer Once(const StorageRequest& request, bool& connectionFailed, std::string& failure);

    StorageTarget FTarget;
    StorageRetry FRetry;
    std::unique_ptr<Handle> FHandle;
    uint64_t FSent = 0;
};
