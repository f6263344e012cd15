// SPDX-License-Identifier: GPL-3.0-or-later
// First start, closing and the next start, keys that must not lose work, and the About box.
#include <QAction>
#include <QDialog>
#include <QProgressBar>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "platform/Version.h"
#include "settings/Options.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/QtProfileStore.h"

// Starts the main window with no settings file, and where a next start is tested, closes it and
// builds a second window in the same process. Between the two windows only the settings file
// carries the values, so each first window is closed and destroyed in a block of its own.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each data row as well as each test, so no window finds a folder, page size or
    // geometry left by the one before.
    void init() { ForgetSettings(); }

    void firstRunShowsDefaults() {
        auto dlg = OpenMainWindow();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Tomewright"));
        QVERIFY(dlg->isWindow());
        QVERIFY(qobject_cast<QDialog*>(dlg.get()) == nullptr);  // a main window, not a dialog
        QCOMPARE(dlg->m_editFolder->text(), qEnvironmentVariable("HOME"));
        QVERIFY(g_pOptions != nullptr);
        QCOMPARE(g_pOptions->m_nPageWidth, 210);
        QCOMPARE(g_pOptions->m_nPageHeight, 297);
        QCOMPARE(dlg->m_spinJobs->value(), 0);
        // Zero is displayed as a word, so value and text are checked separately.
        QCOMPARE(dlg->m_spinJobs->text(), QStringLiteral("Automatic"));

        QCOMPARE(RowCount(*dlg), 0);
        QStringList headers;
        for (int i = 0; i < dlg->m_model->columnCount(); ++i) {
            headers << dlg->m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        QCOMPARE(headers, (QStringList{"Index", "File Name", "Size(KB)", "Path", "Status"}));
        BookListView* list = dlg->m_listFiles;
        int sum = 0;
        for (int i = 0; i < 5; ++i) sum += list->columnWidth(i);
        // The columns fill the viewport exactly, with neither a gap nor a horizontal scroll.
        QCOMPARE(sum, list->viewport()->width());
        // The widths are shares of a thirteenth, one for the index and four for the path. With a
        // viewport of 600, b is 46 and the path gets 184; thirteen shares make 598, and since the
        // sum above must still be 600, the other columns have to take up the 2 left over.
        const int b = list->viewport()->width() / 13;
        QCOMPARE(list->columnWidth(0), b);
        QCOMPARE(list->columnWidth(3), 4 * b);

        QVERIFY(dlg->m_btnConvert->isVisible());
        QVERIFY(!dlg->m_btnStop->isVisible());
        QVERIFY(!dlg->m_btnPageSetup->isVisible());
        QVERIFY(!dlg->m_progress->isVisible());
        // Asks the window for its own focus child, which is set even while the window is not the
        // active one; QApplication::focusWidget() would need it active.
        QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(dlg->m_btnAdd));
        // The default 602 x 350 is below the minimum, which wins.
        QCOMPARE(dlg->size(), dlg->MinimumWindowSize());
        QVERIFY(!dlg->isMaximized());
    }

    void tabGoesThroughTheControlsInOrder() {
        auto dlg = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        dlg->m_btnAdd->setFocus();
        // Starts after Add and ends with it, so the nine Tabs also prove that the chain closes.
        // Stop and Page Setup are hidden at this point and must be passed over.
        const QList<QWidget*> expected = {dlg->m_btnRemove, dlg->m_btnClear,   dlg->m_btnConvert,
                                          dlg->m_listFiles, dlg->m_editFolder, dlg->m_btnBrowse,
                                          dlg->m_btnOpen,   dlg->m_spinJobs,   dlg->m_btnAdd};
        QList<QWidget*> visited;
        for (int i = 0; i < expected.size(); ++i) {
            // Each Tab goes to whatever has the focus now, as a keyboard would send it; a control
            // that swallows Tab would show up as a repeated entry.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // A spin box's focus sits in its line edit.
            if (focus && focus->parentWidget() == dlg->m_spinJobs) focus = dlg->m_spinJobs;
            visited << focus;
        }
        QCOMPARE(visited, expected);
    }

    void everyControlHasAnAccessibleName() {
        auto dlg = OpenMainWindow();
        // Includes the controls that are hidden in an idle window, since they need a name by the
        // time they appear.
        const QList<QWidget*> controls = {
            dlg->m_btnAdd,    dlg->m_btnRemove,  dlg->m_btnClear,     dlg->m_btnConvert, dlg->m_btnStop,
            dlg->m_listFiles, dlg->m_editFolder, dlg->m_btnBrowse,    dlg->m_btnOpen,    dlg->m_btnPageSetup,
            dlg->m_spinJobs,  dlg->m_progress,   dlg->m_btnShowOutput};
        for (QWidget* control : controls) {
            const QString name = control->accessibleName();
            // The names themselves are empty when this fails, so the class name is printed to tell
            // which control it was.
            QVERIFY2(!name.isEmpty(), control->metaObject()->className());
            QCOMPARE(name.trimmed(), name);
            // Captions may end in dots to announce a dialog; read aloud they are noise, so the
            // accessible name has to leave them out.
            QVERIFY2(!name.contains(QStringLiteral("...")), qPrintable(name));
        }
    }

    void closingSavesAndNextStartRestores() {
        {
            auto dlg = OpenMainWindow();
            // setText() is no user edit and no Enter follows, so the folder is never taken while
            // the window is open. Closing alone has to save what the field shows.
            dlg->m_editFolder->setText(QStringLiteral("/typed/but/never/used"));
            dlg->m_spinJobs->setValue(3);
            g_pOptions->m_nPageWidth = 148;
            g_pOptions->m_nPageHeight = 210;
            dlg->move(40, 30);
            dlg->resize(900, 600);
            QVERIFY(CloseMainWindow(*dlg));
        }
        // Built with the default names, this store reads the same file that ForgetSettings()
        // removes.
        QtProfileStore store;
        QCOMPARE(QString::fromStdString(store.GetString("OutputPath", "")), QStringLiteral("/typed/but/never/used"));
        QCOMPARE(store.GetInt("PageWidth", 0), 148);
        QCOMPARE(store.GetInt("ParallelJobs", 0), 3);
        // The bytes are not interpreted here; whether they are right shows in the size and
        // position of the next window.
        QVERIFY(!store.GetBytes("Geometry").isEmpty());

        auto dlg = OpenMainWindow();
        QCOMPARE(dlg->m_editFolder->text(), QStringLiteral("/typed/but/never/used"));
        QCOMPARE(g_pOptions->m_nPageWidth, 148);
        QCOMPARE(dlg->m_spinJobs->value(), 3);
        QCOMPARE(dlg->size(), QSize(900, 600));
        QCOMPARE(dlg->pos(), QPoint(40, 30));
    }

    // Takes three windows: the first saves a normal size of 800 x 500, the second closes maximized
    // with an empty folder, and the third must come up maximized, still know 800 x 500 as its
    // normal size, and show the empty folder instead of the home folder of a first run.
    void emptiedFolderIsKeptAndMaximizedKeepsItsNormalSize() {
        {
            auto dlg = OpenMainWindow();
            dlg->resize(800, 500);
            QVERIFY(CloseMainWindow(*dlg));
        }
        {
            auto dlg = OpenMainWindow();
            dlg->m_editFolder->clear();
            dlg->showMaximized();
            // The window system may carry out the change of state later, so closing at once could
            // save the window as not maximized.
            QVERIFY(WaitFor([&] { return dlg->isMaximized(); }));
            QVERIFY(CloseMainWindow(*dlg));
        }
        auto dlg = OpenMainWindow();
        QVERIFY(WaitFor([&] { return dlg->isMaximized(); }));
        QCOMPARE(dlg->normalGeometry().size(), QSize(800, 500));
        QCOMPARE(dlg->m_editFolder->text(), QString());
    }

    void windowLeftOffEveryScreenComesBack() {
        {
            auto dlg = OpenMainWindow();
            dlg->resize(700, 450);
            // Expected to lie beyond any screen of the test display, so the saved position cannot
            // be used as it is.
            dlg->move(5000, 4000);
            QVERIFY(CloseMainWindow(*dlg));
        }
        auto dlg = OpenMainWindow();
        // Only the position is corrected; the size is restored unchanged.
        QCOMPARE(dlg->size(), QSize(700, 450));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame's corner is tested and not the client area's, so that the title bar can be
        // reached to move the window.
        QVERIFY(screen.contains(dlg->frameGeometry().topLeft()));
    }

    // Keys that closed the window before: none of them may lose the list.
    void keysLeaveTheWindowOpen_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::newRow("Enter in the folder field") << "folder" << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in the folder field") << "folder" << int(Qt::Key_Enter);
        QTest::newRow("Escape in the folder field") << "folder" << int(Qt::Key_Escape);
        QTest::newRow("Escape in the list") << "list" << int(Qt::Key_Escape);
        QTest::newRow("Enter in the list") << "list" << int(Qt::Key_Return);
        QTest::newRow("Escape on a button") << "button" << int(Qt::Key_Escape);
        QTest::newRow("Escape in the window") << "window" << int(Qt::Key_Escape);
    }
    void keysLeaveTheWindowOpen() {
        QFETCH(QString, target);
        QFETCH(int, key);
        BookFolder books;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;  // Enter offers to make the missing folder: No
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        AddThroughDialog(*dlg, {books.Write("a.mobi"), books.Write("b.mobi")});
        QWidget* widget = target == "folder"   ? static_cast<QWidget*>(dlg->m_editFolder)
                          : target == "list"   ? static_cast<QWidget*>(dlg->m_listFiles)
                          : target == "button" ? static_cast<QWidget*>(dlg->m_btnClear)
                                               : static_cast<QWidget*>(dlg.get());
        widget->setFocus();
        // The new text is not yet taken when the key arrives, so the checks at the end can tell
        // that Enter took it.
        dlg->m_editFolder->setText(QStringLiteral("/from/enter"));
        QTest::keyClick(widget, Qt::Key(key));
        QCoreApplication::processEvents();
        QVERIFY(dlg->isVisible());
        // The window staying open is not enough: both books must still be listed.
        QCOMPARE(RowCount(*dlg), 2);
        // Escape in the field must only leave the window open; whether the typed text is taken
        // then is not tested.
        if (target == "folder" && key != Qt::Key_Escape) {
            // Enter takes the folder.
            QCOMPARE(dlg->m_strFolderText, QStringLiteral("/from/enter"));
            QCOMPARE(QString::fromStdString(g_pOptions->m_strOutputPath), QStringLiteral("/from/enter"));
        }
    }

    // Ctrl+Q closes an idle window as its close box does, saving the settings.
    void ctrlQQuits() {
        auto dlg = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        dlg->m_editFolder->setText(QStringLiteral("/typed/by/hand"));
        // Sent to a button and not to the window, since the shortcut has to work wherever the
        // focus is.
        QTest::keyClick(dlg->m_btnAdd, Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(!dlg->isVisible());
        QCOMPARE(QString::fromStdString(QtProfileStore().GetString("OutputPath", "")),
                 QStringLiteral("/typed/by/hand"));
    }

    // Help and the version print and exit with no display at all: a window would need one
    // (the xcb platform, with no display, ends the program). Options the program does not
    // know are refused before any window too.
    void helpAndVersionPrintWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // what standard output starts with
        QTest::addColumn<QString>("err");
        const QString usage = QStringLiteral("Usage: tomewright [OPTION]... [BOOK|FOLDER]...\n");
        const QString version = QStringLiteral("tomewright %1\n").arg(QString::fromUtf8(platform::ProgramVersion()));
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
        // The help option wins wherever it stands; the book named before it is not opened and need
        // not exist.
        QTest::newRow("--help after a book") << QStringList{"book.mobi", "--help"} << 0 << usage << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
        // The -platform option and its value belong to Qt and must pass, so the message names only
        // --frobnicate. Exit code 2 tells a wrong call from the 0 of help and version.
        QTest::newRow("unknown option") << QStringList{"-platform", "offscreen", "--frobnicate"} << 2 << ""
                                        << "tomewright: unknown option '--frobnicate' (see tomewright --help)\n";
    }
    void helpAndVersionPrintWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables have to go and xcb has to be forced: the tests' own environment may name
        // a display or a platform that needs none, and a window opened by mistake would then go
        // unnoticed.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOMEWRIGHT_BIN), arguments);
        // Also false when the program could not be started, so a wrong path fails here and not at
        // the output checks.
        QVERIFY(program.waitForFinished(20000));
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString printed = QString::fromUtf8(program.readAllStandardOutput());
        // Every string starts with an empty one, so the prefix check below would accept any output
        // where none is allowed.
        if (out.isEmpty()) {
            QCOMPARE(printed, QString());
        } else {
            QVERIFY2(printed.startsWith(out) && printed.endsWith(QLatin1Char('\n')), qPrintable(printed));
        }
        // Standard error is compared whole, so a stray warning fails the help and version rows
        // too.
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
    }

    void aboutBoxShowsNameVersionAndIcon() {
        auto dlg = OpenMainWindow();
        const QList<QAction*> actions = dlg->findChildren<QAction*>();
        QVERIFY(std::any_of(actions.begin(), actions.end(),
                            [](QAction* a) { return a->text() == QStringLiteral("&About..."); }));

        QString caption, version;
        bool iconShown = false;
        // Queued before OnAbout(), which blocks while the box is open; it fires in the box's event
        // loop, reads the labels and closes the box with Escape. Without a modal box nothing is
        // recorded and the comparisons below fail.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) return;
            caption = box->windowTitle();
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().startsWith(QStringLiteral("Tomewright"))) version = label->text();
                // A label that shows text has a null pixmap, so one label with a real one is
                // enough to prove the icon.
                if (!label->pixmap().isNull()) iconShown = true;
            }
            QTest::keyClick(box, Qt::Key_Escape);
        });
        dlg->OnAbout();
        QCOMPARE(caption, QStringLiteral("About.."));
        QCOMPARE(version, QStringLiteral("Tomewright 1.0"));
        QVERIFY(iconShown);
    }
};

std::unique_ptr<QObject> MakeStartupTest() { return std::make_unique<StartupTest>(); }

#include "StartupTest.moc"
