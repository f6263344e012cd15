// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the main window during a batch and at its end, as a person sees it.
// Usage: ui_screenshot BATCH.png END.png BOOK... (under X: xvfb-run with a window manager;
// QT_SCALE_FACTOR=1.5 for the scaled pictures). The books are converted two at a time by
// the tools in core/ beside the program: copied into the build's bin/ folder, it runs the
// real tools. An output that exists already is kept, so the summary shows a kept book.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "ui/JobTableModel.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightApp.h"
#include "ui/TomewrightDlg.h"

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ui_screenshot BATCH.png END.png BOOK...\n");
        return 2;
    }
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", (sandbox.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (sandbox.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    CTomewrightApp::SetRegistryKey("Tomewright");
    SetMessageBoxHook([](QWidget*, const QString&, QMessageBox::StandardButtons buttons) {
        return buttons == REPLACE_KEEP_ALL ? QMessageBox::No : QMessageBox::Ok;  // keep what exists
    });
    const QString batchShot = QString::fromLocal8Bit(argv[1]);
    const QString endShot = QString::fromLocal8Bit(argv[2]);
    QStringList books;
    for (int i = 3; i < argc; ++i) books << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();

    const QString out = sandbox.path() + "/Books/EPUB";
    QDir().mkpath(out);
    {
        // The last book's output is there already: it is kept.
        QFile existing(out + "/" + QFileInfo(books.back()).completeBaseName() + ".epub");
        if (existing.open(QIODevice::WriteOnly)) existing.write("older copy");
    }

    CTomewrightDlg dlg;
    dlg.resize(dlg.MinimumWindowSize().expandedTo(QSize(860, 420)));
    dlg.show();
    dlg.AddPaths(books);
    dlg.m_editFolder->setText(out);
    dlg.m_spinJobs->setValue(2);
    QTimer::singleShot(500, &dlg, [&dlg] { dlg.OnConvert(); });

    int result = 0;
    bool batchSaved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QStringList running = [&] {
            QStringList rows;
            for (int row = 0; row < dlg.m_model->rowCount(); ++row) {
                if (dlg.m_model->StatusText(row) == QStringLiteral("Running...")) rows << QString::number(row);
            }
            return rows;
        }();
        if (!batchSaved && running.size() >= 2 && dlg.m_model->CountOutcomes().Done() >= 1) {
            batchSaved = true;
            result |= dlg.grab().save(batchShot) ? 0 : 1;
            std::printf("saved %s (%dx%d)\n", qPrintable(batchShot), dlg.width(), dlg.height());
        }
        if (dlg.m_engine.GetState() == STATE_NONE || dlg.IsBatchRunning() || dlg.m_engine.IsWorkerActive()) return;
        poll.stop();
        QTimer::singleShot(300, [&] {
            result |= dlg.grab().save(endShot) ? 0 : 1;
            std::printf("saved %s\n", qPrintable(endShot));
            for (int row = 0; row < dlg.m_model->rowCount(); ++row) {
                std::printf("%s\n", qPrintable(dlg.m_model->RowText(row)));
            }
            app.quit();
        });
    });
    poll.start(50);
    app.exec();
    return result | (batchSaved ? 0 : 4);
}
