/*
 * Builds the controls of a TMainForm. The skin window and the foreground window are the same
 * class, so both get this full set, laid out in pixels from the form's top left corner. The
 * constructor prepares the window, CreateLayout then creates the controls, gives them pictures and
 * ties clicks to handlers, and SetUpKeyboard comes last because it needs the pointers CreateLayout
 * has set. The language's words and the run buttons' pictures arrive later, through ApplyLanguage.
 */
#include "Units/window/MainWnd.h"

#include "Components/ControlsAccessible.h"
#include "Platform/ResourceArchive.h"
#include "Platform/qt/LauncherEntry.h"
#include "Units/window/MainWndViews.h"

#include <QAccessible>
#include <QColor>
#include <QFont>

namespace {

constexpr int ClientWidth = 1050;
constexpr int ClientHeight = 545;

// The layout's own pictures, stored as named raw data beside the skin pack.
TPngImage LayoutPicture(const char* name)
{
    TPngImage image;
    // A name with no resource raises no error here: the caller gets an image with nothing loaded
    // into it.
    if (const std::optional<std::string> png = FindResource(ResourceKey::Raw(std::string(name))))
        image.LoadFromStream(png->data(), png->size());
    return image;
}

QFont LabelFont()
{
    QFont font(QStringLiteral("Doved"));
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The pointer may be kept in a member, as the form deletes the control with its other children.
// Being in Controls is what gets the control its event filter at the end of CreateLayout.
template <class Control>
Control* Place(TMainForm* form, const char16_t* name, int left, int top, int width, int height)
{
    auto* control = new Control(form); // owned by the form
    control->setObjectName(QString::fromStdU16String(name));
    control->setGeometry(left, top, width, height);
    form->Controls.push_back(control);
    return control;
}

void SetProgressPictures(TALProgressBar* bar, const char* barPicture, const char* peakPicture)
{
    bar->SetTag(1);
    bar->SetMax(100);
    bar->SetPeakX(-19);
    bar->SetBackground(LayoutPicture("PB_BACKGROUND"));
    bar->SetBar(LayoutPicture(barPicture));
    bar->SetDecoration(LayoutPicture("PB_DECORATION"));
    bar->SetPeak(LayoutPicture(peakPicture));
}

// Normal and pressed are the button's current picture; pointing at it shows over.
void SetWindowButtonPictures(TImgBtn* button, const char* normal, const char* over)
{
    button->SetAutoSize(true);
    const PictureObject picture(LayoutPicture(normal));
    button->SetPicture(picture);
    button->SetUpPict(picture);
    button->SetDownPict(picture);
    button->SetOverPict(PictureObject(LayoutPicture(over)));
}

// The button still exists and has its OnClick, so code may use the member freely, but hidden and
// disabled it gets no click from the player.
void HideUnused(TImgBtn* button)
{
    button->SetAutoSize(true);
    button->SetEnabled(false);
    button->hide();
}

// The tag is the base of the button's language, which the click handler hands to SwitchLanguage:
// with 100, ApplyLanguage fetches picture 100 + 50 = 150 for SoftCheckBtn. One flag picture serves
// for all the states.
void SetLanguageButton(TImgBtn* button, int32_t tag, const char* flag)
{
    button->SetTag(tag);
    button->SetAutoSize(true);
    const PictureObject picture(LayoutPicture(flag));
    button->SetPicture(picture);
    button->SetUpPict(picture);
    button->SetDownPict(picture);
    button->SetOverPict(picture);
    button->SetDisPict(picture);
    button->SetEnabled(false);
    button->hide();
}

void SetLabel(TLabel* label, const QColor& color)
{
    // For lblStatus the tag is also the status id: while it is 1, ApplyLanguage shows string 1 of
    // the language. At 0 it would leave the caption and the fonts of the three status labels
    // alone.
    label->SetTag(1);
    label->SetFont(LabelFont());
    label->SetFontColor(color);
}

} // namespace

TMainForm::TMainForm()
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Tervala"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(ClientWidth, ClientHeight);
    InstallControlsAccessible();
    SetUpDeferredPaint();
    CreateLayout();
    SetUpKeyboard();
}

// The keyboard walks what a player uses, START first: the run's buttons, then the links and
// settings at the top, then the window's own buttons. Tab reaches them, a click does not
// leave a focus mark behind. A screen reader hears the status line whenever it changes, and
// the amount with the total bar, every tenth of the way.
void TMainForm::SetUpKeyboard()
{
    const std::vector<QWidget*> order{StartBtn, FullCheckBtn, SoftCheckBtn, WebsiteBtn, SettingsBtn, MinBtn, CloseBtn};
    for (QWidget* control : order)
        control->setFocusPolicy(Qt::TabFocus);
    // Seven controls take six links, from StartBtn to FullCheckBtn up to MinBtn to CloseBtn. Each
    // link starts where the one before ended, which keeps the chain whole.
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    lblStatus->SetAccessibleRole(QAccessible::StatusBar);
    downloadStatus->SetAnnounced(false);
    speedStatus->SetAnnounced(false);
    total_progress->OnTenth = [this] { downloadStatus->AnnounceNameChange(); };
}

void TMainForm::CreateLayout()
{
    const QColor statusBrown(77, 60, 32);
    const QColor lineBrown(96, 75, 40);

    // Placed first, so that it lies beneath the controls created after it.
    background = Place<TImage>(this, u"background", 0, 0, 1050, 545);
    background->SetAutoSize(true);

    file_progress = Place<TALProgressBar>(this, u"file_progress", 93, 387, 352, 10);
    SetProgressPictures(file_progress, "PB_FILE_BAR", "PB_FILE_PEAK");

    CloseBtn = Place<TImgBtn>(this, u"CloseBtn", 590, 104, 28, 22);
    SetWindowButtonPictures(CloseBtn, "CLOSE_BTN", "CLOSE_BTN_OVER");
    CloseBtn->OnClick = [this] { CloseBtnClick(); };

    total_progress = Place<TALProgressBar>(this, u"total_progress", 93, 400, 352, 10);
    SetProgressPictures(total_progress, "PB_TOTAL_BAR", "PB_TOTAL_PEAK");

    MinBtn = Place<TImgBtn>(this, u"MinBtn", 553, 104, 28, 22);
    SetWindowButtonPictures(MinBtn, "MIN_BTN", "MIN_BTN_OVER");
    MinBtn->OnClick = [this] { MinBtnClick(); };

    WebsiteBtn = Place<TImgBtn>(this, u"WebsiteBtn", 92, 118, 61, 15);
    SetWindowButtonPictures(WebsiteBtn, "WEBSITE_BTN", "WEBSITE_BTN_OVER");
    WebsiteBtn->OnClick = [this] { WebsiteBtnClick(); };

    // Its caption is the language's (ApplyLanguage), in the gold of the Website picture's
    // word; tag 0: it takes the mouse, no drag.
    SettingsBtn = Place<TLabel>(this, u"SettingsBtn", 160, 118, 70, 15);
    SetLabel(SettingsBtn, QColor(0xd8, 0xb4, 0x6e));
    // ApplyLanguage later changes just the family of this font, so the bold set here and the 11
    // pixels from LabelFont stay.
    QFont settingsFont = SettingsBtn->Font();
    settingsFont.setBold(true);
    SettingsBtn->SetFont(settingsFont);
    // Has to follow SetLabel, which sets the tag to 1.
    SettingsBtn->SetTag(0);
    SettingsBtn->setCursor(Qt::PointingHandCursor);
    SettingsBtn->OnClick = [this] { SettingsBtnClick(); };

    ForumBtn = Place<TImgBtn>(this, u"ForumBtn", 966, 8, 47, 64);
    HideUnused(ForumBtn);
    ForumBtn->OnClick = [this] { ForumBtnClick(); };

    FbBtn = Place<TImgBtn>(this, u"FbBtn", 827, 8, 66, 64);
    HideUnused(FbBtn);
    FbBtn->OnClick = [this] { FbBtnClick(); };

    CpBtn = Place<TImgBtn>(this, u"CpBtn", 899, 8, 61, 64);
    HideUnused(CpBtn);
    CpBtn->OnClick = [this] { CpBtnClick(); };

    downloadStatus = Place<TLabel>(this, u"downloadStatus", 92, 366, 165, 15);
    SetLabel(downloadStatus, statusBrown);

    StartBtn = Place<TImgBtn>(this, u"StartBtn", 455, 378, 162, 37);
    StartBtn->SetAutoSize(true);
    StartBtn->SetEnabled(false);
    // ApplyLanguage passes this count back to SetFramesCount after putting in new strips, so 45
    // applies to the strips of whichever language is loaded.
    StartBtn->SetFramesCount(45);
    StartBtn->SetInterval(30);
    StartBtn->OnClick = [this] { StartBtnClick(); };

    FullCheckBtn = Place<TImgBtn>(this, u"FullCheckBtn", 452, 424, 74, 10);
    FullCheckBtn->SetAutoSize(true);
    FullCheckBtn->SetEnabled(false);
    FullCheckBtn->OnClick = [this] { FullCheckBtnClick(); };

    lblStatus = Place<TLabel>(this, u"lblStatus", 93, 416, 353, 14);
    SetLabel(lblStatus, lineBrown);
    lblStatus->SetCaption(u"Loading...");

    engBtn = Place<TImgBtn>(this, u"engBtn", 1019, 8, 19, 12);
    SetLanguageButton(engBtn, 0, "FLAG_LANG0");
    engBtn->OnClick = [this] { engBtnClick(); };

    secondlangBtn = Place<TImgBtn>(this, u"secondlangBtn", 1019, 26, 19, 12);
    SetLanguageButton(secondlangBtn, 100, "FLAG_LANG100");
    secondlangBtn->OnClick = [this] { secondlangBtnClick(); };

    speedStatus = Place<TLabel>(this, u"speedStatus", 360, 366, 85, 15);
    SetLabel(speedStatus, statusBrown);
    speedStatus->SetAlignment(taRightJustify);

    LbBtn = Place<TImgBtn>(this, u"LbBtn", 8, 8, 93, 44);
    HideUnused(LbBtn);
    LbBtn->OnClick = [this] { LbBtnClick(); };

    SoftCheckBtn = Place<TImgBtn>(this, u"SoftCheckBtn", 547, 424, 78, 10);
    SoftCheckBtn->SetAutoSize(true);
    SoftCheckBtn->OnClick = [this] { SoftCheckBtnClick(); };

    Panel1 = Place<TPanel>(this, u"Panel1", 1044, 8, 752, 21);
    Panel1->SetCaption(u"Panel1");
    Panel1->hide();

    // Runs last: a control placed after this loop would not pass its mouse events to eventFilter,
    // and could not be dragged by. The filter works in form coordinates: a press at (5, 5) in
    // CloseBtn, placed at (590, 104), is looked up at (595, 109) in the foreground window's hit
    // mask.
    for (QWidget* control : Controls)
        control->installEventFilter(this);
}
