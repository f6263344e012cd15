// First start, closing and the next start, and the About box.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "TestSupport.h"
#include "res/ResourceIds.h"
#include "settings/Options.h"
#include "ui/QtProfileStore.h"

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }

    void firstRunShowsDefaults() {
        auto dlg = OpenMainWindow();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Tomewright"));
        QCOMPARE(qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_EDIT_FOLDER))->text(),
                 qEnvironmentVariable("HOME"));
        QVERIFY(g_pOptions != nullptr);
        QCOMPARE(g_pOptions->m_nPageWidth, 210);
        QCOMPARE(g_pOptions->m_nPageHeight, 297);

        QTableWidget* list = dlg->m_listFiles;
        QCOMPARE(list->rowCount(), 0);
        QStringList headers;
        for (int i = 0; i < list->columnCount(); ++i) headers << list->horizontalHeaderItem(i)->text();
        QCOMPARE(headers, (QStringList{"Index", "File Name", "Size(KB)", "Path", "Status"}));
        int sum = 0;
        for (int i = 0; i < 5; ++i) sum += list->columnWidth(i);
        QCOMPARE(sum, list->viewport()->width());
        const int b = list->viewport()->width() / 13;
        QCOMPARE(list->columnWidth(0), b);
        QCOMPARE(list->columnWidth(3), 4 * b);

        QVERIFY(dlg->m_btnConvert->isVisible());
        QVERIFY(!dlg->m_btnStop->isVisible());
        QVERIFY(!dlg->m_btnPageSetup->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg->m_btnAdd));
        // The default 602 x 350 is below the minimum, which wins.
        QCOMPARE(dlg->size(), dlg->MinimumWindowSize());
        QVERIFY(!dlg->isMaximized());
    }

    void tabGoesThroughTheControlsInTemplateOrder() {
        auto dlg = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        const QList<QWidget*> expected = {dlg->m_btnRemove, dlg->m_btnClear, dlg->m_btnConvert, dlg->m_listFiles,
                                          dlg->GetDlgItem(IDC_EDIT_FOLDER), dlg->m_btnBrowse, dlg->m_btnOpen,
                                          dlg->m_btnAdd};
        QList<QWidget*> visited;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, expected);
    }

    void closingSavesAndNextStartRestores() {
        {
            auto dlg = OpenMainWindow();
            auto* edit = qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_EDIT_FOLDER));
            edit->setText(QStringLiteral("/typed/but/never/used"));
            g_pOptions->m_nPageWidth = 148;
            g_pOptions->m_nPageHeight = 210;
            dlg->move(40, 30);
            dlg->resize(900, 600);
            QVERIFY(CloseMainWindow(*dlg));
            QVERIFY(g_pOptions == nullptr);
        }
        QtProfileStore store;
        QCOMPARE(QString::fromStdString(store.GetString("OutputPath", "")), QStringLiteral("/typed/but/never/used"));
        QCOMPARE(store.GetInt("PageWidth", 0), 148);
        QCOMPARE(store.GetInt("Maximized", -1), 0);
        QCOMPARE(store.GetInt("Right", 0) - store.GetInt("Left", 0), 900);
        QCOMPARE(store.GetInt("Bottom", 0) - store.GetInt("Top", 0), 600);

        auto dlg = OpenMainWindow();
        QCOMPARE(qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_EDIT_FOLDER))->text(),
                 QStringLiteral("/typed/but/never/used"));
        QCOMPARE(g_pOptions->m_nPageWidth, 148);
        QCOMPARE(dlg->size(), QSize(900, 600));
        QCOMPARE(dlg->pos(), QPoint(40, 30));
    }

    void emptiedFolderIsKeptAndMaximizedKeepsRectangle() {
        {
            auto dlg = OpenMainWindow();
            dlg->resize(800, 500);
            QVERIFY(CloseMainWindow(*dlg));
        }
        {
            auto dlg = OpenMainWindow();
            qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_EDIT_FOLDER))->clear();
            dlg->showMaximized();
            QVERIFY(WaitFor([&] { return dlg->isMaximized(); }));
            QVERIFY(CloseMainWindow(*dlg));
        }
        QtProfileStore store;
        QCOMPARE(store.GetInt("Maximized", 0), 1);
        QCOMPARE(store.GetInt("Right", 0) - store.GetInt("Left", 0), 800);
        auto dlg = OpenMainWindow();
        QVERIFY(WaitFor([&] { return dlg->isMaximized(); }));
        QCOMPARE(qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_EDIT_FOLDER))->text(), QString());
    }

    void rectangleOffEveryScreenOpensCentred() {
        {
            QtProfileStore store;
            store.WriteInt("Left", 5000);
            store.WriteInt("Top", 4000);
            store.WriteInt("Right", 5900);
            store.WriteInt("Bottom", 4600);
        }
        auto dlg = OpenMainWindow();
        QCOMPARE(dlg->size(), QSize(900, 600));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.intersects(dlg->frameGeometry()));
        // Centred to within the frame's few pixels.
        QVERIFY(qAbs(dlg->frameGeometry().center().x() - screen.center().x()) <= 4);
        QVERIFY(qAbs(dlg->frameGeometry().center().y() - screen.center().y()) <= 4);
    }

    void enterInFolderFieldClosesAndSaves() {
        auto dlg = OpenMainWindow();
        auto* edit = qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_EDIT_FOLDER));
        edit->setFocus();
        edit->setText(QStringLiteral("/from/enter"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(QString::fromStdString(QtProfileStore().GetString("OutputPath", "")), QStringLiteral("/from/enter"));
    }

    void aboutBoxShowsNameVersionAndIcon() {
        auto dlg = OpenMainWindow();
        const QList<QAction*> actions = dlg->findChildren<QAction*>();
        QVERIFY(std::any_of(actions.begin(), actions.end(),
                            [](QAction* a) { return a->text() == QStringLiteral("&About..."); }));

        QString caption, version;
        bool iconShown = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) return;
            caption = box->windowTitle();
            auto* text = box->findChild<QLabel*>();
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().startsWith(QStringLiteral("Tomewright"))) text = label;
                if (!label->pixmap().isNull()) iconShown = true;
            }
            version = text ? text->text() : QString();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        dlg->OnSysCommand(IDM_ABOUTBOX, 0);
        QCOMPARE(caption, QStringLiteral("About.."));
        QCOMPARE(version, QStringLiteral("Tomewright 1.0"));
        QVERIFY(iconShown);
    }
};

std::unique_ptr<QObject> MakeStartupTest() { return std::make_unique<StartupTest>(); }

#include "StartupTest.moc"
