#pragma once
// The Page Setup dialog: a standard page size from the list, or a width and a height in
// millimetres, checked against 26..1500 and stored in the settings object.
#include <cstdint>

#include "ui/DialogEx.h"

class QComboBox;

class CPageSetupDlg : public CDialogEx {
    Q_OBJECT
public:
    explicit CPageSetupDlg(QWidget* parent = nullptr);
    ~CPageSetupDlg() override;

    static constexpr int32_t MIN_MEASUREMENT = 26;    // mm
    static constexpr int32_t MAX_MEASUREMENT = 1500;  // mm

    void OnOkButton();
    void OnPageSizeChange();
    void FillPageSizeList();

    QComboBox* m_comboPageSize = nullptr;
    int32_t m_nHeight = 0;  // mm
    int32_t m_nWidth = 0;   // mm

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // Enter in a field or the closed list: the same checks and storing as the OK button.
    void OnOK() override;

private:
    bool m_bConnected = false;
};
