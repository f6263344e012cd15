// The Page Setup dialog: its list, the fields, the range and integer checks, and storing.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TestSupport.h"
#include "res/ResourceIds.h"
#include "settings/Options.h"
#include "ui/PageSetupDlg.h"

namespace {

QLineEdit* Field(const CPageSetupDlg& dlg, int id) { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }

const QString kRange = QStringLiteral("The measurement must be between 26mm and 1500mm.");
const QString kInteger = QStringLiteral("Enter an integer.");

}  // namespace

class PageSetupTest : public QObject {
    Q_OBJECT
private:
    COptions m_options;
    COptions* m_saved = nullptr;

    void Choose(CPageSetupDlg& dlg, int index) {
        dlg.m_comboPageSize->setCurrentIndex(index);
        emit dlg.m_comboPageSize->activated(index);
    }

private slots:
    void init() {
        m_saved = g_pOptions;
        g_pOptions = &m_options;
        m_options.m_nPageWidth = 210;
        m_options.m_nPageHeight = 297;
    }
    void cleanup() { g_pOptions = m_saved; }

    void listShowsStoredSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("selected");
        QTest::newRow("A4") << 210 << 297 << "A4";
        QTest::newRow("landscape A4") << 297 << 210 << "Custom";
        QTest::newRow("A5") << 148 << 210 << "A5";
        QTest::newRow("near A5") << 147 << 210 << "Custom";
        QTest::newRow("A10") << 26 << 37 << "A10";
        QTest::newRow("out of range") << 5000 << 297 << "Custom";
    }
    void listShowsStoredSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, selected);
        m_options.m_nPageWidth = width;
        m_options.m_nPageHeight = height;
        CPageSetupDlg dlg;
        dlg.Create();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Page Setup"));
        QStringList items;
        for (int i = 0; i < dlg.m_comboPageSize->count(); ++i) items << dlg.m_comboPageSize->itemText(i);
        QCOMPARE(items, (QStringList{"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "B0",
                                     "B1", "B2", "B3", "B4", "B5", "Custom"}));
        QCOMPARE(dlg.m_comboPageSize->currentText(), selected);
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_WIDTH)->text(), QString::number(width));
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_HEIGHT)->text(), QString::number(height));
    }

    void choosingARowFillsTheFieldsAndCustomKeepsThem() {
        CPageSetupDlg dlg;
        dlg.Create();
        Choose(dlg, 16);  // B5
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_WIDTH)->text(), QStringLiteral("176"));
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_HEIGHT)->text(), QStringLiteral("250"));
        Choose(dlg, 17);  // Custom
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_WIDTH)->text(), QStringLiteral("176"));
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_HEIGHT)->text(), QStringLiteral("250"));
    }

    void okChecksAndStores_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::addColumn<bool>("heightFocused");
        QTest::newRow("typed over A4") << "300" << "297" << "" << false;
        QTest::newRow("lower bound") << "26" << "26" << "" << false;
        QTest::newRow("upper bound") << "1500" << "1500" << "" << false;
        QTest::newRow("width 25") << "25" << "297" << kRange << false;
        QTest::newRow("height 1501") << "210" << "1501" << kRange << false;
        QTest::newRow("huge") << "99999999999" << "297" << kRange << false;
        QTest::newRow("empty height") << "210" << "" << kInteger << true;
        QTest::newRow("empty both") << "" << "" << kInteger << true;
    }
    void okChecksAndStores() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, message);
        QFETCH(bool, heightFocused);
        CPageSetupDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        Field(dlg, IDC_EDIT_PAGE_WIDTH)->setText(width);
        Field(dlg, IDC_EDIT_PAGE_HEIGHT)->setText(height);
        MessageRecorder messages;
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_PAGE_OK))->click();
        if (message.isEmpty()) {
            QVERIFY(messages.m_shown.empty());
            QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
            QCOMPARE(QString::number(m_options.m_nPageWidth), width);
            QCOMPARE(QString::number(m_options.m_nPageHeight), height);
            QCOMPARE(dlg.m_comboPageSize->currentText(), QStringLiteral("A4"));  // typing keeps the row
        } else {
            QCOMPARE(messages.Texts(), QStringList{message});
            QVERIFY(dlg.isVisible());
            QCOMPARE(m_options.m_nPageWidth, 210);
            QCOMPARE(m_options.m_nPageHeight, 297);
            if (heightFocused) QCOMPARE(QApplication::focusWidget(), Field(dlg, IDC_EDIT_PAGE_HEIGHT));
        }
    }

    void enterInAFieldAcceptsLikeOk() {
        CPageSetupDlg dlg;
        dlg.Create();
        dlg.show();
        QLineEdit* width = Field(dlg, IDC_EDIT_PAGE_WIDTH);
        width->setFocus();
        width->setText(QStringLiteral("148"));
        QTest::keyClick(width, Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(m_options.m_nPageWidth, 148);
    }

    void cancelStoresNothingAndNextRunStartsFromSettings() {
        CPageSetupDlg dlg;
        dlg.Create();
        dlg.show();
        Field(dlg, IDC_EDIT_PAGE_WIDTH)->setText(QStringLiteral("100"));
        Choose(dlg, 0);
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(m_options.m_nPageWidth, 210);
        dlg.Create();  // the next opening
        QCOMPARE(Field(dlg, IDC_EDIT_PAGE_WIDTH)->text(), QStringLiteral("210"));
        QCOMPARE(dlg.m_comboPageSize->currentText(), QStringLiteral("A4"));
    }

    void cancelHasTheFocusWhenOpened() {
        CPageSetupDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(IDCANCEL));
    }

    void mainWindowRunsItModally() {
        auto main = OpenMainWindow();
        QVERIFY(main->m_pPageSetupDlg != nullptr);
        QVERIFY(!main->m_btnPageSetup->isVisible());
        QString title;
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                title = box->windowTitle();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        main->OnPageSetup();
        QCOMPARE(title, QStringLiteral("Page Setup"));
        g_pOptions = &m_options;  // the window's own settings object went with it
    }
};

std::unique_ptr<QObject> MakePageSetupTest() { return std::make_unique<PageSetupTest>(); }

#include "PageSetupTest.moc"
