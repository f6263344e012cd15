// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says of the check of each book: the warning icon beside "Finished" with
// words for screen readers, the figures in the line under the list, the warnings in the
// summary and its details, the batch report, and the setting that requires the sandbox.
// The stand-in tools write no real EPUB, so every book they finish has a warning.
#include <QAction>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "WindowTestSupport.h"
#include "pipeline/BatchReport.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"

namespace {

// Converts the books into folder, one after the other, and waits for the end.
bool RunBatch(CTomewrightDlg& dlg, const QString& folder) {
    dlg.m_editFolder->setText(folder);
    dlg.m_spinJobs->setValue(1);
    dlg.OnConvert();
    return WaitFor([&] { return !dlg.m_engine.IsWorkerActive() && !dlg.IsBatchRunning(); });
}

}  // namespace

class CheckTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }
    void cleanup() { qunsetenv("TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX"); }

    // A finished row: the icon and its words only with a warning; the line under the list
    // gives the figures either way.
    void finishedRowShowsFiguresAndWarning_data() {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("accessibleText");
        QTest::addColumn<QString>("line");
        QTest::newRow("all there") << false << QStringLiteral("all text, 66 of 66 links, 5 images")
                                   << QStringLiteral("Finished")
                                   << QStringLiteral("a.mobi: Finished: all text, 66 of 66 links, 5 images");
        QTest::newRow("below the bar") << true << QStringLiteral("96 % of the text, 3 links lost")
                                       << QStringLiteral("Finished, with a warning")
                                       << QStringLiteral(
                                              "a.mobi: Finished with a warning: 96 % of the text, 3 links lost");
    }
    void finishedRowShowsFiguresAndWarning() {
        QFETCH(bool, warning);
        QFETCH(QString, detail);
        QFETCH(QString, accessibleText);
        QFETCH(QString, line);
        BookFolder books;
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, {books.Write("a.mobi")});
        dlg->m_model->SetJobState(0, {STATE_FINISHED, QString(), false, detail, warning});
        const QModelIndex status = dlg->m_model->index(0, JobTableModel::COL_STATUS);
        QCOMPARE(status.data(Qt::DisplayRole).toString(), QStringLiteral("Finished"));
        QCOMPARE(status.data(Qt::DecorationRole).value<QIcon>().isNull(), !warning);
        QCOMPARE(status.data(Qt::AccessibleTextRole).toString(), accessibleText);
        QCOMPARE(status.data(Qt::AccessibleDescriptionRole).toString(),
                 warning ? QStringLiteral("Warning: ") + detail : detail);
        QCOMPARE(status.data(Qt::ToolTipRole), status.data(Qt::AccessibleDescriptionRole));
        dlg->m_listFiles->setCurrentIndex(dlg->m_model->index(0, 0));
        QCOMPARE(dlg->m_labelRowStatus->text(), line);
    }

    // A whole batch: the finished book's row, line, summary and details carry its warning.
    void batchCountsAndListsWarnings() {
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "a fine book"), books.Write("b.mobi", "FAIL")});
        QVERIFY(RunBatch(*dlg, out.Path()));
        QCOMPARE(dlg->m_labelSummary->text(), QStringLiteral("1 converted, 1 with warnings, 1 failed, 0 kept"));
        // Whole at the smallest window, beside its three buttons: wrapped if need be, every
        // line in sight, and the window no wider than before the batch.
        dlg->resize(dlg->minimumSize());
        QCOMPARE(dlg->minimumSize().width(), 670);
        QVERIFY(WaitFor(
            [&] {
                return dlg->m_labelSummary->heightForWidth(dlg->m_labelSummary->width()) <=
                       dlg->m_labelSummary->height();
            },
            2000));

        const ConvertItem item = dlg->m_engine.GetItem(0);
        QVERIFY(item.bWarning && item.check.bChecked);
        const QString expected = QStringLiteral("a.mobi: Finished with a warning: ") +
                                 QString::fromStdString(FinishedDetail(item.check, item.strWarning));
        // The first book that needs a look is the current one.
        QCOMPARE(dlg->m_listFiles->currentIndex().row(), 0);
        QCOMPARE(dlg->m_labelRowStatus->text(), expected);
        QVERIFY(!dlg->m_model->index(0, 4).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!dlg->m_model->index(1, 4).data(Qt::DecorationRole).isValid());
        dlg->m_btnDetails->click();
        auto* details = dlg->findChild<QPlainTextEdit*>();
        QVERIFY(details != nullptr);
        QCOMPARE(details->toPlainText().split(QLatin1Char('\n')), (QStringList{expected, dlg->m_model->StatusLine(1)}));
    }

    // Save Report writes a page or JSON, by the name chosen; a name that cannot be written
    // is said in a message.
    void saveReportWritesPageOrJson_data() {
        QTest::addColumn<QString>("name");  // in the output folder; "" for one that cannot be made
        QTest::newRow("page") << QStringLiteral("report.html");
        QTest::newRow("json") << QStringLiteral("report.json");
        QTest::newRow("no such folder") << QString();
    }
    void saveReportWritesPageOrJson() {
        QFETCH(QString, name);
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "a fine book"), books.Write("b.mobi", "FAIL")});
        QVERIFY(RunBatch(*dlg, out.Path()));
        QVERIFY(dlg->m_btnSaveReport->isVisible());
        const QString path = name.isEmpty() ? out.Path() + "/missing/report.html" : out.Path() + "/" + name;
        QString proposed;
        dlg->m_pfnChooseReportFile = [&](QWidget*, const QString&, const QString& suggested, const QString&) {
            proposed = suggested;
            return path;
        };
        dlg->m_btnSaveReport->click();
        QCOMPARE(proposed, out.Path() + "/report.html");
        QFile report(path);
        if (name.isEmpty()) {
            QCOMPARE(messages.Texts(), QStringList{QStringLiteral("The report could not be saved to '%1': "
                                                                  "No such file or directory.")
                                                       .arg(path)});
            QVERIFY(!report.exists());
            return;
        }
        QVERIFY(messages.m_shown.empty());
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        if (name.endsWith(QStringLiteral(".json"))) {
            const QJsonObject data = QJsonDocument::fromJson(text).object();
            QCOMPARE(data.value(QStringLiteral("warnings")).toInt(), 1);
            QCOMPARE(data.value(QStringLiteral("failed")).toInt(), 1);
            QCOMPARE(data.value(QStringLiteral("books")).toArray().size(), 2);
        } else {
            QVERIFY(text.startsWith("<!DOCTYPE html>"));
            QCOMPARE(text.count("<tr class="), 2);  // the warned and the failed book
        }
    }

    // The setting reaches the renderer when a batch starts: where the sandbox cannot run,
    // a book fails with the renderer's reason; the choice is kept for the next start.
    void requireSandboxSetting_data() {
        QTest::addColumn<bool>("require");
        QTest::addColumn<QString>("status");
        QTest::newRow("required") << true
                                  << QStringLiteral(
                                         "Failed: no sandbox available, and rendering without it was not allowed");
        QTest::newRow("not required") << false << QStringLiteral("Finished");
    }
    void requireSandboxSetting() {
        QFETCH(bool, require);
        QFETCH(QString, status);
        qputenv("TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX", "1");
        BookFolder books, out;
        {
            auto dlg = OpenMainWindow();
            QVERIFY(!dlg->m_pRequireSandboxAction->isChecked());
            QVERIFY(dlg->m_pRequireSandboxAction->isCheckable());
            dlg->m_pRequireSandboxAction->setChecked(require);
            MessageRecorder messages;
            AddThroughDialog(*dlg, {books.Write("a.mobi", "a book")});
            QVERIFY(RunBatch(*dlg, out.Path()));
            QCOMPARE(Cell(*dlg, 0, 4), status);
            QVERIFY(CloseMainWindow(*dlg));
        }
        auto again = OpenMainWindow();
        QCOMPARE(again->m_pRequireSandboxAction->isChecked(), require);
    }
};

std::unique_ptr<QObject> MakeCheckTest() { return std::make_unique<CheckTest>(); }

#include "CheckTest.moc"
