/*
 * Runs a push button whose look follows the mouse and a timer. Mouse handlers and SetEnabled set
 * FState and change the picture at once; each timer tick shows the current frame for that state
 * and advances FCurrentFrame, which all states share. preprocess turns each vertical strip into
 * full frames, and wherever it yields none the plain picture is shown instead. The cut depends on
 * the button's size and FramesCount, so a new count makes the next tick cut again.
 */
#include "Components/ImgBtn.h"

#include "Platform/Dialogs.h"

#include <string>

TImgBtn::TImgBtn(QWidget* owner, bool designing) : TImage(owner)
{
    OnMouseEnter = [this] { MouseEnter(); };
    OnMouseLeave = [this] { MouseLeave(); };
    FTimer.OnTimer = [this] { OnTimer(); };
    FTimer.SetEnabled(!designing);
}

TImgBtn::~TImgBtn()
{
    // The frame lists are declared after FTimer and so are destroyed before it; stopping first
    // keeps a tick from using them.
    FTimer.SetEnabled(false);
}

void TImgBtn::ShowPicture(const PictureObject& picture)
{
    const TPngImage* png = picture.Png();
    // A whole strip on screen would also give the button the strip's size, and a cut made
    // then would find no frames in it.
    if (png && FFramesCount > 1 && png->Width() == width() && png->Height() % static_cast<int64_t>(FFramesCount) == 0) {
        // With 4 frames, a strip of 80 by 120 on a button 80 wide shows its top 30 rows. FState is
        // untouched, so the next tick puts the state's own picture back.
        const int frameHeight = static_cast<int>(png->Height() / static_cast<int64_t>(FFramesCount));
        SetPicture(PictureObject(TPngImage(png->Image().copy(0, 0, png->Width(), frameHeight))));
        return;
    }
    SetPicture(picture);
}

void TImgBtn::SetEnabled(bool enabled)
{
    if (enabled) {
        SetPicture(FUpPict);
        FState = ibsUp;
    } else {
        SetPicture(FDisPict);
        FState = ibsDisabled;
    }
    Invalidate();
    // This is QWidget's own flag, which the accessibility code reads; FEnabled is what the mouse
    // handlers here test.
    setEnabled(enabled);
    FEnabled = enabled;
}

void TImgBtn::SetFramesCount(uint32_t count)
{
    // Restarting keeps the index within a smaller count. A count of 0 becomes 1, because OnTimer
    // takes a remainder by it.
    FCurrentFrame = 0;
    if (count != 0) {
        FFramesCount = count;
        FPrepared = false;
    } else {
        FFramesCount = 1;
    }
}

void TImgBtn::SetInterval(uint32_t milliseconds)
{
    FInterval = milliseconds;
    FTimer.SetInterval(milliseconds);
}

void TImgBtn::SetOverPict(const PictureObject& picture)
{
    FOverPict = picture;
    preprocess(FOverPict, FOverFrames);
}

void TImgBtn::SetDownPict(const PictureObject& picture)
{
    FDownPict = picture;
    preprocess(FDownPict, FDownFrames);
}

void TImgBtn::SetUpPict(const PictureObject& picture)
{
    FUpPict = picture;
    preprocess(FUpPict, FUpFrames);
}

void TImgBtn::SetDisPict(const PictureObject& picture)
{
    FDisPict = picture;
    preprocess(FDisPict, FDisFrames);
}

void TImgBtn::ShowFrameOf(const std::vector<PictureObject>& frames, const PictureObject& plain)
{
    SetPicture(FCurrentFrame < frames.size() ? frames[FCurrentFrame] : plain);
}

void TImgBtn::MouseDown(MouseButton button, int x, int y)
{
    if (button == MouseButton::mbLeft && FEnabled) {
        ShowFrameOf(FDownFrames, FDownPict);
        FPressed = true;
        FState = ibsDown;
    }
    // The base class gets the event last, when picture and state are already settled.
    TImage::MouseDown(button, x, y);
}

void TImgBtn::MouseUp(MouseButton button, int x, int y)
{
    if (button == MouseButton::mbLeft && FEnabled) {
        ShowFrameOf(FUpFrames, FUpPict);
        FState = ibsUp;
    }
    // Cleared for any button, even when disabled; a press left set would make MouseEnter and
    // MouseLeave ignore the pointer.
    FPressed = false;
    TImage::MouseUp(button, x, y);
}

void TImgBtn::MouseEnter()
{
    // While the button is held, entering and leaving change nothing, so the pressed picture stays
    // when the pointer is dragged off.
    if (FEnabled && !FPressed) {
        ShowFrameOf(FOverFrames, FOverPict);
        FState = ibsOver;
    }
}

void TImgBtn::MouseLeave()
{
    if (FEnabled && !FPressed) {
        ShowFrameOf(FUpFrames, FUpPict);
        FState = ibsUp;
    }
}

void TImgBtn::OnTimer()
{
    if (!FPrepared) {
        // Set before cutting, because preprocess can open a message box and a tick arriving
        // meanwhile must not start the cutting again.
        FPrepared = true;
        preprocess(FOverPict, FOverFrames);
        preprocess(FDownPict, FDownFrames);
        preprocess(FUpPict, FUpFrames);
        preprocess(FDisPict, FDisFrames);
    }
    switch (FState) {
    case ibsDisabled: ShowFrameOf(FDisFrames, FDisPict); break;
    case ibsDown: ShowFrameOf(FDownFrames, FDownPict); break;
    case ibsOver: ShowFrameOf(FOverFrames, FOverPict); break;
    case ibsUp: ShowFrameOf(FUpFrames, FUpPict); break;
    }
    // Advanced after showing, so 4 frames run 0, 1, 2, 3, 0; with one frame the index stays 0.
    FCurrentFrame = (FCurrentFrame + 1) % FFramesCount;
}

// Clears the list first, so each early return leaves it empty and ShowFrameOf falls back to the
// plain picture. A picture of exactly the button's size needs no cutting.
void TImgBtn::preprocess(const PictureObject& picture, std::vector<PictureObject>& frames)
{
    frames.clear();
    if (picture.Empty())
        return;
    const int w = width();
    const int h = height();
    if (picture.Width() == w && picture.Height() == h)
        return;
    const TPngImage* strip = picture.Png();
    if (!strip)
        return;
    // 64 bits: a huge FramesCount must not wrap into a height that seems to match.
    const uint64_t stripHeight = uint64_t{FFramesCount} * static_cast<uint64_t>(h);
    if (strip->Width() != w || static_cast<uint64_t>(strip->Height()) != stripHeight) {
        MessageBox(u"Wymiarowości się nie zgadzają w \"" + Name() + u"\".",
                   Utf8ToUtf16(std::to_string(strip->Width()) + "x" + std::to_string(strip->Height()) + "; " +
                               std::to_string(w) + "x" + std::to_string(stripHeight)),
                   MsgIcon::None);
        return;
    }
    // Only the first band is a whole picture; each later one holds the XOR difference from the
    // frame before, so frames must be built in order. The mask leaves alpha as in the first frame:
    // 0xFF102030 with band 0x00000010 becomes 0xFF102020.
    QImage frame = strip->Image().copy(0, 0, w, h);
    frames.emplace_back(TPngImage(frame));
    for (uint32_t i = 1; i < FFramesCount; ++i) {
        for (int y = 0; y < h; ++y) {
            const uint32_t* band = strip->Scanline(static_cast<int>(i) * h + y);
            auto* row = reinterpret_cast<uint32_t*>(frame.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] ^= band[x] & 0x00FFFFFFu;
        }
        frames.emplace_back(TPngImage(frame));
    }
}
