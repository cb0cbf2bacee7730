#pragma once
// A release's way into an S3-compatible bucket, in the order that keeps every client
// consistent, whatever stops it midway:
//
//   1. Begin: files.xml's ETag as the publish begins (none: the first publish).
//   2. Upload: the content-named objects the bucket's listing does not show, in parallel,
//      each with If-None-Match: * (a racing publisher's copy is the same bytes and is never
//      overwritten) and Cache-Control "public, max-age=31536000, immutable"; objects over the
//      part size go up as multipart uploads. Then the objects under fixed names that older
//      updaters fetch (the self entry's .bz2, the news), revalidated on every use, each
//      replaced only if it is still what the listing showed: a racing publisher that
//      replaced one first wins, and this publish stops before switching (StorageRaceLost).
//   3. Switch: the list under an immutable name of its own (lists/<SHA-256>.xml), then
//      files.xml, with If-Match on the ETag of step 1 (If-None-Match: * the first time) and
//      "public, max-age=60". A 412 there means another publisher switched first: publish
//      throws StorageRaceLost and nothing is switched.
//
// Until files.xml is replaced, clients read the old list, whose objects are all still in
// place (nothing is ever overwritten or removed here); after, the new one, whose objects
// were all in place before it.
#include "StorageClient.h"
#include "StorageTarget.h"

#include "Platform/Exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StorageObject {
    std::string key;  // below the prefix: "packs/<hex>", "game.bz2"
    std::string path; // the local file
    bool contentNamed = true; // false: a fixed name that a newer publish replaces
    // For a fixed name: the ETag the bucket's listing showed (replaced with If-Match on it),
    // empty when there was none (If-None-Match: *). Set by Upload.
    std::string listedETag;
};

struct StorageUploadOptions {
    uint64_t partSize = 64ull * 1024 * 1024; // larger objects go up in parts of this size
    unsigned jobs = 8;                       // uploads at once
    StorageRetry retry;
};

struct StorageUploadSummary {
    size_t uploaded = 0;    // objects sent
    size_t present = 0;     // content-named objects the bucket held already
    uint64_t objectBytes = 0; // bytes of the objects sent (lists and files.xml not counted)
};

// Another publisher replaced files.xml since this publish began.
class StorageRaceLost : public Exception {
public:
    using Exception::Exception;
};

// The cache rules the objects get, for the README's CDN rules to agree with.
inline constexpr const char* ImmutableCacheControl = "public, max-age=31536000, immutable";
inline constexpr const char* ListCacheControl = "public, max-age=60";
inline constexpr const char* FixedNameCacheControl = "no-cache";

class StoragePublisher {
public:
    explicit StoragePublisher(const StorageTarget& target, StorageUploadOptions options = {});

    // Step 1. Throws Exception when the bucket cannot be reached or refuses.
    void Begin();
    // Step 2. Throws Exception when an object cannot be stored.
    StorageUploadSummary Upload(std::vector<StorageObject> objects);
    // Step 3: list holds files.xml's bytes (signatures included). Throws StorageRaceLost, or
    // Exception.
    void Switch(const std::string& list);


private:
    void PutSingle(StorageClient& client, const StorageObject& object, uint64_t size, bool& present);
    void PutInParts(StorageClient& client, const StorageObject& object, uint64_t size, bool& present);
    // The condition header of object's write; what a 412 to it means.
    static std::string Condition(const StorageObject& object);
    bool Settled(StorageClient& client, const StorageObject& object, const std::string& key, uint64_t size,
        const StorageAnswer& answer);
    void PutBytes(StorageClient& client, const std::string& key, const std::string& bytes, const char* contentType,
        const char* cacheControl, const std::string& condition);

    StorageTarget FTarget;
    StorageUploadOptions FOptions;
    std::optional<std::string> FListETag; // files.xml's when Begin read it; nullopt: there was none
};

// Every key below prefix with its size and last change (seconds since 1970), following
// ListObjectsV2's continuation. Throws Exception.
struct StorageListing {
    std::string key; // below the prefix
    uint64_t size = 0;
    int64_t modified = 0;
    std::string etag; // without its quotes
};
std::vector<StorageListing> ListStorage(StorageClient& client, const StorageTarget& target, const std::string& below);
