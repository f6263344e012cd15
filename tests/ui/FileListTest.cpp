// SPDX-License-Identifier: GPL-3.0-or-later
// Add, Remove, Clear, drops and keys: rows and jobs in step, duplicates and refused files
// in one message, sizes and numbering.
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "WindowTestSupport.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/QtProfileStore.h"

namespace {

// Drives the main window the way a user would and checks that the visible table and the engine's
// job list agree after each action. A test typically writes books into a folder of its own, opens
// the window, and feeds paths in through a replaced file chooser, a drop, a key press or AddPaths.
// It then compares the table's columns with expected texts, and the engine's item count or sources
// with the same rows. Message boxes are caught by a recorder, which has to exist before the action
// whose messages count. Likewise the chooser function must be set before OnAdd runs, since it
// decides which paths come in.
QStringList JobSources(const CTomewrightDlg& dlg) {
    QStringList sources;
    for (int i = 0; i < dlg.m_engine.GetItemCount(); ++i) {
        sources << QString::fromStdString(dlg.m_engine.GetItem(i).strSource);
    }
    return sources;
}

// Replaces the selection: it is cleared first because Select only adds to what is there, so {0, 3}
// ends as exactly these two rows and an empty list leaves none selected. Going through the
// selection model leaves the current row where it was, and the Delete tests rely on that
// difference.
void SelectRows(CTomewrightDlg& dlg, const QList<int>& rows) {
    dlg.m_listFiles->clearSelection();
    for (const int row : rows) {
        dlg.m_listFiles->selectionModel()->select(dlg.m_model->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace

// Qt Test runs each private slot as a test of its own; a slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once per row and reads its values with
// QFETCH.
class FileListTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before every data row. Without it a
    // folder remembered by one test would still be there in the next, and the first Add in
    // addDialogOpensInTheLastFolderUsed would not start with an empty folder.
    void init() { ForgetSettings(); }

    void addShowsRowTextsAndRefusesDuplicates() {
        BookFolder books;
        const QString a = books.Write("a.mobi");
        const QString b = books.Write("sub/b.mobi");
        auto dlg = OpenMainWindow();
        MessageRecorder messages;

        QString usedTitle, usedFilter;
        // The replaced chooser notes what it is asked for and returns a twice in one selection, so
        // a duplicate inside a single batch is tested here and one across two batches by the
        // second add below.
        dlg->m_pfnChooseFiles = [&](QWidget*, const QString& title, const QString&, const QString& filter) {
            usedTitle = title;
            usedFilter = filter;
            return QStringList{a, b, a};
        };
        dlg->OnAdd();
        QCOMPARE(usedTitle, QStringLiteral("Select Files"));
        QCOMPARE(usedFilter, QStringLiteral("Files (*.mobi *.azw3 *.azw *.prc)"));
        AddThroughDialog(*dlg, {b});  // a second selection

        QCOMPARE(RowCount(*dlg), 2);
        QCOMPARE(Column(*dlg, 0), (QStringList{"1", "2"}));
        QCOMPARE(Column(*dlg, 1), (QStringList{"a.mobi", "b.mobi"}));
        QCOMPARE(Column(*dlg, 2), (QStringList{"0", "0"}));
        QCOMPARE(Column(*dlg, 3), (QStringList{books.Path(), books.Path() + "/sub"}));
        QCOMPARE(Column(*dlg, 4), (QStringList{"", ""}));
        // There is one message per add: the first selection repeats a, the second brings b again.
        // Comparing the whole list also proves that nothing else was shown.
        QCOMPARE(messages.Texts(), (QStringList{"'a.mobi' is already added.", "'b.mobi' is already added."}));
        QCOMPARE(JobSources(*dlg), (QStringList{a, b}));
    }

    void addDialogOpensInTheLastFolderUsed() {
        BookFolder books;
        const QString a = books.Write("shelf/a.mobi");
        QStringList folders;
        MessageRecorder messages;  // the second Add finds the book listed already
        {
            // The inner block ends the life of the first window before the second one opens, so
            // the folder seen by the third Add cannot come from a member of the old window.
            auto dlg = OpenMainWindow();
            dlg->m_pfnChooseFiles = [&](QWidget*, const QString&, const QString& folder, const QString&) {
                folders << folder;
                return QStringList{a};
            };
            dlg->OnAdd();
            dlg->OnAdd();
            QVERIFY(CloseMainWindow(*dlg));
        }
        auto dlg = OpenMainWindow();  // and after the next start
        dlg->m_pfnChooseFiles = [&](QWidget*, const QString&, const QString& folder, const QString&) {
            folders << folder;
            // An empty list acts as a cancelled dialog; only the folder the dialog would have
            // opened in matters here.
            return QStringList{};
        };
        dlg->OnAdd();
        // The first Add starts with no folder, the second in the folder of the book just added,
        // and the third, in the new window, in that same folder.
        QCOMPARE(folders, (QStringList{"", books.Path() + "/shelf", books.Path() + "/shelf"}));
    }

    // However books come in, the next Add starts where they came from.
    void addStartsWhereBooksLastCameFrom_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("folder");  // relative to the book folder
        QTest::newRow("Add") << "add"
                             << "shelf";
        QTest::newRow("a dropped file") << "drop file"
                                        << "shelf";
        // A dropped folder is itself the next starting point, not its parent: dropping shelf/sub
        // gives shelf/sub, while a dropped file gives the folder it lies in.
        QTest::newRow("a dropped folder") << "drop folder"
                                          << "shelf/sub";
        QTest::newRow("the command line") << "hand over"
                                          << "shelf";
    }
    void addStartsWhereBooksLastCameFrom() {
        QFETCH(QString, how);
        QFETCH(QString, folder);
        BookFolder books;
        const QString book = books.Write("shelf/a.mobi");
        books.Write("shelf/sub/b.mobi");
        auto dlg = OpenMainWindow();
        // The output folder is set to the parent of every expected answer, so using it by mistake
        // as the starting folder would make the comparison fail.
        dlg->m_editFolder->setText(books.Path());  // the output folder is elsewhere
        MessageRecorder messages;
        if (how == "add") AddThroughDialog(*dlg, {book});
        if (how == "drop file") QVERIFY(Drop(*dlg, {book}));
        if (how == "drop folder") QVERIFY(Drop(*dlg, {books.Path() + "/shelf/sub"}));
        if (how == "hand over") dlg->AddPaths({book});
        // Each way in must have added exactly one book before the starting folder means anything;
        // dropping shelf/sub, for example, finds only b.mobi.
        QCOMPARE(RowCount(*dlg), 1);
        QString started;
        // This chooser replaces the one AddThroughDialog may have set, and returns nothing so that
        // the list stays as it is.
        dlg->m_pfnChooseFiles = [&](QWidget*, const QString&, const QString& from, const QString&) {
            started = from;
            return QStringList{};
        };
        dlg->OnAdd();
        QCOMPARE(started, books.Path() + "/" + folder);
    }

    // A file handed over again and again is named once in the message; two files of one
    // name in two folders are two files.
    void alreadyAddedNamesEachFileOnce() {
        BookFolder books;
        const QString a = books.Write("a.mobi"), x = books.Write("x/b.mobi"), y = books.Write("y/b.mobi");
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, {a, x, y});
        MessageRecorder messages;
        QStringList again;
        // The large number of repeats shows that naming files once does not depend on how many
        // there are: 4000 copies of a give one message with one name.
        for (int i = 0; i < 4000; ++i) again << a;
        dlg->AddPaths(again);
        QCOMPARE(messages.Texts(), QStringList{"'a.mobi' is already added."});
        dlg->AddPaths({x, y, x, y, a});
        // Names come in the order of first appearance: x, y, x, y, a shrinks to x, y, a. Both
        // b.mobi lines stay because files are told apart by full path, although only the name is
        // printed.
        QCOMPARE(messages.Texts().last(),
                 QStringLiteral("These files are already added:\n  b.mobi\n  b.mobi\n  a.mobi"));
        QCOMPARE(RowCount(*dlg), 3);
    }

    // The source extensions as the window's texts print them.
    void extensionsReadAsAList_data() {
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << "mobi"
                             << ".mobi";
        QTest::newRow("two") << "mobi;prc"
                             << ".mobi and .prc";
        QTest::newRow("four") << "mobi;azw3;azw;prc"
                              << ".mobi, .azw3, .azw and .prc";
        // Leading, doubled and trailing semicolons add no entry, so ;mobi;;prc; reads just like
        // mobi;prc.
        QTest::newRow("empty parts") << ";mobi;;prc;"
                                     << ".mobi and .prc";
    }
    void extensionsReadAsAList() {
        QFETCH(QString, extensions);
        QFETCH(QString, text);
        QCOMPARE(ExtensionsText(extensions), text);
    }

    void emptyListNamesTheBooksItTakes() {
        auto dlg = OpenMainWindow();
        // The expected text is built from the engine's own extension list, so the test holds for
        // whatever set of source kinds the engine reports.
        const QString kinds = ExtensionsText(QString::fromUtf8(dlg->m_engine.GetSourceExtensions()));
        QCOMPARE(dlg->m_listFiles->Placeholder(),
                 QStringLiteral("Drop %1 books or folders here, or press Ctrl+O to add books.").arg(kinds));
    }

    // KF8 and older Mobipocket files come in as .mobi books do, by drop and through folders.
    void otherMobipocketKindsAreTaken() {
        BookFolder books;
        auto dlg = OpenMainWindow();
        for (const char* name : {"x.azw3", "x.azw", "x.prc"}) {
            // One unsupported kind is enough to skip the whole test, because the rows expected
            // below need all three.
            if (!dlg->m_engine.IsSupportedFile(name)) QSKIP("the converter takes only .mobi books on this branch");
        }
        const QStringList loose = {books.Write("novel.azw3"), books.Write("old.prc")};
        books.Write("shelf/a.azw");
        books.Write("shelf/deeper/b.AZW3");
        books.Write("shelf/c.mobi");
        books.Write("shelf/notes.txt");
        MessageRecorder messages;
        QVERIFY(Drop(*dlg, loose));
        QVERIFY(Drop(*dlg, {books.Path() + "/shelf"}));
        // Loose files keep the order of the drop. From the folder come its own files first, a.azw
        // and c.mobi, then b.AZW3 from the subfolder, whose upper case extension counts as well.
        // The text file is passed over without a message.
        QCOMPARE(Column(*dlg, 1), (QStringList{"novel.azw3", "old.prc", "a.azw", "c.mobi", "b.AZW3"}));
        QCOMPARE(dlg->m_engine.GetItemCount(), 5);
        QVERIFY(messages.m_shown.empty());
    }

    void namesThatDifferAreNoDuplicates() {
        BookFolder books;
        // Paths are compared with case and folder: x/Book.mobi, x/book.mobi and X/Book.mobi differ
        // only in case and y/Book.mobi only in its folder, yet all four must get a row and a job.
        const QStringList paths = {books.Write("x/Book.mobi"), books.Write("y/Book.mobi"), books.Write("x/book.mobi"),
                                   books.Write("X/Book.mobi")};
        auto dlg = OpenMainWindow();
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        QCOMPARE(RowCount(*dlg), 4);
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(JobSources(*dlg), paths);
    }

    // Sizes are divided by 1024 and rounded down, so 2047 bytes still show 1 and 1023 show 0. The
    // 5 MB row gives 5120, which also fixes that no thousands separator is printed.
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
        QCOMPARE(Cell(*dlg, 0, 2), shown);
    }

    // A path with an accepted extension gets its row even if the file does not exist. Its size
    // cell is empty, not 0, so it differs from a file under one kilobyte, and the folder cell is
    // still filled from the path.
    void unreadableFileHasEmptySize() {
        auto dlg = OpenMainWindow();
        AddThroughDialog(*dlg, {QStringLiteral("/nonexistent-folder/gone.mobi")});
        QCOMPARE(RowCount(*dlg), 1);
        QCOMPARE(Cell(*dlg, 0, 2), QString());
        QCOMPARE(Cell(*dlg, 0, 3), QStringLiteral("/nonexistent-folder"));
    }

    // Everything that was not added is named in one message, whatever the number.
    void notAddedFilesShareOneMessage_data() {
        QTest::addColumn<QStringList>("names");  // added after a.mobi and b.mobi are listed
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");  // "only .mobi" stands for every source extension
        // A refused file does not stop the rest of the batch: good.mobi joins the two listed
        // books, which makes three rows.
        QTest::newRow("one refused") << QStringList{"notes.txt", "good.mobi"} << 3
                                     << "'notes.txt' cannot be added: only .mobi files can be converted.";
        // From two files on, the text changes to the plural form with one indented name per line,
        // in the order given.
        QTest::newRow("two refused")
            << QStringList{"notes.txt", "good.mobi", "noext"} << 3
            << "These files cannot be added: only .mobi files can be converted.\n  notes.txt\n  noext";
        // Both reasons share one message, duplicates first, with a blank line between the groups.
        // Each group picks singular or plural by its own count.
        QTest::newRow("duplicates and refused") << QStringList{"a.mobi", "b.mobi", "c.txt"} << 2
                                                << "These files are already added:\n  a.mobi\n  b.mobi\n\n"
                                                   "'c.txt' cannot be added: only .mobi files can be converted.";
        QStringList many;
        for (int i = 0; i < 12; ++i) many << QStringLiteral("n%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QString listed;
        // Only the first ten names are written out. With twelve refused files, n00 to n09 are
        // listed and the last line counts the other 12 - 10 = 2.
        for (int i = 0; i < 10; ++i) listed += QStringLiteral("\n  n%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("twelve refused") << many << 2
                                        << "These files cannot be added: only .mobi files can be converted." + listed +
                                               "\n  and 2 more";
    }
    void notAddedFilesShareOneMessage() {
        QFETCH(QStringList, names);
        QFETCH(int, rows);
        QFETCH(QString, message);
        BookFolder books;
        auto dlg = OpenMainWindow();
        // Swaps in the extensions the engine really takes. The search text includes the word
        // "only", so file names such as a.mobi in the message stay untouched.
        message.replace(
            QStringLiteral("only .mobi"),
            QStringLiteral("only ") + ExtensionsText(QString::fromUtf8(dlg->m_engine.GetSourceExtensions())));
        AddThroughDialog(*dlg, {books.Write("a.mobi"), books.Write("b.mobi")});
        // Created after the first two books are in, so it records only what the tested batch
        // causes.
        MessageRecorder messages;
        QStringList paths;
        // Writing a.mobi or b.mobi again yields the path that is already listed, which is how the
        // duplicates row gets its duplicates.
        for (const QString& name : names) paths << books.Write(name);
        AddThroughDialog(*dlg, paths);
        QCOMPARE(messages.Texts(), QStringList{message});
        QCOMPARE(RowCount(*dlg), rows);
        QCOMPARE(dlg->m_engine.GetItemCount(), rows);
    }

    // A drop adds exactly the .mobi books: files as dropped, folders through their subfolders.
    void dropAddsExactlyTheBooks_data() {
        QTest::addColumn<QStringList>("dropped");   // relative to the book folder
        QTest::addColumn<QStringList>("expected");  // names of the rows, in order
        QTest::addColumn<int>("messages");
        QTest::newRow("two files") << QStringList{"top.mobi", "shelf/b.mobi"} << QStringList{"top.mobi", "b.mobi"} << 0;
        // Within a folder upper case sorts before lower case, so UPPER.MOBI leads; files of a
        // folder come before those of its subfolders. The other files, book.mobi.txt among them,
        // are left out without a message.
        QTest::newRow("a folder") << QStringList{"shelf"}
                                  << QStringList{"UPPER.MOBI", "a.mobi", "b.mobi", "deep.mobi", "deeper.mobi"} << 0;
        // The file dropped by itself takes the first row; when the folder brings it again it is a
        // duplicate, which accounts for the one message.
        QTest::newRow("a folder and a file in it")
            << QStringList{"shelf/b.mobi", "shelf"}
            << QStringList{"b.mobi", "UPPER.MOBI", "a.mobi", "deep.mobi", "deeper.mobi"} << 1;
        // A file dropped by itself is reported when it is refused, unlike the same notes.txt met
        // while going through a folder.
        QTest::newRow("a file that is no book") << QStringList{"shelf/notes.txt"} << QStringList{} << 1;
        // A folder without books is still an accepted drop, as the check on Drop shows, but it
        // adds no row and shows no message.
        QTest::newRow("an empty folder") << QStringList{"empty"} << QStringList{} << 0;
    }
    void dropAddsExactlyTheBooks() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, expected);
        QFETCH(int, messages);
        BookFolder books;
        books.Write("top.mobi");
        for (const char* name :
             {"shelf/a.mobi", "shelf/b.mobi", "shelf/UPPER.MOBI", "shelf/notes.txt", "shelf/cover.jpg",
              "shelf/sub/deep.mobi", "shelf/sub/deeper/deeper.mobi", "shelf/sub/book.mobi.txt"}) {
            books.Write(QString::fromUtf8(name));
        }
        QDir(books.Path()).mkpath("empty");
        auto dlg = OpenMainWindow();
        MessageRecorder recorder;
        QStringList paths;
        for (const QString& path : dropped) paths << books.Path() + "/" + path;
        QVERIFY(Drop(*dlg, paths));
        QCOMPARE(Column(*dlg, 1), expected);
        QCOMPARE(dlg->m_engine.GetItemCount(), expected.size());
        QCOMPARE(static_cast<int>(recorder.m_shown.size()), messages);
    }

    void keysAddAndRemove() {
        BookFolder books;
        QStringList paths;
        for (int i = 1; i <= 3; ++i) paths << books.Write(QStringLiteral("%1.mobi").arg(i));
        auto dlg = OpenMainWindow();
        // Key presses and focus depend on the window being active, so the test waits for that
        // before it sends any.
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        int chooserRuns = 0;
        dlg->m_pfnChooseFiles = [&](QWidget*, const QString&, const QString&, const QString&) {
            ++chooserRuns;
            return paths;
        };
        dlg->m_listFiles->setFocus();
        QTest::keyClick(dlg->m_listFiles, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooserRuns, 1);
        QCOMPARE(RowCount(*dlg), 3);

        SelectRows(*dlg, {1});
        QTest::keyClick(dlg->m_listFiles, Qt::Key_Delete);
        QCOMPARE(Column(*dlg, 1), (QStringList{"1.mobi", "3.mobi"}));
        // The job of 2.mobi has to go together with its row; comparing sources rather than counts
        // shows that the right one went.
        QCOMPARE(JobSources(*dlg), (QStringList{paths[0], paths[2]}));
        // Delete in the folder field edits the text, not the list.
        dlg->m_editFolder->setFocus();
        // A row is selected on purpose: if this Delete reached the list, one row would be left
        // instead of two.
        SelectRows(*dlg, {0});
        QTest::keyClick(dlg->m_editFolder, Qt::Key_Delete);
        QCOMPARE(RowCount(*dlg), 2);
    }

    // Tab and Shift+Tab go into the list and out of it in one press, however many rows it
    // has; the arrow keys move inside it.
    void tabEntersAndLeavesTheListInOnePress_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("back");  // Shift+Tab
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab from Convert") << "convert" << false << "list";
        QTest::newRow("Tab from the list") << "list" << false << "folder";
        QTest::newRow("Shift+Tab from the list") << "list" << true << "convert";
        QTest::newRow("Shift+Tab from the folder") << "folder" << true << "list";
    }
    void tabEntersAndLeavesTheListInOnePress() {
        QFETCH(QString, from);
        QFETCH(bool, back);
        QFETCH(QString, to);
        BookFolder books;
        QStringList paths;
        // With eleven rows, a Tab that walked from row to row would still be inside the list after
        // one press.
        for (int i = 1; i <= 11; ++i) paths << books.Write(QStringLiteral("%1.mobi").arg(i));
        auto dlg = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        AddThroughDialog(*dlg, paths);
        // Turns the names in the data table into widgets; any name other than convert or list
        // means the folder field.
        const auto widget = [&](const QString& name) -> QWidget* {
            return name == "convert" ? static_cast<QWidget*>(dlg->m_btnConvert)
                   : name == "list"  ? static_cast<QWidget*>(dlg->m_listFiles)
                                     : static_cast<QWidget*>(dlg->m_editFolder);
        };
        SelectRows(*dlg, {4});
        // NoUpdate moves the current row without touching the selection. Row 4 lies in the middle,
        // so there are rows on both sides for a Tab to wander into.
        dlg->m_listFiles->selectionModel()->setCurrentIndex(dlg->m_model->index(4, 0), QItemSelectionModel::NoUpdate);
        widget(from)->setFocus(Qt::TabFocusReason);
        // Qt reports Shift+Tab as the key Backtab with Shift held, so that is what must be sent.
        // The key goes to whatever widget has the focus, as a real press would.
        QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), widget(to));
        // Tab moved no selection.
        QCOMPARE(dlg->m_listFiles->SelectedRows(), std::vector<int>{4});
        dlg->m_listFiles->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dlg->m_listFiles, Qt::Key_Down);
        // Down moves from row 4, set above, to row 5, which shows that leaving and entering the
        // list again kept the current row.
        QCOMPARE(dlg->m_listFiles->currentIndex().row(), 5);
        QVERIFY(dlg->m_listFiles->hasFocus());
    }

    // Delete removes the selected rows only, and selects the row that took the first one's
    // place (the new last row at the end of the list), so that it can go on.
    void deleteSelectsTheNextRow_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<int>("next");  // -1: none
        QTest::newRow("second") << QList<int>{1} << QStringList{"1.mobi", "3.mobi", "4.mobi"} << 1;
        // Deleting rows 1 and 2 moves 4.mobi from row 3 up to row 1, the place of the first
        // deleted row, so row 1 is selected next.
        QTest::newRow("second and third") << QList<int>{1, 2} << QStringList{"1.mobi", "4.mobi"} << 1;
        // Deleting row 3 leaves nothing at that place; of the remaining rows 0 to 2 the last is
        // selected.
        QTest::newRow("last") << QList<int>{3} << QStringList{"1.mobi", "2.mobi", "3.mobi"} << 2;
        QTest::newRow("all") << QList<int>{0, 1, 2, 3} << QStringList{} << -1;
        // A current row is not a selected row: Delete must leave the list alone when nothing is
        // selected.
        QTest::newRow("none, only a current row")
            << QList<int>{} << QStringList{"1.mobi", "2.mobi", "3.mobi", "4.mobi"} << -1;
    }
    void deleteSelectsTheNextRow() {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, remaining);
        QFETCH(int, next);
        BookFolder books;
        QStringList paths;
        for (int i = 1; i <= 4; ++i) paths << books.Write(QStringLiteral("%1.mobi").arg(i));
        auto dlg = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        AddThroughDialog(*dlg, paths);
        dlg->m_listFiles->setFocus(Qt::TabFocusReason);  // gives a current row, selects none
        SelectRows(*dlg, selected);
        QTest::keyClick(dlg->m_listFiles, Qt::Key_Delete);
        QCOMPARE(Column(*dlg, 1), remaining);
        QCOMPARE(dlg->m_listFiles->SelectedRows(), next < 0 ? std::vector<int>{} : std::vector<int>{next});
        if (next >= 0) {
            // A second Delete without a new selection must remove exactly one more row, which
            // proves that the row chosen by the first is really selected.
            QTest::keyClick(dlg->m_listFiles, Qt::Key_Delete);
            QCOMPARE(RowCount(*dlg), static_cast<int>(remaining.size()) - 1);
        }
    }

    void removeScatteredSelectionRenumbers_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("middle three") << QList<int>{1, 2, 3} << QStringList{"1.mobi", "5.mobi"};
        // Rows that are not next to each other show whether indexes survive the removal. Taking
        // out row 0 first shifts the rest up, so index 3 would then mean 5.mobi instead of 4.mobi.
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
        SelectRows(*dlg, selected);
        dlg->OnRemove();

        QCOMPARE(Column(*dlg, 1), remaining);
        QStringList numbers, sources;
        // Builds the expected columns from what remains: numbers run from 1 without gaps, and the
        // sources follow the same order as the rows.
        for (int i = 0; i < remaining.size(); ++i) {
            numbers << QString::number(i + 1);
            sources << books.Path() + "/" + remaining[i];
        }
        QCOMPARE(Column(*dlg, 0), numbers);
        QCOMPARE(JobSources(*dlg), sources);

        // The duplicate test follows the rows: removed files can come back, kept ones not.
        MessageRecorder messages;
        AddThroughDialog(*dlg, paths);
        QCOMPARE(RowCount(*dlg), 5);
        // All kept files are named in a single message, so one is expected whatever their number,
        // and none if everything had been removed.
        QCOMPARE(messages.m_shown.size(), remaining.isEmpty() ? size_t(0) : size_t(1));
        // The files that come back go to the end and the numbering runs on from the kept rows, so
        // it is 1 to 5 in each case.
        QCOMPARE(Column(*dlg, 0), (QStringList{"1", "2", "3", "4", "5"}));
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
        QCOMPARE(RowCount(*dlg), 0);
        QCOMPARE(dlg->m_engine.GetItemCount(), 0);

        MessageRecorder messages;
        // Adding the second book again without a message proves that Clear also forgot the known
        // paths, and its number 1 that counting starts afresh.
        AddThroughDialog(*dlg, {paths[1]});
        QVERIFY(messages.m_shown.empty());
        QCOMPARE(Column(*dlg, 0), QStringList{"1"});
        QCOMPARE(JobSources(*dlg), QStringList{paths[1]});
    }

    void cancelledChooserAddsNothing() {
        auto dlg = OpenMainWindow();
        // The empty selection stands for a cancelled dialog and must create neither a row nor a
        // job.
        AddThroughDialog(*dlg, {});
        QCOMPARE(RowCount(*dlg), 0);
        QCOMPARE(dlg->m_engine.GetItemCount(), 0);
    }
};

// Hands the test out as a plain QObject, so a caller can run it without seeing the class. Because
// the class is declared in a source file and uses Q_OBJECT, its generated moc code has to be
// included after it, at the end.
std::unique_ptr<QObject> MakeFileListTest() { return std::make_unique<FileListTest>(); }

#include "FileListTest.moc"
