#pragma once
// Whether many paths name folders, told by listing each folder that holds them once instead
// of looking every path up: a list of many entries asks it of each.
#include <set>
#include <string>
#include <unordered_map>

class FolderKinds {
public:
    // DirectoryExists(path) (a path relative to the working folder or absolute, "/"
    // separators): true for a folder or a link to one. The folder holding path is listed
    // at its first question; a name the listing cannot tell (a link, a file system that
    // gives no kinds) and a folder that cannot be listed are looked up one by one.
    bool IsFolder(const std::string& path);
    // Whether a folder on the way to path (path itself aside) is a symbolic link, told by
    // the same listings: once per folder, however many paths it holds.
    bool ThroughLink(const std::string& path);

private:
    struct Listing {
        bool listed = false;
        // The names that are folders, and those the listing could not tell.
        std::set<std::string> folders;
        std::set<std::string> unknown;
        // The names that are symbolic links.
        std::set<std::string> links;
    };

    // Whether the name at path is a symbolic link.
    bool IsLink(const std::string& path);

    const Listing& ListingOf(const std::string& folder);

    std::unordered_map<std::string, Listing> FListings;
    // Folders already answered by ThroughLink.
    std::unordered_map<std::string, bool> FThroughLink;
};
