/*
 * Builds the URLs and the batch body that name files to the server, with libcurl doing the
 * percent-encoding. Paths get "/" separators first, then ".bz2" and the encoding; a batch's name
 * list is compressed before it is encoded.
 */
#include "Units/engine/transfer/RequestNames.h"

#include "Units/engine/transfer/CompressString.h"

#include "Platform/Exception.h"

#include <curl/curl.h>
#include <memory>

namespace {

struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// Takes ownership of a string libcurl allocated and copies it before owner frees it; null becomes
// an Exception.
std::string Checked(char* escaped)
{
    CurlText owner(escaped);
    if (!owner)
        throw Exception(std::string("Out of memory while encoding a request"));
    return owner.get();
}

std::string WithSlashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string EasyEscape(const std::string& text)
{
    // libcurl has ignored the handle of this call since 7.82; none is needed.
    return Checked(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
}

} // namespace

std::string SingleFileUrl(const std::string& address, const std::string& utf8Path)
{
    std::string name = EasyEscape(WithSlashes(utf8Path)) + ".bz2";
    std::string url = address;
    url.reserve(address.size() + name.size());
    // A "%" in the name itself was encoded as "%25", so "%2F" can only stem from a separator:
    // "a\b.txt" becomes "a%2Fb.txt.bz2" and then "a/b.txt.bz2".
    for (size_t i = 0; i < name.size();) {
        if (name.compare(i, 3, "%2F") == 0) {
            url += '/';
            i += 3;
        } else {
            url += name[i++];
        }
    }
    return url;
}

std::string SelfFileUrl(const std::string& address, const std::string& utf8Path)
{
    return address + EasyEscape(WithSlashes(utf8Path) + ".bz2");
}

std::string BatchBody(const std::string& nameList)
{
    const std::string compressed = CompressString(nameList);
    // The size is passed along because compressed data may contain zero bytes.
    return "files=" + Checked(curl_escape(compressed.data(), static_cast<int>(compressed.size())));
}
