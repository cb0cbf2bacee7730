#pragma once
// The player's settings of the installation, in a box of the skin's look: the download
// speed limit in MB/s (0: none), OK and Cancel. Its own window, never modal; it deletes
// itself when closed. OK hands the limit to Accepted, which the main window connects.
#include "Platform/qt/SkinnedBox.h"

#include <cstdint>
#include <functional>
#include <string>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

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

    // Adds the beta code's field above the buttons (its text hidden as it is typed), and,
    // when the installation follows a code's channel, the button that leaves it.
    void AddBetaCode(const QString& label, const QString& leave, bool inBeta);
    // The field the code is typed in; null until AddBetaCode.
    QLineEdit* BetaCodeField() const { return FBetaCode; }
    QPushButton* LeaveBetaButton() const { return FLeaveBeta; }
    // Called when OK closes the box with a code typed (its UTF-8 bytes), and with an empty
    // code when the player pressed the leave button.
    std::function<void(const std::string&)> BetaCodeChanged;

private:
    QDoubleSpinBox* FLimit;
    QLineEdit* FBetaCode = nullptr;
    QPushButton* FLeaveBeta = nullptr;
};
