// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PageSetupDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

#include "settings/Options.h"
#include "settings/PageSizes.h"
#include "ui/MessageBox.h"

namespace {
// The range limits typing and stepping, and also values set by code: setValue() moves a number
// outside PAGE_SIDE_MIN to PAGE_SIDE_MAX to the nearer end. The parent owns the box.
QSpinBox* MakeMeasurement(QWidget* parent, const QString& accessibleName) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(PAGE_SIDE_MIN, PAGE_SIDE_MAX);
    spin->setAccessibleName(accessibleName);
    return spin;
}
}  // namespace

// Builds and wires the controls only. The page size list and both measurements stay unfilled until
// showEvent() loads them.
CPageSetupDlg::CPageSetupDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Page Setup"));
    // Cancel comes first in the tab order, so that it has the focus when the dialog opens.
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_comboPageSize = new QComboBox(this);
    m_comboPageSize->setAccessibleName(QStringLiteral("Page size"));
    m_spinWidth = MakeMeasurement(this, QStringLiteral("Page width in millimetres"));
    m_spinHeight = MakeMeasurement(this, QStringLiteral("Page height in millimetres"));
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    // Enter presses OK while a measurement field has the focus; with the focus on Cancel, Enter
    // presses Cancel.
    m_btnOk->setDefault(true);

    auto* sizeLabel = new QLabel(QStringLiteral("Page Size:"), this);
    auto* widthLabel = new QLabel(QStringLiteral("Page Width:"), this);
    auto* heightLabel = new QLabel(QStringLiteral("Page Height:"), this);
    sizeLabel->setBuddy(m_comboPageSize);
    widthLabel->setBuddy(m_spinWidth);
    heightLabel->setBuddy(m_spinHeight);

    auto* grid = new QGridLayout(this);
    grid->addWidget(sizeLabel, 0, 0, Qt::AlignRight);
    // Spans columns 1 to 5, the width of the row below it: field, unit, label, field, unit.
    grid->addWidget(m_comboPageSize, 0, 1, 1, 5);
    grid->addWidget(widthLabel, 1, 0, Qt::AlignRight);
    grid->addWidget(m_spinWidth, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("mm"), this), 1, 2);
    grid->addWidget(heightLabel, 1, 3, Qt::AlignRight);
    grid->addWidget(m_spinHeight, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("mm"), this), 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 6);
    // Keeps the dialog at the size its layout asks for, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    QWidget* const tabOrder[] = {m_btnCancel, m_comboPageSize, m_spinWidth, m_spinHeight, m_btnOk};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(m_btnOk, &QPushButton::clicked, this, &CPageSetupDlg::OnOkButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only a choice by the user counts, not a selection made by the program.
    connect(m_comboPageSize, &QComboBox::activated, this, &CPageSetupDlg::OnPageSizeChange);
}

// A spontaneous show comes from the window system, for example when a minimised window is
// restored. Reloading then would overwrite what the user has typed, so only a show requested by
// the program fills the fields.
void CPageSetupDlg::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        OnInitDialog();
        m_btnCancel->setFocus();
    }
    QDialog::showEvent(event);
}

// Without an options object the members keep the values they had. They must be set before
// FillPageSizeList(), which picks the entry by comparing them.
void CPageSetupDlg::OnInitDialog() {
    if (g_pOptions) {
        m_nWidth = g_pOptions->m_nPageWidth;
        m_nHeight = g_pOptions->m_nPageHeight;
    }
    FillPageSizeList();
    m_spinWidth->setValue(m_nWidth);
    m_spinHeight->setValue(m_nHeight);
}

// Entry i of the list is g_pageSizes[i], and "Custom" follows at index PAGE_SIZE_COUNT;
// OnPageSizeChange() relies on this order. Clearing first keeps a second show from doubling the
// entries.
void CPageSetupDlg::FillPageSizeList() {
    const QSignalBlocker blocker(m_comboPageSize);
    m_comboPageSize->clear();
    int selected = PAGE_SIZE_COUNT;
    for (int i = 0; i < PAGE_SIZE_COUNT; ++i) {
        m_comboPageSize->addItem(QString::fromUtf8(g_pageSizes[i].name));
        // Both sides must match in this order: 297 x 210 does not select an entry of 210 x 297 and
        // falls to "Custom" unless listed itself.
        if (m_nWidth == g_pageSizes[i].nWidth && m_nHeight == g_pageSizes[i].nHeight) selected = i;
    }
    m_comboPageSize->addItem(QStringLiteral("Custom"));
    m_comboPageSize->setCurrentIndex(selected);
}

void CPageSetupDlg::OnPageSizeChange() {
    const int index = m_comboPageSize->currentIndex();
    if (index < 0 || index >= PAGE_SIZE_COUNT) return;  // "Custom" keeps the fields
    m_nWidth = g_pageSizes[index].nWidth;
    m_nHeight = g_pageSizes[index].nHeight;
    m_spinWidth->setValue(m_nWidth);
    m_spinHeight->setValue(m_nHeight);
}

// Stores the measurements from the two fields, whatever the list shows. Each refusal returns early
// with the dialog still open and the offending text selected for retyping.
void CPageSetupDlg::OnOkButton() {
    const auto holdsNumber = [](const QSpinBox* spin) {
        bool number = false;
        spin->cleanText().toInt(&number);
        return number;
    };
    const auto refuse = [this](QSpinBox* spin, const QString& text) {
        ShowMessageBox(this, text);
        spin->setFocus();
        spin->selectAll();
    };
    // Both fields must hold a number (the height is looked at first), and then both must be
    // in range: while typing, a spin box lets a number such as "20" stand.
    for (QSpinBox* spin : {m_spinHeight, m_spinWidth}) {
        if (!holdsNumber(spin)) return refuse(spin, QStringLiteral("Enter an integer."));
    }
    // Runs only once both texts are numbers: with a height out of range and an empty width, the
    // user hears about the width first.
    for (QSpinBox* spin : {m_spinHeight, m_spinWidth}) {
        if (!spin->hasAcceptableInput()) {
            return refuse(
                spin,
                QStringLiteral("The measurement must be between %1mm and %2mm.").arg(PAGE_SIDE_MIN).arg(PAGE_SIDE_MAX));
        }
    }
    m_nWidth = m_spinWidth->value();
    m_nHeight = m_spinHeight->value();
    // Reached only after both checks, so a refused or cancelled dialog leaves the options as they
    // were. They are written before accept() closes the dialog.
    if (g_pOptions) {
        g_pOptions->m_nPageWidth = m_nWidth;
        g_pOptions->m_nPageHeight = m_nHeight;
    }
    accept();
}
