// Entry point of the window program: takes no arguments of its own.
#include <QApplication>

#include "ui/TomewrightApp.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    CTomewrightApp app;
    return app.InitInstance();
}
