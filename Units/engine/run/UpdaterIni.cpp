/*
 * Keeps one installation's settings as short text and reads them back. Reading loads the whole
 * file, bounded by UpdaterIniLimit, and hands it to ParseUpdaterIni, which starts from the
 * defaults and overwrites only what it recognises. Writing goes the other way: UpdaterIniText
 * makes the text and WriteUpdaterIni puts it in place. Both sides find the file through
 * UpdaterIniPath.
 */
#include "Units/engine/run/UpdaterIni.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/FileReader.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Units/engine/report/RateLimit.h"
#include "Units/engine/run/Settings.h"

#include <cerrno>
#include <optional>

namespace {

// A file of settings is a few lines: anything longer is not one.
constexpr size_t UpdaterIniLimit = 64 * 1024;

// The result is a view into the caller's text, not a copy. A carriage return is dropped at the end
// only, so files with Windows line ends read the same.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

int32_t StartLanguage(const UpdaterIni& ini)
{
    // Languages must follow each other without a gap: for 300, the strings 100, 200 and 300 must
    // all exist, and a missing 200 gives 0.
    for (int32_t base = 100; base <= ini.language; base += 100)
        if (LoadStr(base).empty())
            return 0;
    return ini.language;
}

std::string UpdaterIniPath(const String& gamePath)
{
    return ExtractFilePath(StateFilePath(std::string(), gamePath)) + "updater.ini";
}

UpdaterIni ParseUpdaterIni(std::string_view text)
{
    UpdaterIni ini;
    if (text.size() > UpdaterIniLimit || text.find('\0') != std::string_view::npos)
        return ini;
    bool inUpdater = false;
    // Kept apart until the end, because full_speed_hours replaces the whole of ini.hours and may
    // come after other_hours.
    std::optional<int64_t> otherRate;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // The last line may lack its line feed: end is then npos, and the rest of the text is
        // taken and removed.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            inUpdater = line == "[updater]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inUpdater || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (key == "limit_rate") {
            const std::optional<int64_t> rate = ParseDecimal<int64_t>(value);
            const bool valid = rate && RateLimitInRange(*rate);
            // A bad value puts the default back, so of two limit_rate lines the last decides even
            // when it is invalid.
            ini.limitRate = valid ? *rate : UpdaterIni().limitRate;
        } else if (key == "metered") {
            ini.meteredAsk = value == "ask";
        } else if (key == "full_speed_hours") {
            ini.hours = ParseFullSpeedHours(value).value_or(QuietHours());
        } else if (key == "other_hours") {
            otherRate = ParseOtherHours(value);
        } else if (key == "language") {
            const std::optional<int32_t> base = ParseDecimal<int32_t>(value);
            const bool valid = base && *base >= 0 && *base % 100 == 0 && *base <= MaxLanguageBase;
            ini.language = valid ? *base : UpdaterIni().language;
        }
    }
    // The other hours wait unless the file gives them a rate.
    if (ini.hours.scheduled)
        ini.hours.otherRate = otherRate.value_or(0);
    return ini;
}

std::string UpdaterIniText(const UpdaterIni& ini)
{
    std::string text = "[updater]\nlimit_rate=" + std::to_string(ini.limitRate) + "\n";
    if (ini.meteredAsk)
        text += "metered=ask\n";
    if (ini.hours.scheduled)
        text += "full_speed_hours=" + FullSpeedHoursText(ini.hours) + "\nother_hours=" + OtherHoursText(ini.hours) + "\n";
    if (ini.language != 0)
        text += "language=" + std::to_string(ini.language) + "\n";
    return text;
}

UpdaterIni ReadUpdaterIni(FolderHandles& updater, const String& gamePath)
{
    FileReader file;
    if (!file.Open(updater, UpdaterIniPath(gamePath)) || file.Size() > static_cast<long long>(UpdaterIniLimit))
        return UpdaterIni();
    std::string text(static_cast<size_t>(file.Size()), '\0');
    size_t n = 0;
    // One read may return less than asked. A file that ends before its stated size gives the
    // defaults, not half its settings.
    while (n < text.size()) {
        const long got = file.Read(text.data() + n, text.size() - n);
        if (got <= 0)
            return UpdaterIni();
        n += static_cast<size_t>(got);
    }
    return ParseUpdaterIni(text);
}

void WriteUpdaterIni(FolderHandles& updater, const String& gamePath, const UpdaterIni& ini)
{
    const std::string path = UpdaterIniPath(gamePath);
    const std::string folder = ExtractFilePath(path);
    // Create gets the folder without its final "/". An empty folder means the updater's own, which
    // needs no creating.
    if (!folder.empty() && !updater.Create(folder.substr(0, folder.size() - 1)))
        throw Exception(folder + ": " + Utf16ToUtf8(ErrorCodeText(errno)));
    WriteFileAtomically(updater, path, UpdaterIniText(ini));
}
