#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path with a final "/".
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};
