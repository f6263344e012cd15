// Main window output folder controls: Enter in the field, "..." picks a folder, Open and
// Show Output Folder hand a folder to the desktop, and the check before a batch.
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "platform/FolderCheck.h"
#include "settings/Options.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

void CTomewrightDlg::OnFolderEntered() {
    m_strFolderText = m_editFolder->text();
    if (g_pOptions) g_pOptions->m_strOutputPath = m_strFolderText.toStdString();
}

void CTomewrightDlg::OnBrowse() {
    const QString title = QStringLiteral("Select a folder");
    const QString folder = m_pfnChooseFolder ? m_pfnChooseFolder(this, title)
                                             : QFileDialog::getExistingDirectory(this, title, m_editFolder->text(),
                                                                                 QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) m_editFolder->setText(folder);
    m_strFolderText = m_editFolder->text();
}

namespace {
void OpenFolder(const std::function<void(const QString&)>& hook, const QString& folder) {
    if (folder.isEmpty()) return;
    if (hook) {
        hook(folder);
        return;
    }
    // The text is always a local path: it cannot turn into a URL of another kind.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
}  // namespace

void CTomewrightDlg::OnOpen() {
    m_strFolderText = m_editFolder->text();
    OpenFolder(m_pfnOpenFolder, m_strFolderText);
}

void CTomewrightDlg::OnShowOutput() { OpenFolder(m_pfnOpenFolder, m_strBatchFolder); }

bool CTomewrightDlg::CheckOutputFolder(const QString& folder) {
    const QString missing = QStringLiteral("The output folder doesn't exist.");
    if (folder.isEmpty()) {
        ShowMessageBox(this, missing);
        return false;
    }
    const std::filesystem::path path(folder.toStdString());
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        ShowMessageBox(this, missing);  // a file of that name: nothing to offer
        return false;
    }
    if (!std::filesystem::exists(status)) {
        if (!AskYesNo(this, missing + QStringLiteral("\nDo you want to create it?"))) return false;
        std::filesystem::create_directories(path, ec);
        if (ec) {
            ShowMessageBox(this, QStringLiteral("The output folder cannot be created: %1.")
                                     .arg(QString::fromStdString(ec.message())));
            return false;
        }
    }
    const std::string problem = platform::FolderWriteProblem(folder.toStdString());
    if (!problem.empty()) {
        ShowMessageBox(this, QStringLiteral("The output folder cannot be written: %1.")
                                 .arg(QString::fromStdString(problem)));
        return false;
    }
    return true;
}
