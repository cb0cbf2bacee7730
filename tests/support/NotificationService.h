#pragma once
// A desktop's notification service (org.freedesktop.Notifications) on a test's bus: it
// records every notice it is asked to show, and a click on one is sent as the real
// services send it (the ActionInvoked signal with the "default" action).
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

struct Notice {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
};

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationService(const QString& address);
    ~NotificationService() override;

    // Serves the event loop until count notices have been asked for (at most 30 s); all so far.
    const std::vector<Notice>& WaitFor(size_t count);
    const std::vector<Notice>& Notices() const { return FNotices; }
    // The player clicks notice id.
    void Click(uint id);

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void CloseNotification(uint id);

private:
    QDBusConnection FBus;
    std::vector<Notice> FNotices;
};
