#include "ui/PageSetupDlg.h"

#include <QComboBox>
#include <QPushButton>

#include "res/ResourceIds.h"
#include "settings/Options.h"
#include "settings/PageSizes.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"

CPageSetupDlg::CPageSetupDlg(QWidget* parent) : CDialogEx(IDD_PAGE_SETUP, parent) {}

CPageSetupDlg::~CPageSetupDlg() = default;

void CPageSetupDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_PAGE_HEIGHT, m_nHeight);
    DDX_Text(pDX, IDC_EDIT_PAGE_WIDTH, m_nWidth);
    DDX_Control(pDX, IDC_COMBO_PAGE_SIZE, m_comboPageSize);
}

bool CPageSetupDlg::OnInitDialog() {
    // Binds the list (the fields are filled again below).
    CDialogEx::OnInitDialog();
    if (!m_bConnected) {
        m_bConnected = true;
        if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(IDC_BTN_PAGE_OK))) {
            connect(ok, &QPushButton::clicked, this, &CPageSetupDlg::OnOkButton);
        }
        if (m_comboPageSize) {
            // Only a choice by the user counts, not a selection made by the program.
            connect(m_comboPageSize, &QComboBox::activated, this, &CPageSetupDlg::OnPageSizeChange);
        }
    }
    if (g_pOptions) {
        m_nWidth = g_pOptions->m_nPageWidth;
        m_nHeight = g_pOptions->m_nPageHeight;
    }
    FillPageSizeList();
    UpdateData(false);
    return true;
}

void CPageSetupDlg::FillPageSizeList() {
    if (m_comboPageSize == nullptr) return;
    const QSignalBlocker blocker(m_comboPageSize);
    m_comboPageSize->clear();
    int selected = PAGE_SIZE_COUNT;
    for (int i = 0; i < PAGE_SIZE_COUNT; ++i) {
        m_comboPageSize->addItem(QString::fromUtf8(g_pageSizes[i].name));
        if (m_nWidth == g_pageSizes[i].nWidth && m_nHeight == g_pageSizes[i].nHeight) selected = i;
    }
    m_comboPageSize->addItem(QStringLiteral("Custom"));
    m_comboPageSize->setCurrentIndex(selected);
}

void CPageSetupDlg::OnPageSizeChange() {
    if (m_comboPageSize == nullptr) return;
    const int index = m_comboPageSize->currentIndex();
    if (index < 0 || index >= PAGE_SIZE_COUNT) return;  // "Custom" keeps the fields
    m_nWidth = g_pageSizes[index].nWidth;
    m_nHeight = g_pageSizes[index].nHeight;
    UpdateData(false);
}

void CPageSetupDlg::OnOkButton() {
    if (!UpdateData(true)) return;
    const auto inRange = [](int32_t v) { return v >= MIN_MEASUREMENT && v <= MAX_MEASUREMENT; };
    if (!inRange(m_nWidth) || !inRange(m_nHeight)) {
        ShowMessageBox(this, QStringLiteral("The measurement must be between %1mm and %2mm.")
                                 .arg(MIN_MEASUREMENT)
                                 .arg(MAX_MEASUREMENT));
        return;
    }
    if (g_pOptions) {
        g_pOptions->m_nPageWidth = m_nWidth;
        g_pOptions->m_nPageHeight = m_nHeight;
    }
    CDialogEx::OnOK();
}

void CPageSetupDlg::OnOK() { OnOkButton(); }
