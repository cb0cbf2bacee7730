#include "Units/window/Misc.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"

namespace {

// A value of type string or localestring: backslash, control characters and a leading
// space escaped.
std::string EscapeValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out += c;
        }
    }
    return out;
}

// The program of an Exec key: always double-quoted, so that no character of the path is
// taken as a separator or a reserved character; inside the quotes ", `, $ and \ take a
// backslash, and % is doubled so that it is no field code. The result is then a string
// value and escaped as such.
std::string ExecProgram(const std::string& path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    return EscapeValue(quoted);
}

// The icon is the target's own ICON resource, written once beside it: a desktop entry
// names an image file, it cannot point into an executable.
std::string IconBeside(const std::string& target)
{
    const std::string icon = target + ".png";
    if (FileExists(icon))
        return icon;
    try {
        const ResourceArchive archive = ResourceArchive::ReadFrom(target);
        if (const std::string* png = archive.Find(ResourceKey::Raw(std::string(IconResourceName))))
            WriteFileAtomically(icon, *png, 0644);
    } catch (const Exception&) {
        // A missing icon only makes the shortcut plainer; the entry is written all the same.
    }
    return icon;
}

} // namespace

void CreateDesktopIcon(const String& target, const String& linkName, const String& workingDir,
                       const String& description)
{
    if (linkName.empty())
        return;
    const std::string targetPath = Utf16ToUtf8(target);
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + EscapeValue(Utf16ToUtf8(linkName)) + "\n"
                              "Comment=" + EscapeValue(Utf16ToUtf8(description)) + "\n"
                              "Exec=" + ExecProgram(targetPath) + "\n"
                              "Path=" + EscapeValue(Utf16ToUtf8(workingDir)) + "\n"
                              "Icon=" + EscapeValue(IconBeside(targetPath)) + "\n"
                              "Terminal=false\n";
    const std::string fileName = Utf16ToUtf8(linkName) + ".desktop";
    try {
        // Executable, so that file managers offer to start it rather than to open it as text.
        WriteFileAtomically(DesktopFolder() + fileName, entry, 0755);
    } catch (const Exception&) {
        // The shortcut is a convenience: an unwritable desktop or a name that is no valid
        // file name leaves the updater running without one.
    }
    // The application menu, where most desktops look for programs; its folder may not
    // exist yet on a fresh account.
    try {
        const std::string applications = ApplicationsFolder();
        if (ForceDirectories(applications))
            WriteFileAtomically(applications + fileName, entry, 0755);
    } catch (const Exception&) {
        // As for the desktop's entry.
    }
}
