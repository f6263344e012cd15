// SPDX-License-Identifier: GPL-3.0-or-later
// The file list's model over an engine that the test controls: rows appear and go only
// by what the engine did with their jobs, and row i stays job i.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/TestEngine.h"
#include "ui/JobTableModel.h"

namespace {

// The rows' files (folder and name) against the engine's jobs, in order.
void ExpectRowsMatchJobs(const JobTableModel& model, const TomewrightEng& engine) {
    QCOMPARE(model.rowCount(), static_cast<int>(engine.GetItemCount()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString folder = model.data(model.index(row, JobTableModel::COL_PATH), Qt::DisplayRole).toString();
        const QString name = model.data(model.index(row, JobTableModel::COL_NAME), Qt::DisplayRole).toString();
        QCOMPARE(folder + "/" + name, QString::fromStdString(engine.GetItem(row).strSource));
    }
}

// How many rows the model announced as inserted and as removed.
struct RowSignals {
    explicit RowSignals(const JobTableModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
    }
    int inserted = 0, removed = 0, resets = 0;
};

}  // namespace

class JobModelTest : public QObject {
    Q_OBJECT
private slots:
    // Each row comes with a job the engine took; refused and duplicate files get none.
    void addFilesFollowsTheEngine_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("rows");  // file names listed afterwards
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("duplicates");
        QTest::newRow("all taken") << QStringList{"/b/a.mobi", "/b/b.mobi"} << QStringList{"a.mobi", "b.mobi"}
                                   << QStringList{} << QStringList{};
        QTest::newRow("the engine refuses the middle one")
            << QStringList{"/b/a.mobi", "/b/notes.txt", "/b/c.mobi"} << QStringList{"a.mobi", "c.mobi"}
            << QStringList{"notes.txt"} << QStringList{};
        QTest::newRow("the engine refuses the first one")
            << QStringList{"/b/notes.txt", "/b/a.mobi"} << QStringList{"a.mobi"} << QStringList{"notes.txt"}
            << QStringList{};
        QTest::newRow("the engine refuses all")
            << QStringList{"/b/x.txt", "/b/y"} << QStringList{} << QStringList{"x.txt", "y"} << QStringList{};
        QTest::newRow("listed twice, and a same name elsewhere")
            << QStringList{"/b/a.mobi", "/b/a.mobi", "/c/a.mobi"} << QStringList{"a.mobi", "a.mobi"} << QStringList{}
            << QStringList{"a.mobi"};
    }
    void addFilesFollowsTheEngine() {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, duplicates);
        TestEngine engine;
        JobTableModel model(engine);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowSignals changes(model);

        const JobTableModel::AddResult result = model.AddFiles(paths);
        QCOMPARE(result.added, static_cast<int>(rows.size()));
        QCOMPARE(result.refused, refused);
        QCOMPARE(result.duplicates, duplicates);
        QCOMPARE(changes.inserted, static_cast<int>(rows.size()));
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.data(model.index(row, JobTableModel::COL_NAME), Qt::DisplayRole).toString();
        QCOMPARE(names, rows);
        ExpectRowsMatchJobs(model, engine);
    }

    // While a batch runs the engine keeps its jobs, and the rows stay with them; once it
    // has ended, Remove and Clear take rows and jobs together.
    void removeAndClearLeaveTheRowsTheEngineKept() {
        TestEngine engine;
        Gate running, release;
        engine.convert = [&](int, const std::string&, const std::string&) {
            running.Open();
            release.Wait();
            return false;
        };
        engine.SetOutputFolder("/nonexistent-output");
        // (No model tester here: the Index column numbers the rows, so a removal changes the
        // text of the rows below, which the tester takes for a fault.)
        JobTableModel model(engine);
        QCOMPARE(model.AddFiles({"/b/a.mobi", "/b/b.mobi", "/b/c.mobi"}).added, 3);
        RowSignals changes(model);

        QVERIFY(engine.Start());
        running.Wait();
        model.RemoveRows({0, 2});
        model.Clear();
        QCOMPARE(changes.removed, 0);
        QCOMPARE(changes.resets, 0);
        ExpectRowsMatchJobs(model, engine);
        QCOMPARE(model.rowCount(), 3);
        // A refused file is still listed: adding it again says so.
        QCOMPARE(model.AddFiles({"/b/a.mobi"}).duplicates, QStringList{"a.mobi"});

        engine.Stop();
        release.Open();
        engine.WaitForWorker();
        model.RemoveRows({0, 2});
        QCOMPARE(changes.removed, 2);
        ExpectRowsMatchJobs(model, engine);
        QCOMPARE(model.data(model.index(0, JobTableModel::COL_NAME), Qt::DisplayRole).toString(), "b.mobi");
        model.Clear();
        QCOMPARE(changes.resets, 1);
        ExpectRowsMatchJobs(model, engine);
        QCOMPARE(model.rowCount(), 0);
    }
};

std::unique_ptr<QObject> MakeJobModelTest() { return std::make_unique<JobModelTest>(); }

#include "JobModelTest.moc"
