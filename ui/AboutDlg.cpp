// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

// Lays out the box once as a fixed grid and fills in its changing parts each time it is shown. The
// caller sets the public version text and icon after construction, and showEvent copies them into
// the two labels, so they must be set before the box is shown.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About.."));
    auto* layout = new QGridLayout(this);
    m_staticIcon = new QLabel(this);
    m_staticIcon->setAccessibleName(QStringLiteral("Tomewright icon"));
    m_staticVersion = new QLabel(QStringLiteral("Tomewright, Version 1.0"), this);
    m_staticVersion->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(m_staticIcon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(m_staticVersion, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Converts Mobipocket e-books to EPUB."), this), 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Several books at once, side by side."), this), 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    // Keeps the dialog at its layout's size hint, so it follows the version text put in later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    m_staticVersion->setText(m_strVersion);
    // The icon scales with the font: a height of 17 gives a square of 34.
    const int side = fontMetrics().height() * 2;
    m_staticIcon->setPixmap(m_hIcon.pixmap(side, side));
    QDialog::showEvent(event);
}
