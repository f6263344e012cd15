// Opens the main window at its default size with books from the test corpus in the list,
// starts a batch whose third book waits in a stand-in tool, and saves the window as a PNG.
// Usage: ui_screenshot OUTPUT.png (under xvfb-run, or with QT_QPA_PLATFORM=offscreen).
//        ui_screenshot OUTPUT.png --finish BOOK... converts these books to the end instead and
//        saves the window then (copied beside the program, it runs the real tools).
//        ui_screenshot OUTPUT.png --dialogs saves the About box and the Page Setup dialog
//        (OUTPUT-about.png, OUTPUT-page-setup.png).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "res/ResourceIds.h"
#include "settings/Options.h"
#include "ui/AboutDlg.h"
#include "ui/IconLoader.h"
#include "ui/MessageBox.h"
#include "ui/PageSetupDlg.h"
#include "ui/TomewrightApp.h"
#include "ui/TomewrightDlg.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_screenshot OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", (sandbox.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (sandbox.path() + "/data").toUtf8());
    qputenv("TW_UI_GATE", (sandbox.path() + "/gate").toUtf8());
    QApplication app(argc, argv);
    CTomewrightApp::SetRegistryKey("Tomewright");
    SetMessageBoxHook([](QWidget*, const QString&, unsigned) { return IDNO; });

    if (argc > 2 && QByteArray(argv[2]) == "--dialogs") {
        const QString base = QString::fromLocal8Bit(argv[1]).remove(QStringLiteral(".png"));
        COptions options;
        g_pOptions = &options;
        CAboutDlg about;
        about.m_strVersion = QStringLiteral("Tomewright 1.0");
        about.m_hIcon = LoadAppIcon();
        about.Create();
        about.show();
        CPageSetupDlg pageSetup;
        pageSetup.Create();
        pageSetup.show();
        QTimer::singleShot(300, &app, &QApplication::quit);
        app.exec();
        const bool ok = about.grab().save(base + "-about.png") && pageSetup.grab().save(base + "-page-setup.png");
        g_pOptions = nullptr;
        return ok ? 0 : 1;
    }
    const bool finish = argc > 2 && QByteArray(argv[2]) == "--finish";
    QStringList books;
    for (int i = 3; finish && i < argc; ++i) books << QString::fromLocal8Bit(argv[i]);
    const QDir corpus(QDir::cleanPath(QStringLiteral(TOMEWRIGHT_CORPUS_DIR)));
    for (const QString& name : finish ? QStringList()
                                      : corpus.entryList({"*.mobi", "*.MOBI"}, QDir::Files, QDir::Name)) {
        if (!name.startsWith(QStringLiteral("bad_"))) books << corpus.filePath(name);
    }
    const QString waiting = sandbox.path() + "/waiting-in-a-tool.mobi";
    {
        QFile file(waiting);
        if (file.open(QIODevice::WriteOnly)) file.write("SLOW");
    }
    if (!finish) books.insert(std::min<qsizetype>(2, books.size()), waiting);
    QDir(sandbox.path()).mkpath("out");

    CTomewrightDlg dlg;
    dlg.Create();
    dlg.show();
    dlg.m_pfnChooseFiles = [&](QWidget*, const QString&, const QString&) { return books; };
    dlg.OnAdd();
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_EDIT_FOLDER))->setText(sandbox.path() + "/out");
    dlg.OnConvert();

    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finish) {
            if (dlg.m_engine.IsWorkerActive() || !dlg.m_btnConvert->isVisible()) return;
            poll.stop();
            result = dlg.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            for (int row = 0; row < dlg.m_listFiles->rowCount(); ++row) {
                std::printf("%s: %s\n", qPrintable(dlg.m_listFiles->item(row, 1)->text()),
                            qPrintable(dlg.m_listFiles->item(row, 4)->text()));
            }
            for (const QString& epub : QDir(sandbox.path() + "/out").entryList(QDir::Files)) {
                std::printf("output %s %lld bytes\n", qPrintable(epub),
                            static_cast<long long>(QFileInfo(sandbox.path() + "/out/" + epub).size()));
            }
            QTimer::singleShot(0, &app, &QApplication::quit);
            return;
        }
        const QTableWidgetItem* status = dlg.m_listFiles->item(2, 4);
        if (status == nullptr || status->text() != QStringLiteral("Running...")) return;
        poll.stop();
        QTimer::singleShot(300, [&] {
            result = dlg.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            std::printf("saved %s (%dx%d)\n", argv[1], dlg.width(), dlg.height());
            QFile gate(sandbox.path() + "/gate");
            gate.open(QIODevice::WriteOnly);
            dlg.m_engine.Stop();
            QTimer::singleShot(0, &app, &QApplication::quit);
        });
    });
    poll.start(20);
    app.exec();
    while (dlg.m_engine.IsWorkerActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result;
}
