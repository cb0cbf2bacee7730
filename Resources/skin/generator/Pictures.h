#pragma once
// Every picture of the skin, as premultiplied canvases.
#include <QImage>
#include <QString>
#include <vector>

QImage WindowSkin();

enum class Look { Normal, Over, Disabled };

// The Start button's animation: 45 frames of 162 x 37, and its still pictures.
std::vector<QImage> StartFrames(int language);
QImage StartStill(int language, Look look);
// The Start button's frames as one strip: frame 0, then each frame's difference from the
// one before (exclusive-or of the colour samples; the lower bands' alpha is unused).
QImage DifferenceStrip(const std::vector<QImage>& frames);

QImage FullCheckCaption(int language, Look look);
QImage SoftCheckCaption(int language, Look look);

QImage ProgressBackground();
QImage ProgressBar(bool total);
// Drawn over the whole bar; its rounded ends take the plaque's colour from the skin.
QImage ProgressDecoration(const QImage& skin);
QImage ProgressPeak(bool total);

QImage CloseButton(Look look);
QImage MinimiseButton(Look look);
QImage WebsiteLink(Look look);
QImage LanguageFlag(int language);
