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

private:
    struct Listing {
        bool listed = false;
        // The names that are folders, and those the listing could not tell.
        std::set<std::string> folders;
        std::set<std::string> unknown;
    };

    const Listing& ListingOf(const std::string& folder);

    std::unordered_map<std::string, Listing> FListings;
};
