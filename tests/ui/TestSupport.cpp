/*
 * Lets a test drive the main window without a user. Message boxes are diverted to a
 * MessageRecorder for as long as it lives, and the file chooser is replaced by a function that
 * returns given paths, so neither waits for input. Tests open the window, add books written to a
 * temporary folder, and read the result back from the table as text. Forgetting the settings has
 * to come before opening the window, which would otherwise start from saved values.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include "res/ResourceIds.h"
#include "ui/MessageBox.h"
#include "ui/QtProfileStore.h"

MessageRecorder::MessageRecorder() {
    SetMessageBoxHook([this](QWidget*, const QString& text, unsigned type) {
        m_shown.push_back({text, type, QThread::currentThread() == qApp->thread()});
        // The whole mask is compared, so a type that shares only some of its bits is not taken for
        // a question.
        if ((type & MB_YESNO) == MB_YESNO) {
            // Questions use up the queued answers in order and get No once none are left.
            int answer = IDNO;
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
            return answer;
        }
        return IDOK;
    });
}

// The hook holds a pointer to this recorder, so it must not outlast it.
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
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

std::unique_ptr<CTomewrightDlg> OpenMainWindow() {
    auto dlg = std::make_unique<CTomewrightDlg>();
    dlg->Create();
    dlg->show();
    QCoreApplication::processEvents();
    return dlg;
}

bool CloseMainWindow(CTomewrightDlg& dlg) {
    dlg.close();
    QCoreApplication::processEvents();
    return !dlg.isVisible();
}

void AddThroughDialog(CTomewrightDlg& dlg, const QStringList& paths) {
    dlg.m_pfnChooseFiles = [paths](QWidget*, const QString&, const QString&) { return paths; };
    dlg.OnAdd();
}

QString Cell(const QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    // A table cell that was never filled has no item; it reads as empty text.
    return item ? item->text() : QString();
}

QStringList Column(const QTableWidget* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row) texts << Cell(list, row, column);
    return texts;
}

bool WaitFor(const std::function<bool()>& pred, int limitMs) { return QTest::qWaitFor(pred, limitMs); }

void ForgetSettings() { QFile::remove(QtProfileStore().FileName()); }
