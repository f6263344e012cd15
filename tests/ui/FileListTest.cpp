// Add, Remove and Clear: rows and jobs in step, duplicates, sizes and numbering.
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QTest>

#include "TestSupport.h"

namespace {

QStringList JobSources(const CTomewrightDlg& dlg) {
    QStringList sources;
    for (int i = 0; i < dlg.m_engine.GetItemCount(); ++i) {
        sources << QString::fromStdString(dlg.m_engine.GetItem(i).strSource);
    }
    return sources;
}

}  // namespace

class FileListTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }

    void addShowsRowTextsAndRefusesDuplicates() {
        BookFolder books;
        const QString a = books.Write("a.mobi");
        const QString b = books.Write("sub/b.mobi");
        auto dlg = OpenMainWindow();
        MessageRecorder messages;

        QString usedTitle, usedFilter;
        dlg->m_pfnChooseFiles = [&](QWidget*, const QString& title, const QString& filter) {
            usedTitle = title;
            usedFilter = filter;
            return QStringList{a, b, a};
        };
        dlg->OnAdd();
        QCOMPARE(usedTitle, QStringLiteral("Select Files"));
        QCOMPARE(usedFilter, QStringLiteral("Files (*.mobi)"));
        AddThroughDialog(*dlg, {b});  // a second selection

        QTableWidget* list = dlg->m_listFiles;
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(Column(list, 0), (QStringList{"1", "2"}));
        QCOMPARE(Column(list, 1), (QStringList{"a.mobi", "b.mobi"}));
        QCOMPARE(Column(list, 2), (QStringList{"0", "0"}));
        QCOMPARE(Column(list, 3), (QStringList{books.Path(), books.Path() + "/sub"}));
        QCOMPARE(Column(list, 4), (QStringList{"", ""}));
        QCOMPARE(messages.Texts(), (QStringList{"'a.mobi' is already added.", "'b.mobi' is already added."}));
        QCOMPARE(JobSources(*dlg), (QStringList{a, b}));
    }

    void namesThatDifferAreNoDuplicates() {
        BookFolder books;
        const QStringList paths = {books.Write("x/Book.mobi"), books.Write("y/Book.mobi"),
                                   books.Write("x/book.mobi"), books.Write("X/Book.mobi")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        QCOMPARE(dlg->m_listFiles->rowCount(), 4);
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(JobSources(*dlg), paths);
    }

    void sizeColumnInKilobytes_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1023 bytes") << 1023 << "0";
        QTest::newRow("1024 bytes") << 1024 << "1";
        QTest::newRow("2047 bytes") << 2047 << "1";
        QTest::newRow("5 MB") << 5 * 1024 * 1024 << "5120";
    }
    void sizeColumnInKilobytes() {
        QFETCH(int, bytes);
        QFETCH(QString, shown);
        BookFolder books;
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, {books.Write("s.mobi", QByteArray(bytes, 'x'))});
        QCOMPARE(Cell(dlg->m_listFiles, 0, 2), shown);
    }

    void unreadableFileHasEmptySize() {
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, {QStringLiteral("/nonexistent-folder/gone.mobi")});
        QCOMPARE(dlg->m_listFiles->rowCount(), 1);
        QCOMPARE(Cell(dlg->m_listFiles, 0, 2), QString());
        QCOMPARE(Cell(dlg->m_listFiles, 0, 3), QStringLiteral("/nonexistent-folder"));
    }

    void refusedFileGetsNoRowAndAMessage() {
        BookFolder books;
        const QString good = books.Write("good.mobi");
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("notes.txt"), good, books.Write("noext")});
        QCOMPARE(dlg->m_listFiles->rowCount(), 1);
        QCOMPARE(JobSources(*dlg), QStringList{good});
        QCOMPARE(Column(dlg->m_listFiles, 0), QStringList{"1"});
        QCOMPARE(messages.Texts(),
                 (QStringList{"'notes.txt' cannot be added: only .mobi files can be converted.",
                              "'noext' cannot be added: only .mobi files can be converted."}));
    }

    void removeScatteredSelectionRenumbers_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("middle three") << QList<int>{1, 2, 3} << QStringList{"1.mobi", "5.mobi"};
        QTest::newRow("first and fourth") << QList<int>{0, 3} << QStringList{"2.mobi", "3.mobi", "5.mobi"};
        QTest::newRow("last only") << QList<int>{4} << QStringList{"1.mobi", "2.mobi", "3.mobi", "4.mobi"};
        QTest::newRow("nothing") << QList<int>{} << QStringList{"1.mobi", "2.mobi", "3.mobi", "4.mobi", "5.mobi"};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << QStringList{};
    }
    void removeScatteredSelectionRenumbers() {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, remaining);
        BookFolder books;
        QStringList paths;
        for (int i = 1; i <= 5; ++i) paths << books.Write(QStringLiteral("%1.mobi").arg(i));
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, paths);
        QTableWidget* list = dlg->m_listFiles;
        list->clearSelection();
        for (const int row : selected) {
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        dlg->OnRemove();

        QCOMPARE(Column(list, 1), remaining);
        QStringList numbers, sources;
        for (int i = 0; i < remaining.size(); ++i) {
            numbers << QString::number(i + 1);
            sources << books.Path() + "/" + remaining[i];
        }
        QCOMPARE(Column(list, 0), numbers);
        QCOMPARE(JobSources(*dlg), sources);

        // The duplicate test follows the rows: removed files can come back, kept ones not.
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        QCOMPARE(list->rowCount(), 5);
        QCOMPARE(messages.m_shown.size(), static_cast<size_t>(remaining.size()));
        QCOMPARE(Column(list, 0), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(dlg->m_engine.GetItemCount(), 5);
    }

    void clearEmptiesRowsJobsAndDuplicateIndex() {
        BookFolder books;
        const QStringList paths = {books.Write("1.mobi"), books.Write("2.mobi")};
        auto dlg = OpenMainWindow();
        dlg->OnClear();  // on an empty list: nothing happens
        QCOMPARE(dlg->m_engine.GetItemCount(), 0);
        AddThroughDialog(*dlg, paths);
        dlg->OnClear();
        QCOMPARE(dlg->m_listFiles->rowCount(), 0);
        QCOMPARE(dlg->m_engine.GetItemCount(), 0);

        MessageRecorder messages;
        AddThroughDialog(*dlg, {paths[1]});
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(Column(dlg->m_listFiles, 0), QStringList{"1"});
        QCOMPARE(JobSources(*dlg), QStringList{paths[1]});
    }

    void cancelledChooserAddsNothing() {
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, {});
        QCOMPARE(dlg->m_listFiles->rowCount(), 0);
        QCOMPARE(dlg->m_engine.GetItemCount(), 0);
    }
};

std::unique_ptr<QObject> MakeFileListTest() { return std::make_unique<FileListTest>(); }

#include "FileListTest.moc"
