#pragma once
// The tests' temporary folders: a fresh folder under the system's temporary folder, removed
// with everything in it. Every test and benchmark that needs a folder of its own takes one
// of these, so none is left behind and no two programs running at once share one.
//
//   TempFolder dir;
//   dir.Path();            // "/tmp/updater-test-XXXXXX", without a final "/"
//   dir / "install/game";  // a path inside it
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "updater-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Tests may leave read-only folders behind; make them removable first.
        for (auto it = fs::recursive_directory_iterator(FPath, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(FPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, without a final "/".
    const std::string& Path() const { return FPath; }
    // The path of relative inside the folder.
    std::string operator/(const std::string& relative) const { return FPath + "/" + relative; }

private:
    std::string FPath;
};
