#pragma once
// The application object of the window: an error that escapes an event handler is shown
// with the application's error display, and the application goes on.
#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
