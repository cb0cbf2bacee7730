#include "Units/window/MainWnd.h"

#include "Platform/Strings.h"
#include "Platform/qt/NewsBrowser.h"
#include "Units/engine/texts/BuiltInTexts.h"
#include "Units/engine/texts/EveryPlayerMessages.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <QFont>
#include <QString>

namespace {

// A string of the list, empty when the language has none at that offset.
String StringAt(const std::vector<String>& strings, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < strings.size() ? strings[static_cast<size_t>(index)] : String();
}

} // namespace

String TMainForm::Str(int32_t offset) const
{
    return StringAt(LangStrings, offset);
}

void TMainForm::ApplyLanguage(const String& value)
{
    LangStrings = LanguageTexts(LanguageBase);
    const String fonts = StringAt(LangStrings, MsgFonts);
    const size_t bar = fonts.find(u'|');
    const String face = bar == String::npos ? fonts : fonts.substr(bar + 1);

    ApplyDirection();
    ApplyAccessibleNames();

    SettingsBtn->SetCaption(StringAt(LangStrings, MsgSettings));
    QFont settingsFont = SettingsBtn->Font();
    settingsFont.setFamily(QString::fromStdU16String(face));
    SettingsBtn->SetFont(settingsFont);

    const int32_t tag = lblStatus->Tag();
    if (tag != 0) {
        lblStatus->SetCaption(tag > 0 ? StringAt(LangStrings, tag) : FormatStr(StringAt(LangStrings, -tag), value));
        for (TLabel* label : {lblStatus, downloadStatus, speedStatus}) {
            QFont font = label->Font();
            font.setFamily(QString::fromStdU16String(face));
            label->SetFont(font);
        }
    }

    struct Copy {
        int32_t offset;
        TImgBtn* button;
        std::vector<PictureObject& (TImgBtn::*)()> into;
        bool showWhenEnabled; // also the current picture of an enabled (true) or disabled button
        bool showWhenDisabled;
    };
    const Copy copies[] = {
        {50, SoftCheckBtn, {&TImgBtn::UpPict, &TImgBtn::DownPict}, true, false},
        {51, SoftCheckBtn, {&TImgBtn::OverPict}, false, false},
        {52, SoftCheckBtn, {&TImgBtn::DisPict}, false, true},
        {53, FullCheckBtn, {&TImgBtn::DisPict}, false, true},
        {54, FullCheckBtn, {&TImgBtn::UpPict, &TImgBtn::DownPict}, true, false},
        {55, FullCheckBtn, {&TImgBtn::OverPict}, false, false},
        {56, StartBtn, {&TImgBtn::DisPict}, false, true},
        {57, StartBtn, {&TImgBtn::UpPict, &TImgBtn::DownPict}, true, false},
        {58, StartBtn, {&TImgBtn::OverPict}, false, false},
    };
    for (const Copy& copy : copies) {
        TPngImage image;
        Pack.GetImage(LanguageBase + copy.offset, image);
        const PictureObject picture(image);
        // A plain copy: the button cuts its frames on its next timer tick.
        for (auto into : copy.into)
            (copy.button->*into)() = picture;
        if (copy.button->Enabled() ? copy.showWhenEnabled : copy.showWhenDisabled)
            copy.button->ShowPicture(picture);
    }
    // The new language's strips replace the old one's: their frames are cut again now, or
    // the old language's frames would play on until the mouse came by. Now rather than on
    // the next tick: a run ending before that tick would show a whole strip, and the cut
    // would find the button at the strip's size.
    for (TImgBtn* button : {SoftCheckBtn, FullCheckBtn, StartBtn}) {
        button->SetFramesCount(button->FramesCount());
        button->OnTimer();
    }
}

// A language reads in the direction of its own words: the status, amount and speed lines of
// a right-to-left language are laid out right to left and aligned right. The speed keeps the
// right edge in either direction, beside the amount.
void TMainForm::ApplyDirection()
{
    const bool rightToLeft = QString::fromStdU16String(StringAt(LangStrings, MsgCheckingWait)).isRightToLeft();
    for (TLabel* label : {lblStatus, downloadStatus, speedStatus}) {
        label->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        label->SetAlignment(rightToLeft || label == speedStatus ? taRightJustify : taLeftJustify);
    }
}

void TMainForm::ApplyAccessibleNames()
{
    const auto text = [this](int32_t offset) { return QString::fromStdU16String(StringAt(LangStrings, offset)); };
    const std::pair<QWidget*, int32_t> names[] = {
        {StartBtn, MsgNameStart},       {FullCheckBtn, MsgNameFullCheck},       {SoftCheckBtn, MsgNameSoftCheck},
        {WebsiteBtn, MsgNameWebsite},   {CloseBtn, MsgNameClose},               {MinBtn, MsgNameMinimise},
        {file_progress, MsgNameFileProgress}, {total_progress, MsgNameTotalProgress},
    };
    for (const auto& [control, offset] : names)
        control->setAccessibleName(text(offset));
    // A label is spoken by its words; what the line is comes with them.
    lblStatus->setAccessibleDescription(text(MsgNameStatus));
    downloadStatus->setAccessibleDescription(text(MsgNameAmount));
    speedStatus->setAccessibleDescription(text(MsgNameSpeed));
    if (News)
        News->setAccessibleName(text(MsgNameNews));
}

void TMainForm::engBtnClick()
{
    SwitchLanguage(engBtn->Tag());
}

void TMainForm::secondlangBtnClick()
{
    SwitchLanguage(secondlangBtn->Tag());
}

// A caption with a negative status id is the language's string followed by a value (a
// path): the value is recovered from the old language's string and put into the new one.
void TMainForm::SwitchLanguage(int32_t base)
{
    if (base == LanguageBase)
        return;
    String value;
    const int32_t tag = lblStatus->Tag();
    if (tag < 0) {
        // The value took the place of "%s" in the old language's string, or follows it.
        const String previous = StringAt(LangStrings, -tag);
        const size_t mark = previous.find(u"%s");
        const String before = mark == String::npos ? previous : previous.substr(0, mark);
        const String after = mark == String::npos ? String() : previous.substr(mark + 2);
        const String& caption = lblStatus->Caption();
        if (caption.size() >= before.size() + after.size() && caption.starts_with(before) && caption.ends_with(after))
            value = caption.substr(before.size(), caption.size() - before.size() - after.size());
    }
    LanguageBase = base;
    ApplyLanguage(value);
}
