// SPDX-License-Identifier: GPL-3.0-or-later
// Main window output folder controls: Enter in the field, "..." picks a folder, Open and
// Show Output Folder hand a folder to the desktop, and the check before a batch.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "platform/FolderCheck.h"
#include "settings/Options.h"
#include "ui/JobTableModel.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

// Turns the text of the folder field into a checked batch target, and hands folders and finished
// books to the desktop's programs. m_strFolderText is the shared copy of the field, refreshed by
// Enter, Browse and Open. CheckOutputFolder stands between the field and a batch: OnConvert goes
// on only when it returns true. OnOpenBook and OnShowInFolder get their path from FinishedBook,
// and both end in OpenWithDesktop unless the m_pfnOpenFolder hook or a ShowItems call takes the
// folder first.
void CTomewrightDlg::OnFolderEntered() {
    m_strFolderText = m_editFolder->text();
    // Stored before the check, so the options keep the text even when the folder is refused.
    if (g_pOptions) g_pOptions->m_strOutputPath = m_strFolderText.toStdString();
    if (CheckOutputFolder(m_strFolderText)) m_btnConvert->setFocus(Qt::OtherFocusReason);
}

void CTomewrightDlg::OnBrowse() {
    const QString title = QStringLiteral("Select a folder");
    const QString folder = m_pfnChooseFolder ? m_pfnChooseFolder(this, title)
                                             : QFileDialog::getExistingDirectory(this, title, m_editFolder->text(),
                                                                                 QFileDialog::ShowDirsOnly);
    // Empty after a cancelled dialog: the field then keeps what was typed.
    if (!folder.isEmpty()) m_editFolder->setText(folder);
    m_strFolderText = m_editFolder->text();
}

// Empty text is ignored without a message; OnShowOutput can pass it, as ClearBatchSummary empties
// m_strBatchFolder.
void CTomewrightDlg::OpenFolder(const QString& text) {
    if (text.isEmpty()) return;
    const QFileInfo info(text);
    if (info.exists() && !info.isDir()) {
        ShowMessageBox(this, QStringLiteral("The output folder '%1' is a file, not a folder.").arg(text));
        return;
    }
    if (!info.isDir()) {
        ShowMessageBox(this, QStringLiteral("The output folder doesn't exist."));
        return;
    }
    // Absolute, so that the opener never takes the folder's name for an option.
    const QString folder = info.absoluteFilePath();
    if (m_pfnOpenFolder) {
        m_pfnOpenFolder(folder);
        return;
    }
    OpenWithDesktop(folder, QStringLiteral("'%1' cannot be shown: no program to open folders was found.").arg(folder));
}

// Returns before the opener has ended; the handlers below show the failure text later.
void CTomewrightDlg::OpenWithDesktop(const QString& path, const QString& failure) {
    // xdg-open is run here rather than started detached, so that its failure (no program
    // for this kind of file) is seen and reported.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) ShowMessageBox(this, failure);
        return;
    }
    // The window owns the process as its parent, so it goes with the window if neither handler has
    // deleted it by then.
    auto* process = new QProcess(this);
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process, failure](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) ShowMessageBox(this, failure);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, failure](QProcess::ProcessError error) {
        // A failed start is never followed by finished, so it is reported and cleaned up here. A
        // crash raises both signals and is left to the finished handler, or its message would show
        // twice.
        if (error != QProcess::FailedToStart) return;
        ShowMessageBox(this, failure);
        process->deleteLater();
    });
    process->start();
}

// Empty when the row has no finished book, which includes the row -1 of an invalid index. The row
// indexes both the model and the engine, so it is checked against both counts. The disk is not
// looked at: callers test for the file themselves.
QString CTomewrightDlg::FinishedBook(int row) const {
    if (row < 0 || row >= m_model->rowCount() || row >= m_engine.GetItemCount()) return QString();
    if (m_model->JobState(row) != STATE_FINISHED) return QString();
    return QFileInfo(QString::fromStdString(m_engine.GetItem(row).strOutput)).absoluteFilePath();
}

void CTomewrightDlg::OnOpenBook(int row) {
    const QString book = FinishedBook(row);
    if (book.isEmpty()) return;
    if (!QFileInfo(book).isFile()) {
        ShowMessageBox(this, QStringLiteral("'%1' is no longer there.").arg(book));
        return;
    }
    OpenWithDesktop(book, QStringLiteral("'%1' cannot be shown: no program to open EPUB books was found.").arg(book));
}

void CTomewrightDlg::OnShowInFolder(int row) {
    const QString book = FinishedBook(row);
    if (book.isEmpty()) return;
    // The book was moved or deleted since: its folder is still worth showing, and OpenFolder
    // reports if that is gone too.
    if (!QFileInfo(book).isFile()) {
        OpenFolder(QFileInfo(book).absolutePath());
        return;
    }
    // A file manager that offers the desktop's ShowItems call opens the folder with the
    // book selected; otherwise the folder is opened.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!m_pfnOpenFolder && bus.isConnected() && bus.interface() != nullptr) {
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        // A file manager that is not running still counts when the bus can start it on demand.
        const bool offered = bus.interface()->isServiceRegistered(service).value() ||
                             (activatable.isValid() && activatable.value().contains(service));
        if (offered) {
            QDBusMessage show = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                               service, QStringLiteral("ShowItems"));
            show << QStringList{QUrl::fromLocalFile(book).toString()} << QString();
            // No reply is awaited: true means only that the message was queued.
            if (bus.send(show)) return;
        }
    }
    OpenFolder(QFileInfo(book).absolutePath());
}

void CTomewrightDlg::OnOpen() {
    m_strFolderText = m_editFolder->text();
    OpenFolder(m_strFolderText);
}

// The folder the batch was started with, whatever the field says now.
void CTomewrightDlg::OnShowOutput() { OpenFolder(m_strBatchFolder); }

// True only for an existing folder in which FolderWriteProblem finds nothing wrong. Each refusal
// has already shown its message or follows a No, so callers just return.
bool CTomewrightDlg::CheckOutputFolder(const QString& folder) {
    const QString missing = QStringLiteral("The output folder doesn't exist.");
    if (folder.isEmpty()) {
        ShowMessageBox(this, missing);
        return false;
    }
    const std::filesystem::path path(folder.toStdString());
    std::error_code ec;
    // With an error_code a missing path gives a status instead of an exception.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        // A file of that name: nothing to offer, and "doesn't exist" would be untrue.
        ShowMessageBox(this, QStringLiteral("The output folder '%1' is a file, not a folder.").arg(folder));
        return false;
    }
    if (!std::filesystem::exists(status)) {
        if (!AskYesNo(this, missing + QStringLiteral("\nDo you want to create it?"))) return false;
        // Missing parents are made too: for /a/b/c with only /a present, both b and c. The call
        // also resets ec, which may still hold the error of the lookup above.
        std::filesystem::create_directories(path, ec);
        if (ec) {
            ShowMessageBox(
                this,
                QStringLiteral("The output folder cannot be created: %1.").arg(QString::fromStdString(ec.message())));
            return false;
        }
    }
    const std::string problem = platform::FolderWriteProblem(folder.toStdString());
    if (!problem.empty()) {
        ShowMessageBox(this,
                       QStringLiteral("The output folder cannot be written: %1.").arg(QString::fromStdString(problem)));
        return false;
    }
    return true;
}
