#include "Components/ImgBtn.h"

#include "Platform/Dialogs.h"

#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <random>
#include <vector>

namespace {

struct ShownBox {
    String text, caption;
    MsgIcon icon;
};

// Keeps the message boxes instead of showing them.
class RecordingDialogs final : public DialogPresenter {
public:
    // Registers itself for as long as it lives, and the destructor takes the registration back so
    // that no pointer to a dead object remains.
    RecordingDialogs() { SetDialogPresenter(this); }
    ~RecordingDialogs() override { SetDialogPresenter(nullptr); }
    void ShowMessage(const String& text, const String& caption, MsgIcon icon) override
    {
        boxes.push_back({text, caption, icon});
    }
    void ShowException(const String&) override {}
    void TerminateApplication() override {}

    std::vector<ShownBox> boxes;
};

PictureObject Solid(int w, int h, QRgb argb)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    return PictureObject(TPngImage(image));
}

// Looks at a single pixel, which is enough for one-colour pictures; the strip tests compare whole
// images instead.
QRgb Shown(const TImgBtn& button)
{
    return button.Picture().Graphic().Image().pixel(0, 0);
}

// Waits up to 5 s for the button to show a picture of the colour (its timer's next tick).
bool WaitForShown(const TImgBtn& button, QRgb colour)
{
    QDeadlineTimer patience(5000);
    while (Shown(button) != colour && !patience.hasExpired())
        QTest::qWait(5);
    return Shown(button) == colour;
}

constexpr QRgb Up = 0xFFFF0000, Over = 0xFF00FF00, Down = 0xFF0000FF, Dis = 0xFF808080;

class ImgBtnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 100);
        button.SetName(u"StartBtn");
        button.SetAutoSize(true);
        button.move(50, 30);
        UsePictures(40, 20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Plain pictures of the control's size: no frames, no boxes.
    void UsePictures(int w, int h)
    {
        // Goes first: through auto-size it gives the control its w x h, so the four state pictures
        // that follow match that size and are not taken for strips.
        button.SetPicture(Solid(w, h, Up));
        button.SetUpPict(Solid(w, h, Up));
        button.SetOverPict(Solid(w, h, Over));
        button.SetDownPict(Solid(w, h, Down));
        button.SetDisPict(Solid(w, h, Dis));
    }

    // In window coordinates. The button's corner is at (50, 30), so (10, 10) lies outside it at
    // either size used here.
    QPoint Inside() const { return button.geometry().center(); }
    QPoint Outside() const { return QPoint(10, 10); }
    // Presses and releases go to the button, as a grabbing widget receives them.
    QPoint Local(QPoint inWindow) const { return button.mapFrom(&window, inWindow); }

    // The application has to exist before the widgets, and the recorder outlives the button that
    // may report to it. The button, declared after its parent, is destroyed first, so the window
    // does not delete it.
    TestApplication<QApplication> app{"ImgBtn"};
    RecordingDialogs dialogs;
    QWidget window;
    TImgBtn button{&window};
};

// A button given its place and pictures and nothing else, as a layout without the other
// settings leaves it: enabled (its normal picture, the mouse's pictures and a click), still
// (one frame: a picture of its size shown whole, each tick shows it again), its size its own
// whatever picture it shows, and a timer of its own that ticks.
TEST_F(ImgBtnTest, AButtonLeftAtItsDefaultsIsAStillEnabledButtonOfItsOwnSize)
{
    TImgBtn fresh(&window);
    fresh.setGeometry(200, 30, 40, 20);
    fresh.SetUpPict(Solid(40, 20, Up));
    fresh.SetOverPict(Solid(40, 20, Over));
    fresh.SetDownPict(Solid(40, 20, Down));
    fresh.SetDisPict(Solid(40, 20, Dis));
    fresh.show();
    int clicks = 0;
    fresh.OnClick = [&] { ++clicks; };

    fresh.OnTimer();
    EXPECT_EQ(Shown(fresh), Up);
    EXPECT_EQ(fresh.CurrentFrame(), 0u);
    const QPoint inside = fresh.geometry().center();
    QTest::mouseMove(&window, inside);
    EXPECT_EQ(Shown(fresh), Over);
    QTest::mouseClick(&fresh, Qt::LeftButton, {}, fresh.mapFrom(&window, inside));
    EXPECT_EQ(clicks, 1);
    QTest::mouseMove(&window, Outside());
    EXPECT_EQ(Shown(fresh), Up);
    fresh.OnTimer();
    EXPECT_EQ(Shown(fresh), Up);
    EXPECT_EQ(fresh.CurrentFrame(), 0u);
    EXPECT_TRUE(dialogs.boxes.empty()) << "pictures of its size need no frames";

    fresh.SetPicture(Solid(60, 30, Over));
    EXPECT_EQ(fresh.size(), QSize(40, 20));

    // Two ticks of its own timer, told by the picture each shows again: a new normal picture
    // written without being shown appears with the next one.
    const auto nextTick = [&](QRgb colour) {
        fresh.UpPict() = Solid(40, 20, colour);
        return WaitForShown(fresh, colour);
    };
    ASSERT_TRUE(nextTick(0xFF102030));
    ASSERT_TRUE(nextTick(0xFF405060));
}

TEST_F(ImgBtnTest, MouseMovesOverPressesAndReleases)
{
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    QTest::mouseMove(&window, Inside());
    EXPECT_EQ(button.State(), ibsOver);
    EXPECT_EQ(Shown(button), Over);

    QTest::mousePress(&button, Qt::LeftButton, {}, Local(Inside()));
    EXPECT_EQ(button.State(), ibsDown);
    EXPECT_TRUE(button.Pressed());
    EXPECT_EQ(Shown(button), Down);

    // Dragged off and back while pressed: the pressed picture stays.
    QTest::mouseMove(&window, Outside());
    EXPECT_EQ(Shown(button), Down);
    QTest::mouseMove(&window, Inside());
    EXPECT_EQ(Shown(button), Down);

    QTest::mouseRelease(&button, Qt::LeftButton, {}, Local(Inside()));
    EXPECT_EQ(button.State(), ibsUp); // not ibsOver until the mouse leaves and enters again
    EXPECT_FALSE(button.Pressed());
    EXPECT_EQ(Shown(button), Up);
    EXPECT_EQ(clicks, 1);

    QTest::mouseMove(&window, Outside());
    EXPECT_EQ(button.State(), ibsUp);
    QTest::mouseMove(&window, Inside());
    EXPECT_EQ(button.State(), ibsOver);
}

TEST_F(ImgBtnTest, RightButtonChangesNothingButClearsThePress)
{
    QTest::mouseMove(&window, Inside());
    QTest::mousePress(&button, Qt::LeftButton, {}, Local(Inside()));
    ASSERT_TRUE(button.Pressed());
    QTest::mousePress(&button, Qt::RightButton, {}, Local(Inside()));
    EXPECT_EQ(Shown(button), Down);
    // Releasing the right button ends the press but leaves the state at ibsDown, so Pressed() and
    // State() can disagree.
    QTest::mouseRelease(&button, Qt::RightButton, {}, Local(Inside()));
    EXPECT_FALSE(button.Pressed());
    EXPECT_EQ(button.State(), ibsDown);
    EXPECT_EQ(Shown(button), Down);
}

TEST_F(ImgBtnTest, DisabledButtonIgnoresTheMouse)
{
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    button.SetEnabled(false);
    EXPECT_EQ(button.State(), ibsDisabled);
    EXPECT_EQ(Shown(button), Dis);
    QTest::mouseMove(&window, Inside());
    QTest::mouseClick(&button, Qt::LeftButton, {}, Local(Inside()));
    QTest::mouseMove(&window, Outside());
    EXPECT_EQ(button.State(), ibsDisabled);
    EXPECT_EQ(Shown(button), Dis);
    EXPECT_EQ(clicks, 0);
    button.OnTimer();
    EXPECT_EQ(Shown(button), Dis);

    button.SetEnabled(true);
    EXPECT_EQ(button.State(), ibsUp);
    EXPECT_EQ(Shown(button), Up);
}

TEST_F(ImgBtnTest, ReleasedOffTheButtonGivesNoClick)
{
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    QTest::mouseMove(&window, Inside());
    QTest::mousePress(&button, Qt::LeftButton, {}, Local(Inside()));
    QTest::mouseMove(&window, Outside());
    // Sent to the button itself, as (10, 10) - (50, 30) = (-40, -20) in its own coordinates, which
    // lies off it.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, Local(Outside()));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button.State(), ibsUp);
}

TEST_F(ImgBtnTest, FramesCountZeroBecomesOne)
{
    button.SetFramesCount(3);
    // Moves the index to 1, so that the check for 0 below shows that changing the count resets it.
    button.OnTimer();
    EXPECT_EQ(button.CurrentFrame(), 1u);
    button.SetFramesCount(0);
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.CurrentFrame(), 0u);
}

// A strip of frames of 162 x 37 with random colours, random alpha in every band, and an
// all-zero band 5; returns the strip and the frames the button should cut from it.
struct Strip {
    QImage image;
    std::vector<QImage> frames;
};

Strip MakeStrip(int frames)
{
    constexpr int W = 162, H = 37;
    // The fixed seed makes every call with the same count return the same strip, so a failure can
    // be repeated.
    std::mt19937 random(1);
    Strip s{QImage(W, H * frames, QImage::Format_ARGB32), {}};
    for (int y = 0; y < s.image.height(); ++y)
        for (int x = 0; x < W; ++x)
            s.image.setPixel(x, y, y / H == 5 ? 0u : random());
    QImage frame = s.image.copy(0, 0, W, H);
    s.frames.push_back(frame);
    // Frames build on one another: frame i is frame i - 1 with the colour bits of band i flipped
    // in by exclusive or. The mask removes the band's alpha, so frame 0's alpha stays: 0x80102030
    // with a band pixel 0xFF010101 gives 0x80112131. The all-zero band changes nothing, which
    // makes frame 5 equal to frame 4.
    for (int i = 1; i < frames; ++i) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                frame.setPixel(x, y, frame.pixel(x, y) ^ (s.image.pixel(x, i * H + y) & 0x00FFFFFF));
        s.frames.push_back(frame);
    }
    return s;
}

class ImgBtnStripTest : public ImgBtnTest {
protected:
    void SetUp() override
    {
        ImgBtnTest::SetUp();
        // The new size is set while the count is still 1; the pictures then equal the control's
        // size, and raising the count to 45 reports no mismatch.
        UsePictures(162, 37);
        button.SetFramesCount(45);
        ASSERT_TRUE(dialogs.boxes.empty());
    }
};

TEST_F(ImgBtnStripTest, CutsFramesByExclusiveOrWithTheAlphaOfFrameZero)
{
    const Strip strip = MakeStrip(45);
    button.SetUpPict(PictureObject(TPngImage(strip.image)));
    ASSERT_EQ(button.UpFrames().size(), 45u);
    for (size_t i = 0; i < 45; ++i)
        ASSERT_EQ(button.UpFrames()[i].Graphic().Image(), strip.frames[i]) << "frame " << i;
    EXPECT_EQ(button.UpFrames()[5].Graphic().Image(), button.UpFrames()[4].Graphic().Image());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImgBtnStripTest, MismatchIsReportedAndLeavesNoFrames)
{
    button.SetUpPict(Solid(162, 1000, Up));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, u"Wymiarowości się nie zgadzają w \"StartBtn\".");
    // The picture's size, then the size needed: 45 frames of 37 rows are 1665.
    EXPECT_EQ(dialogs.boxes[0].caption, u"162x1000; 162x1665");
    EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::None);
    EXPECT_TRUE(button.UpFrames().empty());

    // Shown again on the first tick after FramesCount changed; the plain picture is shown.
    button.SetFramesCount(44);
    button.OnTimer();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].caption, u"162x1000; 162x1628");
    EXPECT_EQ(Shown(button), Up);
    button.OnTimer();
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

TEST_F(ImgBtnStripTest, PicturesOfOtherKindsOrTheControlsSizeHaveNoFrames)
{
    // A PNG of this height would be reported as a mismatch, as above; a bitmap is not cut at all.
    button.SetUpPict(PictureObject::Bitmap(QImage(162, 1000, QImage::Format_RGB32)));
    button.SetOverPict(Solid(162, 37, Over));
    EXPECT_TRUE(button.UpFrames().empty());
    EXPECT_TRUE(button.OverFrames().empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ImgBtnStripTest, TimerAnimatesEveryStateFromTheSharedFrameIndex)
{
    const Strip up = MakeStrip(45);
    Strip over = MakeStrip(45);
    over.image.invertPixels(QImage::InvertRgb);
    // Written without cutting, as the window copies its pictures; the first tick cuts.
    button.UpPict() = PictureObject(TPngImage(up.image));
    button.OverPict() = PictureObject(TPngImage(over.image));
    EXPECT_TRUE(button.UpFrames().empty());
    // A tick shows the frame at the index and then advances it: this one shows 0 and leaves 1, and
    // the nine below show 1 to 9 and leave 10. Entering with the mouse shows frame 10 without
    // advancing, so the next tick shows it again and leaves 11; 34 more reach 45, which wraps to
    // 0.
    button.OnTimer(); // cuts, shows frame 0 of the up frames
    ASSERT_EQ(button.UpFrames().size(), 45u);
    EXPECT_EQ(button.Picture().Graphic().Image(), up.frames[0]);
    for (int i = 1; i < 10; ++i)
        button.OnTimer();
    EXPECT_EQ(button.Picture().Graphic().Image(), up.frames[9]);
    EXPECT_EQ(button.CurrentFrame(), 10u);

    QTest::mouseMove(&window, Inside()); // shows the over frame at the same index
    EXPECT_EQ(button.State(), ibsOver);
    EXPECT_EQ(button.Picture().Graphic().Image(), button.OverFrames()[10].Graphic().Image());
    button.OnTimer();
    EXPECT_EQ(button.Picture().Graphic().Image(), button.OverFrames()[10].Graphic().Image());
    for (int i = 0; i < 34; ++i)
        button.OnTimer();
    EXPECT_EQ(button.CurrentFrame(), 0u); // wrapped round 45
}

TEST_F(ImgBtnStripTest, EnablingShowsTheWholeStripUntilTheNextTick)
{
    const Strip up = MakeStrip(45);
    button.UpPict() = PictureObject(TPngImage(up.image));
    button.SetEnabled(false);
    // Has to happen before enabling, while the control still measures 162 x 37. It also advances
    // the index to 1 although the button is disabled, which is why frame 1 is expected at the end.
    button.OnTimer(); // cuts at the control's size 162 x 37
    ASSERT_EQ(button.UpFrames().size(), 45u);
    button.SetEnabled(true);
    // Enabling shows the uncut up picture, and auto-size stretches the control to its 45 * 37 =
    // 1665 rows until a tick puts a single frame back.
    EXPECT_EQ(button.size(), QSize(162, 1665));
    button.OnTimer();
    EXPECT_EQ(button.size(), QSize(162, 37));
    EXPECT_EQ(button.Picture().Graphic().Image(), up.frames[1]);
}

} // namespace
