#pragma once
// Where `publish --to` uploads: an S3-compatible bucket and a prefix inside it, the
// service's address and the credentials, read from the variables every S3 tool reads.
//
//   s3://BUCKET/PREFIX   PREFIX may be empty (the bucket's root) or a path of "/"-separated
//                        names; it names the folder the release's files.xml lies in.
//   --endpoint URL       any S3-compatible service (path-style addresses: URL/BUCKET/KEY);
//                        else AWS_ENDPOINT_URL; else https://s3.REGION.amazonaws.com
//   AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN (optional), AWS_REGION
//   (default us-east-1, AWS_DEFAULT_REGION when it alone is set)
#include <functional>
#include <optional>
#include <string>

struct StorageTarget {
    std::string bucket;
    std::string prefix;   // "" or "a/b/" (always ending with "/" when not empty)
    std::string endpoint; // "http(s)://host[:port]" without a trailing "/"
    std::string region;
    std::string accessKey;
    std::string secretKey;
    std::string sessionToken; // empty when none

    // "s3://BUCKET/PREFIX" as given, for messages (never the credentials).
    std::string Address() const { return "s3://" + bucket + "/" + prefix; }
};

// The bucket and prefix of an "s3://BUCKET/PREFIX" address; throws Exception with a message
// for the user when it is not one.
void ParseStorageAddress(const std::string& address, StorageTarget& target);

// The whole target: the address, the endpoint (nullopt: from the environment) and the
// credentials and region from getVariable (the process environment in publish). Throws
// Exception naming what is missing (never a secret's value).
StorageTarget ResolveStorageTarget(const std::string& address, const std::optional<std::string>& endpoint,
    const std::function<const char*(const char*)>& getVariable);

// "s3://BUCKET/PREFIX" with folder ("channels/beta/", "rollout/<timestamp>/") below PREFIX.
std::string StorageSubPrefix(const std::string& address, const std::string& folder);
