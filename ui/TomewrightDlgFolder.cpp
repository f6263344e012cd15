// Main window output folder controls: "..." picks a folder, Open hands it to the desktop.
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "ui/TomewrightDlg.h"

void CTomewrightDlg::OnBrowse() {
    UpdateData(true);
    const QString title = QStringLiteral("Select a folder");
    QString folder;
    if (m_pfnChooseFolder) {
        folder = m_pfnChooseFolder(this, title);
    } else {
        folder = QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    }
    if (!folder.isEmpty()) m_strFolderText = folder;
    UpdateData(false);
}

void CTomewrightDlg::OnOpen() {
    UpdateData(true);
    if (m_strFolderText.isEmpty()) return;
    if (m_pfnOpenFolder) {
        m_pfnOpenFolder(m_strFolderText);
        return;
    }
    // The text is always a local path: it cannot turn into a URL of another kind.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_strFolderText));
}
