#include "ui/AboutDlg.h"

#include <QLabel>

#include "res/ResourceIds.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialogEx(IDD_ABOUTBOX, parent) {}

CAboutDlg::~CAboutDlg() = default;

bool CAboutDlg::OnInitDialog() {
    // No data exchange: the two controls are filled by hand.
    if (auto* version = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_VERSION))) {
        version->setText(m_strVersion);
    }
    if (auto* icon = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_ICON))) {
        m_staticIcon = icon;
        const int side = std::min(icon->width(), icon->height());
        m_staticIcon->setPixmap(m_hIcon.pixmap(side, side));
    }
    return true;
}
