#pragma once
// The release's news page: DIR/news.html and the pictures it names, copied beside files.xml.
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ReleaseSigner;

struct NewsRelease {
    std::string page;
    std::vector<std::pair<std::string, std::string>> pictures; // name in the page, bytes
};

// Reads newsDir/news.html and every picture it names, checking that the updater would show
// each: a relative name ending in .png, .jpg or .jpeg, a PNG or JPEG file, within the
// updater's limits. Throws Exception naming the first that fails.
NewsRelease ReadNews(const std::string& newsDir);

// Writes the pictures and then the page into outDir. With signers the page lists each
// picture's SHA-256 and is signed by each.
void WriteNews(const NewsRelease& news, const std::string& outDir, const std::vector<std::unique_ptr<ReleaseSigner>>& signers);
