#include "ui/TomewrightApp.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "ui/TomewrightDlg.h"

void CTomewrightApp::SetRegistryKey(const char* key) {
    QCoreApplication::setOrganizationName(QString::fromUtf8(key));
    QCoreApplication::setApplicationName(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

int CTomewrightApp::InitInstance() {
    SetRegistryKey("Tomewright");
    CTomewrightDlg dlg;
    dlg.DoModal();
    return 0;
}
