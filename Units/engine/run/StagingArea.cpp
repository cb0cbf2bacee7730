#include "Units/engine/run/StagingArea.h"

#include <filesystem>
#include <system_error>

int64_t StagedBytes(const std::string& installFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    int64_t bytes = 0;
    const fs::path folder = fs::path(installFolder + StagingFolder);
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            bytes += static_cast<int64_t>(it->file_size(error));
    return bytes;
}
