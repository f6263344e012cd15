#pragma once
// Base of the program's dialogs: builds its controls from a dialog template (res/), keeps
// them by id, runs data exchange, and routes Enter, Esc and the close box to OnOK and
// OnCancel so that a dialog can refuse to close.
#include <QDialog>
#include <map>
#include <vector>

#include "ui/DialogUnits.h"

class CDataExchange;
class QKeyEvent;

class CDialogEx : public QDialog {
    Q_OBJECT
public:
    explicit CDialogEx(int nTemplateId, QWidget* parent = nullptr);
    ~CDialogEx() override;

    // Creates the controls (once) and runs OnInitDialog, without entering a modal loop.
    void Create();
    // Create, then run modally; IDOK or IDCANCEL.
    int DoModal();
    // Ends the dialog with IDOK or IDCANCEL (the modal run returns it).
    void EndDialog(int nResult);

    // true: controls to members (with checks); false: members to controls.
    bool UpdateData(bool bSaveAndValidate = true);

    QWidget* GetDlgItem(int nId) const;
    // Controls without an id (static texts), in template order.
    const std::vector<QWidget*>& GetStaticControls() const { return m_statics; }
    const BaseUnits& GetBaseUnits() const { return m_baseUnits; }
    int GetTemplateId() const { return m_nTemplateId; }
    bool IsOpen() const { return m_bOpen; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Fills the controls from the members; returns true to let the first tab stop take
    // the focus.
    virtual bool OnInitDialog();
    // Enter on a control that does not take it itself: read the controls, then close.
    virtual void OnOK();
    // Esc, the close box, or a Cancel button: close.
    virtual void OnCancel();
    // Runs once when the open dialog ends, while its window is still shown.
    virtual void OnDestroy() {}

    void accept() override;
    void reject() override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void FocusFirstTabStop();

    const int m_nTemplateId;
    bool m_bBuilt = false;
    bool m_bOpen = false;
    BaseUnits m_baseUnits;
    std::map<int, QWidget*> m_controls;
    std::vector<QWidget*> m_statics;
    std::vector<QWidget*> m_tabStops;
};
