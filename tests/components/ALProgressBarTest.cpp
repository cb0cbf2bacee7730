/*
 * Renders a TALProgressBar and compares its pixels with the fill, peak and decoration expected
 * from its settings. The fixture owns the application, a parent widget and the control; a test
 * sets pictures, range and value, then reads the result through Shown(). One-colour pictures let a
 * pixel tell which layer it came from. Pixels come back opaque, so expected colours get alpha 0xFF
 * before the comparison. Two derived fixtures run one check each over tables of directions and of
 * values.
 */
#include "Components/ALProgressBar.h"

#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <climits>

namespace {

// The samples are stored as given, not premultiplied, so 0x80FFFFFF keeps full white beside its
// alpha of 0x80.
QImage Solid(int w, int h, QRgb argb)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

constexpr QRgb BackgroundColour = 0x80102030; // alpha 0x80: dropped, never composited
constexpr QRgb BarColour = 0x40C86432;
constexpr QRgb PeakColour = 0xFF00FF00;

class ALProgressBarTest : public ::testing::Test {
protected:
    // The rendered control, as the window would show it.
    QImage Shown() { return bar.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Columns (or rows) of the shown bar that have the bar's colour.
    int FilledColumns()
    {
        const QImage shown = Shown();
        int n = 0;
        // Only the middle row is counted; a peak crossing it would hide bar columns and lower the
        // count.
        for (int x = 0; x < shown.width(); ++x)
            n += shown.pixel(x, shown.height() / 2) == (BarColour | 0xFF000000u);
        return n;
    }

    void UseImages(int w, int h)
    {
        bar.SetBackground(TPngImage(Solid(w, h, BackgroundColour)));
        bar.SetBar(TPngImage(Solid(w, h, BarColour)));
    }

    // The order of these members matters: Qt needs the application before the first widget, and
    // bar must be destroyed before owner, which would otherwise delete it as its child.
    TestApplication<QApplication> app{"ALProgressBar"};
    QWidget owner;
    TALProgressBar bar{&owner};
};

// A bar given its bar picture and nothing else, as a layout without the other settings
// leaves it: the control's own 200 x 20 with nothing behind the bar (black), empty until a
// value comes, then filled from the left edge in hundredths.
TEST_F(ALProgressBarTest, ABarLeftAtItsDefaultsFillsFromTheLeftInHundredths)
{
    // With 200 columns a hundredth is two columns wide, so 37 gives 37 * 200 / 100 = 74.
    bar.SetBar(TPngImage(Solid(200, 20, BarColour)));
    // The first columns show the bar, every other pixel is black.
    const auto expectFilled = [&](int columns) {
        const QImage shown = Shown();
        ASSERT_EQ(shown.size(), QSize(200, 20));
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ASSERT_EQ(shown.pixel(x, y), x < columns ? BarColour | 0xFF000000u : 0xFF000000u)
                    << columns << " columns, at " << x << "," << y;
    };
    expectFilled(0);
    bar.SetPosition(37);
    expectFilled(74);
    bar.SetPosition(100);
    expectFilled(200);
}

TEST_F(ALProgressBarTest, BackgroundSizesTheControlAndBothLoseTheirAlpha)
{
    UseImages(352, 10);
    bar.SetPeak(TPngImage(Solid(69, 10, PeakColour)));
    bar.SetDecoration(TPngImage(Solid(5, 5, 0x00FFFFFF)));
    EXPECT_EQ(bar.size(), QSize(352, 10));
    EXPECT_FALSE(bar.Background().HasAlpha());
    EXPECT_FALSE(bar.Bar().HasAlpha());
    EXPECT_TRUE(bar.Peak().HasAlpha());
    EXPECT_TRUE(bar.Decoration().HasAlpha());
    // The fill ends at column 352 * 40 / 100 = 140, truncated from 140.8. The peak stays near that
    // edge, so column 0 shows plain bar and column 351 plain background.
    bar.SetPosition(40);
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(0, 5), BarColour | 0xFF000000u); // stored colour, not blended
    EXPECT_EQ(shown.pixel(351, 5), BackgroundColour | 0xFF000000u);
}

TEST_F(ALProgressBarTest, HalfOfTheLayoutBarWithItsPeak)
{
    UseImages(352, 10);
    bar.SetPeak(TPngImage(Solid(69, 10, PeakColour)));
    // Half of 69 truncates to 34 on both sides of the shifted centre 176 - 19 = 157, which gives
    // 157 - 34 = 123 and 157 + 34 = 191.
    bar.SetPeakX(-19);
    bar.SetPosition(50);
    const QImage shown = Shown();
    // L = 176; the peak rectangle is (123, 0, 191, 10): 68 columns, one narrower than the picture.
    for (int x = 0; x < 352; ++x) {
        const QRgb expected = x < 123 ? BarColour : x < 191 ? PeakColour : BackgroundColour;
        ASSERT_EQ(shown.pixel(x, 0), expected | 0xFF000000u) << "column " << x;
        ASSERT_EQ(shown.pixel(x, 9), expected | 0xFF000000u) << "column " << x;
    }
}

TEST_F(ALProgressBarTest, PeakIsCompositedSourceOverWithStraightAlpha)
{
    UseImages(352, 10);
    bar.SetPeak(TPngImage(Solid(69, 10, 0x80FFFFFF)));
    bar.SetPosition(50);
    const QImage shown = Shown();
    // Over the bar (0xC8, 0x64, 0x32): (s * 128 + d * 127 + 127) / 255 per sample.
    auto over = [](int s, int d) { return (s * 128 + d * 127 + 127) / 255; };
    // Column 150 lies left of the fill edge at 176 and column 200 right of it. Red here is (255 *
    // 128 + 200 * 127 + 127) / 255 = 228; the added 127 rounds to the nearest value.
    EXPECT_EQ(shown.pixel(150, 5), qRgb(over(255, 0xC8), over(255, 0x64), over(255, 0x32)));
    // And over the background.
    EXPECT_EQ(shown.pixel(200, 5), qRgb(over(255, 0x10), over(255, 0x20), over(255, 0x30)));
}

struct DirectionCase {
    TProgressDirection direction;
    QRect filled; // in a 40 x 100 control at 25 of 100
};

class ALProgressBarDirectionTest : public ALProgressBarTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(ALProgressBarDirectionTest, FillsFromItsEdge)
{
    const DirectionCase c = GetParam();
    UseImages(40, 100);
    bar.SetProgressDirection(c.direction);
    bar.SetPosition(25);
    const QImage shown = Shown();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(shown.pixel(x, y), (c.filled.contains(x, y) ? BarColour : BackgroundColour) | 0xFF000000u)
                << x << "," << y;
}

// A quarter fills 10 of 40 columns or 25 of 100 rows. The last case passes 7, which is none of the
// four directions above it, and expects the same fill as pdBottomToTop.
INSTANTIATE_TEST_SUITE_P(
    AllDirections, ALProgressBarDirectionTest,
    ::testing::Values(DirectionCase{pdLeftToRight, QRect(0, 0, 10, 100)},
                      DirectionCase{pdRightToLeft, QRect(30, 0, 10, 100)},
                      DirectionCase{pdTopToBottom, QRect(0, 0, 40, 25)},
                      DirectionCase{pdBottomToTop, QRect(0, 75, 40, 25)},
                      DirectionCase{static_cast<TProgressDirection>(7), QRect(0, 75, 40, 25)}));

TEST_F(ALProgressBarTest, PeakOnVerticalBars)
{
    UseImages(40, 100);
    bar.SetPeak(TPngImage(Solid(10, 20, PeakColour)));
    bar.SetPeakX(3);
    bar.SetPeakY(-4);
    bar.SetPosition(25);
    // The direction is set after the value, so fill and peak have to follow from the position
    // already stored.
    bar.SetProgressDirection(pdTopToBottom);
    // left (40 - 10) / 2 + 3 = 18, top 25 - 4 - 10 = 11, right (10 + 40) / 2 + 3 = 28, bottom 25 + 10 - 4 = 31
    QImage shown = Shown();
    // Right and bottom are exclusive: column 27 and row 30 are the last of the peak, 28 and 31 the
    // first outside it.
    EXPECT_EQ(shown.pixel(18, 11), PeakColour);
    EXPECT_EQ(shown.pixel(27, 30), PeakColour);
    EXPECT_NE(shown.pixel(17, 11), PeakColour);
    EXPECT_NE(shown.pixel(28, 11), PeakColour);
    EXPECT_NE(shown.pixel(18, 31), PeakColour);
    bar.SetProgressDirection(pdBottomToTop);
    // top 100 - 4 - 25 - 10 = 61, bottom 10 + 100 - 4 - 25 = 81
    shown = Shown();
    EXPECT_EQ(shown.pixel(18, 61), PeakColour);
    EXPECT_EQ(shown.pixel(27, 80), PeakColour);
    EXPECT_NE(shown.pixel(18, 60), PeakColour);
    EXPECT_NE(shown.pixel(18, 81), PeakColour);
}

struct ValueCase {
    int64_t min, max, position;
    int filled;
    bool peak;
};

class ALProgressBarValueTest : public ALProgressBarTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ALProgressBarValueTest, FillsInProportion)
{
    const ValueCase c = GetParam();
    UseImages(352, 10);
    bar.SetPeak(TPngImage(Solid(4, 2, PeakColour))); // a small peak at the top row only
    // A peak of 2 rows centred in 10 starts at row (10 - 2) / 2 = 4; the offset of -4 moves it to
    // rows 0 and 1, clear of row 5, where FilledColumns() counts.
    bar.SetPeakY(-4);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    EXPECT_EQ(FilledColumns(), c.filled);
    const QImage shown = Shown();
    bool anyPeak = false;
    for (int x = 0; x < 352; ++x)
        anyPeak |= shown.pixel(x, 0) == PeakColour;
    EXPECT_EQ(anyPeak, c.peak);
}

// The largest ranges need exact integer arithmetic. INT64_MAX / 2 is just under half of INT64_MAX,
// so the result truncates to 175, where doubles would round both numbers and give 176. From
// INT64_MIN to INT64_MAX the range is 2^64 - 1, too wide for int64_t; there 0 lies just above the
// middle and gives 176.
INSTANTIATE_TEST_SUITE_P(
    Values, ALProgressBarValueTest,
    ::testing::Values(ValueCase{0, 100, 0, 0, false},            // empty
                      ValueCase{0, 100, -5, 0, false},           // below Min
                      ValueCase{50, 50, 70, 0, false},           // Max equal to Min: no division
                      ValueCase{60, 50, 70, 0, false},           // Max below Min
                      ValueCase{0, 100, 100, 352, false},        // full, no peak
                      ValueCase{0, 100, 250, 352, false},        // over-full
                      ValueCase{0, 100, 1, 3, true},             // 352 / 100 truncated
                      ValueCase{-100, 100, 0, 176, true},        // negative Min
                      ValueCase{0, 8'000'000'000, 4'000'000'000, 176, true},
                      ValueCase{0, 7'340'032'000, 7'340'031'999, 351, true},
                      ValueCase{0, INT64_MAX, INT64_MAX / 2, 175, true},
                      ValueCase{INT64_MIN, INT64_MAX, 0, 176, true}));

TEST_F(ALProgressBarTest, DecorationIsDrawnWhateverTheValue)
{
    UseImages(352, 10);
    bar.SetDecoration(TPngImage(Solid(3, 2, 0xFF0000FF)));
    bar.SetDecorX(100);
    bar.SetDecorY(4);
    const QSize before = bar.size();
    // Empty and full are the values at which no peak is drawn; the decoration has to appear at
    // both.
    for (int64_t position : {int64_t{0}, int64_t{100}}) {
        bar.SetPosition(position);
        const QImage shown = Shown();
        EXPECT_EQ(shown.pixel(100, 4), 0xFF0000FFu);
        EXPECT_EQ(shown.pixel(102, 5), 0xFF0000FFu);
        EXPECT_NE(shown.pixel(103, 5), 0xFF0000FFu);
        EXPECT_NE(shown.pixel(100, 3), 0xFF0000FFu);
    }
    EXPECT_EQ(bar.size(), before);
}

} // namespace
