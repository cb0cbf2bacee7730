#pragma once
// The player's settings of the installation, in a box of the skin's look: the download
// speed limit in MB/s (0: none), whether to ask on a metered connection, the hours of full
// speed and what the other hours do (wait, or a lower limit), OK and Cancel. Its own window,
// never modal; it deletes itself when closed. OK hands the settings to Accepted, which the
// main window connects.
#include "Platform/qt/SkinnedBox.h"
#include "Units/engine/run/UpdaterIni.h"

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;
class QLineEdit;
class QPushButton;

struct SettingsBoxTexts {
    QString caption;
    QString limitLabel; // what the number is: MB/s, 0 for no limit
    QString cancel;
    QString metered;    // ask before downloading on a metered connection
    QString hours;      // download at full speed from (an hour)...
    QString hoursTo;    // ...to (an hour)
    QString otherHours; // the other hours' limit, MB/s
    QString otherWait;  // that limit at 0: downloads wait
};

class SettingsBox : public SkinnedBox {
    Q_OBJECT

public:
    // ini: the settings the box starts with.
    SettingsBox(const SettingsBoxTexts& texts, const UpdaterIni& ini, QWidget* owner);

    // The limit as the field holds it, bytes a second: 0, or a multiple of 10 000 bytes
    // (the field's hundredths of a MB).
    int64_t LimitRate() const;
    // The field the limit is typed in (MB/s).
    QDoubleSpinBox* LimitField() const { return FLimit; }
    QCheckBox* MeteredField() const { return FMetered; }
    QCheckBox* HoursField() const { return FHours; }
    QSpinBox* FromField() const { return FFrom; }
    QSpinBox* ToField() const { return FTo; }
    QDoubleSpinBox* OtherField() const { return FOther; }
    // The settings as the fields hold them.
    UpdaterIni Settings() const;

    // Called with Settings() when OK closes the box.
    std::function<void(const UpdaterIni&)> Accepted;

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
    QDoubleSpinBox* RateField(const QString& name, int64_t rate, double bottom);

    QDoubleSpinBox* FLimit;
    QCheckBox* FMetered;
    QCheckBox* FHours;
    QSpinBox* FFrom;
    QSpinBox* FTo;
    QDoubleSpinBox* FOther;
    QLineEdit* FBetaCode = nullptr;
    QPushButton* FLeaveBeta = nullptr;
};
