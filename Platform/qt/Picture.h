#pragma once
// A picture object: holds one graphic, which may be a PNG image or another bitmap.
#include "Platform/qt/PngImage.h"

class PictureObject {
public:
    PictureObject() = default;
    explicit PictureObject(TPngImage png) : FImage(std::move(png)), FIsPng(true) {}
    // A graphic that is not a PNG image (taken as an opaque or alpha bitmap).
    static PictureObject Bitmap(const QImage& image);

    bool Empty() const { return FImage.Empty(); }
    int Width() const { return FImage.Width(); }
    int Height() const { return FImage.Height(); }
    // The graphic as a PNG image; null when the picture is empty or holds another kind.
    const TPngImage* Png() const { return FIsPng && !Empty() ? &FImage : nullptr; }
    const TPngImage& Graphic() const { return FImage; }
    void Clear() { *this = PictureObject(); }

private:
    TPngImage FImage;
    bool FIsPng = false;
};
