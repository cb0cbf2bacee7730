/*
 * Registers the languages' fonts from resources and ends the process when one cannot be had.
 * CreateMainFormFG runs it before ApplyLanguage, so the faces named there are already known to Qt.
 */
#include "Units/window/MainWndFonts.h"

#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"

#include <QByteArray>
#include <QFontDatabase>

#include <optional>

namespace {

[[noreturn]] void Fail(const String& step)
{
    MessageBox(u"Failure", step, MsgIcon::Error);
    TerminateApplication();
    ExitProcess(1);
}

} // namespace

void LoadFont(const String& name)
{
    std::optional<std::string> font;
    try {
        // An empty name would be the key of the unnamed resource 0: it names nothing.
        if (!name.empty())
            font = FindResource(ResourceKey::Raw(Utf16ToUtf8(name)));
    } catch (const Exception&) {
        Fail(u"LoadResource");
    }
    if (!font)
        Fail(u"FindResource");
    if (QFontDatabase::addApplicationFontFromData(QByteArray(font->data(), static_cast<qsizetype>(font->size()))) < 0)
        Fail(u"AddFontMemResourceEx");
}

void RegisterFonts()
{
    for (int base = 0; base <= MaxLanguageBase; base += 100) {
        const String fonts = LoadStr(base);
        if (fonts.empty())
            return;
        // With "F1|Face" the bar is at 2 and the resource is "F1"; ApplyLanguage uses "Face".
        // Without a bar the name is empty, and LoadFont fails at "FindResource".
        const size_t bar = fonts.find(u'|');
        LoadFont(bar == String::npos ? String() : fonts.substr(0, bar));
    }
}
