// Renders the updater's skin into a folder: the window skin, the Start button and check
// captions of both languages, and the layout's small pictures. Run once after a change;
// its output is kept beside it, so the normal build needs no generator.
//
//   skin-generator DIR
#include "Pictures.h"

#include "Paint.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

QString Suffix(Look look)
{
    switch (look) {
    case Look::Over: return QStringLiteral("_over");
    case Look::Disabled: return QStringLiteral("_disabled");
    case Look::Normal: break;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skin-generator DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    auto path = [&](const QString& name) { return dir.filePath(name + QStringLiteral(".png")); };

    const QImage skin = WindowSkin();
    Save(skin, path("skin"));
    for (int language : {0, 100}) {
        const QString lang = QStringLiteral("_%1").arg(language);
        // The strip is saved as it is: its difference bands must not be touched.
        if (!DifferenceStrip(StartFrames(language)).save(path("start" + lang), "PNG", 0))
            qFatal("cannot write the Start strip");
        for (Look look : {Look::Normal, Look::Over, Look::Disabled}) {
            if (look != Look::Normal)
                Save(StartStill(language, look), path("start" + Suffix(look) + lang));
            Save(FullCheckCaption(language, look), path("full_check" + Suffix(look) + lang));
            Save(SoftCheckCaption(language, look), path("soft_check" + Suffix(look) + lang));
        }
    }
    Save(ProgressBackground(), path("progress_background"));
    Save(ProgressBar(false), path("progress_bar_file"));
    Save(ProgressBar(true), path("progress_bar_total"));
    Save(ProgressDecoration(ForSaving(skin)), path("progress_decoration"));
    Save(ProgressPeak(false), path("progress_peak_file"));
    Save(ProgressPeak(true), path("progress_peak_total"));
    for (Look look : {Look::Normal, Look::Over}) {
        Save(CloseButton(look), path("close" + Suffix(look)));
        Save(MinimiseButton(look), path("minimise" + Suffix(look)));
        Save(WebsiteLink(look), path("website" + Suffix(look)));
    }
    Save(LanguageFlag(0), path("flag_0"));
    Save(LanguageFlag(100), path("flag_100"));
    return 0;
}
