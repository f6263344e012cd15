// SPDX-License-Identifier: GPL-3.0-or-later
// The Page Setup dialog: its list, the spin boxes, the integer check, and storing.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "WindowTestSupport.h"
#include "settings/Options.h"
#include "ui/PageSetupDlg.h"

namespace {
// The dialog's whole message texts; okChecksAndStores compares them for equality, so a change of
// wording in the dialog has to be made here too.
const QString kInteger = QStringLiteral("Enter an integer.");
const QString kRange = QStringLiteral("The measurement must be between 26mm and 1500mm.");

// Replaces what the field shows, as typing would.
void Type(QSpinBox* spin, const QString& text) {
    // QSpinBox gives outside code no access to its line edit, so it is looked up as a child
    // object.
    QLineEdit* edit = spin->findChild<QLineEdit*>();
    edit->selectAll();
    // An empty text ends here with an empty field, a state that setValue() could not produce.
    edit->del();
    // Real key clicks pass through the spin box's own validation, which drops what it does not
    // accept. Setting the line edit's text directly would skip that, and the rows about letters
    // and excess digits would test nothing.
    if (!text.isEmpty()) QTest::keyClicks(spin, text);
}
}  // namespace

// Each test runs the dialog against m_options, which init() installs as the global options object
// and cleanup() takes out again. What the dialog stores is therefore read back from m_options.
class PageSetupTest : public QObject {
    Q_OBJECT
private:
    COptions m_options;
    // What g_pOptions held before the test; only kept for cleanup(), not owned.
    COptions* m_saved = nullptr;

    // Chooses a row as a user would. setCurrentIndex() alone does not emit activated(), which Qt
    // keeps for choices made by the user, so the signal is sent by hand after the index is in
    // place.
    void Choose(CPageSetupDlg& dlg, int index) {
        dlg.m_comboPageSize->setCurrentIndex(index);
        emit dlg.m_comboPageSize->activated(index);
    }

private slots:
    void init() {
        m_saved = g_pOptions;
        g_pOptions = &m_options;
        // One m_options serves the whole group and accepted dialogs write to it, so the size goes
        // back to A4 before every test and every data row.
        m_options.m_nPageWidth = 210;
        m_options.m_nPageHeight = 297;
    }
    // Qt Test calls this after a failed check too, so the global pointer does not stay on this
    // object's member once the group is gone.
    void cleanup() { g_pOptions = m_saved; }

    void listShowsStoredSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("shownWidth");
        QTest::newRow("A4") << 210 << 297 << "A4" << 210;
        // A row matches only with width and height in its own order: 297 x 210 is A4 turned round
        // and counts as Custom.
        QTest::newRow("landscape A4") << 297 << 210 << "Custom" << 297;
        QTest::newRow("A5") << 148 << 210 << "A5" << 148;
        // The match is exact: one millimetre less than A5's 148 already gives Custom.
        QTest::newRow("near A5") << 147 << 210 << "Custom" << 147;
        QTest::newRow("A10") << 26 << 37 << "A10" << 26;
        // The spin box holds only sizes that can be accepted.
        QTest::newRow("out of range") << 5000 << 297 << "Custom" << 1500;
    }
    void listShowsStoredSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, selected);
        QFETCH(int, shownWidth);
        m_options.m_nPageWidth = width;
        m_options.m_nPageHeight = height;
        // The stored size has to be set before the dialog is built and shown, since that is when
        // the fields are filled from it.
        CPageSetupDlg dlg;
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Page Setup"));
        QStringList items;
        for (int i = 0; i < dlg.m_comboPageSize->count(); ++i) items << dlg.m_comboPageSize->itemText(i);
        // The order matters beyond looks, because other tests choose rows by index: A0 to A10 are
        // 0 to 10, B0 to B5 are 11 to 16, and Custom is 17.
        QCOMPARE(items, (QStringList{"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "B0", "B1",
                                     "B2", "B3", "B4", "B5", "Custom"}));
        QCOMPARE(dlg.m_comboPageSize->currentText(), selected);
        QCOMPARE(dlg.m_spinWidth->value(), shownWidth);
        QCOMPARE(dlg.m_spinHeight->value(), height);
        QCOMPARE(dlg.m_spinWidth->minimum(), 26);
        QCOMPARE(dlg.m_spinWidth->maximum(), 1500);
    }

    void choosingARowFillsTheFieldsAndCustomKeepsThem() {
        CPageSetupDlg dlg;
        dlg.show();
        Choose(dlg, 16);  // B5
        QCOMPARE(dlg.m_spinWidth->value(), 176);
        QCOMPARE(dlg.m_spinHeight->value(), 250);
        // Custom has no size of its own, so the 176 x 250 that B5 filled in has to stay.
        Choose(dlg, 17);  // Custom
        QCOMPARE(dlg.m_spinWidth->value(), 176);
        QCOMPARE(dlg.m_spinHeight->value(), 250);
    }

    // The fields are typed over the A4 that init() stores. An accepted row gives the size to be
    // stored; a refused one gives the message and leaves 210 x 297 in the options.
    void okChecksAndStores_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<int>("storedWidth");  // 0: refused
        QTest::addColumn<int>("storedHeight");
        QTest::addColumn<bool>("heightFocused");
        QTest::addColumn<QString>("message");  // when refused
        QTest::newRow("typed over A4") << "300"
                                       << "297" << 300 << 297 << false << QString();
        QTest::newRow("lower bound") << "26"
                                     << "26" << 26 << 26 << false << QString();
        QTest::newRow("upper bound") << "1500"
                                     << "1500" << 1500 << 1500 << false << QString();
        QTest::newRow("letters are not taken") << "2x1y0"
                                               << "297" << 210 << 297 << false << QString();
        // With a maximum of 1500, the keys build 9, 99 and 999; a fourth 9 would make 9999, so it
        // and the fifth are dropped and 999 is stored.
        QTest::newRow("too many digits stop at the range") << "99999"
                                                           << "297" << 999 << 297 << false << QString();
        QTest::newRow("empty height") << "210"
                                      << "" << 0 << 0 << true << kInteger;
        QTest::newRow("width below the range") << "20"
                                               << "297" << 0 << 0 << false << kRange;
        // An empty field outranks one that is out of range: the 20 alone would give the range
        // message, but only the integer message is expected.
        QTest::newRow("height below, width empty") << ""
                                                   << "20" << 0 << 0 << false << kInteger;
        // With both fields empty there is still one message, and the focus goes to the height.
        QTest::newRow("empty both") << ""
                                    << "" << 0 << 0 << true << kInteger;
    }
    void okChecksAndStores() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(int, storedWidth);
        QFETCH(int, storedHeight);
        QFETCH(bool, heightFocused);
        QFETCH(QString, message);
        CPageSetupDlg dlg;
        dlg.show();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus check below depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        Type(dlg.m_spinWidth, width);
        Type(dlg.m_spinHeight, height);
        // Installed before the click, so that a refusal is recorded and answered at once instead
        // of opening a box that waits for a user.
        MessageRecorder messages;
        dlg.m_btnOk->click();
        if (storedWidth != 0) {
            QVERIFY(messages.m_shown.empty());
            QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
            QCOMPARE(m_options.m_nPageWidth, storedWidth);
            QCOMPARE(m_options.m_nPageHeight, storedHeight);
            QCOMPARE(dlg.m_comboPageSize->currentText(), QStringLiteral("A4"));  // typing keeps the row
        } else {
            // Comparing the whole list also proves that no second message followed the first.
            QCOMPARE(messages.Texts(), QStringList{message});
            QVERIFY(dlg.isVisible());
            QCOMPARE(m_options.m_nPageWidth, 210);
            QCOMPARE(m_options.m_nPageHeight, 297);
            QWidget* focus = QApplication::focusWidget();
            // The focus may be reported on the spin box or on the line edit inside it. Rows with
            // heightFocused false make no statement about the focus.
            if (heightFocused) QVERIFY(focus == dlg.m_spinHeight || focus->parentWidget() == dlg.m_spinHeight);
        }
    }

    void enterInAFieldAcceptsLikeOk() {
        CPageSetupDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.m_spinWidth->setFocus();
        Type(dlg.m_spinWidth, QStringLiteral("148"));
        // Only the width was typed, so Return has to commit the 148 and accept the dialog in one
        // step.
        QTest::keyClick(dlg.m_spinWidth, Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(m_options.m_nPageWidth, 148);
    }

    void cancelStoresNothingAndNextRunStartsFromSettings() {
        CPageSetupDlg dlg;
        dlg.show();
        dlg.m_spinWidth->setValue(100);
        // Follows a changed field with a chosen row, so that Cancel has both kinds of change to
        // discard.
        Choose(dlg, 0);
        dlg.m_btnCancel->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(m_options.m_nPageWidth, 210);
        // The same dialog object is shown again, which proves that the fields are reloaded on
        // showing and not just on construction.
        dlg.show();  // the next opening
        QCOMPARE(dlg.m_spinWidth->value(), 210);
        QCOMPARE(dlg.m_comboPageSize->currentText(), QStringLiteral("A4"));
    }

    void cancelHasTheFocusWhenOpened() {
        CPageSetupDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.m_btnCancel));
    }

    void mainWindowRunsItModally() {
        auto main = OpenMainWindow();
        QVERIFY(main->m_pPageSetupDlg != nullptr);
        QVERIFY(!main->m_btnPageSetup->isVisible());
        QString title;
        // OnPageSetup() does not return until the dialog closes. The timer is therefore queued
        // first and fires inside the dialog's own event loop, where it notes the title and presses
        // Escape. Were no modal window up, title would stay empty and the comparison below would
        // fail.
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                title = box->windowTitle();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        main->OnPageSetup();
        QCOMPARE(title, QStringLiteral("Page Setup"));
        main.reset();
        g_pOptions = &m_options;  // the window's own settings object went with it
    }
};

// TestGroups.cpp declares this function itself, without a header, so a new name here must be
// repeated there.
std::unique_ptr<QObject> MakePageSetupTest() { return std::make_unique<PageSetupTest>(); }

#include "PageSetupTest.moc"
