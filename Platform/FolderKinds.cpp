/*
 * Answers questions about many paths from one cached listing per parent folder. A path is split at
 * its last "/", ListingOf reads or recalls the folder part, and the name is looked up in the sets;
 * what these cannot settle goes to the file system. Listings and ThroughLink's answers last as
 * long as the object, so later changes on disk do not show in them.
 */
#include "Platform/FolderKinds.h"

#include "Platform/Files.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct FolderCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

const FolderKinds::Listing& FolderKinds::ListingOf(const std::string& folder)
{
    const auto known = FListings.find(folder);
    if (known != FListings.end())
        return known->second;
    Listing listing;
    const std::unique_ptr<DIR, FolderCloser> d(opendir(folder.empty() ? "." : folder.c_str()));
    if (d) {
        // readdir returns null at the end and on an error alike; errno, cleared beforehand, is the
        // only difference.
        errno = 0;
        while (const dirent* e = readdir(d.get())) {
            if (e->d_type == DT_DIR)
                listing.folders.insert(e->d_name);
            else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
                listing.unknown.insert(e->d_name);
            // A link is in both sets: IsFolder must still look up its target, while IsLink already
            // has its answer.
            if (e->d_type == DT_LNK)
                listing.links.insert(e->d_name);
        }
        // A listing cut short by an error tells nothing of the names it did not reach.
        listing.listed = errno == 0;
    } else {
        // No such folder: nothing in it is one either. Anything else is looked up by name.
        listing.listed = errno == ENOENT || errno == ENOTDIR;
    }
    // With the sets emptied, a partial listing cannot answer by accident: both callers fall back
    // to the file system.
    if (!listing.listed) {
        listing.folders.clear();
        listing.unknown.clear();
        listing.links.clear();
    }
    // The reference outlives later insertions, since an unordered_map does not move its elements
    // when it grows.
    return FListings.emplace(folder, std::move(listing)).first->second;
}

bool FolderKinds::IsFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "", "." and ".." are not names a listing answers for.
    if (name.empty() || name == "." || name == "..")
        return DirectoryExists(path);
    const Listing& listing = ListingOf(folder);
    if (!listing.listed || listing.unknown.contains(name))
        return DirectoryExists(path);
    return listing.folders.contains(name);
}

bool FolderKinds::IsLink(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const Listing& listing = ListingOf(folder);
    // A complete listing settles it, also for a name that does not exist.
    if (listing.listed && !listing.unknown.contains(name))
        return false;
    if (listing.links.contains(name))
        return true;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool FolderKinds::ThroughLink(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string folder = path.substr(0, slash);
    if (const auto known = FThroughLink.find(folder); known != FThroughLink.end())
        return known->second;
    // For "a/b/c.dat" this asks about "a" first, then "a/b". A link found higher up ends the
    // search, so the folders below it need no listing.
    const bool through = ThroughLink(folder) || IsLink(folder);
    FThroughLink.emplace(folder, through);
    return through;
}
