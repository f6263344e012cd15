#pragma once
// The About box: the program's name and version beside its icon.
#include <QIcon>
#include <QString>

#include "ui/DialogEx.h"

class QLabel;

class CAboutDlg : public CDialogEx {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    QString m_strVersion;       // shown in place of the template's version text
    QLabel* m_staticIcon = nullptr;
    QIcon m_hIcon;              // set by the caller

protected:
    bool OnInitDialog() override;
};
