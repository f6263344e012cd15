// Output folder controls: "..." and Open, and the 255-character limit of the field.
#include <QLineEdit>
#include <QTest>

#include "TestSupport.h"
#include "res/ResourceIds.h"
#include "ui/QtProfileStore.h"

namespace {
QLineEdit* FolderEdit(const CTomewrightDlg& dlg) { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_EDIT_FOLDER)); }
const QString kTooLong = QStringLiteral("Enter no more than 255 characters.");
}  // namespace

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
        FolderEdit(*dlg)->setText(QStringLiteral("/typed"));
        QString title;
        dlg->m_pfnChooseFolder = [&](QWidget*, const QString& t) {
            title = t;
            return chosen;
        };
        dlg->OnBrowse();
        QCOMPARE(title, QStringLiteral("Select a folder"));
        QCOMPARE(FolderEdit(*dlg)->text(), shown);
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
        FolderEdit(*dlg)->setText(text);
        dlg->OnOpen();
        QCOMPARE(calls, opened);
    }

    void typingStopsAt255() {
        auto dlg = OpenMainWindow();
        QLineEdit* edit = FolderEdit(*dlg);
        edit->clear();
        QTest::keyClicks(edit, QString(300, QLatin1Char('x')));
        QCOMPARE(edit->text().size(), 255);
    }

    void longerStoredTextIsKeptAndReported() {
        const QString longPath = "/" + QString(299, QLatin1Char('p'));
        QtProfileStore().WriteString("OutputPath", longPath.toStdString());
        auto dlg = OpenMainWindow();
        QCOMPARE(FolderEdit(*dlg)->text(), longPath);

        MessageRecorder messages;
        QStringList calls;
        dlg->m_pfnOpenFolder = [&](const QString& folder) { calls << folder; };
        dlg->OnOpen();
        QCOMPARE(messages.Texts(), QStringList{kTooLong});
        QCOMPARE(messages.m_shown[0].type & MB_ICONWARNING, static_cast<unsigned>(MB_ICONWARNING));
        QCOMPARE(calls, QStringList{longPath});  // the command goes on with the long text
        QCOMPARE(FolderEdit(*dlg)->selectedText(), longPath);
    }
};

std::unique_ptr<QObject> MakeFolderTest() { return std::make_unique<FolderTest>(); }

#include "FolderTest.moc"
