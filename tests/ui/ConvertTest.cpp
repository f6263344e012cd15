// SPDX-License-Identifier: GPL-3.0-or-later
// Convert and Stop through the real converter with stand-in tools (core/ beside this test):
// the Status texts in order, progress and summary, the layouts, the questions, the folder
// check before a batch, and closing during a batch.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "WindowTestSupport.h"
#include "tests/support/StandInEpub.h"
#include "settings/Options.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/QtProfileStore.h"

namespace {

const QString kStopQuestion = QStringLiteral("Are you sure that you want to stop?");
const QString kQuitQuestion = QStringLiteral("Stop converting and quit?");
const QString kStopped = QStringLiteral("The converting stopped.");
// The answers to the question about an existing output file.
constexpr QMessageBox::StandardButton kReplace = QMessageBox::Yes, kReplaceAll = QMessageBox::YesToAll,
                                      kKeep = QMessageBox::No, kKeepAll = QMessageBox::NoToAll;
using Answers = QList<QMessageBox::StandardButton>;

QString ReplaceQuestion(const QString& output) {
    return "'" + output + "' already exists.\nDo you want to replace it?";
}

// Records every new Status text of a row, in order, as "row:text".
class StatusLog : public QObject {
public:
    explicit StatusLog(const CTomewrightDlg& dlg) {
        for (int row = 0; row < RowCount(dlg); ++row) m_last[row] = Cell(dlg, row, 4);
        connect(dlg.m_model, &QAbstractItemModel::dataChanged, this,
                [this, &dlg](const QModelIndex& from, const QModelIndex& to) {
                    if (from.column() > 4 || to.column() < 4) return;
                    for (int row = from.row(); row <= to.row(); ++row) {
                        const QString text = Cell(dlg, row, 4);
                        if (m_last[row] == text) continue;
                        m_last[row] = text;
                        m_changes << QStringLiteral("%1:%2").arg(row).arg(text);
                    }
                });
    }
    // The changes other than to "Waiting".
    QStringList Progress() const {
        QStringList progress;
        for (const QString& change : m_changes) {
            if (!change.endsWith(QStringLiteral(":Waiting"))) progress << change;
        }
        return progress;
    }
    QStringList m_changes;

private:
    std::map<int, QString> m_last;
};

bool AllOnUiThread(const MessageRecorder& messages) {
    return std::all_of(messages.m_shown.begin(), messages.m_shown.end(),
                       [](const ShownMessage& m) { return m.onUiThread; });
}

bool IsIdle(const CTomewrightDlg& dlg) {
    return dlg.m_btnAdd->isEnabled() && dlg.m_btnRemove->isEnabled() && dlg.m_btnClear->isEnabled() &&
           dlg.m_btnBrowse->isEnabled() && dlg.m_btnOpen->isEnabled() && dlg.m_editFolder->isEnabled() &&
           dlg.m_btnPageSetup->isEnabled() && dlg.m_spinJobs->isEnabled() && dlg.m_btnConvert->isVisible() &&
           !dlg.m_btnStop->isVisible();
}

bool IsRunningLayout(const CTomewrightDlg& dlg) {
    return !dlg.m_btnAdd->isEnabled() && !dlg.m_btnRemove->isEnabled() && !dlg.m_btnClear->isEnabled() &&
           !dlg.m_btnBrowse->isEnabled() && !dlg.m_btnOpen->isEnabled() && !dlg.m_editFolder->isEnabled() &&
           !dlg.m_btnPageSetup->isEnabled() && !dlg.m_spinJobs->isEnabled() && !dlg.m_btnConvert->isVisible() &&
           dlg.m_btnStop->isVisible();
}

// The output folder and how many books go at once (1: one after the other, in order).
void Prepare(CTomewrightDlg& dlg, const QString& folder, int parallel = 1) {
    dlg.m_editFolder->setText(folder);
    dlg.m_spinJobs->setValue(parallel);
}

// Adds the books through the Add command and converts them into folder.
void StartBatch(CTomewrightDlg& dlg, const QStringList& books, const QString& folder, int parallel = 1) {
    AddThroughDialog(dlg, books);
    Prepare(dlg, folder, parallel);
    dlg.OnConvert();
}

bool WaitForBatchEnd(CTomewrightDlg& dlg) {
    return WaitFor([&] { return !dlg.m_engine.IsWorkerActive() && IsIdle(dlg); });
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page the stand-in Pdf2Epub put into its EPUB.
QByteArray StandInEpubPage(const QString& path) {
    return QByteArray::fromStdString(testsupport::StandInEpubPage(path.toStdString()));
}

}  // namespace

class ConvertTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_gateDir;
    QString Gate() const { return m_gateDir.filePath(QStringLiteral("open")); }
    void OpenGate() {
        QFile gate(Gate());
        QVERIFY(gate.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase() { qputenv("TW_UI_GATE", Gate().toUtf8()); }
    void init() {
        ForgetSettings();
        QFile::remove(Gate());
    }
    void cleanup() { OpenGate(); }  // no stand-in is left waiting

    // Nothing starts, and nothing is converted, when the list or the folder is not fit.
    void convertRefusesBeforeTheFirstBook_data() {
        QTest::addColumn<QString>("folder");  // "<file>", "<unwritable>", "<missing>", or as is
        QTest::addColumn<bool>("withBooks");
        QTest::addColumn<QStringList>("texts");
        const QString missing = QStringLiteral("The output folder doesn't exist.");
        QTest::newRow("empty list") << "<missing>" << false << QStringList{"Please add source files."};
        QTest::newRow("missing, not created")
            << "<missing>" << true << QStringList{missing + "\nDo you want to create it?"};
        // A file of that name has a message of its own: "doesn't exist" would send the person looking.
        QTest::newRow("names a file") << "<file>" << true
                                      << QStringList{"The output folder '<file>' is a file, not a folder."};
        QTest::newRow("empty text") << "" << true << QStringList{missing};
        QTest::newRow("cannot be written")
            << "<unwritable>" << true << QStringList{"The output folder cannot be written: Permission denied."};
    }
    void convertRefusesBeforeTheFirstBook() {
        QFETCH(QString, folder);
        QFETCH(bool, withBooks);
        QFETCH(QStringList, texts);
        BookFolder books, out;
        if (folder == "<file>") {
            folder = books.Write("plain-file");
            texts.replaceInStrings(QStringLiteral("<file>"), folder);
        }
        if (folder == "<missing>") folder = out.Path() + "/missing";
        if (folder == "<unwritable>") {
            // Permissions do not hold root back; the kernel's own folder does.
            folder = out.Path() + "/read-only";
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            if (::geteuid() == 0) folder = QStringLiteral("/sys");
        }
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        if (withBooks) AddThroughDialog(*dlg, {books.Write("a.mobi")});
        Prepare(*dlg, folder);
        dlg->OnConvert();
        QCOMPARE(messages.Texts(), texts);
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_NONE));
        QVERIFY(IsIdle(*dlg));
        QVERIFY(!QFileInfo::exists(out.Path() + "/missing"));
        QCOMPARE(Column(*dlg, 4), withBooks ? QStringList{""} : QStringList{});
    }

    void missingFolderIsCreatedWhenAccepted() {
        BookFolder books, out;
        const QString folder = out.Path() + "/new/books";
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "a")});
        Prepare(*dlg, folder);
        messages.AnswerNext(QMessageBox::Yes);
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(Column(*dlg, 4), QStringList{"Finished"});
        QVERIFY(QFileInfo::exists(folder + "/a.epub"));
    }

    void wholeBatchShowsEveryStatusProgressAndSummary() {
        BookFolder books, out;
        // The last book fails: the idle layout must come back all the same.
        const QStringList paths = {books.Write("one.mobi", "first book"), books.Write("three.MOBI", "third book"),
                                   books.Write("two.mobi", "FAIL here")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        Prepare(*dlg, out.Path());
        g_pOptions->m_nPageWidth = 148;
        g_pOptions->m_nPageHeight = 210;
        StatusLog log(*dlg);

        QStringList progress;
        connect(dlg->m_progress, &QProgressBar::valueChanged, dlg.get(), [&] { progress << dlg->m_progress->text(); });
        dlg->OnConvert();
        QVERIFY(IsRunningLayout(*dlg));
        QVERIFY(dlg->m_progress->isVisible());
        QCOMPARE(dlg->m_engine.GetParallelJobs(), 1);
        QVERIFY(WaitForBatchEnd(*dlg));

        QCOMPARE(log.m_changes.mid(0, 3), (QStringList{"0:Waiting", "1:Waiting", "2:Waiting"}));
        QCOMPARE(log.Progress(), (QStringList{"0:Running...", "0:Finished", "1:Running...", "1:Finished",
                                              "2:Running...", "2:Failed: the PDF could not be turned into an EPUB"}));
        QCOMPARE(progress, (QStringList{"0 of 3", "1 of 3", "2 of 3", "3 of 3"}));
        QCOMPARE(dlg->m_labelSummary->text(), QStringLiteral("2 converted, 2 with warnings, 1 failed, 0 kept"));
        QVERIFY(dlg->m_labelSummary->isVisible() && dlg->m_btnShowOutput->isVisible());
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_FINISHED));
        QCOMPARE(StandInEpubPage(out.Path() + "/one.epub"), QByteArray("first bookpage 148 x 210\n"));
        QVERIFY(!QFile::exists(out.Path() + "/two.epub"));
        QVERIFY(QFile::exists(out.Path() + "/three.epub"));

        // The summary's button shows the batch's folder, whatever the field says now.
        QStringList opened;
        dlg->m_pfnOpenFolder = [&](const QString& folder) { opened << folder; };
        dlg->m_editFolder->setText(QStringLiteral("/elsewhere"));
        dlg->m_btnShowOutput->click();
        QCOMPARE(opened, QStringList{out.Path()});
    }

    // A failed row says why in the row itself: in its text, to a screen reader, and when
    // copied; a row converted again loses the old reason.
    void failedRowsShowTheirReason() {
        BookFolder books, out;
        const QString drmBook = books.Write("a.mobi", "DRM book");
        const QStringList paths = {drmBook, books.Write("b.mobi", "FAIL here"), books.Write("c.mobi", "fine")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, paths, out.Path(), 0);
        QVERIFY(WaitForBatchEnd(*dlg));

        const QStringList shown = {"Failed: the book is DRM-protected",
                                   "Failed: the PDF could not be turned into an EPUB", "Finished"};
        QCOMPARE(Column(*dlg, 4), shown);
        // The stand-in's output is no EPUB: the finished book has a warning, which a screen
        // reader hears with its status.
        QCOMPARE(Column(*dlg, 4, Qt::AccessibleTextRole),
                 (QStringList{shown[0], shown[1], "Finished, with a warning"}));
        const QStringList tips = Column(*dlg, 4, Qt::ToolTipRole);
        QCOMPARE(tips.mid(0, 2),
                 (QStringList{"the book is DRM-protected", "the PDF could not be turned into an EPUB"}));
        QVERIFY2(tips[2].startsWith("Warning: "), qPrintable(tips[2]));
        dlg->m_listFiles->selectAll();
        dlg->m_listFiles->setFocus();
        QTest::keyClick(dlg->m_listFiles, Qt::Key_C, Qt::ControlModifier);
        const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 3);
        QCOMPARE(copied[0], "1\ta.mobi\t0\t" + books.Path() + "\tFailed: the book is DRM-protected");
        // A finished row is copied with what the check found, not only "Finished".
        const QString detail = dlg->m_model->data(dlg->m_model->index(2, 4), Qt::ToolTipRole).toString().mid(9);
        QVERIFY(!detail.isEmpty());
        QCOMPARE(copied[2], "3\tc.mobi\t0\t" + books.Path() + "\tFinished with a warning: " + detail);

        books.Write("a.mobi", "readable now");
        messages.AnswerNext(kReplace);  // c.epub exists: replace it
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(Column(*dlg, 4),
                 (QStringList{"Finished", "Failed: the PDF could not be turned into an EPUB", "Finished"}));
        // The old reason has gone; the tooltip gives the check's warning instead.
        const QStringList again = Column(*dlg, 4, Qt::ToolTipRole);
        QCOMPARE(again[1], QStringLiteral("the PDF could not be turned into an EPUB"));
        QVERIFY2(again[0].startsWith("Warning: ") && !again[0].contains("DRM"), qPrintable(again[0]));
    }

    // Every row says "Waiting" as soon as a second batch starts, and a kept book says so.
    void secondBatchResetsEveryRowAndAsksBeforeReplacing() {
        BookFolder books, out;
        const QStringList paths = {books.Write("one.mobi", "first"), books.Write("two.mobi", "second"),
                                   books.Write("three.mobi", "FAIL")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, paths, out.Path());
        QVERIFY(WaitForBatchEnd(*dlg));
        QVERIFY(messages.m_shown.empty());

        out.Write("two.epub", "keep me");
        messages.AnswerNext(kReplace);  // one.epub
        messages.AnswerNext(kKeep);     // two.epub
        StatusLog log(*dlg);
        dlg->OnConvert();
        QCOMPARE(Column(*dlg, 4), (QStringList{"Waiting", "Waiting", "Waiting"}));
        QCOMPARE(dlg->m_progress->text(), QStringLiteral("0 of 3"));
        QVERIFY(WaitForBatchEnd(*dlg));

        QCOMPARE(messages.Texts(),
                 (QStringList{ReplaceQuestion(out.Path() + "/one.epub"), ReplaceQuestion(out.Path() + "/two.epub")}));
        QCOMPARE(messages.m_shown[0].buttons, REPLACE_KEEP_ALL);
        QVERIFY(AllOnUiThread(messages));
        QCOMPARE(log.Progress(), (QStringList{"0:Running...", "0:Finished", "1:Running...", "1:Kept", "2:Running...",
                                              "2:Failed: the PDF could not be turned into an EPUB"}));
        QCOMPARE(dlg->m_labelSummary->text(), QStringLiteral("1 converted, 1 with warnings, 1 failed, 1 kept"));
        QCOMPARE(StandInEpubPage(out.Path() + "/one.epub"), QByteArray("firstpage 210 x 297\n"));
        QCOMPARE(ReadAll(out.Path() + "/two.epub"), QByteArray("keep me"));
    }

    void replaceAllAnswersTheRestOfTheBatch_data() {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("Replace All") << Answers{kReplaceAll} << 1
                                     << QStringList{"Finished", "Finished", "Finished", "Finished"};
        QTest::newRow("Keep All") << Answers{kKeepAll} << 1 << QStringList{"Kept", "Kept", "Kept", "Kept"};
        QTest::newRow("Keep, then Replace All")
            << Answers{kKeep, kReplaceAll} << 2 << QStringList{"Kept", "Finished", "Finished", "Finished"};
        QTest::newRow("Replace, then Keep All")
            << Answers{kReplace, kKeepAll} << 2 << QStringList{"Finished", "Kept", "Kept", "Kept"};
        QTest::newRow("Escape keeps") << Answers{kKeep, kKeep, kKeep, kKeep} << 4
                                      << QStringList{"Kept", "Kept", "Kept", "Kept"};
    }
    void replaceAllAnswersTheRestOfTheBatch() {
        QFETCH(Answers, answers);
        QFETCH(int, questions);
        QFETCH(QStringList, statuses);
        BookFolder books, out;
        QStringList paths;
        for (int i = 1; i <= 4; ++i) {
            paths << books.Write(QStringLiteral("%1.mobi").arg(i), "new");
            out.Write(QStringLiteral("%1.epub").arg(i), "old");
        }
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        for (const QMessageBox::StandardButton answer : answers) messages.AnswerNext(answer);
        StartBatch(*dlg, paths, out.Path(), 2);  // the answer holds for books converted side by side too
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(static_cast<int>(messages.m_shown.size()), questions);
        // With two at once, the questions come in either order: count the outcomes.
        QStringList shown = Column(*dlg, 4), expected = statuses;
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        int replaced = 0;
        for (int i = 1; i <= 4; ++i) replaced += ReadAll(out.Path() + QStringLiteral("/%1.epub").arg(i)) != "old";
        QCOMPARE(replaced, static_cast<int>(statuses.count("Finished")));
    }

    // The idle layout comes back at the end of the batch, not when the last row is done:
    // with two books at once, the last row can be done while the first still runs.
    // The boxes themselves, without the recorder: caption "Tomewright", no icon, the
    // replace question's own button texts; Enter takes the first answer, Escape No or Keep.
    void boxesAnswerByKey_data() {
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("Enter replaces") << REPLACE_KEEP_ALL << int(Qt::Key_Return) << kReplace;
        QTest::newRow("Escape keeps") << REPLACE_KEEP_ALL << int(Qt::Key_Escape) << kKeep;
        const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
        QTest::newRow("Enter says Yes") << yesNo << int(Qt::Key_Return) << QMessageBox::Yes;
        QTest::newRow("Escape says No") << yesNo << int(Qt::Key_Escape) << QMessageBox::No;
        QTest::newRow("OK") << QMessageBox::StandardButtons(QMessageBox::Ok) << int(Qt::Key_Escape) << QMessageBox::Ok;
    }
    void boxesAnswerByKey() {
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(int, key);
        QFETCH(QMessageBox::StandardButton, answer);
        QString caption;
        QStringList texts;
        QMessageBox::Icon icon = QMessageBox::Information;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            caption = box->windowTitle();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons()) texts << button->text();
            QTest::keyClick(box, Qt::Key(key));
        });
        QWidget owner;
        QCOMPARE(ShowMessageBox(&owner, QStringLiteral("'/out/a.epub' already exists."), buttons), answer);
        QCOMPARE(caption, QStringLiteral("Tomewright"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        if (buttons == REPLACE_KEEP_ALL) {
            texts.sort();
            QCOMPARE(texts, (QStringList{"Keep", "Keep All", "Replace", "Replace All"}));
        }
    }

    void idleLayoutWaitsForTheEndOfTheBatch() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, {books.Write("slow.mobi", "SLOW"), books.Write("quick.mobi", "quick")}, out.Path(), 2);
        QVERIFY(WaitFor([&] { return Cell(*dlg, 1, 4) == QStringLiteral("Finished"); }));
        QTest::qWait(100);
        QCOMPARE(Cell(*dlg, 0, 4), QStringLiteral("Running..."));
        QVERIFY(IsRunningLayout(*dlg));
        QCOMPARE(dlg->m_progress->text(), QStringLiteral("1 of 2"));
        OpenGate();
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(Column(*dlg, 4), (QStringList{"Finished", "Finished"}));
    }

    void severalBooksRunAtOnce() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg,
                   {books.Write("a.mobi", "SLOW a"), books.Write("b.mobi", "SLOW b"), books.Write("c.mobi", "SLOW c")},
                   out.Path(), 3);
        QVERIFY(WaitFor([&] { return Column(*dlg, 4) == QStringList{"Running...", "Running...", "Running..."}; }));
        QCOMPARE(dlg->m_engine.GetParallelJobs(), 3);
        OpenGate();
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(dlg->m_labelSummary->text(), QStringLiteral("3 converted, 3 with warnings, 0 failed, 0 kept"));
    }

    void stopAnsweredNoThenYes() {
        BookFolder books, out;
        const QStringList paths = {books.Write("a.mobi", "a"), books.Write("b.mobi", "SLOW b"),
                                   books.Write("c.mobi", "c"), books.Write("d.mobi", "d")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        Prepare(*dlg, out.Path());
        StatusLog log(*dlg);
        dlg->OnConvert();
        QVERIFY(WaitFor([&] { return log.m_changes.contains("1:Running..."); }));

        messages.AnswerNext(QMessageBox::No);
        dlg->OnStop();
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_RUNNING));
        QVERIFY(IsRunningLayout(*dlg));

        messages.AnswerNext(QMessageBox::Yes);
        dlg->OnStop();
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_PAUSING));
        QVERIFY(WaitForBatchEnd(*dlg));

        QCOMPARE(messages.Texts(), (QStringList{kStopQuestion, kStopQuestion, kStopped}));
        QVERIFY(AllOnUiThread(messages));
        QCOMPARE(log.Progress(),
                 (QStringList{"0:Running...", "0:Finished", "1:Running...", "1:Stopped", "2:Stopped", "3:Stopped"}));
        QCOMPARE(dlg->m_labelSummary->text(),
                 QStringLiteral("1 converted, 1 with warnings, 0 failed, 0 kept, 3 stopped"));
        // The bar shows what was done, not the rows that reached an end.
        QCOMPARE(dlg->m_progress->text(), QStringLiteral("1 of 4, stopped"));
        QCOMPARE(dlg->m_progress->value(), 1);
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_STOPPED));
        QVERIFY(!QFile::exists(out.Path() + "/b.epub"));
    }

    // Closing during a batch (close box or Ctrl+Q) asks once; No keeps converting, Yes
    // stops and quits.
    void closingWhileRunningAsksOnce_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("ctrlQ");
        QTest::newRow("No") << QMessageBox::No << false;
        QTest::newRow("Yes") << QMessageBox::Yes << false;
        QTest::newRow("Ctrl+Q, No") << QMessageBox::No << true;
        QTest::newRow("Ctrl+Q, Yes") << QMessageBox::Yes << true;
    }
    void closingWhileRunningAsksOnce() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, ctrlQ);
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, {books.Write("slow.mobi", "SLOW"), books.Write("next.mobi", "next")}, out.Path());
        QVERIFY(WaitFor([&] { return Cell(*dlg, 0, 4) == QStringLiteral("Running..."); }));
        QTest::keyClick(dlg->m_listFiles, Qt::Key_Escape);
        QVERIFY(messages.m_shown.empty());

        messages.AnswerNext(answer);
        if (ctrlQ) {
            QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
            QTest::keyClick(dlg->m_listFiles, Qt::Key_Q, Qt::ControlModifier);
            QCoreApplication::processEvents();
        }
        const bool closed = ctrlQ ? WaitForClose(*dlg) : CloseMainWindow(*dlg);
        QCOMPARE(messages.Texts(), QStringList{kQuitQuestion});
        if (answer == QMessageBox::No) {
            QVERIFY(!closed);
            QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_RUNNING));
            OpenGate();
            QVERIFY(WaitForBatchEnd(*dlg));
            QCOMPARE(Column(*dlg, 4), (QStringList{"Finished", "Finished"}));
            return;
        }
        // The stand-in tool still waits at its gate: the close waits, with events handled,
        // until the tool runner has noticed the stop and the worker has ended.
        QVERIFY(closed);
        QVERIFY(!dlg->m_engine.IsWorkerActive());
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_STOPPED));
        QCOMPARE(Column(*dlg, 4), (QStringList{"Stopped", "Stopped"}));
        QCOMPARE(QString::fromStdString(QtProfileStore().GetString("OutputPath", "")), out.Path());
    }

    void closingDuringPendingStopWaitsForTheWorker() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, {books.Write("slow.mobi", "SLOW"), books.Write("next.mobi", "next")}, out.Path());
        QVERIFY(WaitFor([&] { return Cell(*dlg, 0, 4) == QStringLiteral("Running..."); }));
        messages.AnswerNext(QMessageBox::Yes);
        dlg->OnStop();
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_PAUSING));

        QVERIFY(CloseMainWindow(*dlg));
        QVERIFY(!dlg->m_engine.IsWorkerActive());
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_STOPPED));
        QCOMPARE(messages.Texts(), (QStringList{kStopQuestion, kStopped}));
        QCOMPARE(Column(*dlg, 4), (QStringList{"Stopped", "Stopped"}));
    }

    // A window destroyed while the worker waits for the answer about an existing output
    // asks nothing more: the worker is answered "keep" and ends, the file stays as it was.
    void windowDestroyedWhileTheWorkerAsksShowsNoQuestion() {
        BookFolder books, out;
        out.Write("a.epub", "old");
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, {books.Write("a.mobi", "a"), books.Write("b.mobi", "b")}, out.Path());
        // Without handling events: the question is on its way to the window when it goes.
        for (int waited = 0; dlg->m_engine.GetItem(0).nState != STATE_RUNNING && waited < 10000; waited += 10)
            QThread::msleep(10);
        QCOMPARE(dlg->m_engine.GetItem(0).nState, static_cast<int32_t>(STATE_RUNNING));
        QThread::msleep(100);
        dlg.reset();
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(ReadAll(out.Path() + "/a.epub"), QByteArray("old"));
        QVERIFY(!QFile::exists(out.Path() + "/b.epub"));
    }

    void convertAtTheEndOfABatchStartsOneBatchAfterTheOther() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "a")});
        Prepare(*dlg, out.Path());
        StatusLog log(*dlg);
        dlg->OnConvert();
        // Convert again right after the idle layout is back, while the first batch's worker
        // may still be finishing: the second batch starts only after it has ended.
        bool again = false;
        QVERIFY(WaitFor([&] {
            if (!again && IsIdle(*dlg)) {
                again = true;
                dlg->OnConvert();
            }
            return again && !dlg->m_engine.IsWorkerActive() && IsIdle(*dlg);
        }));
        QCOMPARE(log.Progress(), (QStringList{"0:Running...", "0:Finished", "0:Running...", "0:Kept"}));
        QCOMPARE(messages.Texts(), QStringList{ReplaceQuestion(out.Path() + "/a.epub")});
    }

    // Books dropped or handed over while a batch runs wait in sight, and join the list
    // when it ends.
    void booksArrivingDuringABatchWaitInSight_data() {
        QTest::addColumn<bool>("dropped");  // else handed over by a second start
        QTest::newRow("dropped") << true;
        QTest::newRow("handed over") << false;
    }
    void booksArrivingDuringABatchWaitInSight() {
        QFETCH(bool, dropped);
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, {books.Write("slow.mobi", "SLOW")}, out.Path());
        books.Write("folder/in-a-folder.mobi");
        const QStringList later = {books.Write("later.mobi"), books.Path() + "/folder"};
        if (dropped) {
            QVERIFY(Drop(*dlg, later));
        } else {
            dlg->AddPaths(later);
        }
        QCOMPARE(RowCount(*dlg), 1);
        QVERIFY(dlg->m_labelPending->isVisible());
        QCOMPARE(dlg->m_labelPending->text(), QStringLiteral("2 books will be added after this batch"));
        OpenGate();
        QVERIFY(WaitForBatchEnd(*dlg));
        QVERIFY(WaitFor([&] { return RowCount(*dlg) == 3; }));
        QCOMPARE(Column(*dlg, 1), (QStringList{"slow.mobi", "later.mobi", "in-a-folder.mobi"}));
        QCOMPARE(Column(*dlg, 4), (QStringList{"Finished", "", ""}));
        QVERIFY(!dlg->m_labelPending->isVisible());
        QVERIFY(messages.m_shown.empty());
    }

    // The whole status of a failed and of a kept book is readable under the list, at the
    // smallest window, at 1x and with a font half again as large; the summary's details
    // list both with their reasons.
    void reasonReadableWithoutTooltip_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("line");
        const QString failed = QStringLiteral("b.mobi: Failed: the PDF could not be turned into an EPUB");
        const QString kept = QStringLiteral("c.mobi: Kept: an output file of that name was already there and was kept");
        QTest::newRow("failed, 1x") << 1.0 << 1 << failed;
        QTest::newRow("kept, 1x") << 1.0 << 2 << kept;
        QTest::newRow("failed, 1.5x") << 1.5 << 1 << failed;
        QTest::newRow("kept, 1.5x") << 1.5 << 2 << kept;
    }
    void reasonReadableWithoutTooltip() {
        QFETCH(double, scale);
        QFETCH(int, row);
        QFETCH(QString, line);
        BookFolder books, out;
        out.Write("c.epub", "");
        CTomewrightDlg dlg;
        QFont font = dlg.font();
        font.setPointSizeF(font.pointSizeF() * scale);
        dlg.setFont(font);
        dlg.show();
        QVERIFY(WaitFor([&] { return dlg.minimumSize() == dlg.MinimumWindowSize(); }));
        dlg.resize(dlg.minimumSize());
        MessageRecorder messages;  // c.epub exists: keep it
        StartBatch(dlg, {books.Write("a.mobi", "fine"), books.Write("b.mobi", "FAIL"), books.Write("c.mobi")},
                   out.Path());
        QVERIFY(WaitForBatchEnd(dlg));
        QCoreApplication::processEvents();

        // With no row chosen, the first book that needs a look is the current one (the
        // stand-in's output is no EPUB: the finished book has a warning).
        QCOMPARE(dlg.m_listFiles->currentIndex().row(), 0);
        dlg.m_listFiles->setCurrentIndex(dlg.m_model->index(row, 0));
        QCoreApplication::processEvents();
        QLabel* status = dlg.m_labelRowStatus;
        QCOMPARE(status->text(), line);
        QVERIFY(status->isVisible());
        // Whole: every wrapped line fits the label, and the label fits the window.
        QVERIFY(status->heightForWidth(status->width()) <= status->height());
        QVERIFY(dlg.rect().contains(QRect(status->mapTo(&dlg, QPoint(0, 0)), status->size())));
        QVERIFY(status->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

        QVERIFY(dlg.m_btnDetails->isVisible());
        dlg.m_btnDetails->click();
        auto* details = dlg.findChild<QPlainTextEdit*>();
        QVERIFY(details != nullptr && details->isVisible() && details->isReadOnly());
        QCOMPARE(details->toPlainText(),
                 QStringList({dlg.m_model->StatusLine(0), dlg.m_model->StatusLine(1), dlg.m_model->StatusLine(2)})
                     .join(QLatin1Char('\n')));
        QVERIFY(details->toPlainText().contains(line));
    }

    // The Stop question left open while the batch finishes underneath it closes with the
    // batch: nothing is left to stop, and nothing is stopped.
    void stopQuestionClosesWhenTheBatchEnds() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        StartBatch(*dlg, {books.Write("slow.mobi", "SLOW")}, out.Path());
        QVERIFY(IsRunningLayout(*dlg));
        // The real question, not a hook: the batch ends while it is open.
        QString asked;
        bool leftOpen = false;
        QTimer::singleShot(0, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) asked = box->text();
            OpenGate();
        });
        // Should the question stay, it is closed after a while so that the test ends, and fails.
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                leftOpen = true;
                box->reject();
            }
        });
        safety.start(15000);
        dlg->OnStop();
        safety.stop();
        QCOMPARE(asked, kStopQuestion);
        QVERIFY(!leftOpen);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_FINISHED));
        QCOMPARE(Column(*dlg, 4), QStringList{"Finished"});
    }

    // Clear takes the last batch with the rows: its summary, its buttons and its details.
    void clearForgetsTheLastBatch() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        StartBatch(*dlg, {books.Write("a.mobi", "fine"), books.Write("b.mobi", "FAIL")}, out.Path());
        QVERIFY(WaitForBatchEnd(*dlg));
        QVERIFY(dlg->m_labelSummary->isVisible() && dlg->m_btnSaveReport->isVisible() &&
                dlg->m_btnDetails->isVisible());
        dlg->OnDetails();
        auto* details = dlg->findChild<QPlainTextEdit*>();
        QVERIFY(details != nullptr && details->isVisible() && !details->toPlainText().isEmpty());

        dlg->OnClear();
        QCOMPARE(RowCount(*dlg), 0);
        for (QWidget* widget : {static_cast<QWidget*>(dlg->m_labelSummary), static_cast<QWidget*>(dlg->m_progress),
                                static_cast<QWidget*>(dlg->m_btnDetails), static_cast<QWidget*>(dlg->m_btnSaveReport),
                                static_cast<QWidget*>(dlg->m_btnShowOutput)}) {
            QVERIFY2(!widget->isVisible(), qPrintable(widget->accessibleName()));
        }
        QVERIFY(!details->isVisible());
        QCOMPARE(details->toPlainText(), QString());
        QCOMPARE(dlg->SummaryDetails(), QString());
        // The next batch starts from nothing.
        StartBatch(*dlg, {books.Write("c.mobi", "fine")}, out.Path());
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(dlg->m_labelSummary->text(), QStringLiteral("1 converted, 1 with warnings, 0 failed, 0 kept"));
    }

    // After a batch the first book that needs a look is the current row and the one
    // selected, whatever row was chosen before.
    void firstRowThatNeedsALookIsCurrentAndSelected() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "fine"), books.Write("b.mobi", "FAIL"), books.Write("c.mobi")});
        dlg->m_listFiles->selectRow(2);
        Prepare(*dlg, out.Path());
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));
        // Every stand-in book finishes with a warning (its output is no EPUB): the first row.
        QCOMPARE(dlg->m_listFiles->currentIndex().row(), 0);
        QCOMPARE(dlg->m_listFiles->SelectedRows(), std::vector<int>{0});
        QCOMPARE(dlg->m_labelRowStatus->text(), dlg->m_model->StatusLine(0));
    }

    // Trace lines go nowhere unless asked for with TOMEWRIGHT_TRACE.
    void traceLinesOnlyWhenAsked_data() {
        QTest::addColumn<QByteArray>("setting");  // "<unset>": no variable
        QTest::addColumn<bool>("traced");
        QTest::newRow("not asked") << QByteArray("<unset>") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("asked") << QByteArray("1") << true;
    }
    void traceLinesOnlyWhenAsked() {
        QFETCH(QByteArray, setting);
        QFETCH(bool, traced);
        if (setting == "<unset>") {
            qunsetenv("TOMEWRIGHT_TRACE");
        } else {
            qputenv("TOMEWRIGHT_TRACE", setting);
        }
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "a"), books.Write("b.mobi", "FAIL")});
        Prepare(*dlg, out.Path());
        // Standard output and error into a file for the batch.
        BookFolder logs;
        const QString capture = logs.Path() + "/capture.txt";
        std::fflush(stdout);
        std::fflush(stderr);
        const int file = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(file >= 0);
        const int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        dlg->OnConvert();
        const bool ended = WaitForBatchEnd(*dlg);
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
        ::close(file);
        qunsetenv("TOMEWRIGHT_TRACE");
        QVERIFY(ended);
        // The offscreen test platform says so when a shown window's minimum size changes
        // (the summary at the end can widen it); that line is the platform's, not ours.
        QByteArray written;
        for (const QByteArray& line : ReadAll(capture).split('\n')) {
            if (!line.isEmpty() && !line.contains("This plugin does not support propagateSizeHints()"))
                written += line + '\n';
        }
        QCOMPARE(written.contains("Convert started..."), traced);
        QCOMPARE(written.contains("Item 1 state : Failed"), traced);
        if (!traced) QCOMPARE(written, QByteArray());
    }
};

std::unique_ptr<QObject> MakeConvertTest() { return std::make_unique<ConvertTest>(); }

#include "ConvertTest.moc"
