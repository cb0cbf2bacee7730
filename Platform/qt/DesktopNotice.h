#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session D-Bus): a short word
// to a player whose window is out of sight, and the window back when it is clicked. Without
// a session bus or a notification service nothing is shown, and nothing waits for one.
#include <QObject>
#include <QString>

#include <functional>

class DesktopNotice : public QObject {
    Q_OBJECT

public:
    // clicked: called on the window thread when the player clicks the last notice shown.
    explicit DesktopNotice(std::function<void()> clicked);

    // Shows a notice (replacing the previous one of this object) from the application
    // appName: summary, its title, and body.
    void Show(const QString& appName, const QString& summary, const QString& body);

private slots:
    void ActionInvoked(uint id, const QString& action);

private:
    std::function<void()> FClicked;
    uint FId = 0; // the notice shown last; 0: none
};
