// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the program's name and version beside its icon.
#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString m_strVersion;  // shown in place of "Tomewright, Version 1.0"; set by the caller
    QIcon m_hIcon;         // set by the caller

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_staticVersion = nullptr;
    QLabel* m_staticIcon = nullptr;
};
