#include "Units/window/SettingsBox.h"

#include "Units/engine/report/RateLimit.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double BytesPerMegabyte = 1000000;
// The field's range: its hundredths of a MB start at MinRateLimit; a limit above the top
// would be no limit for any connection a player has.
constexpr double TopLimit = 1000;

} // namespace

QDoubleSpinBox* SettingsBox::RateField(const QString& name, int64_t rate, double bottom)
{
    auto* field = new QDoubleSpinBox(this); // owned by the box
    field->setObjectName(name);
    field->setDecimals(2);
    field->setRange(bottom, TopLimit);
    field->setSingleStep(0.5);
    field->setSuffix(QStringLiteral(" MB/s"));
    field->setFont(SkinFont(15));
    field->setValue(std::clamp(static_cast<double>(rate) / BytesPerMegabyte, bottom, TopLimit));
    return field;
}

SettingsBox::SettingsBox(const SettingsBoxTexts& texts, const UpdaterIni& ini, QWidget* owner) : SkinnedBox(texts.caption, owner)
{
    const int64_t limitRate = ini.limitRate;
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* label = new QLabel(texts.limitLabel, this); // owned by the box
    label->setFont(SkinFont(15));
    label->setWordWrap(true);
    label->setMinimumWidth(220);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, Ink);
    label->setPalette(ink);

    FLimit = RateField(QStringLiteral("limit"), limitRate, 0);
    FLimit->setAccessibleName(texts.limitLabel);
    label->setBuddy(FLimit);

    auto* field = new QHBoxLayout; // owned by the box's layout
    field->addWidget(label, 1);
    field->addWidget(FLimit);

    QPushButton* ok = Button(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = Button(texts.cancel);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Accepted)
            Accepted(Settings());
        if (FBetaCode && !FBetaCode->text().isEmpty() && BetaCodeChanged)
            BetaCodeChanged(FBetaCode->text().toStdString());
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout; // owned by the box's layout
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    FMetered = new QCheckBox(texts.metered, this); // owned by the box
    FMetered->setObjectName(QStringLiteral("metered"));
    FMetered->setChecked(ini.meteredAsk);
    FMetered->setFont(SkinFont(15));
    FMetered->setPalette(ink);

    // Hours of the day: full speed from one to the other; the other hours wait (0) or keep
    // to their own limit.
    FHours = new QCheckBox(texts.hours, this); // owned by the box
    FHours->setObjectName(QStringLiteral("hours"));
    FHours->setChecked(ini.hours.scheduled);
    FHours->setFont(SkinFont(15));
    FHours->setPalette(ink);
    const auto hourField = [this](const QString& name, const QString& spoken, int hour) {
        auto* field = new QSpinBox(this); // owned by the box
        field->setObjectName(name);
        field->setAccessibleName(spoken);
        field->setRange(0, 23);
        field->setSuffix(QStringLiteral(":00"));
        field->setFont(SkinFont(15));
        field->setValue(hour);
        return field;
    };
    const QuietHours hours = ini.hours.scheduled ? ini.hours : QuietHours{.scheduled = false, .fullFrom = 1, .fullTo = 7, .otherRate = 0};
    FFrom = hourField(QStringLiteral("from"), texts.hours, hours.fullFrom);
    FTo = hourField(QStringLiteral("to"), texts.hoursTo, hours.fullTo);
    auto* toLabel = new QLabel(texts.hoursTo, this); // owned by the box
    toLabel->setFont(SkinFont(15));
    toLabel->setPalette(ink);
    toLabel->setBuddy(FTo);
    auto* hoursRow = new QHBoxLayout; // owned by the box's layout
    hoursRow->addWidget(FHours, 1);
    hoursRow->addWidget(FFrom);
    hoursRow->addWidget(toLabel);
    hoursRow->addWidget(FTo);

    auto* otherLabel = new QLabel(texts.otherHours, this); // owned by the box
    otherLabel->setFont(SkinFont(15));
    otherLabel->setPalette(ink);
    // Below the lowest limit there is only waiting.
    FOther = RateField(QStringLiteral("other"), hours.otherRate, 0);
    FOther->setSpecialValueText(texts.otherWait);
    FOther->setAccessibleName(texts.otherHours);
    otherLabel->setBuddy(FOther);
    auto* otherRow = new QHBoxLayout; // owned by the box's layout
    otherRow->addWidget(otherLabel, 1);
    otherRow->addWidget(FOther);
    const auto enableHours = [this, otherLabel, toLabel](bool on) {
        for (QWidget* widget : std::initializer_list<QWidget*>{FFrom, FTo, FOther, otherLabel, toLabel})
            widget->setEnabled(on);
    };
    enableHours(FHours->isChecked());
    connect(FHours, &QCheckBox::toggled, this, enableHours);

    Body()->addLayout(field);
    Body()->addWidget(FMetered);
    Body()->addLayout(hoursRow);
    Body()->addLayout(otherRow);
    Body()->addLayout(buttons);
    // The keyboard walks the box from top to bottom.
    setTabOrder(FLimit, FMetered);
    setTabOrder(FMetered, FHours);
    setTabOrder(FHours, FFrom);
    setTabOrder(FFrom, FTo);
    setTabOrder(FTo, FOther);
    setTabOrder(FOther, ok);
    setTabOrder(ok, cancel);
}

UpdaterIni SettingsBox::Settings() const
{
    UpdaterIni ini;
    ini.limitRate = LimitRate();
    ini.meteredAsk = FMetered->isChecked();
    // The same hour twice would be no hour of full speed, or every one: no schedule.
    if (FHours->isChecked() && FFrom->value() != FTo->value()) {
        const int64_t other = std::llround(FOther->value() * BytesPerMegabyte);
        ini.hours = QuietHours{.scheduled = true,
                               .fullFrom = FFrom->value(),
                               .fullTo = FTo->value(),
                               .otherRate = other < MinRateLimit ? 0 : other};
    }
    return ini;
}

int64_t SettingsBox::LimitRate() const
{
    return NearestRateLimit(std::llround(FLimit->value() * BytesPerMegabyte));
}

void SettingsBox::AddBetaCode(const QString& label, const QString& leave, bool inBeta)
{
    auto* caption = new QLabel(label, this); // owned by the box
    caption->setFont(SkinFont(15));
    QPalette ink = caption->palette();
    ink.setColor(QPalette::WindowText, Ink);
    caption->setPalette(ink);
    FBetaCode = new QLineEdit(this); // owned by the box
    FBetaCode->setObjectName(QStringLiteral("betaCode"));
    FBetaCode->setEchoMode(QLineEdit::Password);
    FBetaCode->setFont(SkinFont(15));
    caption->setBuddy(FBetaCode);
    auto* field = new QHBoxLayout; // owned by the box's layout
    field->addWidget(caption, 1);
    field->addWidget(FBetaCode);
    // Above the row of OK and Cancel, the box's last.
    Body()->insertLayout(Body()->count() - 1, field);
    if (!inBeta)
        return;
    FLeaveBeta = Button(leave);
    connect(FLeaveBeta, &QPushButton::clicked, this, [this] {
        if (BetaCodeChanged)
            BetaCodeChanged(std::string());
        FLeaveBeta->setEnabled(false);
    });
    auto* row = new QHBoxLayout; // owned by the box's layout
    row->addStretch();
    row->addWidget(FLeaveBeta);
    Body()->insertLayout(Body()->count() - 1, row);
}
