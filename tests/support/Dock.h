#pragma once
// Receives launcher-entry signals on a bus the way a dock does.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

struct LauncherUpdate {
    QString path;
    QString appUri;
    double progress = -1;
    bool visible = false;
};

class Dock : public QObject {
    Q_OBJECT
public:
    explicit Dock(const QString& address);
    ~Dock() override;

    // Serves the event loop until count signals have arrived (at most 30 s); all so far.
    const std::vector<LauncherUpdate>& WaitFor(size_t count);
    // Serves the event loop until at least count signals have arrived and the last of them
    // hides the progress (at most 30 s): the signals a run sent have all been received once
    // its final one is in, however the bus delivered the others. All so far.
    const std::vector<LauncherUpdate>& WaitForHidden(size_t count);
    const std::vector<LauncherUpdate>& Updates() const { return FUpdates; }

private slots:
    void Update(const QDBusMessage& message);

private:
    // Serves the event loop until done() (at most 30 s); all so far.
    const std::vector<LauncherUpdate>& WaitUntil(const std::function<bool()>& done);

    QDBusConnection FBus;
    std::vector<LauncherUpdate> FUpdates;
};
