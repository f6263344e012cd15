// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>
#include <QAbstractItemModel>
#include <QTest>
#include <QThread>

#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/MessageBox.h"
#include "ui/QtProfileStore.h"

// Takes over all message boxes through one global hook, so only one recorder can be in use at a
// time: a second would replace the first, and its end would leave no hook at all.
MessageRecorder::MessageRecorder() {
    SetMessageBoxHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons buttons) {
        // Also notes whether the call came from the GUI thread, the only one where Qt allows
        // widgets.
        m_shown.push_back({text, buttons, QThread::currentThread() == qApp->thread()});
        // A box without a No button is a mere notice: it gets Ok and uses up no queued answer.
        if (!buttons.testFlag(QMessageBox::No)) return QMessageBox::Ok;
        // With a single Yes queued, the first question gets Yes and the second No.
        if (m_answers.empty()) return QMessageBox::No;
        const QMessageBox::StandardButton answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

MessageRecorder::~MessageRecorder() { SetMessageBoxHook(nullptr); }

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const ShownMessage& m : m_shown) texts << m.text;
    return texts;
}

int MessageRecorder::Count(const QString& text) const {
    int n = 0;
    for (const ShownMessage& m : m_shown) n += m.text == text ? 1 : 0;
    return n;
}

BookFolder::BookFolder() = default;

QString BookFolder::Write(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(m_dir.path()).filePath(name);
    // Creates the folders in between, so a name such as "sub/a.mobi" works.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

std::unique_ptr<CTomewrightDlg> OpenMainWindow() {
    auto dlg = std::make_unique<CTomewrightDlg>();
    dlg->show();
    // Handles the events that showing has queued, so the test finds a window already laid out.
    QCoreApplication::processEvents();
    return dlg;
}

bool CloseMainWindow(CTomewrightDlg& dlg) {
    dlg.close();
    QCoreApplication::processEvents();
    return WaitForClose(dlg);
}

// A window closed during a batch may stay until the batch ends. The result of the wait is not
// needed: if time runs out, the window is still visible and the answer is false.
bool WaitForClose(CTomewrightDlg& dlg) {
    WaitFor([&] { return !dlg.IsClosingAfterBatch(); });
    return !dlg.isVisible();
}

void AddThroughDialog(CTomewrightDlg& dlg, const QStringList& paths) {
    // The paths are copied into the function, which stays installed, so a later OnAdd() gets the
    // same list again.
    dlg.m_pfnChooseFiles = [paths](QWidget*, const QString&, const QString&, const QString&) { return paths; };
    dlg.OnAdd();
}

bool Drop(CTomewrightDlg& dlg, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    // Drag events of a scroll area arrive at its viewport, not at the list widget itself.
    QWidget* target = dlg.m_listFiles->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // In a real drag, no drop follows where the enter event was refused.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QString Cell(const CTomewrightDlg& dlg, int row, int column, int role) {
    // Reads the model and not the view, so a cell scrolled out of sight is found as well.
    return dlg.m_model->data(dlg.m_model->index(row, column), role).toString();
}

QStringList Column(const CTomewrightDlg& dlg, int column, int role) {
    QStringList texts;
    for (int row = 0; row < dlg.m_model->rowCount(); ++row) texts << Cell(dlg, row, column, role);
    return texts;
}

int RowCount(const CTomewrightDlg& dlg) { return dlg.m_model->rowCount(); }

bool WaitFor(const std::function<bool()>& pred, int limitMs) { return QTest::qWaitFor(pred, limitMs); }

// Where no file exists, remove() merely returns false, so this also works before the first start.
void ForgetSettings() { QFile::remove(QtProfileStore().FileName()); }
