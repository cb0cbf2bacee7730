/*
 * Composes the updater window's background as one image. WindowSkin lays the layers from back to
 * front: the round night scene from Vista, the panel's shadow, the panel, then the news frame, the
 * plaque and the title ribbon. The layer functions paint straight onto the shared image with
 * painters of their own, and one painter is closed before the next opens on it. The main boxes and
 * centres come from Layout, while much of the detail uses fixed pixel positions, so a change in
 * Layout does not move everything.
 */
#include "Pictures.h"

#include "Layout.h"
#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <random>

namespace {

const QColor Gold(222, 186, 112);
const QColor DarkGold(122, 92, 44);

// A watch-tower with a lit window on the middle ridge.
void Tower(QPainter& p)
{
    QPainterPath tower;
    tower.moveTo(901, 545);
    tower.lineTo(906, 262);
    tower.lineTo(900, 262);
    tower.lineTo(912, 232);
    tower.lineTo(924, 262);
    tower.lineTo(918, 262);
    tower.lineTo(923, 545);
    tower.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 18, 27));
    p.drawPath(tower);
    QRadialGradient lamp(QPointF(912, 276), 16);
    lamp.setColorAt(0, QColor(255, 170, 70, 130));
    lamp.setColorAt(1, QColor(255, 170, 70, 0));
    p.setBrush(lamp);
    p.drawEllipse(QPointF(912, 276), 16, 16);
    p.setBrush(QColor(255, 196, 110));
    p.drawRoundedRect(QRectF(910, 271, 4, 8), 2, 2);
}

// The moon, its rune ring and the mountains behind the right half of the panel, fading
// out into the desktop.
QImage Vista()
{
    using Layout::ArtCentre;
    QImage art = Canvas(Layout::SkinWidth, Layout::SkinHeight);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);

    QRadialGradient sky(ArtCentre, 250);
    sky.setColorAt(0, QColor(74, 62, 92));
    sky.setColorAt(0.55, QColor(40, 38, 62));
    sky.setColorAt(1, QColor(20, 22, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawEllipse(ArtCentre, 255, 255);

    // The fixed seed makes the sky repeatable. Stars and the moon's blotches draw from this one
    // sequence, four values a star, so changing the number of stars or the draws for each also
    // alters the blotches.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 160; ++i) {
        const double angle = unit(random) * 2 * M_PI;
        // The square root spreads the stars evenly over the area; without it they would crowd at
        // the centre. On average half of them fall beyond 240 * 0.707, about 170 pixels.
        const double r = std::sqrt(unit(random)) * 240;
        const QPointF star = ArtCentre + QPointF(std::cos(angle) * r, std::sin(angle) * r * 0.8 - 20);
        p.setBrush(QColor(255, 244, 220, int(60 + unit(random) * 150)));
        const double size = unit(random) < 0.1 ? 1.6 : 0.8;
        p.drawEllipse(star, size, size);
    }

    const QPointF moon = ArtCentre + QPointF(22, -64);
    QRadialGradient halo(moon, 190);
    halo.setColorAt(0, QColor(255, 214, 150, 150));
    halo.setColorAt(0.45, QColor(255, 170, 90, 50));
    halo.setColorAt(1, QColor(255, 150, 80, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, 190, 190);
    // The highlight is shifted 30 pixels up and left. The disc's far edge is then 84 + 42.4 =
    // 126.4 pixels from the gradient's centre, within its radius of 140, so the shading keeps
    // changing right to the edge.
    QRadialGradient disc(moon + QPointF(-30, -30), 140);
    disc.setColorAt(0, QColor(255, 244, 218));
    disc.setColorAt(0.7, QColor(242, 208, 150));
    disc.setColorAt(1, QColor(214, 160, 96));
    p.setBrush(disc);
    p.drawEllipse(moon, 84, 84);
    for (int i = 0; i < 14; ++i) {
        const double angle = unit(random) * 2 * M_PI;
        // A distance below 62 plus a size below 15 stays inside the moon's radius of 84, so no
        // blotch spills over its edge.
        const double r = unit(random) * 62;
        const double size = 4 + unit(random) * 11;
        p.setBrush(QColor(180, 120, 70, 12 + int(unit(random) * 12)));
        p.drawEllipse(moon + QPointF(std::cos(angle) * r, std::sin(angle) * r), size, size * 0.85);
    }

    // Rune ring round the moon.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(240, 200, 130, 120), 1.6));
    p.drawEllipse(moon, 112, 112);
    p.setPen(QPen(QColor(240, 200, 130, 70), 1));
    p.drawEllipse(moon, 121, 121);
    // One tick every 10 degrees. Every third is stronger and reaches the outer ring at 121, and
    // every sixth also gets a small diamond at 132, six in all.
    for (int i = 0; i < 36; ++i) {
        const double a = i * 2 * M_PI / 36;
        const QPointF dir(std::cos(a), std::sin(a));
        // The pen is set on each turn because drawing a rune switches it off.
        p.setPen(QPen(QColor(250, 214, 150, i % 3 == 0 ? 170 : 90), i % 3 == 0 ? 2 : 1.2));
        p.drawLine(moon + dir * 113, moon + dir * (i % 3 == 0 ? 121 : 117));
        if (i % 6 == 0) {
            QPainterPath rune;
            const QPointF c = moon + dir * 132;
            rune.moveTo(c + QPointF(0, -5));
            rune.lineTo(c + QPointF(4, 0));
            rune.lineTo(c + QPointF(0, 5));
            rune.lineTo(c + QPointF(-4, 0));
            rune.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 214, 150, 150));
            p.drawPath(rune);
        }
    }

    // Three ranges of mountains, the nearest darkest, and a watch-tower with a lit window.
    const struct {
        int base;
        QColor top, bottom;
        unsigned seed;
    } ranges[] = {
        {300, QColor(52, 50, 74), QColor(34, 34, 52), 3},
        {338, QColor(32, 32, 48), QColor(22, 24, 36), 5},
        {372, QColor(17, 19, 28), QColor(12, 14, 20), 9},
    };
    for (const auto& range : ranges) {
        // The tower goes in just before the nearest ridge, which then hides its foot. That ridge
        // rises no higher than y 312, so the lit window at 271 to 279 stays in view. The address
        // comparison works only while the loop takes its elements by reference.
        if (&range == &ranges[2])
            Tower(p);
        // Each range has a generator of its own, so reshaping one leaves the sky and the other
        // ranges as they are.
        std::mt19937 r(range.seed);
        std::uniform_real_distribution<double> jitter(-1, 1);
        QPainterPath ridge;
        ridge.moveTo(540, Layout::SkinHeight);
        double y = range.base;
        for (int x = 540; x <= 1060; x += 12) {
            // A random walk: each step moves the ridge by at most 16 pixels, and the clamp holds
            // it between 60 above and 30 below its base, for example 240 to 330 for base 300.
            y = std::clamp(y + jitter(r) * 16, range.base - 60.0, range.base + 30.0);
            ridge.lineTo(x, y);
        }
        ridge.lineTo(1060, Layout::SkinHeight);
        ridge.closeSubpath();
        QLinearGradient fill(0, range.base - 60, 0, range.base + 120);
        fill.setColorAt(0, range.top);
        fill.setColorAt(1, range.bottom);
        p.setPen(QPen(QColor(250, 214, 160, 46), 1.2));
        p.setBrush(fill);
        p.drawPath(ridge);
    }
    p.setPen(Qt::NoPen);
    // The painter has to let go of art before another one opens on it below.
    p.end();

    // The vista is a round window onto the night, soft at its rim.
    QImage mask = Canvas(art.width(), art.height());
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    // Only the alpha of this gradient counts: full up to 0.7 * 250 = 175 pixels from the centre,
    // about half at 212.5 and none at 250.
    QRadialGradient rim(ArtCentre, 250);
    rim.setColorAt(0, Qt::black);
    rim.setColorAt(0.7, Qt::black);
    rim.setColorAt(1, Qt::transparent);
    m.setPen(Qt::NoPen);
    m.setBrush(rim);
    m.drawEllipse(ArtCentre, 250, 250);
    m.end();
    QPainter apply(&art);
    // DestinationIn keeps what art already holds, scaled by the mask's alpha. This also trims the
    // mountains, which were drawn wider than the circle.
    apply.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    apply.drawImage(0, 0, mask);
    return art;
}

QPainterPath Rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Leaves the painter without a pen and with this colour as its brush, so a caller must set its own
// again before drawing lines.
void Diamond(QPainter& p, QPointF c, double r, const QColor& colour)
{
    QPainterPath d;
    d.moveTo(c + QPointF(0, -r));
    d.lineTo(c + QPointF(r, 0));
    d.lineTo(c + QPointF(0, r));
    d.lineTo(c + QPointF(-r, 0));
    d.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(d);
}

// Has to run before Panel, which covers all of the shadow except what spreads past its edges.
void Shadow(QImage& skin)
{
    QImage shadow = Canvas(skin.width(), skin.height());
    QPainter s(&shadow);
    s.setRenderHint(QPainter::Antialiasing);
    s.setPen(Qt::NoPen);
    s.setBrush(QColor(0, 0, 0, 200));
    s.drawPath(Rounded(QRectF(Layout::Panel).translated(0, 10), 18));
    s.end();
    QPainter p(&skin);
    p.drawImage(0, 0, Blurred(shadow, 9));
}

void Panel(QImage& skin)
{
    const QRectF panel(Layout::Panel);
    {
        // The scope closes this painter before AddGrain works on the same image. The border lines
        // come after the grain and so lie on top of it.
        QPainter p(&skin);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient body(0, panel.top(), 0, panel.bottom());
        body.setColorAt(0, QColor(34, 39, 53));
        body.setColorAt(0.5, QColor(24, 28, 39));
        body.setColorAt(1, QColor(17, 19, 27));
        p.setPen(Qt::NoPen);
        p.setBrush(body);
        p.drawPath(Rounded(panel, 18));
    }
    AddGrain(skin, Rounded(panel, 18), 5, 11);
    QPainter p(&skin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(8, 9, 13), 2));
    p.drawPath(Rounded(panel.adjusted(0.5, 0.5, -0.5, -0.5), 18));
    QLinearGradient rim(0, panel.top(), 0, panel.bottom());
    rim.setColorAt(0, QColor(236, 204, 136));
    rim.setColorAt(0.5, DarkGold);
    rim.setColorAt(1, QColor(168, 130, 70));
    p.setPen(QPen(QBrush(rim), 1.4));
    // The corner radius shrinks as the lines move inwards, 18, 15, then 12, which keeps the nested
    // corners looking parallel.
    p.drawPath(Rounded(panel.adjusted(3.5, 3.5, -3.5, -3.5), 15));
    p.setPen(QPen(QColor(222, 186, 112, 60), 1));
    p.drawPath(Rounded(panel.adjusted(7.5, 7.5, -7.5, -7.5), 12));
    for (const QPointF corner : {panel.topLeft() + QPointF(14, 14), panel.topRight() + QPointF(-14, 14),
                                 panel.bottomLeft() + QPointF(14, -14), panel.bottomRight() + QPointF(-14, -14)})
        Diamond(p, corner, 3.5, Gold);
}

void Title(QImage& skin)
{
    const QFont font = PixelFont("DejaVu Serif", 40, QFont::Bold);
    const QRectF box(Layout::TitleCentreX - 160, 62, 320, 56);
    QPainterPath text = CentredText(QStringLiteral("Tervala"), font, box);

    // Ribbon behind the title, overlapping the panel's top edge.
    QPainterPath ribbon;
    const double cx = Layout::TitleCentreX;
    ribbon.moveTo(cx - 138, 72);
    ribbon.lineTo(cx + 138, 72);
    ribbon.lineTo(cx + 120, 90);
    ribbon.lineTo(cx + 138, 108);
    ribbon.lineTo(cx - 138, 108);
    ribbon.lineTo(cx - 120, 90);
    ribbon.closeSubpath();

    // The letters' glow and the ribbon's shadow share one canvas and so need only one blur. The
    // opaque ribbon is painted over the result, leaving visible just what reaches past it.
    QImage glow = Canvas(skin.width(), skin.height());
    {
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(255, 176, 80, 150));
        g.drawPath(text);
        g.setBrush(QColor(0, 0, 0, 170));
        g.drawPath(ribbon.translated(0, 4));
    }
    QPainter p(&skin);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, 0, Blurred(glow, 6));

    QLinearGradient cloth(0, 72, 0, 108);
    cloth.setColorAt(0, QColor(58, 20, 20));
    cloth.setColorAt(0.5, QColor(96, 30, 26));
    cloth.setColorAt(1, QColor(46, 14, 14));
    p.setBrush(cloth);
    p.setPen(QPen(QColor(206, 166, 96), 1.2));
    p.drawPath(ribbon);

    // The outline is 4 pixels wide and goes first. The filled letters then hide its inner half,
    // which leaves a dark edge of 2 pixels.
    p.setPen(QPen(QColor(20, 12, 8, 230), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(text);
    // Runs from y 70 to 110. The quick change from light to dark between 0.45 and 0.55 falls at y
    // 88 to 92, across the middle of the letters, and gives the metallic look.
    QLinearGradient metal(0, box.top() + 8, 0, box.bottom() - 8);
    metal.setColorAt(0, QColor(255, 246, 206));
    metal.setColorAt(0.45, QColor(240, 200, 118));
    metal.setColorAt(0.55, QColor(196, 142, 60));
    metal.setColorAt(1, QColor(250, 214, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawPath(text);
}

void NewsFrame(QImage& skin)
{
    const QRectF news(Layout::News);
    QPainter p(&skin);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient well(0, news.top(), 0, news.bottom());
    well.setColorAt(0, QColor(9, 10, 15));
    well.setColorAt(0.12, QColor(14, 16, 23));
    well.setColorAt(1, QColor(18, 21, 30));
    p.setPen(QPen(QColor(6, 7, 10), 2));
    p.setBrush(well);
    p.drawPath(Rounded(news, 6));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(170, 136, 78, 200), 1));
    p.drawPath(Rounded(news.adjusted(2.5, 2.5, -2.5, -2.5), 5));

    // A faint emblem where the news will be.
    const QPointF c = news.center() + QPointF(0, 6);
    p.setPen(QPen(QColor(222, 186, 112, 22), 1.5));
    p.drawEllipse(c, 58, 58);
    p.drawEllipse(c, 48, 48);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 48, c + QPointF(std::cos(a), std::sin(a)) * 58);
    }
    Diamond(p, c, 20, QColor(222, 186, 112, 16));

    // Legend over the top edge.
    const QFont font = PixelFont("DejaVu Serif", 11, QFont::Bold);
    // The box is centred on the frame's top edge, 7 pixels to either side, and its opaque fill
    // interrupts the border behind the letters.
    const QRectF legend(news.center().x() - 38, news.top() - 7, 76, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 28, 38));
    p.drawRect(legend);
    p.setBrush(QColor(230, 196, 126));
    p.drawPath(CentredText(QStringLiteral("N E W S"), font, legend));
    Diamond(p, legend.topLeft() + QPointF(2, 7), 2.5, Gold);
    Diamond(p, legend.topRight() + QPointF(-2, 7), 2.5, Gold);
}

void Plaque(QImage& skin)
{
    const QRectF plaque(Layout::Plaque);
    {
        QPainter p(&skin);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient parchment(0, plaque.top(), 0, plaque.bottom());
        parchment.setColorAt(0, QColor(238, 226, 194));
        parchment.setColorAt(0.55, QColor(228, 212, 172));
        parchment.setColorAt(1, QColor(210, 190, 144));
        p.setPen(Qt::NoPen);
        p.setBrush(parchment);
        p.drawPath(Rounded(plaque, 8));
        QRadialGradient vignette(plaque.center(), plaque.width() / 2);
        vignette.setColorAt(0.7, QColor(120, 80, 30, 0));
        vignette.setColorAt(1, QColor(120, 80, 30, 60));
        p.setBrush(vignette);
        p.drawPath(Rounded(plaque, 8));
    }
    AddGrain(skin, Rounded(plaque, 8), 6, 23);
    QPainter p(&skin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(10, 10, 14), 2));
    p.drawPath(Rounded(plaque.adjusted(-1, -1, 1, 1), 9));
    p.setPen(QPen(QColor(176, 138, 74), 1.3));
    p.drawPath(Rounded(plaque.adjusted(1.5, 1.5, -1.5, -1.5), 7));
    p.setPen(QPen(QColor(150, 116, 64, 120), 1));
    p.drawPath(Rounded(plaque.adjusted(4.5, 4.5, -4.5, -4.5), 5));

    // Engraved divider between the status and the buttons, and a dot between the checks.
    p.setPen(QPen(QColor(150, 120, 76, 170), 1));
    // At half-pixel positions each one-pixel line fills a single column, and the dark one beside
    // the light one looks cut into the surface. These lines and the dot have fixed coordinates, so
    // they do not follow a change of Layout::Plaque.
    p.drawLine(QPointF(449.5, 368), QPointF(449.5, 416));
    p.setPen(QPen(QColor(255, 248, 226, 160), 1));
    p.drawLine(QPointF(450.5, 368), QPointF(450.5, 416));
    Diamond(p, QPointF(537, 429), 2.2, QColor(150, 112, 60));
}

} // namespace

QImage WindowSkin()
{
    QImage skin = Canvas(Layout::SkinWidth, Layout::SkinHeight);
    {
        QPainter p(&skin);
        p.drawImage(0, 0, Vista());
    }
    Shadow(skin);
    Panel(skin);
    NewsFrame(skin);
    Plaque(skin);
    Title(skin);
    return skin;
}
