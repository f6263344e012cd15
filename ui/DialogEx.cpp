/*
 * Builds a dialog's widgets from its template and carries it from opening to closing. Create
 * builds the controls once, then OnInitDialog fills them through UpdateData(false) and
 * DoDataExchange. Enter, Esc and the command buttons lead to the virtual OnOK and OnCancel; OnOK
 * first reads the controls back and stops if a check fails. Closing passes through EndDialog and
 * done, which runs OnDestroy before the window is hidden.
 */
#include "ui/DialogEx.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "ui/DataExchange.h"

CDialogEx::CDialogEx(int nTemplateId, QWidget* parent) : QDialog(parent), m_nTemplateId(nTemplateId) {}

CDialogEx::~CDialogEx() = default;

namespace {

// The parent owns the new widget. A kind that has no case gives nullptr, which BuildControls
// skips.
QWidget* CreateControl(const res::ControlTemplate& c, QWidget* parent) {
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
        case res::ControlKind::PushButton:
        case res::ControlKind::DefPushButton: {
            auto* button = new QPushButton(text, parent);
            // Only the template's default button is a default; Enter on any other button
            // presses that button (see keyPressEvent).
            button->setAutoDefault(false);
            button->setDefault(c.kind == res::ControlKind::DefPushButton);
            return button;
        }
        case res::ControlKind::Label: {
            auto* label = new QLabel(text, parent);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case res::ControlKind::Edit: {
            auto* edit = new QLineEdit(text, parent);
            // The pattern also matches an empty text, so the field can be cleared; a sign is
            // refused. The validator is a child of the edit and is freed with it.
            if (c.style & res::STYLE_NUMBER) {
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
            }
            return edit;
        }
        case res::ControlKind::ListView: {
            auto* list = new QTableWidget(parent);
            list->verticalHeader()->hide();
            list->horizontalHeader()->setStretchLastSection(false);
            list->horizontalHeader()->setSectionsMovable(false);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            list->setWordWrap(false);
            return list;
        }
        case res::ControlKind::DropList:
            return new QComboBox(parent);
        case res::ControlKind::IconStatic: {
            auto* icon = new QLabel(parent);
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return icon;
        }
    }
    return nullptr;
}

// The templates size their static texts tightly for the font they were made with. A wider
// font widens the horizontal base unit until every static text fits, so the whole dialog
// keeps its proportions instead of cutting texts off.
BaseUnits FitLabels(const res::DialogTemplate& t, BaseUnits units, const QFontMetrics& metrics) {
    for (int i = 0; i < t.controlCount; ++i) {
        const res::ControlTemplate& c = t.controls[i];
        if (c.kind != res::ControlKind::Label || c.cx <= 0 || c.text == nullptr || *c.text == '\0') continue;
        const int textWidth = metrics.horizontalAdvance(QString::fromUtf8(c.text)) + 1;
        // Smallest base unit at which c.cx quarters hold the text, rounded up. A text of 100
        // pixels in a label 50 units wide needs (400 + 49) / 50 = 8, and 50 * 8 / 4 is 100 pixels;
        // a base unit of 6 would give only 75.
        const int needed = (textWidth * 4 + c.cx - 1) / c.cx;
        units.x = std::max(units.x, needed);
    }
    return units;
}

}  // namespace

void CDialogEx::BuildControls() {
    if (m_bBuilt) return;
    // Set before the template lookup, so an unknown template id leaves an empty dialog and is not
    // looked up again.
    m_bBuilt = true;
    const res::DialogTemplate* t = res::FindDialogTemplate(m_nTemplateId);
    if (t == nullptr) return;

    // The font is read here, once. A font set after the controls are built does not change their
    // geometry.
    m_baseUnits = FitLabels(*t, GetDialogBaseUnits(font()), QFontMetrics(font()));
    setWindowTitle(QString::fromUtf8(t->caption));
    if (t->resizable) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    } else {
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    }
    const QSize clientSize(DluToPixelsX(t->cx, m_baseUnits), DluToPixelsY(t->cy, m_baseUnits));
    if (t->resizable) {
        resize(clientSize);
    } else {
        setFixedSize(clientSize);
    }

    for (int i = 0; i < t->controlCount; ++i) {
        const res::ControlTemplate& c = t->controls[i];
        QWidget* control = CreateControl(c, this);
        if (control == nullptr) continue;
        QRect rect = DluToPixels(c.x, c.y, c.cx, c.cy, m_baseUnits);
        // A drop-down list's template height includes its open list; the closed control
        // takes the height its style asks for.
        if (c.kind == res::ControlKind::DropList) rect.setHeight(control->sizeHint().height());
        control->setGeometry(rect);
        control->setVisible(!(c.style & res::STYLE_HIDDEN));
        if (c.style & res::STYLE_TABSTOP) {
            control->setFocusPolicy(Qt::StrongFocus);
            m_tabStops.push_back(control);
        } else if (c.kind == res::ControlKind::Label || c.kind == res::ControlKind::IconStatic) {
            control->setFocusPolicy(Qt::NoFocus);
        }
        // The standard command buttons end the dialog through OnOK and OnCancel.
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            // The lambdas make virtual calls, so a derived dialog's OnOK or OnCancel is the one
            // that runs.
            if (c.id == IDOK) connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
            if (c.id == IDCANCEL) connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
        }
        // Controls with IDC_STATIC share one id and would overwrite each other in the map, so they
        // go into a list. Among other ids, the last control with a given id wins.
        if (c.id == IDC_STATIC) {
            m_statics.push_back(control);
        } else {
            m_controls[c.id] = control;
        }
    }
    // Links neighbours pairwise: stops A, B, C give A to B, then B to C. Tab thus follows the
    // template's order.
    for (size_t i = 1; i < m_tabStops.size(); ++i) setTabOrder(m_tabStops[i - 1], m_tabStops[i]);
}

void CDialogEx::FocusFirstTabStop() {
    for (QWidget* control : m_tabStops) {
        // isHidden tests only the control's own flag. isVisible would be false for every control
        // here, because Create runs before the dialog is shown.
        if (!control->isHidden() && control->isEnabled()) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void CDialogEx::Create() {
    BuildControls();
    // Set before OnInitDialog, so that ending the dialog from inside it still runs OnDestroy.
    m_bOpen = true;
    if (OnInitDialog()) FocusFirstTabStop();
}

int CDialogEx::DoModal() {
    Create();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Calls done directly: accept and reject are overridden to call OnOK and OnCancel, which come back
// here, so using them would recurse. A result other than IDOK counts as a cancel.
void CDialogEx::EndDialog(int nResult) {
    done(nResult == IDOK ? QDialog::Accepted : QDialog::Rejected);
}

// Each call uses a fresh exchange, so an earlier failure does not carry over. When a check fails
// while reading, members of the fields before it already hold their new values.
bool CDialogEx::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

QWidget* CDialogEx::GetDlgItem(int nId) const {
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : it->second;
}

void CDialogEx::DoDataExchange(CDataExchange*) {}

bool CDialogEx::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialogEx::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialogEx::OnCancel() { EndDialog(IDCANCEL); }

// QDialog reports Esc and the close box through reject. Sending both slots to the virtual handlers
// lets an override keep the dialog open by not calling EndDialog.
void CDialogEx::accept() { OnOK(); }

void CDialogEx::reject() { OnCancel(); }

void CDialogEx::done(int r) {
    if (m_bOpen) {
        // Cleared before OnDestroy, so a nested call to done from there does not run it a second
        // time. QDialog::done comes last because it hides the window.
        m_bOpen = false;
        OnDestroy();
    }
    QDialog::done(r);
}

void CDialogEx::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter arrives with KeypadModifier, so it is accepted too. Enter with Ctrl,
    // Shift or Alt goes on to QDialog.
    if (enter && (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        // Enter presses the focused button, else the default button; otherwise it is the
        // OK command.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible()) {
                // A visible but disabled default button uses up the key without effect; OnOK must
                // not run behind its back.
                if (button->isEnabled()) button->click();
                return;
            }
        }
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}
