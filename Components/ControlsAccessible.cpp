/*
 * Gives assistive technology an interface for each skinned control. InstallControlsAccessible
 * registers ControlsFactory with Qt, which calls it when an object's interface is wanted; the
 * factory picks a role and wraps the control. ControlAccessible answers for names, focus and
 * pressing, and ProgressAccessible adds the value of a progress bar. The wrappers hold plain
 * pointers to controls they do not own and read the current state at each query.
 */
#include "Components/ControlsAccessible.h"

#include "Components/ALProgressBar.h"
#include "Components/ImgBtn.h"
#include "Platform/qt/Label.h"

#include <QAccessibleWidget>

namespace {

class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(TGraphicControl* control, QAccessible::Role role) : QAccessibleWidget(control, role), FControl(control) {}

    // A name is looked for in three places: the accessible name, a label's caption, then the
    // accessible description. Other kinds of text are left to Qt.
    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            if (!name.isEmpty())
                return name;
            // A label is read by its words; an empty one by what it is.
            const auto* label = dynamic_cast<const TLabel*>(FControl);
            const QString caption = label ? QString::fromStdU16String(label->Caption()) : QString();
            return caption.isEmpty() ? widget()->accessibleDescription() : caption;
        }
        return QAccessibleWidget::text(which);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (widget()->focusPolicy() != Qt::NoFocus)
            state.focusable = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (Pressable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && Pressable()) {
            // Runs the click handler directly, without MouseDown or MouseUp, so a button's picture
            // and state do not change.
            FControl->OnClick();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // Checked both when actions are listed and when one is run, since the control may be disabled
    // in between. The role counts too: a graphic with a click handler offers no press.
    bool Pressable() const { return FControl->OnClick && FControl->isEnabled() && role() == QAccessible::Button; }

    TGraphicControl* FControl;
};

class ProgressAccessible : public ControlAccessible, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(TALProgressBar* bar) : ControlAccessible(bar, QAccessible::ProgressBar), FBar(bar) {}

    // The caller gets a bare void pointer, so it must already point at the value interface part of
    // this object; with two base classes that address differs from the object's own.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return ControlAccessible::interface_cast(type);
    }

    QVariant currentValue() const override { return static_cast<qlonglong>(FBar->Position()); }
    // Progress is read-only to assistive technology, so a value sent from there is dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return static_cast<qlonglong>(FBar->Max()); }
    QVariant minimumValue() const override { return static_cast<qlonglong>(FBar->Min()); }
    QVariant minimumStepSize() const override { return 0; }

private:
    TALProgressBar* FBar;
};

// The toolkit asks by class name; these classes are known by their objects.
QAccessibleInterface* ControlsFactory(const QString& className, QObject* object)
{
    // Qt asks once for each class name up the inheritance chain, so a derived widget still arrives
    // here as QWidget. Null leaves the object to other factories.
    if (className != QLatin1String("QWidget"))
        return nullptr;
    // A plain top-level widget is a window of its own (the toolkit would call it a client
    // area of nothing).
    if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow() && widget->metaObject() == &QWidget::staticMetaObject)
        return new QAccessibleWidget(widget, QAccessible::Window); // owned by the toolkit's cache
    auto* control = dynamic_cast<TGraphicControl*>(object);
    if (!control)
        return nullptr;
    // Tested before any role is chosen, because only this wrapper exposes the value interface.
    if (auto* bar = dynamic_cast<TALProgressBar*>(control))
        return new ProgressAccessible(bar); // owned by the toolkit's cache
    QAccessible::Role role = static_cast<QAccessible::Role>(control->AccessibleRole());
    // A role set on the control wins; the guess from its type is only for controls without one. A
    // label's click handler is looked at now, so one assigned after the wrapper is made does not
    // turn its role into a button.
    if (role == QAccessible::NoRole) {
        if (dynamic_cast<TImgBtn*>(control))
            role = QAccessible::Button;
        else if (dynamic_cast<TLabel*>(control))
            role = control->OnClick ? QAccessible::Button : QAccessible::StaticText;
        else
            role = QAccessible::Graphic;
    }
    return new ControlAccessible(control, role); // owned by the toolkit's cache
}

} // namespace

void InstallControlsAccessible()
{
    // Later calls return without registering anything.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(ControlsFactory);
}
