// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TomewrightApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "platform/Platform.h"
#include "ui/InstanceChannel.h"
#include "ui/TomewrightDlg.h"
#include "workspace/ScratchReservation.h"

void CTomewrightApp::SetRegistryKey(const char* key) {
    QCoreApplication::setOrganizationName(QString::fromUtf8(key));
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

int CTomewrightApp::InitInstance(const QStringList& books) {
    SetRegistryKey("Tomewright");
    // A name that leads nowhere is reported on the terminal that gave it, rather than
    // becoming a row that can only fail.
    QStringList paths;
    for (const QString& path : AbsolutePaths(books, QDir::currentPath())) {
        if (QFileInfo::exists(path)) {
            paths << path;
        } else {
            std::fprintf(stderr, "tomewright: %s: No such file or directory\n", qUtf8Printable(path));
        }
    }

    InstanceChannel channel;
    if (channel.SendToRunning(paths)) return 0;
    if (!channel.Listen()) {
        // A program that started at the same moment listens by now: it takes the books.
        if (channel.SendToRunning(paths)) return 0;
        // Someone listens but did not take the books (a window busy for seconds): a
        // second window would not know of the first one's list either, so open one all the same.
        platform::Trace("No running window took the books; opening a new one");
    }

    // The first window tidies what killed instances left in the scratch folder; running
    // conversions of other instances hold their folders and are left alone.
    RemoveStaleScratch();

    CTomewrightDlg dlg;
    QObject::connect(&channel, &InstanceChannel::PathsReceived, &dlg, [&dlg](const QStringList& received) {
        dlg.BringToFront();
        dlg.AddPaths(received);
    });
    dlg.show();
    dlg.AddPaths(paths);
    QApplication::exec();
    return 0;
}
