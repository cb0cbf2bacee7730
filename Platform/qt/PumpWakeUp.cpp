#include "Platform/qt/PumpWakeUp.h"

#include "Platform/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <mutex>

// A worker may be inside the wake function while the window thread stops the wake-ups,
// so the receiver is detached under a lock instead of being destroyed under its feet.
struct PumpWakeUp::Target {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

PumpWakeUp::PumpWakeUp() : FTarget(std::make_shared<Target>())
{
    FTarget->receiver = QCoreApplication::instance();
    SetWakeMainThread([target = FTarget] {
        std::lock_guard lock(target->mutex);
        if (target->receiver)
            QMetaObject::invokeMethod(target->receiver, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
    // Calls handed over before the loop could be woken.
    QMetaObject::invokeMethod(FTarget->receiver, [] { CheckSynchronize(); }, Qt::QueuedConnection);
}

PumpWakeUp::~PumpWakeUp()
{
    SetWakeMainThread({});
    std::lock_guard lock(FTarget->mutex);
    FTarget->receiver = nullptr;
}
