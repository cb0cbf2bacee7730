#pragma once
// The player's settings of the installation, in a box of the skin's look: the download
// speed limit in MB/s (0: none), OK and Cancel. Its own window, never modal; it deletes
// itself when closed. OK hands the limit to Accepted, which the main window connects.
#include "Platform/qt/SkinnedBox.h"

#include <cstdint>
#include <functional>

class QDoubleSpinBox;

struct SettingsBoxTexts {
    QString caption;
    QString limitLabel; // what the number is: MB/s, 0 for no limit
    QString cancel;
};

class SettingsBox : public SkinnedBox {
    Q_OBJECT

public:
    // limitRate: the limit the box starts with, bytes a second (0: none).
    SettingsBox(const SettingsBoxTexts& texts, int64_t limitRate, QWidget* owner);

    // The limit as the field holds it, bytes a second: 0, or a multiple of 10 000 bytes
    // (the field's hundredths of a MB).
    int64_t LimitRate() const;
    // The field the limit is typed in (MB/s).
    QDoubleSpinBox* LimitField() const { return FLimit; }

    // Called with LimitRate() when OK closes the box.
    std::function<void(int64_t)> Accepted;

private:
    QDoubleSpinBox* FLimit;
};
