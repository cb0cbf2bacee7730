/*
 * Uploads a release so that clients see either the old one or the new one. Begin notes the ETag of
 * files.xml, Upload compares the objects with a listing of the bucket and sends the missing ones
 * from several threads, and Switch writes the list, with files.xml as the very last object. Calls
 * must come in that order, since the noted ETag is what lets Switch notice another publish in
 * between. Writes carry a condition, so a 412 answer is where races and repeated writes show up;
 * helper functions then ask the bucket what it holds. Keys are relative to the target's prefix
 * until a request is built.
 */
#include "StorageUpload.h"

#include "StorageProgress.h"

#include "Platform/WorkerGroup.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

template <size_t N>
std::string HexOf(const std::array<uint8_t, N>& digest)
{
    // High half first: 0xA7 gives "a" and then "7". The lower case matters, as the result is
    // compared with ETags and used in object names.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The SHA-256 of length bytes of a file from offset.
std::string HashOfRange(const std::string& path, uint64_t offset, uint64_t length)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(offset)))
        throw Exception(path + ": cannot be read");
    Sha256 sha;
    sha.Init();
    std::vector<char> block(1 << 20);
    // Reads in blocks of 1 MiB, so a range of 2.5 MiB takes two full blocks and a half one,
    // whatever the file's size. A file that ends before the range does makes read fail and throws
    // instead of giving the hash of fewer bytes.
    while (length > 0) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(length, block.size()));
        if (!in.read(block.data(), n))
            throw Exception(path + ": read error");
        sha.Update(block.data(), static_cast<size_t>(n));
        length -= static_cast<uint64_t>(n);
    }
    return HexOf(sha.Final());
}

// Goes by the ending alone and is case-sensitive. Names made of a bare hash and the .bz2 objects
// take the last, general type.
const char* ContentTypeOf(const std::string& key)
{
    if (key.ends_with(".xml"))
        return "application/xml";
    if (key.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (key.ends_with(".png"))
        return "image/png";
    if (key.ends_with(".jpg") || key.ends_with(".jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

// "2027-01-03T15:28:12.000Z" as seconds since 1970; 0 when it is not that form.
int64_t ParseIsoTime(const std::string& text)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u", &year, &month, &day, &hour, &minute, &second) != 6)
        return 0;
    const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    // The fraction and the "Z" are not read, the time is taken as UTC. "1970-01-02T00:01:05.000Z"
    // is one day and 65 seconds, 86465.
    return date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

[[noreturn]] void Refused(const StorageClient& client, const std::string& method, const std::string& key,
    const StorageAnswer& answer)
{
    throw Exception(method + " " + client.Name(key) + ": " + answer.Describe());
}

// S3 may answer a CompleteMultipartUpload with 200 and an error in the body.
bool ErrorInBody(const StorageAnswer& answer)
{
    pugi::xml_document document;
    // An empty body or one that is not XML does not count as an error; only a root element named
    // Error does.
    return !answer.body.empty() && document.load_buffer(answer.body.data(), answer.body.size())
        && document.child("Error");
}

// Whether key holds bytes already: a retried write whose first attempt went through (its
// answer lost) meets its own ETag, which single PUTs make the MD5 of the bytes.
bool StoredAlready(StorageClient& client, const std::string& key, const std::string& bytes)
{
    StorageRequest request;
    request.method = "HEAD";
    request.key = key;
    const StorageAnswer answer = client.Send(request);
    Md5Digest md5{};
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md5.data());
    // The header still has its quotes, so they are added to the computed MD5 here, where HoldsFile
    // strips them from the header instead.
    return answer.status == 200 && answer.Header("etag") == "\"" + HexOf(md5) + "\"";
}

std::string Unquoted(std::string text)
{
    // Takes off one pair of quotes. A text without both of them, such as a weak ETag starting with
    // W/, is returned as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

std::string Md5OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    MD5_CTX context;
    MD5_Init(&context);
    std::vector<char> block(1 << 16);
    // The last, shorter block makes read report failure although bytes arrived; gcount keeps those
    // from being lost. The read after it yields 0 bytes and ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        MD5_Update(&context, block.data(), static_cast<size_t>(in.gcount()));
    if (in.bad())
        throw Exception(path + ": read error");
    Md5Digest md5{};
    MD5_Final(md5.data(), &context);
    return HexOf(md5);
}

// After a 412 on a content-named write: whether the bucket holds the object (stored by
// another publisher, or by an attempt of this one whose answer was lost), with its size.
bool HeldBy(StorageClient& client, const std::string& key, uint64_t size)
{
    StorageRequest request;
    request.method = "HEAD";
    request.key = key;
    const StorageAnswer answer = client.Send(request);
    // Size is enough here because the name already stands for the content.
    return answer.status == 200 && answer.Header("content-length") == std::to_string(size);
}

// Whether a fixed name holds the file's bytes already (a retried write whose first attempt
// went through): single PUTs make the ETag the MD5 of the bytes.
bool HoldsFile(StorageClient& client, const std::string& key, const std::string& path)
{
    StorageRequest request;
    request.method = "HEAD";
    request.key = key;
    const StorageAnswer answer = client.Send(request);
    return answer.status == 200 && Unquoted(answer.Header("etag")) == Md5OfFile(path);
}

} // namespace

// Collects every page of the listing before returning. Keys come back relative to target.prefix,
// not to below: with prefix "a/" and below "lists/", the object "a/lists/x.xml" is returned as
// "lists/x.xml". They can thus be compared directly with StorageObject keys and the names in a
// manifest.
std::vector<StorageListing> ListStorage(StorageClient& client, const StorageTarget& target, const std::string& below)
{
    std::vector<StorageListing> keys;
    const std::string prefix = target.prefix + below;
    std::string token;
    for (;;) {
        StorageRequest request;
        // An empty key addresses the bucket itself, which is what a listing asks.
        request.key = "";
        // In sorted order, as the signature wants it.
        request.query = (token.empty() ? "" : "continuation-token=" + StorageEscape(token, false) + "&") + "list-type=2"
            + "&prefix=" + StorageEscape(prefix, false);
        const StorageAnswer answer = client.Send(request);
        if (answer.status != 200)
            throw Exception("listing " + target.Address() + below + ": " + answer.Describe());
        pugi::xml_document document;
        if (!document.load_buffer(answer.body.data(), answer.body.size()))
            throw Exception("listing " + target.Address() + below + ": the answer is not a listing");
        const pugi::xml_node result = document.child("ListBucketResult");
        for (pugi::xml_node item : result.children("Contents")) {
            const std::string key = item.child_value("Key");
            if (!key.starts_with(target.prefix))
                continue;
            keys.push_back(StorageListing{key.substr(target.prefix.size()),
                std::strtoull(item.child_value("Size"), nullptr, 10), ParseIsoTime(item.child_value("LastModified")),
                Unquoted(item.child_value("ETag"))});
        }
        token = result.child_value("NextContinuationToken");
        // A truncated page without a token also ends the loop, since asking again without one
        // would fetch the first page forever.
        if (std::string(result.child_value("IsTruncated")) != "true" || token.empty())
            return keys;
    }
}

StoragePublisher::StoragePublisher(const StorageTarget& target, StorageUploadOptions options)
    : FTarget(target), FOptions(options)
{
}

void StoragePublisher::Begin()
{
    StorageClient client(FTarget, FOptions.retry);
    StorageRequest request;
    request.method = "HEAD";
    request.key = FTarget.prefix + "files.xml";
    const StorageAnswer answer = client.Send(request);
    // The ETag is kept with its quotes, just as Switch sends it back. A 200 without an ETag falls
    // through to the exception, because Switch would have nothing to compare with; a 404 means a
    // first publish into this prefix.
    if (answer.status == 200 && !answer.Header("etag").empty())
        FListETag = answer.Header("etag");
    else if (answer.status == 404)
        FListETag.reset();
    else
        throw Exception("HEAD " + client.Name(request.key) + ": " + answer.Describe());
}

std::string StoragePublisher::Condition(const StorageObject& object)
{
    // Content-named objects are created but never overwritten, and so is a fixed name that the
    // listing did not show. A listed fixed name is replaced only while it still has the listed
    // ETag, whose quotes were stripped by ListStorage and are put back here.
    if (object.contentNamed || object.listedETag.empty())
        return "If-None-Match: *";
    return "If-Match: \"" + object.listedETag + "\"";
}

bool StoragePublisher::Settled(StorageClient& client, const StorageObject& object, const std::string& key, uint64_t size,
    const StorageAnswer& answer)
{
    // 412 is the answer to a condition that did not hold; other statuses are left to the caller.
    if (answer.status != 412)
        return false;
    // Under its content's name, what another publisher stored first is these bytes.
    if (object.contentNamed && HeldBy(client, key, size))
        return true;
    // The fixed name changed after the listing was taken and holds other bytes, so this publish
    // ends here, before Switch can run.
    if (!object.contentNamed && !HoldsFile(client, key, object.path))
        throw StorageRaceLost(client.Name(key) + " was replaced by another publish since this one began: nothing was "
            "switched. Publish again when the other one is done.");
    return false;
}

void StoragePublisher::PutSingle(StorageClient& client, const StorageObject& object, uint64_t size, bool& present)
{
    StorageRequest request;
    request.method = "PUT";
    request.key = FTarget.prefix + object.key;
    request.body.path = object.path;
    request.body.length = size;
    // The hash is computed ahead of the request that carries it, so the file must not change until
    // it has been sent.
    request.body.sha256Hex = HashOfRange(object.path, 0, size);
    request.headers = {std::string("Content-Type: ") + ContentTypeOf(object.key),
        std::string("Cache-Control: ") + (object.contentNamed ? ImmutableCacheControl : FixedNameCacheControl)};
    request.headers.push_back(Condition(object));
    const StorageAnswer answer = client.Send(request);
    if (Settled(client, object, request.key, size, answer)) {
        // Tells Upload to count the object as already there instead of uploaded.
        present = true;
        return;
    }
    if (answer.status != 200)
        Refused(client, "PUT", request.key, answer);
}

void StoragePublisher::PutInParts(StorageClient& client, const StorageObject& object, uint64_t size, bool& present)
{
    const std::string key = FTarget.prefix + object.key;
    StorageRequest create;
    create.method = "POST";
    create.key = key;
    // The empty value is written out because the signature covers the query in its name=value
    // form.
    create.query = "uploads=";
    create.headers = {std::string("Content-Type: ") + ContentTypeOf(object.key),
        std::string("Cache-Control: ") + (object.contentNamed ? ImmutableCacheControl : FixedNameCacheControl)};
    const StorageAnswer created = client.Send(create);
    pugi::xml_document document;
    if (created.status != 200 || !document.load_buffer(created.body.data(), created.body.size()))
        Refused(client, "POST (multipart upload)", key, created);
    const std::string uploadId = document.child("InitiateMultipartUploadResult").child_value("UploadId");
    // Without an id neither the parts nor an abort could name the upload, so this is checked
    // before the guard below is set up.
    if (uploadId.empty())
        Refused(client, "POST (multipart upload)", key, created);
    const std::string uploadQuery = "uploadId=" + StorageEscape(uploadId, false);
    // An upload that does not complete is aborted, so the bucket keeps no orphaned parts.
    struct Abort {
        // These refer to client, key and uploadQuery, which outlive the guard: locals are
        // destroyed in reverse order.
        StorageClient& client;
        const std::string& key;
        const std::string& query;
        // Stays true on each way out except the completed one. The destructor may run while
        // another exception is under way, which is why it catches what its own request throws.
        bool armed = true;
        ~Abort()
        {
            if (!armed)
                return;
            try {
                StorageRequest request;
                request.method = "DELETE";
                request.key = key;
                request.query = query;
                client.Send(request);
            } catch (const Exception&) {
                // The service's lifecycle rule for incomplete uploads removes the parts then.
            }
        }
    } abort{client, key, uploadQuery};

    std::string complete = "<CompleteMultipartUpload>";
    unsigned number = 1;
    // Part numbers start at 1, and the last part takes the rest: 20 MiB in parts of 8 MiB gives 8,
    // 8 and 4 at offsets 0, 8 and 16 MiB. partSize must be above 0, or offset would not advance.
    for (uint64_t offset = 0; offset < size; offset += FOptions.partSize, ++number) {
        StorageRequest part;
        part.method = "PUT";
        part.key = key;
        // partNumber stands before uploadId because the signature wants the query sorted.
        part.query = "partNumber=" + std::to_string(number) + "&" + uploadQuery;
        part.body.path = object.path;
        part.body.offset = offset;
        part.body.length = std::min(FOptions.partSize, size - offset);
        part.body.sha256Hex = HashOfRange(object.path, offset, part.body.length);
        const StorageAnswer answer = client.Send(part);
        if (answer.status != 200 || answer.Header("etag").empty())
            Refused(client, "PUT (part " + std::to_string(number) + ")", key, answer);
        // The ETag goes back just as the service sent it. Parts are sent one after another, so
        // they are listed in the ascending order S3 asks for.
        complete += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>" + answer.Header("etag")
            + "</ETag></Part>";
    }
    complete += "</CompleteMultipartUpload>";
    StorageRequest finish;
    finish.method = "POST";
    finish.key = key;
    finish.query = uploadQuery;
    finish.body.bytes = complete;
    finish.body.sha256Hex = HexOf(Sha256Of(complete));
    finish.headers = {"Content-Type: application/xml"};
    // The condition belongs on this request: the object appears under its key only on completion,
    // however long the parts took.
    finish.headers.push_back(Condition(object));
    const StorageAnswer answer = client.Send(finish);
    // Returning here leaves the guard armed, so the parts just sent are dropped in favour of the
    // object already stored.
    if (Settled(client, object, key, size, answer)) {
        present = true;
        return;
    }
    if (answer.status != 200 || ErrorInBody(answer))
        Refused(client, "POST (complete multipart upload)", key, answer);
    // Only now is the upload known to be complete; there is nothing left to abort.
    abort.armed = false;
}

// Plans on one thread, then sends on several. objects is a private copy because the listed ETags
// are written into it, and the plan points into it, so the vector must keep its size until the
// workers are done.
StorageUploadSummary StoragePublisher::Upload(std::vector<StorageObject> objects)
{
    StorageUploadSummary summary;
    std::map<std::string, StorageListing> listed;
    {
        StorageClient client(FTarget, FOptions.retry);
        for (StorageListing& item : ListStorage(client, FTarget, ""))
            listed[item.key] = std::move(item);
    }
    struct Item {
        const StorageObject* object;
        uint64_t size;
    };
    std::vector<Item> todo;
    std::set<std::string> seen;
    uint64_t total = 0;
    for (StorageObject& object : objects) {
        // Of entries with the same key the first counts; the others are neither sent nor included
        // in the summary. Two workers therefore never write the same name.
        if (!seen.insert(object.key).second)
            continue;
        const uint64_t size = std::filesystem::file_size(object.path);
        // Below, the size is compared first, so a fixed-name file is read for its MD5 only if it
        // can match at all. An object under its content's name is not read.
        const auto there = listed.find(object.key);
        if (there != listed.end())
            object.listedETag = there->second.etag;
        // A fixed name holds this object already when its ETag (a single PUT's: the MD5)
        // says so; those are small (the self entry's object, the news).
        if (there != listed.end() && there->second.size == size
            && (object.contentNamed || there->second.etag == Md5OfFile(object.path))) {
            ++summary.present;
            continue;
        }
        todo.push_back({&object, size});
        total += size;
    }
    // Content-named objects first: the fixed names are what older updaters read, and they
    // change last, just before the list.
    std::stable_partition(todo.begin(), todo.end(), [](const Item& item) { return item.object->contentNamed; });
    // The border between the two groups: with two content-named and three fixed names the runs are
    // 0 to 2 and 2 to 5.
    const size_t contentNamed = static_cast<size_t>(
        std::count_if(todo.begin(), todo.end(), [](const Item& item) { return item.object->contentNamed; }));

    StorageProgress progress(todo.size(), total);
    std::atomic<size_t> present{0};
    auto run = [&](size_t begin, size_t end) {
        // Shared by the workers of one run, each taking the next index as it becomes free. Setting
        // it to end, as the last callback does, leaves them nothing more to take, while objects
        // already begun are carried through.
        std::atomic<size_t> next{begin};
        // Never more workers than objects: three objects with eight jobs start three. An empty
        // range still starts one, which finds nothing to do. jobs must be at least 1, as clamp
        // needs its upper bound not below its lower.
        const unsigned workers = static_cast<unsigned>(std::clamp<size_t>(end - begin, 1, FOptions.jobs));
        WorkerGroup group(
            workers,
            [&](unsigned) {
                // Each worker has a client of its own, so requests on different threads share
                // none.
                StorageClient client(FTarget, FOptions.retry);
                for (size_t i; (i = next++) < end;) {
                    bool wasThere = false;
                    // A file of exactly partSize still goes up in a single PUT.
                    if (todo[i].size > FOptions.partSize)
                        PutInParts(client, *todo[i].object, todo[i].size, wasThere);
                    else
                        PutSingle(client, *todo[i].object, todo[i].size, wasThere);
                    present += wasThere ? 1 : 0;
                    progress.Done(todo[i].size);
                }
            },
            [&] { next = end; });
        group.Join();
    };
    // Two separate runs and not one, because a shared index alone would let a fixed name overtake
    // a large pack still being sent.
    run(0, contentNamed);
    run(contentNamed, todo.size());
    progress.Finish();
    summary.present += present;
    // present holds only what the workers found on the way. With 40 distinct objects, 25 of them
    // listed and 2 met by a 412, summary.present is 27 and uploaded is 40 - 25 - 2 = 13.
    summary.uploaded = todo.size() - present;
    for (const Item& item : todo)
        summary.objectBytes += item.size;
    return summary;
}

// Writes a small object from memory under the given condition. On a 412, files.xml is compared by
// MD5, since its name says nothing of its content; other bytes there mean that another publish
// won.
void StoragePublisher::PutBytes(StorageClient& client, const std::string& key, const std::string& bytes,
    const char* contentType, const char* cacheControl, const std::string& condition)
{
    StorageRequest request;
    request.method = "PUT";
    request.key = FTarget.prefix + key;
    request.body.bytes = bytes;
    request.body.sha256Hex = HexOf(Sha256Of(bytes));
    request.headers = {std::string("Content-Type: ") + contentType, std::string("Cache-Control: ") + cacheControl,
        condition};
    const StorageAnswer answer = client.Send(request);
    if (answer.status == 412 && key == "files.xml" && !StoredAlready(client, request.key, bytes))
        throw StorageRaceLost(client.Name(request.key) + " was replaced by another publish since this one began: "
            "nothing was switched, the bucket serves the other release. Publish again to replace it.");
    // Also reached by files.xml when StoredAlready has found these very bytes: a repeated write
    // whose first attempt succeeded ends as a success.
    if (answer.status == 412 && HeldBy(client, request.key, bytes.size())) // a content-named list stored before
        return;
    if (answer.status != 200)
        Refused(client, "PUT", request.key, answer);
}

// Valid once per Begin: FListETag is not renewed here, so a second call with another list would be
// taken for a lost race.
void StoragePublisher::Switch(const std::string& list)
{
    StorageClient client(FTarget, FOptions.retry);
    // The copy named by its hash comes first, so files.xml never shows a list without a stored
    // copy, and PruneStorage can later find it among the kept ones.
    PutBytes(client, "lists/" + HexOf(Sha256Of(list)) + ".xml", list, "application/xml", ImmutableCacheControl,
        "If-None-Match: *");
    // FListETag has its own quotes already, unlike the listed ETags in Condition. If Begin found
    // no files.xml, there must still be none now.
    PutBytes(client, "files.xml", list, "application/xml", ListCacheControl,
        FListETag ? "If-Match: " + *FListETag : "If-None-Match: *");
}
