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

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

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

private:
    QDoubleSpinBox* RateField(const QString& name, int64_t rate, double bottom);

    QDoubleSpinBox* FLimit;
    QCheckBox* FMetered;
    QCheckBox* FHours;
    QSpinBox* FFrom;
    QSpinBox* FTo;
    QDoubleSpinBox* FOther;
};
