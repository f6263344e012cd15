// SPDX-License-Identifier: GPL-3.0-or-later
// Window layout: the list grows with the window, the rows around it keep their places,
// the column split, Stop on Convert's place, no overlaps at any size or font, and a
// minimum size that fits small screens.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QTest>

#include "WindowTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/BookListView.h"
#include "ui/PageSetupDlg.h"

namespace {

// Maps the control's top left corner into the window's coordinates, so that controls with
// different parents can be compared. The window has to be an ancestor of the control, or the
// control itself, since QWidget::mapTo needs that.
QRect InWindow(const QWidget* control, const QWidget* window) {
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Visible controls of a window that overlap, leave the window, or cut their text off.
QStringList LayoutProblems(const QWidget* window) {
    QStringList problems;
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        bool insideView = false;
        // Goes up through all the parents and not just the nearest one: a view's header sections
        // or a cell widget can sit several levels below the view.
        for (QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
            insideView = insideView || qobject_cast<QAbstractItemView*>(p) || qobject_cast<QAbstractSpinBox*>(p);
        }
        if (insideView) continue;  // a view's header, a spin box's own edit
        // Plain containers are left out because they cover their own children and would be
        // reported as overlapping them.
        const bool leaf = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                          qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                          qobject_cast<QAbstractItemView*>(w) || qobject_cast<QProgressBar*>(w);
        // Hidden controls don't count. Stop and Convert share one place, and this lets them do so
        // as long as one of the two is hidden.
        if (leaf && w->isVisible()) controls << w;
    }
    const QRect client = window->rect();
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = InWindow(controls[i], window);
        // The name is only for the failure message. Controls without an accessible name go by
        // their class name.
        const QString name = controls[i]->accessibleName().isEmpty() ? controls[i]->metaObject()->className()
                                                                     : controls[i]->accessibleName();
        if (!client.contains(a)) problems << name + " outside";
        if (auto* label = qobject_cast<QLabel*>(controls[i]); label && !label->text().isEmpty()) {
            // A wrapped label is whole when all its lines fit its height.
            const bool cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                               : label->width() < label->fontMetrics().horizontalAdvance(label->text());
            if (cut) problems << name + " cut";
        }
        // The minimum size hint covers the button's text, so a narrower button can't show all of
        // it.
        if (auto* button = qobject_cast<QAbstractButton*>(controls[i])) {
            if (button->width() < button->minimumSizeHint().width()) problems << button->text() + " cut";
        }
        // Starting at i + 1 tests each pair once. Rectangles that merely touch don't intersect;
        // they have to share at least one pixel.
        for (int j = i + 1; j < controls.size(); ++j) {
            if (a.intersects(InWindow(controls[j], window)))
                problems << name + " overlaps " + controls[j]->metaObject()->className();
        }
    }
    return problems;
}

// Needs a window that is already laid out at its final size. A failed QCOMPARE or QVERIFY in here
// marks the test as failed but returns from this helper only, so the calling test goes on.
void CheckLayout(const CTomewrightDlg& dlg) {
    BookListView* list = dlg.m_listFiles;
    // QRect::right() is the last pixel inside the rectangle, hence the - 1 below. In a central
    // widget 700 wide, a list at 10 with a width of 680 has its right at 689, and 700 - 689 - 1
    // gives the same margin of 10.
    const QRect listRect = InWindow(list, &dlg);
    // The list takes the width between equal margins and all the height left over.
    QCOMPARE(listRect.left(), dlg.centralWidget()->width() - InWindow(list, dlg.centralWidget()).right() - 1);
    QVERIFY(listRect.bottom() < InWindow(dlg.m_labelFolder, &dlg).top());
    QVERIFY(InWindow(dlg.m_labelFolder, &dlg).bottom() <= InWindow(dlg.m_editFolder, &dlg).top());
    // The five columns have to fill the viewport exactly, with no gap and no sideways scrolling.
    // The viewport excludes a vertical scroll bar, so the sum must shrink when one appears.
    int sum = 0;
    for (int i = 0; i < 5; ++i) sum += list->columnWidth(i);
    QCOMPARE(sum, list->viewport()->width());
    // Comparing the joined list with an empty string makes a failure print all the problems at
    // once.
    QCOMPARE(LayoutProblems(&dlg).join(", "), QString());
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function, and again for each data row, so this runs
    // ahead of every window built below.
    void init() { ForgetSettings(); }

    void listGrowsAndTheRowsAroundItKeepTheirPlaces() {
        auto dlg = OpenMainWindow();
        const QSize small = dlg->size();
        const QRect list = InWindow(dlg->m_listFiles, dlg.get());
        const QRect add = InWindow(dlg->m_btnAdd, dlg.get()), convert = InWindow(dlg->m_btnConvert, dlg.get());
        const QRect edit = InWindow(dlg->m_editFolder, dlg.get()), open = InWindow(dlg->m_btnOpen, dlg.get());
        // Kept as a distance from the bottom edge, because the row's top itself moves when the
        // window grows.
        const int editToBottom = small.height() - edit.top();

        dlg->resize(small + QSize(300, 200));
        QCOMPARE(InWindow(dlg->m_listFiles, dlg.get()).size(), list.size() + QSize(300, 200));
        QCOMPARE(InWindow(dlg->m_btnAdd, dlg.get()), add);
        QCOMPARE(InWindow(dlg->m_btnConvert, dlg.get()), convert);
        // The bottom rows follow the bottom edge and keep their left places and widths.
        const QRect movedEdit = InWindow(dlg->m_editFolder, dlg.get());
        QCOMPARE(dlg->height() - movedEdit.top(), editToBottom);
        QCOMPARE(movedEdit.left(), edit.left());
        // The folder edit takes the extra width, and Open moves right by just that much: if the
        // edit gains 300 pixels, so does Open's left.
        QCOMPARE(InWindow(dlg->m_btnOpen, dlg.get()).left(), open.left() + movedEdit.width() - edit.width());
        CheckLayout(*dlg);
    }

    // The icons come from the SVG resources through Qt's icon engine: each one draws something.
    void buttonsAndWindowShowTheirIcons() {
        auto dlg = OpenMainWindow();
        // One pixel that isn't fully transparent is enough. An icon that fails to load gives a
        // null pixmap and so an image of 0 x 0; the loops then never run and the result is false.
        const auto drawn = [](const QIcon& icon) {
            const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) > 0) return true;
                }
            }
            return false;
        };
        for (QPushButton* button :
             {dlg->m_btnAdd, dlg->m_btnRemove, dlg->m_btnClear, dlg->m_btnConvert, dlg->m_btnStop}) {
            QVERIFY2(drawn(button->icon()), qPrintable(button->text()));
        }
        QVERIFY(drawn(dlg->windowIcon()));
        QVERIFY(drawn(dlg->m_hIcon));
    }

    void stopTakesConvertsPlace() {
        BookFolder books;
        auto dlg = OpenMainWindow();
        // Read while Convert is still showing, as the batch puts Stop there instead.
        const QRect convert = InWindow(dlg->m_btnConvert, dlg.get());
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("slow.mobi", "SLOW")});
        dlg->m_editFolder->setText(books.Path());
        // The path is set before the batch starts, but the file is written only after the checks
        // on Stop, so the job is still running while they are made.
        qputenv("TW_UI_GATE", (books.Path() + "/gate").toUtf8());
        dlg->OnConvert();
        // Qt's layouts react to shown and hidden widgets through posted events, which have to run
        // before Stop's position is read.
        QCoreApplication::processEvents();
        QVERIFY(dlg->m_btnStop->isVisible());
        QCOMPARE(InWindow(dlg->m_btnStop, dlg.get()).topLeft(), convert.topLeft());
        books.Write("gate");
        // Waits for the worker and for the buttons to change back, so the window isn't destroyed
        // in mid-batch.
        QVERIFY(WaitFor([&] { return !dlg->m_engine.IsWorkerActive() && dlg->m_btnConvert->isVisible(); }));
    }

    void smallerThanMinimumSnapsBack() {
        auto dlg = OpenMainWindow();
        const QSize minimum = dlg->MinimumWindowSize();
        QVERIFY(minimum.width() >= 670 && minimum.height() >= 400);
        // Width and height are held separately. With a minimum of 670 x 400, asking for 600 x 500
        // gives 670 x 500, and asking for 720 x 100 gives 720 x 400.
        dlg->resize(minimum.width() - 70, minimum.height() + 100);
        QCOMPARE(dlg->size(), QSize(minimum.width(), minimum.height() + 100));
        dlg->resize(minimum.width() + 50, 100);
        QCOMPARE(dlg->size(), QSize(minimum.width() + 50, minimum.height()));
    }

    void layoutHoldsAtEverySize_data() {
        QTest::addColumn<QSize>("size");  // empty: the minimum
        QTest::newRow("minimum") << QSize();
        QTest::newRow("1000 x 700") << QSize(1000, 700);
        // The height of 1 is raised to the minimum, which gives the lowest window at a large
        // width.
        QTest::newRow("wide and low") << QSize(1600, 1);
    }
    void layoutHoldsAtEverySize() {
        QFETCH(QSize, size);
        auto dlg = OpenMainWindow();
        // A default QSize is -1 x -1 and so not valid, which selects the minimum. The 1600 x 1 row
        // is valid and goes to resize as it is.
        dlg->resize(size.isValid() ? size : dlg->MinimumWindowSize());
        CheckLayout(*dlg);
    }

    void layoutHoldsMaximizedWithManyRowsAndASummary() {
        BookFolder books;
        QStringList paths;
        for (int i = 0; i < 60; ++i) paths << books.Write(QStringLiteral("%1.mobi").arg(i));
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, paths);  // enough rows for a vertical scroll bar
        // No batch runs here. The progress bar, summary and output button are shown by hand, since
        // the layout check skips whatever is hidden.
        dlg->m_progress->show();
        dlg->m_labelSummary->setText(QStringLiteral("60 converted, 0 with warnings, 0 failed, 0 kept"));
        dlg->m_labelSummary->show();
        dlg->m_btnShowOutput->show();
        CheckLayout(*dlg);
        dlg->showMaximized();
        // The window system may maximize the window some time after the call returns.
        QVERIFY(WaitFor([&] { return dlg->isMaximized(); }));
        CheckLayout(*dlg);
    }

    // The smallest window fits a 1366 x 768 screen scaled by 1.5 (910 x 512 logical pixels
    // less a frame), and fits the screen itself with a font half again or twice as large.
    void minimumFitsSmallScreens_data() {
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<QSize>("room");
        // Integer arithmetic from left to right: 1366 * 2 / 3 is 910 and 768 * 2 / 3 is 512,
        // leaving 890 x 472. Written as 2 / 3 * 1366 it would be 0.
        QTest::newRow("1.5x scale") << 1.0 << QSize(1366 * 2 / 3 - 20, 768 * 2 / 3 - 40);
        QTest::newRow("144 dpi font") << 1.5 << QSize(1366 - 20, 768 - 40);
        QTest::newRow("192 dpi font") << 2.0 << QSize(1366 - 20, 768 - 40);
    }
    void minimumFitsSmallScreens() {
        QFETCH(double, fontScale);
        QFETCH(QSize, room);
        CTomewrightDlg dlg;
        QFont font = dlg.font();
        // Scales the dialog's own font, which must be sized in points: pointSizeF() returns -1 for
        // a font sized in pixels.
        font.setPointSizeF(font.pointSizeF() * fontScale);
        dlg.setFont(font);
        dlg.show();
        // The window's minimum can lag behind the font change, so the test waits until the one in
        // force equals the computed one.
        QVERIFY(WaitFor([&] { return dlg.minimumSize() == dlg.MinimumWindowSize(); }));
        const QSize minimum = dlg.minimumSize();
        QVERIFY2(minimum.width() <= room.width() && minimum.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
        dlg.resize(minimum);
        CheckLayout(dlg);
    }

    // No text a batch leaves behind sets the window's minimum: long names and reasons in the
    // line under the list, the summary after a stop in a batch of 500, at 1x and with a font
    // half again as large. The window still fits the small screens, and nothing is cut.
    void minimumHoldsAfterAnyBatch_data() {
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<bool>("stopMany");
        QTest::addColumn<QSize>("room");
        const QSize scaled(1366 * 2 / 3 - 20, 768 * 2 / 3 - 40), screen(1366 - 20, 768 - 40);
        QTest::newRow("long names, 1x") << 1.0 << false << scaled;
        QTest::newRow("long names, 144 dpi font") << 1.5 << false << screen;
        QTest::newRow("stop in 500, 1x") << 1.0 << true << scaled;
        QTest::newRow("stop in 500, 144 dpi font") << 1.5 << true << screen;
    }
    void minimumHoldsAfterAnyBatch() {
        QFETCH(double, fontScale);
        QFETCH(bool, stopMany);
        QFETCH(QSize, room);
        BookFolder books, out;
        qputenv("TW_UI_GATE", (books.Path() + "/gate").toUtf8());
        CTomewrightDlg dlg;
        QFont font = dlg.font();
        font.setPointSizeF(font.pointSizeF() * fontScale);
        dlg.setFont(font);
        dlg.show();
        QVERIFY(WaitFor([&] { return dlg.minimumSize() == dlg.MinimumWindowSize(); }));
        // The baseline, taken with the scaled font but before any file is added.
        const QSize before = dlg.minimumSize();

        QStringList paths;
        if (stopMany) {
            // With this book in front, the loop adds book-001 to book-499, which makes 500.
            paths << books.Write("first.mobi", "SLOW");
            for (int i = 1; i < 500; ++i)
                paths << books.Write(QStringLiteral("book-%1.mobi").arg(i, 3, 10, QLatin1Char('0')));
        } else {
            // Names with no space to break at, far wider than the window.
            paths << books.Write(QString(200, QLatin1Char('d')) + ".mobi", "DRM")
                  << books.Write(QString(120, QLatin1Char('f')) + "-" + QString(120, QLatin1Char('g')) + ".mobi",
                                 "FAIL")
                  << books.Write("fine.mobi");
        }
        MessageRecorder messages;
        AddThroughDialog(dlg, paths);
        dlg.m_editFolder->setText(out.Path());
        // One job at a time, so the slow first book holds up the other 499 and the summary's
        // counts come out the same on every run.
        dlg.m_spinJobs->setValue(1);
        dlg.OnConvert();
        if (stopMany) {
            // Stopping only makes sense once the first book is under way.
            QVERIFY(WaitFor([&] { return dlg.m_model->StatusText(0) == QStringLiteral("Running..."); }));
            // The answer has to be in place before OnStop, and the gate opens only after it; an
            // earlier gate would let the first book go on before the stop.
            messages.AnswerNext(QMessageBox::Yes);
            dlg.OnStop();
            books.Write("gate");
        }
        QVERIFY(WaitFor([&] { return !dlg.m_engine.IsWorkerActive() && dlg.m_btnConvert->isVisible(); }));
        if (stopMany)
            QCOMPARE(dlg.m_labelSummary->text(),
                     QStringLiteral("0 converted, 0 with warnings, 0 failed, 0 kept, 500 stopped"));
        QCoreApplication::processEvents();
        QVERIFY(WaitFor([&] { return dlg.minimumSize() == dlg.MinimumWindowSize(); }));
        // Only the width must be unchanged. The height may differ, as long as it fits the room.
        QCOMPARE(dlg.minimumSize().width(), before.width());
        const QSize minimum = dlg.minimumSize();
        QVERIFY2(minimum.width() <= room.width() && minimum.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
        // The longest line under the list, at the smallest window.
        dlg.m_listFiles->setCurrentIndex(dlg.m_model->index(0, 0));
        dlg.resize(minimum);
        QCoreApplication::processEvents();
        // The layout check passes over labels without text, so an empty line here would prove
        // nothing.
        QVERIFY(!dlg.m_labelRowStatus->text().isEmpty());
        CheckLayout(dlg);
        // The environment belongs to the whole process, so the variable would otherwise outlast
        // this test.
        qunsetenv("TW_UI_GATE");
    }

    void dialogsFitTheirTexts_data() {
        QTest::addColumn<int>("pointSize");
        for (const int size : {7, 9, 16}) QTest::addRow("%dpt", size) << size;
    }
    void dialogsFitTheirTexts() {
        QFETCH(int, pointSize);
        CAboutDlg about;
        CPageSetupDlg pageSetup;
        // The casts give both pointers one type, which the braced list needs for the loop to
        // compile.
        for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&pageSetup)}) {
            QFont font = dialog->font();
            font.setPointSize(pointSize);
            dialog->setFont(font);
            dialog->show();
            // Lets the new font and the layout take effect before the controls are measured.
            QCoreApplication::processEvents();
            QCOMPARE(LayoutProblems(dialog).join(", "), QString());
            dialog->hide();
        }
    }

    void emptyListShowsTheKeyboardFocus() {
        auto dlg = OpenMainWindow();
        // A widget reports keyboard focus only while its window is the active one.
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        // Focus starts on another control, so the first picture shows the list without it.
        dlg->m_btnAdd->setFocus();
        const QImage unfocused = dlg->m_listFiles->viewport()->grab().toImage();
        dlg->m_listFiles->setFocus(Qt::TabFocusReason);
        QVERIFY(dlg->m_listFiles->hasFocus());
        // Both pictures are of the viewport alone, so a change in the frame around the list
        // wouldn't count: the empty area itself has to look different.
        const QImage focused = dlg->m_listFiles->viewport()->grab().toImage();
        QVERIFY(unfocused != focused);
    }
};

// The class is defined in this .cpp, so the caller gets it as a plain QObject, which it then owns.
std::unique_ptr<QObject> MakeLayoutTest() { return std::make_unique<LayoutTest>(); }

#include "LayoutTest.moc"
