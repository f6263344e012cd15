// SPDX-License-Identifier: GPL-3.0-or-later
// Output folder controls: "..." and Open, and folder texts of any length.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "WindowTestSupport.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/QtProfileStore.h"

class FolderTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each row of a data-driven test too, not just once per function.
    void init() { ForgetSettings(); }

    void browseSetsFolderOrKeepsTypedText_data() {
        QTest::addColumn<QString>("chosen");  // empty: cancelled
        QTest::addColumn<QString>("shown");
        QTest::newRow("chosen") << "/chosen/folder"
                                << "/chosen/folder";
        QTest::newRow("cancelled") << ""
                                   << "/typed";
    }
    void browseSetsFolderOrKeepsTypedText() {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        auto dlg = OpenMainWindow();
        // The field starts with a text so that the cancelled row can tell "left alone" from
        // "cleared".
        dlg->m_editFolder->setText(QStringLiteral("/typed"));
        QString title;
        // The lambda answers at once instead of showing a dialog. It captures by reference, so
        // title and chosen must outlive the OnBrowse call.
        dlg->m_pfnChooseFolder = [&](QWidget*, const QString& t) {
            title = t;
            return chosen;
        };
        dlg->OnBrowse();
        QCOMPARE(title, QStringLiteral("Select a folder"));
        QCOMPARE(dlg->m_editFolder->text(), shown);
        QCOMPARE(dlg->m_strFolderText, shown);
    }

    // Open hands an existing folder to the desktop as an absolute path; a text that names
    // no folder is answered with a message.
    void openHandsTheFolderToTheDesktop_data() {
        QTest::addColumn<QString>("text");  // "<dir>": a folder that exists
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("messages");
        const QString missing = QStringLiteral("The output folder doesn't exist.");
        // An empty text is a case of its own: nothing is opened, yet no message appears either.
        QTest::newRow("empty") << "" << QStringList{} << QStringList{};
        QTest::newRow("folder") << "<dir>" << QStringList{"<dir>"} << QStringList{};
        QTest::newRow("relative") << "." << QStringList{QDir::currentPath()} << QStringList{};
        QTest::newRow("not a folder") << "no such thing" << QStringList{} << QStringList{missing};
    }
    void openHandsTheFolderToTheDesktop() {
        QFETCH(QString, text);
        QFETCH(QStringList, opened);
        QFETCH(QStringList, messages);
        BookFolder folder;
        // Rows are built before the temporary folder exists, so they carry a marker that is
        // replaced here in both the input and the expected list.
        text.replace(QStringLiteral("<dir>"), folder.Path());
        opened.replaceInStrings(QStringLiteral("<dir>"), folder.Path());
        auto dlg = OpenMainWindow();
        MessageRecorder recorder;
        QStringList calls;
        dlg->m_pfnOpenFolder = [&](const QString& f) { calls << f; };
        dlg->m_editFolder->setText(text);
        dlg->OnOpen();
        QCOMPARE(calls, opened);
        QCOMPARE(recorder.Texts(), messages);
    }

    // Without a file manager the desktop's opener fails: the window says so.
    void openThatFailsSaysSo_data() {
        QTest::addColumn<int>("exitCode");  // of the opener
        QTest::addColumn<bool>("message");
        QTest::newRow("no program for folders") << 3 << true;
        QTest::newRow("opened") << 0 << false;
    }
    void openThatFailsSaysSo() {
        QFETCH(int, exitCode);
        QFETCH(bool, message);
        BookFolder bin, out;
        // The script writes its first argument to a file named after its own path plus ".arg",
        // then exits with the row's code. Only %1 is filled in by arg(); $1 and $0 are left for
        // the shell.
        const QString opener =
            bin.Write(QStringLiteral("xdg-open"),
                      QStringLiteral("#!/bin/sh\necho \"$1\" > \"$0.arg\"\nexit %1\n").arg(exitCode).toUtf8());
        // The shell must be able to read the script as well as the system execute it, so both
        // permissions are set.
        QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.Path().toUtf8() + ":" + path);
        auto dlg = OpenMainWindow();
        MessageRecorder recorder;
        dlg->m_editFolder->setText(out.Path());
        dlg->OnOpen();
        // The redirection creates this file before the script exits, so its presence proves the
        // start, not the end. The success row shows no message to wait for, hence the fixed wait
        // that follows.
        QVERIFY(WaitFor([&] { return QFile::exists(opener + ".arg"); }));
        QTest::qWait(200);  // the opener's end reaches the window
        qputenv("PATH", path);
        QFile arg(opener + ".arg");
        QVERIFY(arg.open(QIODevice::ReadOnly));
        QCOMPARE(arg.readAll().trimmed(), out.Path().toUtf8());
        const QStringList expected{"'" + out.Path() + "' cannot be shown: no program to open folders was found."};
        QCOMPARE(recorder.Texts(), message ? expected : QStringList{});
    }

    // A finished row opens its EPUB with the desktop's opener (double-click, Enter or the
    // list's menu), and its folder through "Show in Folder"; other rows open nothing. An
    // opener that finds no reader is answered as Open's is.
    void finishedRowOpensItsBook_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");         // 0 finished, 1 failed
        QTest::addColumn<int>("exitCode");    // of the opener
        QTest::addColumn<QString>("opened");  // "<epub>", "<folder>" or nothing
        QTest::addColumn<QString>("message");
        const QString noReader = QStringLiteral("'<epub>' cannot be shown: no program to open EPUB books was found.");
        QTest::newRow("double-click") << "double-click" << 0 << 0 << "<epub>"
                                      << "";
        QTest::newRow("Enter") << "enter" << 0 << 0 << "<epub>"
                               << "";
        QTest::newRow("Open in the menu") << "Open" << 0 << 0 << "<epub>"
                                          << "";
        QTest::newRow("no reader") << "double-click" << 0 << 3 << "<epub>" << noReader;
        QTest::newRow("failed row") << "double-click" << 1 << 0 << ""
                                    << "";
        QTest::newRow("Enter on a failed row") << "enter" << 1 << 0 << ""
                                               << "";
        QTest::newRow("Show in Folder") << "Show in Folder" << 0 << 0 << "<folder>"
                                        << "";
    }
    void finishedRowOpensItsBook() {
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(int, exitCode);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        BookFolder bin, books, out;
        const QString opener = bin.Write(
            QStringLiteral("xdg-open"),
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arg\"\nexit %1\n").arg(exitCode).toUtf8());
        QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.Path().toUtf8() + ":" + path);
        const QString epub = out.Path() + "/a.epub";
        opened.replace("<epub>", epub).replace("<folder>", out.Path());
        message.replace("<epub>", epub);

        auto dlg = OpenMainWindow();
        MessageRecorder recorder;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "fine"), books.Write("b.mobi", "FAIL")});
        dlg->m_editFolder->setText(out.Path());
        dlg->m_spinJobs->setValue(1);
        dlg->OnConvert();
        QVERIFY(WaitFor([&] { return !dlg->m_engine.IsWorkerActive() && dlg->m_btnConvert->isVisible(); }));
        QVERIFY(QFile::exists(epub));
        if (how == "Show in Folder") {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected() &&
                bus.interface()->activatableServiceNames().value().contains("org.freedesktop.FileManager1"))
                QSKIP("a file manager on this session bus would show the book instead");
        }

        BookListView* list = dlg->m_listFiles;
        const QModelIndex index = dlg->m_model->index(row, 1);
        list->setCurrentIndex(index);
        if (how == "double-click") {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
        } else if (how == "enter") {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            const QList<QAction*> actions = list->actions();
            const auto action =
                std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == how; });
            QVERIFY(action != actions.end());
            QCOMPARE((*action)->isEnabled(), row == 0);
            (*action)->trigger();
        }
        const auto running = [&] { return !dlg->findChildren<QProcess*>().isEmpty(); };
        if (opened.isEmpty()) {
            QVERIFY(!running());  // nothing was handed to the desktop
        } else {
            QVERIFY(WaitFor([&] { return QFile::exists(opener + ".arg") && !running(); }));
        }
        qputenv("PATH", path);
        QFile arg(opener + ".arg");
        QCOMPARE(arg.open(QIODevice::ReadOnly) ? QString::fromUtf8(arg.readAll()).trimmed() : QString(), opened);
        QCOMPARE(recorder.Texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    }

    // A file where the output folder should be is named as a file, by Open and by Convert.
    void fileAsOutputFolderIsNamedSo() {
        BookFolder books;
        const QString file = books.Write("not-a-folder");
        auto dlg = OpenMainWindow();
        MessageRecorder recorder;
        AddThroughDialog(*dlg, {books.Write("a.mobi")});
        dlg->m_editFolder->setText(file);
        dlg->OnOpen();
        dlg->OnConvert();
        const QString text = "The output folder '" + file + "' is a file, not a folder.";
        QCOMPARE(recorder.Texts(), (QStringList{text, text}));
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_NONE));
    }

    // Enter in the folder field checks the folder: a missing one is offered for creation,
    // and a usable one moves the focus on to Convert.
    void enterChecksTheFolder_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("madeAndReady");
        QTest::newRow("missing, made") << false << QMessageBox::Yes << true;
        QTest::newRow("missing, not made") << false << QMessageBox::No << false;
        QTest::newRow("there") << true << QMessageBox::NoButton << true;
    }
    void enterChecksTheFolder() {
        QFETCH(bool, exists);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, madeAndReady);
        BookFolder out;
        // Two levels are missing here, so accepting the offer has to create the parent "new" as
        // well as "books".
        const QString folder = exists ? out.Path() : out.Path() + "/new/books";
        auto dlg = OpenMainWindow();
        // A widget reports hasFocus() only while its window is active, so the focus check below
        // depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        MessageRecorder recorder;
        // NoButton marks the row in which no question is expected, so no answer is prepared.
        if (answer != QMessageBox::NoButton) recorder.AnswerNext(answer);
        dlg->m_editFolder->setText(folder);
        dlg->m_editFolder->setFocus();
        QTest::keyClick(dlg->m_editFolder, Qt::Key_Return);
        const QStringList offer{"The output folder doesn't exist.\nDo you want to create it?"};
        QCOMPARE(recorder.Texts(), exists ? QStringList{} : offer);
        QCOMPARE(QFileInfo(folder).isDir(), madeAndReady);
        QCOMPARE(dlg->m_btnConvert->hasFocus(), madeAndReady);
        QCOMPARE(dlg->m_strFolderText, folder);
    }

    // A path is as long as the system allows: typed, loaded or stored, nothing is cut.
    void longFoldersAreKeptWhole() {
        // Three names of 100 characters each under a temporary folder: longer than 255.
        BookFolder root;
        // Each name stays below the 255 bytes that file systems commonly allow for one name, while
        // three names and their slashes add 303 characters to the root.
        const QString part = QString(100, QLatin1Char('p'));
        const QString longPath = root.Path() + "/" + part + "/" + part + "/" + part;
        QVERIFY(QDir().mkpath(longPath));
        QtProfileStore().WriteString("OutputPath", longPath.toStdString());
        {
            auto dlg = OpenMainWindow();
            QCOMPARE(dlg->m_editFolder->text(), longPath);
            MessageRecorder messages;
            QStringList calls;
            dlg->m_pfnOpenFolder = [&](const QString& folder) { calls << folder; };
            dlg->OnOpen();
            QVERIFY(messages.m_shown.empty());
            QCOMPARE(calls, QStringList{longPath});
            dlg->m_editFolder->clear();
            // Key events are sent one per character, so a length limit on the field would leave
            // fewer than 300.
            QTest::keyClicks(dlg->m_editFolder, QString(300, QLatin1Char('x')));
            QCOMPARE(dlg->m_editFolder->text().size(), 300);
            QVERIFY(CloseMainWindow(*dlg));
        }
        // Read after the window has closed and been destroyed: the typed text must have replaced
        // the stored path, although it names no folder.
        QCOMPARE(QString::fromStdString(QtProfileStore().GetString("OutputPath", "")), QString(300, QLatin1Char('x')));
    }
};

std::unique_ptr<QObject> MakeFolderTest() { return std::make_unique<FolderTest>(); }

#include "FolderTest.moc"
