// A news page as the window is handed it: read and written anew within the bounds. What is
// written is a page the same reading leaves as it is, so the browser's own parser finds in it
// exactly the elements that were counted.
#include "Units/engine/news/NewsBounds.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> shown = ShownNewsPage(page);
    if (shown && ShownNewsPage(*shown) != shown)
        std::abort();
    return 0;
}
