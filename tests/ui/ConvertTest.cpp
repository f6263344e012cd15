// Convert and Stop through the real converter with stand-in tools (core/ beside this test):
// the Status texts in order, the layouts, the questions, and closing during a batch.
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <algorithm>

#include "TestSupport.h"
#include "res/ResourceIds.h"
#include "ui/QtProfileStore.h"

namespace {

const QString kNotSupported = QStringLiteral("Operation is not supported.\nPlease stop the converting.");
const QString kStopQuestion = QStringLiteral("Are you sure that you want to stop?");
const QString kStopped = QStringLiteral("The converting stopped.");

// Records every Status cell change, in order, as "row:text".
class StatusLog : public QObject {
public:
    explicit StatusLog(QTableWidget* list) {
        connect(list->model(), &QAbstractItemModel::dataChanged, this,
                [this, list](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        if (from.column() <= 4 && to.column() >= 4) {
                            m_changes << QStringLiteral("%1:%2").arg(row).arg(Cell(list, row, 4));
                        }
                    }
                });
    }
    QStringList m_changes;
};

bool AllOnUiThread(const MessageRecorder& messages) {
    return std::all_of(messages.m_shown.begin(), messages.m_shown.end(),
                       [](const ShownMessage& m) { return m.onUiThread; });
}

bool IsIdle(const CTomewrightDlg& dlg) {
    return dlg.m_btnAdd->isEnabled() && dlg.m_btnRemove->isEnabled() && dlg.m_btnClear->isEnabled() &&
           dlg.m_btnBrowse->isEnabled() && dlg.m_btnOpen->isEnabled() &&
           dlg.GetDlgItem(IDC_EDIT_FOLDER)->isEnabled() && dlg.m_btnPageSetup->isEnabled() &&
           dlg.m_btnConvert->isVisible() && !dlg.m_btnStop->isVisible();
}

bool IsRunningLayout(const CTomewrightDlg& dlg) {
    return !dlg.m_btnAdd->isEnabled() && !dlg.m_btnRemove->isEnabled() && !dlg.m_btnClear->isEnabled() &&
           !dlg.m_btnBrowse->isEnabled() && !dlg.m_btnOpen->isEnabled() &&
           !dlg.GetDlgItem(IDC_EDIT_FOLDER)->isEnabled() && !dlg.m_btnPageSetup->isEnabled() &&
           !dlg.m_btnConvert->isVisible() && dlg.m_btnStop->isVisible();
}

void SetFolder(CTomewrightDlg& dlg, const QString& folder) {
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_EDIT_FOLDER))->setText(folder);
}

bool WaitForBatchEnd(CTomewrightDlg& dlg) {
    return WaitFor([&] { return !dlg.m_engine.IsWorkerActive() && IsIdle(dlg); });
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

    void convertRefusesEmptyListAndMissingFolder() {
        BookFolder books;
        const QString aFile = books.Write("plain-file");
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        dlg->OnConvert();
        SetFolder(*dlg, books.Path());
        AddThroughDialog(*dlg, {books.Write("a.mobi")});
        SetFolder(*dlg, books.Path() + "/missing");
        dlg->OnConvert();
        SetFolder(*dlg, aFile);
        dlg->OnConvert();
        SetFolder(*dlg, QString());
        dlg->OnConvert();
        QCOMPARE(messages.Texts(), (QStringList{"Please add source files.", "The output folder doesn't exist.",
                                                "The output folder doesn't exist.",
                                                "The output folder doesn't exist."}));
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_NONE));
        QVERIFY(IsIdle(*dlg));
        for (const ShownMessage& m : messages.m_shown) QCOMPARE(m.type, static_cast<unsigned>(MB_OK));
    }

    void wholeBatchShowsEveryStatusInOrder() {
        BookFolder books, out;
        // The last book fails: the idle layout must come back all the same.
        const QStringList paths = {books.Write("one.mobi", "first book"), books.Write("three.MOBI", "third book"),
                                   books.Write("two.mobi", "FAIL here")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        SetFolder(*dlg, out.Path());
        StatusLog log(dlg->m_listFiles);

        bool runningLayoutSeen = false;
        connect(dlg->m_listFiles->model(), &QAbstractItemModel::dataChanged, dlg.get(),
                [&] { runningLayoutSeen = runningLayoutSeen || IsRunningLayout(*dlg); });
        dlg->OnConvert();
        QVERIFY(IsRunningLayout(*dlg));
        QVERIFY(WaitForBatchEnd(*dlg));

        QVERIFY(runningLayoutSeen);
        QCOMPARE(log.m_changes, (QStringList{"0:Running...", "0:Finished", "1:Running...", "1:Finished",
                                             "2:Running...", "2:Failed"}));
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_FINISHED));
        QFile first(out.Path() + "/one.epub");
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first bookpage 210 x 297\n"));
        QVERIFY(!QFile::exists(out.Path() + "/two.epub"));
        QVERIFY(QFile::exists(out.Path() + "/three.epub"));
    }

    // A failed row shows "Failed" with the reason as the cell's tool tip; other rows have
    // none, and a row converted again loses its old one.
    void failedRowsCarryTheirReasonAsToolTip() {
        BookFolder books, out;
        const QString drmBook = books.Write("a.mobi", "DRM book");
        const QStringList paths = {drmBook, books.Write("b.mobi", "FAIL here"), books.Write("c.mobi", "fine")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        SetFolder(*dlg, out.Path());
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));

        const auto toolTips = [&] {
            QStringList tips;
            for (int row = 0; row < dlg->m_listFiles->rowCount(); ++row)
                tips << dlg->m_listFiles->item(row, 4)->toolTip();
            return tips;
        };
        QCOMPARE(Column(dlg->m_listFiles, 4), (QStringList{"Failed", "Failed", "Finished"}));
        QCOMPARE(toolTips(), (QStringList{"the book is DRM-protected", "the PDF could not be turned into an EPUB",
                                          QString()}));

        QFile book(drmBook);
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("readable now");
        book.close();
        messages.AnswerNext(IDYES);  // c.epub exists: replace it
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(Column(dlg->m_listFiles, 4), (QStringList{"Finished", "Failed", "Finished"}));
        QCOMPARE(toolTips(), (QStringList{QString(), "the PDF could not be turned into an EPUB", QString()}));
    }

    void secondBatchAsksBeforeReplacing() {
        BookFolder books, out;
        const QStringList paths = {books.Write("one.mobi", "first"), books.Write("two.mobi", "second")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        SetFolder(*dlg, out.Path());
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));
        QVERIFY(messages.m_shown.empty());

        QFile::remove(out.Path() + "/one.epub");
        {
            QFile kept(out.Path() + "/two.epub");
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("keep me");
        }
        QFile::copy(out.Path() + "/two.epub", out.Path() + "/one.epub");
        messages.AnswerNext(IDYES);  // one.epub: replace
        messages.AnswerNext(IDNO);   // two.epub: keep
        StatusLog log(dlg->m_listFiles);
        dlg->OnConvert();
        QVERIFY(WaitForBatchEnd(*dlg));

        QCOMPARE(messages.Texts(),
                 (QStringList{"'" + out.Path() + "/one.epub' already exists.\nDo you want to replace it?",
                              "'" + out.Path() + "/two.epub' already exists.\nDo you want to replace it?"}));
        QCOMPARE(messages.m_shown[0].type, static_cast<unsigned>(MB_YESNO));
        QVERIFY(AllOnUiThread(messages));
        QCOMPARE(log.m_changes, (QStringList{"0:Running...", "0:Finished", "1:Running...", "1:Stopped"}));
        QFile replaced(out.Path() + "/one.epub"), kept(out.Path() + "/two.epub");
        QVERIFY(replaced.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("firstpage 210 x 297\n"));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
    }

    void stopAnsweredNoThenYes() {
        BookFolder books, out;
        const QStringList paths = {books.Write("a.mobi", "a"), books.Write("b.mobi", "SLOW b"),
                                   books.Write("c.mobi", "c"), books.Write("d.mobi", "d")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        SetFolder(*dlg, out.Path());
        StatusLog log(dlg->m_listFiles);
        dlg->OnConvert();
        QVERIFY(WaitFor([&] { return log.m_changes.contains("1:Running..."); }));

        messages.AnswerNext(IDNO);
        dlg->OnStop();
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_RUNNING));
        QVERIFY(IsRunningLayout(*dlg));

        messages.AnswerNext(IDYES);
        dlg->OnStop();
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_PAUSING));
        QVERIFY(WaitForBatchEnd(*dlg));

        QCOMPARE(messages.Texts(), (QStringList{kStopQuestion, kStopQuestion, kStopped}));
        QVERIFY(AllOnUiThread(messages));
        QCOMPARE(messages.m_shown[0].type, static_cast<unsigned>(MB_YESNO));
        QCOMPARE(log.m_changes, (QStringList{"0:Running...", "0:Finished", "1:Running...", "1:Stopped",
                                             "2:Stopped", "3:Stopped"}));
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_STOPPED));
        QVERIFY(!QFile::exists(out.Path() + "/b.epub"));
    }

    void closingRefusedWhileRunning() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("slow.mobi", "SLOW")});
        SetFolder(*dlg, out.Path());
        dlg->OnConvert();

        QVERIFY(!CloseMainWindow(*dlg));                       // close box
        QTest::keyClick(dlg->m_listFiles, Qt::Key_Escape);    // Esc
        QTest::keyClick(dlg->m_listFiles, Qt::Key_Return);    // Enter (the OK command)
        QVERIFY(dlg->isVisible());
        QCOMPARE(messages.Texts(), (QStringList{kNotSupported, kNotSupported, kNotSupported}));
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_RUNNING));

        OpenGate();
        QVERIFY(WaitForBatchEnd(*dlg));
        QVERIFY(CloseMainWindow(*dlg));
    }

    void closingDuringPendingStopWaitsForTheWorker() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("slow.mobi", "SLOW"), books.Write("next.mobi", "next")});
        SetFolder(*dlg, out.Path());
        dlg->OnConvert();
        QVERIFY(WaitFor([&] { return Cell(dlg->m_listFiles, 0, 4) == QStringLiteral("Running..."); }));
        messages.AnswerNext(IDYES);
        dlg->OnStop();
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_PAUSING));

        // The stand-in tool still waits at its gate: the close waits, with events handled,
        // until the tool runner has noticed the stop and the worker has ended.
        QVERIFY(CloseMainWindow(*dlg));
        QVERIFY(!dlg->m_engine.IsWorkerActive());
        QCOMPARE(dlg->m_engine.GetState(), static_cast<int32_t>(STATE_STOPPED));
        QCOMPARE(messages.Texts(), (QStringList{kStopQuestion, kStopped}));
        QCOMPARE(Column(dlg->m_listFiles, 4), (QStringList{"Stopped", "Stopped"}));
        QCOMPARE(QString::fromStdString(QtProfileStore().GetString("OutputPath", "")), out.Path());
    }

    void convertAtTheLastRowsEventStartsOneBatchAfterTheOther() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "a")});
        SetFolder(*dlg, out.Path());
        StatusLog log(dlg->m_listFiles);
        dlg->OnConvert();
        // Convert again from inside the event that ends the first batch, while its worker
        // may still be finishing: the second batch starts only after it has ended.
        bool again = false;
        connect(dlg->m_listFiles->model(), &QAbstractItemModel::dataChanged, dlg.get(), [&] {
            if (again || Cell(dlg->m_listFiles, 0, 4) != QStringLiteral("Finished")) return;
            again = true;
            // Queued: it runs right after the idle layout is back, like a quick click.
            QMetaObject::invokeMethod(dlg.get(), [&] { dlg->OnConvert(); }, Qt::QueuedConnection);
        });
        QVERIFY(WaitFor([&] { return log.m_changes.size() == 4; }));
        QVERIFY(WaitForBatchEnd(*dlg));
        QCOMPARE(log.m_changes, (QStringList{"0:Running...", "0:Finished", "0:Running...", "0:Stopped"}));
        QCOMPARE(messages.Texts(),
                 QStringList{"'" + out.Path() + "/a.epub' already exists.\nDo you want to replace it?"});
    }
};

std::unique_ptr<QObject> MakeConvertTest() { return std::make_unique<ConvertTest>(); }

#include "ConvertTest.moc"
