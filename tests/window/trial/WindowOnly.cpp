// A new updater that shows a window and never asks for its list: it hangs after start-up.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("A new updater that never asks"));
    window.resize(320, 200);
    window.show();
    return QApplication::exec();
}
