// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Page Setup dialog: a standard page size from the list, or a width and a height in
// millimetres (PAGE_SIDE_MIN to PAGE_SIDE_MAX), stored in the settings object when accepted.
#include <QDialog>
#include <cstdint>

class QComboBox;
class QPushButton;
class QSpinBox;

class CPageSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPageSetupDlg(QWidget* parent = nullptr);

    // Fills the dialog from the settings object; every opening starts here.
    void OnInitDialog();
    void OnOkButton();
    void OnPageSizeChange();
    void FillPageSizeList();

    QComboBox* m_comboPageSize = nullptr;
    QSpinBox* m_spinWidth = nullptr;
    QSpinBox* m_spinHeight = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    int32_t m_nHeight = 0;  // mm
    int32_t m_nWidth = 0;   // mm

protected:
    void showEvent(QShowEvent* event) override;
};
