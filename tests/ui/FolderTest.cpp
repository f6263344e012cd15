// Output folder controls: "..." and Open, and folder texts of any length.
#include <QLineEdit>
#include <QTest>

#include "TestSupport.h"
#include "ui/QtProfileStore.h"

class FolderTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }

    void browseSetsFolderOrKeepsTypedText_data() {
        QTest::addColumn<QString>("chosen");  // empty: cancelled
        QTest::addColumn<QString>("shown");
        QTest::newRow("chosen") << "/chosen/folder" << "/chosen/folder";
        QTest::newRow("cancelled") << "" << "/typed";
    }
    void browseSetsFolderOrKeepsTypedText() {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        auto dlg = OpenMainWindow();
        dlg->m_editFolder->setText(QStringLiteral("/typed"));
        QString title;
        dlg->m_pfnChooseFolder = [&](QWidget*, const QString& t) {
            title = t;
            return chosen;
        };
        dlg->OnBrowse();
        QCOMPARE(title, QStringLiteral("Select a folder"));
        QCOMPARE(dlg->m_editFolder->text(), shown);
        QCOMPARE(dlg->m_strFolderText, shown);
    }

    void openHandsTheTextToTheDesktop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("folder") << "/some/folder" << QStringList{"/some/folder"};
        QTest::newRow("not a folder") << "no such thing" << QStringList{"no such thing"};
    }
    void openHandsTheTextToTheDesktop() {
        QFETCH(QString, text);
        QFETCH(QStringList, opened);
        auto dlg = OpenMainWindow();
        QStringList calls;
        dlg->m_pfnOpenFolder = [&](const QString& folder) { calls << folder; };
        dlg->m_editFolder->setText(text);
        dlg->OnOpen();
        QCOMPARE(calls, opened);
    }

    // A path is as long as the system allows: typed, loaded or stored, nothing is cut.
    void longFoldersAreKeptWhole() {
        const QString longPath = "/" + QString(299, QLatin1Char('p'));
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
            QTest::keyClicks(dlg->m_editFolder, QString(300, QLatin1Char('x')));
            QCOMPARE(dlg->m_editFolder->text().size(), 300);
            QVERIFY(CloseMainWindow(*dlg));
        }
        QCOMPARE(QString::fromStdString(QtProfileStore().GetString("OutputPath", "")), QString(300, QLatin1Char('x')));
    }
};

std::unique_ptr<QObject> MakeFolderTest() { return std::make_unique<FolderTest>(); }

#include "FolderTest.moc"
