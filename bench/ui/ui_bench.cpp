// SPDX-License-Identifier: GPL-3.0-or-later
// Window benchmarks: adding thousands of files in one selection, and the UI thread's
// longest stall while a batch runs through the stand-in tools.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "ui/MessageBox.h"
#include "ui/TomewrightApp.h"
#include "ui/JobTableModel.h"
#include "ui/TomewrightDlg.h"

namespace {

// The folder must exist already, since opening a file does not create it. A path is listed even
// when its file could not be written. The number is padded to five digits, so index 42 gives
// book-00042.mobi.
QStringList MakeBooks(const QString& folder, int count, const QByteArray& content) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/book-%2.mobi").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(content);
        paths << path;
    }
    return paths;
}

// Milliseconds for one Add command choosing these files, into an empty window.
double TimeAdd(const QStringList& paths, int* rows) {
    CTomewrightDlg dlg;
    dlg.show();
    // Handles the events of the first showing before the clock starts, so they are not counted as
    // adding time.
    QCoreApplication::processEvents();
    // Stands in for the file dialog, so OnAdd gets the paths at once and no one has to choose.
    dlg.m_pfnChooseFiles = [&](QWidget*, const QString&, const QString&, const QString&) { return paths; };
    QElapsedTimer timer;
    timer.start();
    dlg.OnAdd();
    // Still inside the timed span, so that work OnAdd leaves to the event loop, such as
    // repainting, counts too.
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    *rows = dlg.m_model->rowCount();
    return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir sandbox;
    // The environment has to be set before QApplication is built, which reads the platform name;
    // settings and data then land in the temporary folder.
    qputenv("XDG_CONFIG_HOME", (sandbox.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (sandbox.path() + "/data").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CTomewrightApp::SetRegistryKey("Tomewright");
    int duplicates = 0;
    // Answers each message at once, as an open box would halt the run, and counts messages, not
    // files.
    SetMessageBoxHook([&](QWidget*, const QString&, QMessageBox::StandardButtons) {
        ++duplicates;
        return QMessageBox::Ok;
    });

    QDir(sandbox.path()).mkpath("books");
    QDir(sandbox.path()).mkpath("out");
    const QStringList books = MakeBooks(sandbox.path() + "/books", 5000, "book");

    int rows500 = 0, rows5000 = 0;
    const double add500 = TimeAdd(books.mid(0, 500), &rows500);
    const double add5000 = TimeAdd(books, &rows5000);
    std::printf("add 500 files:  %8.1f ms (%d rows)\n", add500, rows500);
    std::printf("add 5000 files: %8.1f ms (%d rows), %.2f of the 1 s target\n", add5000, rows5000, add5000 / 1000.0);
    // Ten times the files: linear work gives about 10, quadratic work about 100.
    std::printf("time ratio 5000/500: %.1f (10 means linear)\n", add5000 / add500);

    // The same 5000 again into a full list: every file is a duplicate.
    {
        CTomewrightDlg dlg;
        dlg.m_pfnChooseFiles = [&](QWidget*, const QString&, const QString&, const QString&) { return books; };
        dlg.OnAdd();
        // Forgets messages from the untimed first add, which only fills the list.
        duplicates = 0;
        QElapsedTimer timer;
        timer.start();
        dlg.OnAdd();
        std::printf("re-add 5000 duplicates: %8.1f ms (%d message)\n", timer.nsecsElapsed() / 1e6, duplicates);
    }

    // Longest gap between 1 ms timer ticks on the UI thread while 300 books convert.
    {
        CTomewrightDlg dlg;
        dlg.show();
        dlg.m_pfnChooseFiles = [&](QWidget*, const QString&, const QString&, const QString&) {
            return books.mid(0, 300);
        };
        dlg.OnAdd();
        dlg.m_editFolder->setText(sandbox.path() + "/out");
        dlg.m_spinJobs->setValue(0);  // as many at once as the machine allows

        QElapsedTimer clock;
        // With last at 0, the first gap runs from the clock's start and so includes OnConvert
        // itself, during which no tick can be delivered.
        qint64 last = 0, longest = 0, ticks = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
        });
        clock.start();
        tick.start();
        dlg.OnConvert();
        while (dlg.m_engine.IsWorkerActive() || dlg.IsBatchRunning()) {
            // Sleeps until an event comes; the 1 ms timer keeps waking it, so the loop condition
            // is tested again even when nothing else happens.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        tick.stop();
        const double seconds = clock.nsecsElapsed() / 1e9;
        // Gaps are in nanoseconds: 12500000 prints as 12.5 ms and 0.25 of the target.
        std::printf(
            "batch of 300 through stand-in tools: %.1f s, %lld ticks, longest UI stall %.1f ms "
            "(%.2f of the 50 ms target)\n",
            seconds, static_cast<long long>(ticks), longest / 1e6, longest / 1e6 / 50.0);
    }
    // The hook refers to the local counter, so it is removed before main's variables go away.
    SetMessageBoxHook(nullptr);
    return 0;
}
