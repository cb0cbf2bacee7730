#pragma once
// Test support: an S3-compatible server (moto_server, from the machine's Python) on a free
// 127.0.0.1 port with one bucket, and the go-between that answers as a test's rules say
// (storage-faults.py). Both stopped with their objects.
//
//   if (const auto missing = StorageServer::Missing()) GTEST_SKIP() << *missing;
//   StorageServer storage;                    // bucket "release", credentials in the environment
//   publish ... --to s3://release/game --endpoint storage.Endpoint()
//   storage.Get("game/files.xml");            // its bytes, nullopt when there is none
//   storage.PublicUrl("game/");               // what an updater is given as its server
//
//   StorageFaults faults(storage);            // --endpoint faults.Endpoint()
//   faults.SetRules(R"({"rules": [{"method": "PUT", "path": "files\\.xml$", "status": 412}]})");
//   faults.Log();                             // {"HEAD /release/game/files.xml 404", ...}
#include "tests/support/BackgroundProgram.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TempFolder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class StorageServer {
public:
    // Why the storage tests cannot run here (moto_server not on PATH), or nullopt.
    static std::optional<std::string> Missing();

    // Starts the server, waits until it answers and makes the bucket; sets AWS_ACCESS_KEY_ID,
    // AWS_SECRET_ACCESS_KEY and AWS_REGION for the test and what it starts. Multipart parts
    // may be as small as 1 KiB. Throws std::runtime_error when it does not start.
    StorageServer();
    ~StorageServer();

    int Port() const { return FPort; }
    std::string Endpoint() const; // "http://127.0.0.1:<port>"
    std::string Bucket() const { return "release"; }
    // endpoint/bucket/prefix: the address clients fetch a release from.
    std::string PublicUrl(const std::string& prefix) const;
    // An object's bytes by anonymous GET; nullopt when the bucket has none under key.
    std::optional<std::string> Get(const std::string& key) const;
    // The keys below prefix (whole keys), sorted.
    std::vector<std::string> Keys(const std::string& prefix) const;
    // Multipart uploads begun and neither completed nor aborted.
    size_t OpenUploads() const;
    // The secret key publish is given, which no output may show.
    static const char* Secret() { return "storage-test-secret-3f9a"; }

private:
    TempFolder FDir;
    int FPort = 0;
    std::unique_ptr<BackgroundProgram> FProgram;
    EnvironmentOverride FKey{"AWS_ACCESS_KEY_ID", "storage-test-key"};
    EnvironmentOverride FSecret{"AWS_SECRET_ACCESS_KEY", Secret()};
    EnvironmentOverride FRegion{"AWS_REGION", "eu-central-1"};
    EnvironmentOverride FEndpoint{"AWS_ENDPOINT_URL", std::nullopt};
};

class StorageFaults {
public:
    explicit StorageFaults(const StorageServer& storage);
    std::string Endpoint() const; // "http://127.0.0.1:<port>"
    // Replaces the rules (JSON, see storage-faults.py); "" relays everything.
    void SetRules(const std::string& json);
    // One line per request answered or held so far.
    std::vector<std::string> Log() const;

private:
    TempFolder FDir;
    int FPort = 0;
    std::unique_ptr<BackgroundProgram> FProgram;
};

// HTTP GET of url: its status (0 when nothing answered) and body.
std::pair<long, std::string> HttpGet(const std::string& url);

// An nginx cache in front of the storage, standing for a CDN: every object cached as the
// storage's Cache-Control says, in slices of 1 MiB (so a range is served from the slices
// that hold it, and a large object is never fetched whole for a small range); files.xml
// kept for a second only, so that a test sees a publish at once. Its access log says of
// every request whether the cache answered it.
class StorageCache {
public:
    // Throws std::runtime_error when nginx is missing or does not start.
    explicit StorageCache(const StorageServer& storage);
    ~StorageCache();
    StorageCache(const StorageCache&) = delete;
    StorageCache& operator=(const StorageCache&) = delete;
    // http://127.0.0.1:<port>/<bucket>/<prefix>
    std::string PublicUrl(const std::string& prefix) const;
    // "GET /release/game/bundles/... 206 HIT" lines, one per request answered.
    std::vector<std::string> Log() const;

private:
    TempFolder FDir;
    int FPort = 0;
    std::string FBucket;
    std::unique_ptr<BackgroundProgram> FProgram;
};
