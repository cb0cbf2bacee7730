/*
 * Builds a StorageTarget from the command line's address and the environment, and checks each part
 * before a request is made from it. ResolveStorageTarget parses the address first, then settles
 * region, endpoint and credentials in that order, because the default endpoint contains the
 * region. Problems are thrown as Exception with a message for the user. The environment is reached
 * through a callback, so the caller decides where the variables come from.
 */
#include "StorageTarget.h"

#include "Platform/Exception.h"

namespace {

// S3's rule for bucket names, as far as a path-style address needs it: 3 to 63 lower-case
// letters, digits, "." and "-", starting and ending with a letter or digit.
bool IsBucketName(const std::string& name)
{
    if (name.size() < 3 || name.size() > 63)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return name.front() != '.' && name.front() != '-' && name.back() != '.' && name.back() != '-';
}

std::string Variable(const std::function<const char*(const char*)>& getVariable, const char* name)
{
    // An unset variable and one set to nothing look the same to the callers, which test with
    // empty().
    const char* value = getVariable(name);
    return value ? value : "";
}

} // namespace

void ParseStorageAddress(const std::string& address, StorageTarget& target)
{
    static const std::string scheme = "s3://";
    if (!address.starts_with(scheme))
        throw Exception("--to needs an address s3://BUCKET/PREFIX: " + address);
    const std::string rest = address.substr(scheme.size());
    const size_t slash = rest.find('/');
    target.bucket = rest.substr(0, slash);
    if (!IsBucketName(target.bucket))
        throw Exception("--to: \"" + target.bucket + "\" is not a bucket name (3 to 63 of a-z, 0-9, \".\" and \"-\")");
    std::string prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Trailing slashes go before the names are checked, so "a/b//" is accepted as "a/b", while
    // "a//b" and "/a" are refused for their empty name. A prefix of slashes alone becomes the
    // bucket's root.
    while (prefix.ends_with('/'))
        prefix.pop_back();
    if (!prefix.empty()) {
        // Empty, "." and ".." names would be folded away by some services and tools.
        size_t start = 0;
        for (;;) {
            const size_t end = prefix.find('/', start);
            const std::string name = prefix.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (name.empty() || name == "." || name == "..")
                throw Exception("--to: the prefix \"" + prefix + "\" has an empty, \".\" or \"..\" name");
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
            // otherwise be negative and count as control characters.
            for (const char c : name)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\')
                    throw Exception("--to: the prefix holds a control character or \"\\\"");
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // The one slash put back lets callers form a key by plain concatenation, prefix +
        // "files.xml".
        prefix += '/';
    }
    target.prefix = prefix;
}

StorageTarget ResolveStorageTarget(const std::string& address, const std::optional<std::string>& endpoint,
    const std::function<const char*(const char*)>& getVariable)
{
    StorageTarget target;
    ParseStorageAddress(address, target);
    target.region = Variable(getVariable, "AWS_REGION");
    if (target.region.empty())
        target.region = Variable(getVariable, "AWS_DEFAULT_REGION");
    if (target.region.empty())
        target.region = "us-east-1";
    // The region becomes part of the default host name, so only characters that fit there are let
    // through. It is checked even when an endpoint is given.
    for (const char c : target.region)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            throw Exception("AWS_REGION is not a region name: " + target.region);
    target.endpoint = endpoint ? *endpoint : Variable(getVariable, "AWS_ENDPOINT_URL");
    if (target.endpoint.empty())
        target.endpoint = "https://s3." + target.region + ".amazonaws.com";
    while (target.endpoint.ends_with('/'))
        target.endpoint.pop_back();
    if (!target.endpoint.starts_with("http://") && !target.endpoint.starts_with("https://"))
        throw Exception("--endpoint needs an http:// or https:// address: " + target.endpoint);
    // A path is appended to this address, and after a "?" or "#" it would no longer be read as a
    // path.
    if (target.endpoint.find_first_of("?# ", 0) != std::string::npos)
        throw Exception("--endpoint: an address without a query or blanks: " + target.endpoint);
    target.accessKey = Variable(getVariable, "AWS_ACCESS_KEY_ID");
    target.secretKey = Variable(getVariable, "AWS_SECRET_ACCESS_KEY");
    target.sessionToken = Variable(getVariable, "AWS_SESSION_TOKEN");
    if (target.accessKey.empty() || target.secretKey.empty())
        throw Exception("--to needs credentials: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY");
    // They travel in a header and a signed string: a line break would split the header.
    for (const std::string* secret : {&target.accessKey, &target.secretKey, &target.sessionToken})
        for (const char c : *secret)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                throw Exception("the AWS credentials hold a control character");
    if (target.accessKey.find(':') != std::string::npos)
        throw Exception("AWS_ACCESS_KEY_ID holds \":\"");
    return target;
}

std::string StorageSubPrefix(const std::string& address, const std::string& folder)
{
    std::string joined = address;
    while (joined.ends_with('/'))
        joined.pop_back();
    return joined + "/" + folder;
}
