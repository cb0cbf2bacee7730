#include "Units/window/MainWnd.h"

#include "Platform/qt/Compositor.h"
#include "Platform/qt/NewsBrowser.h"
#include "Units/window/MainWndSkin.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

void TMainForm::BuildSkinWindow()
{
    Pack.Load(ResourceKey::Raw(1));
    TPngImage skin;
    Pack.GetImage(-1, skin);
    setFixedSize(skin.Width(), skin.Height());
    // Always a window with an alpha channel: a compositor that starts later can then blend it.
    setAttribute(Qt::WA_TranslucentBackground);
    ComposeSkin();
    // A compositor that starts or stops while the window is open changes what the window
    // must be: translucent edges and a shadow, or the hard-edged fallback.
    FCompositorWatch = std::make_unique<CompositorWatch>([this] { ComposeSkin(); });

    // The skin window keeps none of the layout's controls.
    while (!Controls.empty()) {
        delete Controls.back();
        Controls.pop_back();
    }
    background = nullptr;
    file_progress = total_progress = nullptr;
    SettingsBtn = nullptr;
    CloseBtn = MinBtn = WebsiteBtn = ForumBtn = FbBtn = CpBtn = StartBtn = FullCheckBtn = nullptr;
    engBtn = secondlangBtn = LbBtn = SoftCheckBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = nullptr;
    Panel1 = nullptr;
}

QImage TMainForm::LargeSkin(const TPngImage& skin)
{
    if (!FindResource(ResourceKey::Raw(2)))
        return QImage();
    LargePack.Load(ResourceKey::Raw(2));
    const auto& entries = LargePack.Entries();
    if (std::none_of(entries.begin(), entries.end(), [](const TEntry& entry) { return entry.id == -1; }))
        return QImage();
    TPngImage large;
    LargePack.GetImage(-1, large);
    if (large.Width() != 2 * skin.Width() || large.Height() != 2 * skin.Height())
        return QImage();
    return large.Image();
}

void TMainForm::ComposeSkin()
{
    TPngImage skin;
    Pack.GetImage(-1, skin);
    // The picture comes from the @2x set on a high-DPI screen; the shape is the skin's.
    const QImage large = devicePixelRatioF() > 1 ? LargeSkin(skin) : QImage();
    const TPngImage& drawn = large.isNull() ? skin : TPngImage(large);
    if (CompositorRunning()) {
        SkinBitmap = PremultipliedSkin(drawn);
        // Fully transparent pixels let the mouse through to what lies below.
        Shape = AlphaRegion(skin, 1);
    } else {
        // Nothing would compose the translucent pixels: they would show black. Cut the
        // window to the skin's opaque part instead: hard edges and no shadow.
        SkinBitmap = OpaqueSkin(drawn);
        Shape = FallbackRegion(skin);
    }
    if (!large.isNull())
        SkinBitmap.setDevicePixelRatio(2);
    setMask(Shape);
    update();
}

void TMainForm::paintEvent(QPaintEvent*)
{
    if (SkinBitmap.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, SkinBitmap);
}

void TMainForm::ShapeForeground()
{
    QRegion region(Panel1->geometry());
    Pack.Load(ResourceKey::Raw(1));
    TPngImage skin;
    Pack.GetImage(-1, skin);
    background->SetPicture(PictureObject(skin));
    background->SetLargePicture(LargeSkin(skin));

    for (QWidget* control : Controls) {
        if (control == background || !control->isVisibleTo(this))
            continue;
        region += control->geometry();
        if (const auto* button = dynamic_cast<const TImgBtn*>(control)) {
            // Toggling each transparent pixel is the exclusive-or with all of them at once.
            if (const TPngImage* png = button->Picture().Png(); png && png->HasAlpha())
                region ^= TransparentRegion(*png, control->pos());
        }
    }
    if (News && News->isVisibleTo(this))
        region += News->geometry();
    Shape = region;

    // White is this window's see-through colour: where the skin comes out pure white over
    // the white window, the skin window below shows instead.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setMask(Shape - WhiteOverWhite(skin, background->pos()));
}

void TMainForm::BuildHitMask()
{
    HitMask = QImage(width(), height(), QImage::Format_Grayscale8);
    HitMask.fill(0);
    for (QWidget* control : Controls) {
        const auto* graphic = dynamic_cast<const TGraphicControl*>(control);
        if (!graphic || !control->isVisibleTo(this) || graphic->Tag() == 0 || dynamic_cast<const TImgBtn*>(control))
            continue;
        const QRect area = control->geometry().intersected(HitMask.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(HitMask.scanLine(y) + area.left(), area.width(), uchar{255});
    }
}
