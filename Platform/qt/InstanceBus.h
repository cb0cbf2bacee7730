#pragma once
// The updater of an installation folder on the session D-Bus, under a name derived from the
// folder: a second window started there asks the first to come to the front instead of
// opening one of its own.
#include <QObject>
#include <QString>

#include <functional>
#include <string>

// The bus name for the folder (absolute, as the working folder is).
QString InstanceServiceName(const std::string& folder);

// The first window's side: answers Raise calls with raise while the object lives. Without
// a session bus, or when the name is taken, nobody can call.
class InstanceService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.example.tervala.Updater")

public:
    InstanceService(const std::string& folder, std::function<void()> raise);
    ~InstanceService() override;

public slots:
    Q_SCRIPTABLE void Raise();

private:
    std::function<void()> FRaise;
    QString FName;
    bool FRegistered = false;
};

// The second window's side: true when the folder's first window answered.
bool AskToRaise(const std::string& folder);
