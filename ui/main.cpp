// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the window program: tomewright [OPTION]... [BOOK|FOLDER]...
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "pipeline/MobiEpubEng.h"
#include "platform/Version.h"
#include "ui/TomewrightApp.h"
#include "ui/TomewrightDlg.h"

namespace {

void PrintUsage() {
    const MobiEpubEng engine;
    const QString books = ExtensionsText(QString::fromUtf8(engine.GetSourceExtensions()));
    std::printf(
        "Usage: tomewright [OPTION]... [BOOK|FOLDER]...\n"
        "Opens the Tomewright window, which converts Mobipocket books\n"
        "(%s) into EPUB books.\n"
        "The books named, and the books inside the folders named (through their\n"
        "subfolders), join its list; when a Tomewright window is open already, they\n"
        "join that window's list instead.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "      --version  print the version and exit\n"
        "  --             take every later argument as a book or folder\n"
        "\n"
        "tomewright-cli converts books without a window.\n",
        qUtf8Printable(books));
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help and the version are printed before anything of the desktop is touched: they
    // need no display, and open no window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tomewright %s\n", platform::ProgramVersion());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    QApplication application(argc, argv);  // takes Qt's own options off the command line
    // The desktop matches the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tomewright.tomewright"));
    QStringList books = QApplication::arguments();
    books.removeFirst();
    // What is left that looks like an option is one this program does not know.
    for (const QString& argument : books) {
        if (argument == QStringLiteral("--")) break;
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            std::fprintf(stderr, "tomewright: unknown option '%s' (see tomewright --help)\n", qUtf8Printable(argument));
            return 2;
        }
    }
    books.removeOne(QStringLiteral("--"));
    CTomewrightApp app;
    return app.InitInstance(books);
}
