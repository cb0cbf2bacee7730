/*
 * Wraps event delivery in a catch: a std::exception is shown and the event reported as unhandled;
 * other types pass through.
 */
#include "Platform/qt/Application.h"

#include "Platform/Dialogs.h"

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}
