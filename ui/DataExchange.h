#pragma once
// Data exchange between a dialog's controls and its members: filling the controls from the
// members, or reading and checking them back. The first check that fails puts the focus on
// its control, shows its message and skips the rest of the exchange.
#include <QString>
#include <cstdint>

class CDialogEx;
class QWidget;

class CDataExchange {
public:
    CDataExchange(CDialogEx* pDlg, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlg) {}

    // Marks the exchange as failed and puts the focus on the last control exchanged, with
    // its text selected.
    void Fail();
    QWidget* PrepareCtrl(int nId);

    const bool m_bSaveAndValidate;  // true: controls to members
    CDialogEx* const m_pDlgWnd;
    bool m_bFailed = false;
    QWidget* m_pLastControl = nullptr;
};

// Binds a member pointer to the control with this id (both directions).
template <class T>
void DDX_Control(CDataExchange* pDX, int nId, T*& rControl);

void DDX_Text(CDataExchange* pDX, int nId, QString& value);
void DDX_Text(CDataExchange* pDX, int nId, int32_t& value);
// Limits typing to nChars when filling; refuses a longer text when reading.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int nChars);

// The decimal integer at the start of text (after blanks, with an optional sign); values
// beyond the 32-bit range saturate. False when the text does not start with one.
bool ParseLeadingInt(const QString& text, int32_t& value);

#include "ui/DialogEx.h"

template <class T>
void DDX_Control(CDataExchange* pDX, int nId, T*& rControl) {
    if (pDX->m_bFailed) return;
    if (rControl == nullptr) rControl = qobject_cast<T*>(pDX->m_pDlgWnd->GetDlgItem(nId));
}
