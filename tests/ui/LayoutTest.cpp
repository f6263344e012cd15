// Window layout: template positions in dialog units, the minimum size, the bottom rows'
// offsets, the column split, Stop on Convert's place, and no overlaps at any size or font.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "TestSupport.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "ui/DialogUnits.h"

namespace {

// Visible controls that overlap or leave the client area, as readable text.
QStringList LayoutProblems(const CTomewrightDlg& dlg) {
    QStringList problems;
    QList<QWidget*> controls;
    for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible()) controls << w;
    }
    const QRect client = dlg.rect();
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = controls[i]->geometry();
        if (!client.contains(a)) problems << QStringLiteral("%1 outside").arg(controls[i]->metaObject()->className());
        for (int j = i + 1; j < controls.size(); ++j) {
            if (a.intersects(controls[j]->geometry())) {
                problems << QStringLiteral("%1 overlaps %2")
                                .arg(controls[i]->metaObject()->className(), controls[j]->metaObject()->className());
            }
        }
    }
    return problems;
}

void CheckLayout(const CTomewrightDlg& dlg) {
    const int cx = dlg.width(), cy = dlg.height();
    const QRect list = dlg.m_listFiles->geometry();
    QCOMPARE(list.width(), cx - 2 * list.left());
    QCOMPARE(list.height(), cy - dlg.ListHeightReserve());
    QCOMPARE(dlg.GetDlgItem(IDC_EDIT_FOLDER)->y(), cy - dlg.EditOffset());
    QCOMPARE(dlg.m_btnBrowse->y(), cy - dlg.ButtonOffset());
    QCOMPARE(dlg.m_btnOpen->y(), cy - dlg.ButtonOffset());
    QCOMPARE(dlg.m_btnPageSetup->y(), cy - dlg.ButtonOffset());
    QCOMPARE(dlg.GetStaticControls().front()->y(), cy - dlg.LabelOffset());
    QCOMPARE(dlg.m_btnStop->geometry(), dlg.m_btnConvert->geometry());
    int sum = 0;
    for (int i = 0; i < 5; ++i) sum += dlg.m_listFiles->columnWidth(i);
    QCOMPARE(sum, dlg.m_listFiles->viewport()->width());
    QCOMPARE(LayoutProblems(dlg), QStringList());
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }

    void mulDivRounds_data() {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("result");
        QTest::newRow("exact") << 8 << 6 << 4 << 12;
        QTest::newRow("half rounds up") << 7 << 6 << 4 << 11;  // 10.5
        QTest::newRow("below half") << 5 << 13 << 8 << 8;      // 8.125
        QTest::newRow("negative") << -7 << 6 << 4 << -11;
        QTest::newRow("divide by zero") << 5 << 5 << 0 << 0;
    }
    void mulDivRounds() {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, result);
        QCOMPARE(MulDiv(a, b, c), result);
    }

    void controlsStandWhereTheTemplateSays() {
        auto dlg = OpenMainWindow();
        const BaseUnits units = dlg->GetBaseUnits();
        QVERIFY(units.x > 0 && units.y > 0);
        QCOMPARE(dlg->m_btnAdd->geometry(), DluToPixels(7, 7, 57, 19, units));
        QCOMPARE(dlg->m_btnConvert->geometry(), DluToPixels(184, 7, 57, 19, units));
        QCOMPARE(dlg->m_listFiles->pos(), DluToPixels(7, 29, 457, 124, units).topLeft());
        const QRect edit = DluToPixels(15, 173, 266, 14, units);
        QCOMPARE(dlg->GetDlgItem(IDC_EDIT_FOLDER)->x(), edit.x());
        QCOMPARE(dlg->GetDlgItem(IDC_EDIT_FOLDER)->size(), edit.size());
    }

    void smallerThanMinimumSnapsBack() {
        auto dlg = OpenMainWindow();
        const QSize minimum = dlg->MinimumWindowSize();
        // The minimum is the outer size, frame included.
        const QSize frame = dlg->frameGeometry().size() - dlg->size();
        dlg->resize(minimum.width() - 70, minimum.height() + 100);
        QCOMPARE(dlg->frameGeometry().size(), QSize(minimum.width(), minimum.height() + 100 + frame.height()));
        dlg->resize(minimum.width() + 50, 100);
        QCOMPARE(dlg->frameGeometry().size(), QSize(minimum.width() + 50 + frame.width(), minimum.height()));
    }

    void layoutHoldsAtEverySize_data() {
        QTest::addColumn<QSize>("size");  // empty: the minimum
        QTest::newRow("minimum") << QSize();
        QTest::newRow("1000 x 700") << QSize(1000, 700);
        QTest::newRow("wide and low") << QSize(1600, 1);
    }
    void layoutHoldsAtEverySize() {
        QFETCH(QSize, size);
        auto dlg = OpenMainWindow();
        dlg->resize(size.isValid() ? size : dlg->MinimumWindowSize());
        CheckLayout(*dlg);
    }

    void layoutHoldsMaximizedAndWithManyRows() {
        BookFolder books;
        QStringList paths;
        for (int i = 0; i < 60; ++i) paths << books.Write(QStringLiteral("%1.mobi").arg(i));
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, paths);  // enough rows for a vertical scroll bar
        CheckLayout(*dlg);
        dlg->showMaximized();
        QVERIFY(WaitFor([&] { return dlg->isMaximized(); }));
        CheckLayout(*dlg);
    }

    void staticTextsAreNotCutOff_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("pointSize");
        for (const int size : {7, 9, 16}) {
            QTest::addRow("main window %dpt", size) << IDD_TOMEWRIGHT_DIALOG << size;
            QTest::addRow("About box %dpt", size) << IDD_ABOUTBOX << size;
            QTest::addRow("Page Setup %dpt", size) << IDD_PAGE_SETUP << size;
        }
    }
    void staticTextsAreNotCutOff() {
        QFETCH(int, templateId);
        QFETCH(int, pointSize);
        CDialogEx dlg(templateId);
        QFont font = dlg.font();
        font.setPointSize(pointSize);
        dlg.setFont(font);
        dlg.Create();
        QVERIFY(!dlg.GetStaticControls().empty());
        for (QWidget* control : dlg.GetStaticControls()) {
            auto* label = qobject_cast<QLabel*>(control);
            QVERIFY(label != nullptr);
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(label->text()));
            QVERIFY2(dlg.rect().contains(label->geometry()), qPrintable(label->text()));
        }
    }

    void offsetsFollowTheDialogFont_data() {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("small") << 7;
        QTest::newRow("large") << 16;
    }
    void offsetsFollowTheDialogFont() {
        QFETCH(int, pointSize);
        CTomewrightDlg dlg;
        QFont font = dlg.font();
        font.setPointSize(pointSize);
        dlg.setFont(font);
        dlg.Create();
        dlg.show();
        const BaseUnits units = GetDialogBaseUnits(font);
        QCOMPARE(dlg.MinimumWindowSize(), QSize(MulDiv(670, units.x, 6), MulDiv(400, units.y, 13)));
        QCOMPARE(dlg.ListHeightReserve(), MulDiv(113, units.y, 13));
        dlg.resize(dlg.MinimumWindowSize());
        CheckLayout(dlg);
        dlg.resize(dlg.MinimumWindowSize() * 2);
        CheckLayout(dlg);
    }
};

std::unique_ptr<QObject> MakeLayoutTest() { return std::make_unique<LayoutTest>(); }

#include "LayoutTest.moc"
