#include "Units/window/SettingsBox.h"

#include "Units/engine/report/RateLimit.h"

#include <QDoubleSpinBox>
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

SettingsBox::SettingsBox(const SettingsBoxTexts& texts, int64_t limitRate, QWidget* owner) : SkinnedBox(texts.caption, owner)
{
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* label = new QLabel(texts.limitLabel, this); // owned by the box
    label->setFont(SkinFont(15));
    label->setWordWrap(true);
    label->setMinimumWidth(220);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, Ink);
    label->setPalette(ink);

    FLimit = new QDoubleSpinBox(this); // owned by the box
    FLimit->setObjectName(QStringLiteral("limit"));
    FLimit->setDecimals(2);
    FLimit->setRange(0, TopLimit);
    FLimit->setSingleStep(0.5);
    FLimit->setSuffix(QStringLiteral(" MB/s"));
    FLimit->setFont(SkinFont(15));
    FLimit->setValue(std::clamp(static_cast<double>(limitRate) / BytesPerMegabyte, 0.0, TopLimit));
    label->setBuddy(FLimit);

    auto* field = new QHBoxLayout; // owned by the box's layout
    field->addWidget(label, 1);
    field->addWidget(FLimit);

    QPushButton* ok = Button(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = Button(texts.cancel);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Accepted)
            Accepted(LimitRate());
        if (FBetaCode && !FBetaCode->text().isEmpty() && BetaCodeChanged)
            BetaCodeChanged(FBetaCode->text().toStdString());
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout; // owned by the box's layout
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    Body()->addLayout(field);
    Body()->addLayout(buttons);
}

int64_t SettingsBox::LimitRate() const
{
    return std::llround(FLimit->value() * BytesPerMegabyte);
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
