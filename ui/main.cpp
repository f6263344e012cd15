// Entry point of the window program: tomewright [BOOK.mobi|FOLDER]...
#include <QApplication>

#include "ui/TomewrightApp.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);  // takes Qt's own options off the command line
    // The desktop matches the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tomewright.tomewright"));
    QStringList books = QApplication::arguments();
    books.removeFirst();
    CTomewrightApp app;
    return app.InitInstance(books);
}
