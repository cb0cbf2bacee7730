#pragma once
// The skinned push button: shows its over, pressed, normal or disabled picture as the mouse
// and its enabled state say, and animates each from a vertical strip of frames.
#include "Platform/qt/Image.h"
#include "Platform/qt/Picture.h"
#include "Platform/qt/Timer.h"

#include <cstdint>
#include <vector>

enum TImgBtnState : int32_t {
    ibsDisabled = 0,
    ibsDown = 1,
    ibsOver = 2,
    ibsUp = 3,
};

class TImgBtn : public TImage {
public:
    // designing: the button sits in a layout editor, where it does not animate.
    explicit TImgBtn(QWidget* owner, bool designing = false);
    ~TImgBtn() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    uint32_t FramesCount() const { return FFramesCount; }
    void SetFramesCount(uint32_t count);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t milliseconds);
    // The setters cut the picture's frames at once; writing through the non-const
    // accessors changes a picture without cutting (the next cut is the timer's).
    const PictureObject& OverPict() const { return FOverPict; }
    const PictureObject& DownPict() const { return FDownPict; }
    const PictureObject& UpPict() const { return FUpPict; }
    const PictureObject& DisPict() const { return FDisPict; }
    PictureObject& OverPict() { return FOverPict; }
    PictureObject& DownPict() { return FDownPict; }
    PictureObject& UpPict() { return FUpPict; }
    PictureObject& DisPict() { return FDisPict; }
    void SetOverPict(const PictureObject& picture);
    void SetDownPict(const PictureObject& picture);
    void SetUpPict(const PictureObject& picture);
    void SetDisPict(const PictureObject& picture);

    // Shows a picture as the button's current one; a strip of FramesCount frames of the
    // button's width shows its first frame, so that the button keeps the size of one frame.
    void ShowPicture(const PictureObject& picture);

    TImgBtnState State() const { return FState; }
    bool Pressed() const { return FPressed; }
    uint32_t CurrentFrame() const { return FCurrentFrame; }
    const std::vector<PictureObject>& OverFrames() const { return FOverFrames; }
    const std::vector<PictureObject>& DownFrames() const { return FDownFrames; }
    const std::vector<PictureObject>& UpFrames() const { return FUpFrames; }
    const std::vector<PictureObject>& DisFrames() const { return FDisFrames; }

    // The animation step, as the timer runs it.
    void OnTimer();

protected:
    void MouseDown(MouseButton button, int x, int y) override;
    void MouseUp(MouseButton button, int x, int y) override;

private:
    void MouseEnter();
    void MouseLeave();
    void ShowFrameOf(const std::vector<PictureObject>& frames, const PictureObject& plain);
    void preprocess(const PictureObject& picture, std::vector<PictureObject>& frames);

    bool FEnabled = true;
    uint32_t FFramesCount = 1;
    uint32_t FInterval = 1000;
    PictureObject FOverPict;
    PictureObject FDownPict;
    PictureObject FUpPict;
    PictureObject FDisPict;
    TImgBtnState FState = ibsUp;
    bool FPressed = false;
    bool FPrepared = false;
    uint32_t FCurrentFrame = 0;
    TTimer FTimer;
    std::vector<PictureObject> FOverFrames;
    std::vector<PictureObject> FDownFrames;
    std::vector<PictureObject> FUpFrames;
    std::vector<PictureObject> FDisFrames;
};
