/*
 * Moves values between line edits and dialog members, one field per call, in the direction set by
 * m_bSaveAndValidate. PrepareCtrl looks a control up by id and remembers it, so that a following
 * DDV_MaxChars and Fail act on the same field. Once Fail has set m_bFailed, the later DDX and DDV
 * calls return at once, which leaves the focus on the first bad field.
 */
#include "ui/DataExchange.h"

#include <QLineEdit>
#include <limits>

#include "ui/DialogEx.h"
#include "ui/MessageBox.h"

void CDataExchange::Fail() {
    m_bFailed = true;
    if (m_pLastControl == nullptr) return;
    m_pLastControl->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(m_pLastControl)) edit->selectAll();
}

QWidget* CDataExchange::PrepareCtrl(int nId) {
    m_pLastControl = m_pDlgWnd->GetDlgItem(nId);
    return m_pLastControl;
}

// Text after the digits is ignored, so "12abc" gives 12. On false, value is left untouched.
bool ParseLeadingInt(const QString& text, int32_t& value) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
    int64_t magnitude = 0;
    // The limit is 2147483648, one above the int32_t maximum, so that "-2147483648" parses
    // exactly; a positive number is cut to 2147483647 below. Clamping after each digit also keeps
    // the 64-bit product from overflowing, however long the text is.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    if (negative) {
        value = static_cast<int32_t>(-magnitude);
    } else {
        value = static_cast<int32_t>(std::min<int64_t>(magnitude, kLimit - 1));
    }
    return true;
}

void DDX_Text(CDataExchange* pDX, int nId, QString& value) {
    if (pDX->m_bFailed) return;
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareCtrl(nId));
    if (edit == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        value = edit->text();
    } else {
        // A text longer than the typing limit is shown whole, as it was stored.
        if (value.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(value.size()));
        edit->setText(value);
    }
}

void DDX_Text(CDataExchange* pDX, int nId, int32_t& value) {
    if (pDX->m_bFailed) return;
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareCtrl(nId));
    if (edit == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        int32_t parsed = 0;
        if (!ParseLeadingInt(edit->text(), parsed)) {
            ShowMessageBox(pDX->m_pDlgWnd, QStringLiteral("Enter an integer."), MB_OK);
            pDX->Fail();
            return;
        }
        value = parsed;
    } else {
        edit->setText(QString::number(value));
    }
}

// Call this right after the DDX_Text of the same field: the control comes from m_pLastControl, not
// from an id.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int nChars) {
    if (pDX->m_bFailed) return;
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_pLastControl);
    if (pDX->m_bSaveAndValidate) {
        if (value.size() > nChars) {
            ShowMessageBox(pDX->m_pDlgWnd,
                           QStringLiteral("Enter no more than %1 characters.").arg(nChars),
                           MB_OK | MB_ICONWARNING);
            pDX->Fail();
        }
    } else if (edit != nullptr) {
        // Typing stops at the limit; a longer text already in the field stays whole.
        edit->setMaxLength(std::max(nChars, static_cast<int>(edit->text().size())));
    }
}
