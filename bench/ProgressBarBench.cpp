// How many progress-bar repaints fit into one frame of a 60 Hz display: the layout's bar
// with its committed pictures, a new position before every composition.
#include "Components/ALProgressBar.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

namespace {

TPngImage Picture(const char* name)
{
    TPngImage image;
    image.LoadFromFile(QStringLiteral(PROJECT_SOURCE_DIR "/Resources/skin/%1.png").arg(name));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget owner;
    TALProgressBar bar(&owner);
    bar.SetBackground(Picture("progress_background"));
    bar.SetBar(Picture("progress_bar_file"));
    bar.SetDecoration(Picture("progress_decoration"));
    bar.SetPeak(Picture("progress_peak_file"));
    bar.SetPeakX(-19);
    bar.SetMax(4'000'000'000);
    constexpr int Repaints = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Repaints; ++i) {
        bar.SetPosition(int64_t{i} * 190'000);
        bar.Compose();
    }
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / Repaints;
    std::printf("progress bar: %.1f us per repaint; %.0f repaints fit in one 60 Hz frame\n", micros, 16667 / micros);
    return 0;
}
