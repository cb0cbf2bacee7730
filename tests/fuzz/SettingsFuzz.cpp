// The settings resource: decoded, and what decodes survives packwright's encoding unchanged.
#include "Platform/Exception.h"
#include "Units/engine/run/Settings.h"

#include "QuietDialogs.h"

#include <cstdint>
#include <string_view>

// Feeds the raw input to DecodeSettings, stops when that refuses it, and otherwise encodes the
// result and decodes it again, trapping when one of the six compared fields differs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietDialogs quiet;
    const std::string_view resource(reinterpret_cast<const char*>(data), size);
    const std::optional<Settings> settings = DecodeSettings(resource, 0);
    if (!settings)
        return 0;
    const std::optional<Settings> again = DecodeSettings(EncodeSettings(*settings), 0);
    if (!again || again->serverUrl != settings->serverUrl || again->gamePath != settings->gamePath ||
        again->shortcutName != settings->shortcutName || again->spareText != settings->spareText ||
        again->skipShortcut != settings->skipShortcut || again->makeBackup != settings->makeBackup)
        __builtin_trap();
    // The result is dropped; the call only puts a decoded gamePath through the path building,
    // where a crash would show.
    StateFilePath("/installation/", settings->gamePath);
    return 0;
}
