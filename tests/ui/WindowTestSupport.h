// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared helpers of the window tests: message boxes answered from a script, small book
// files, and opening the main window without a modal loop.
#include <QDir>
#include <Qt>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <vector>

#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

class QAbstractItemModel;

struct ShownMessage {
    QString text;
    QMessageBox::StandardButtons buttons;
    bool onUiThread;  // shown by the thread that runs the windows
};

// Replaces every message box while alive: records each one and answers questions from a
// queue (No, that is Keep, when the queue is empty); OK boxes answer OK.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    void AnswerNext(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }
    QStringList Texts() const;
    int Count(const QString& text) const;
    std::vector<ShownMessage> m_shown;

private:
    std::deque<QMessageBox::StandardButton> m_answers;
};

// A folder of small book files for one test.
class BookFolder {
public:
    BookFolder();
    // Writes a file of that name with the given bytes; returns its full path.
    QString Write(const QString& name, const QByteArray& bytes = "book");
    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Opens the main window as the program does, without entering an event loop.
std::unique_ptr<CTomewrightDlg> OpenMainWindow();
// Closes it through the close box; true when it closed. A close during a batch is waited
// for (with events handled) until the window has closed at the batch's end.
bool CloseMainWindow(CTomewrightDlg& dlg);
// Waits for a close that waits for the end of a batch; true when the window has closed.
bool WaitForClose(CTomewrightDlg& dlg);

// Adds these files through the Add command, as one selection.
void AddThroughDialog(CTomewrightDlg& dlg, const QStringList& paths);

// Drags these paths over the list and drops them, as a file manager does; false when the
// list refused the drag.
bool Drop(CTomewrightDlg& dlg, const QStringList& paths);

// Texts of the file list (the window's model), by row and column.
QString Cell(const CTomewrightDlg& dlg, int row, int column, int role = Qt::DisplayRole);
QStringList Column(const CTomewrightDlg& dlg, int column, int role = Qt::DisplayRole);
int RowCount(const CTomewrightDlg& dlg);

// Processes events until pred holds or the safety limit (ms) passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int limitMs = 20000);

// Removes the settings file so that the next window starts as on a first run.
void ForgetSettings();
