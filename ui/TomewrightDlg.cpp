// Main window: construction, initialisation, data exchange, closing and the About box.
#include "ui/TomewrightDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "settings/Options.h"
#include "ui/AboutDlg.h"
#include "ui/DataExchange.h"
#include "ui/IconLoader.h"
#include "ui/MessageBox.h"
#include "ui/PageSetupDlg.h"
#include "ui/QtProfileStore.h"

CTomewrightDlg::CTomewrightDlg(QWidget* parent)
    : CDialogEx(IDD_TOMEWRIGHT_DIALOG, parent), m_hIcon(LoadAppIcon()) {}

CTomewrightDlg::~CTomewrightDlg() {
    // The engine must not go while its worker runs, and the worker may be waiting for
    // this thread: ask it to stop and keep handling its events until it has ended.
    if (m_engine.GetState() == STATE_RUNNING) m_engine.Stop();
    while (m_engine.IsWorkerActive()) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ReleaseOptions();
}

void CTomewrightDlg::ReleaseOptions() {
    if (m_pOptions == nullptr) return;
    if (g_pOptions == m_pOptions) g_pOptions = nullptr;
    delete m_pOptions;
    m_pOptions = nullptr;
}

void CTomewrightDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_FILES, m_listFiles);
    DDX_Text(pDX, IDC_EDIT_FOLDER, m_strFolderText);
    DDV_MaxChars(pDX, m_strFolderText, 255);
    DDX_Control(pDX, IDC_BTN_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_BTN_CLEAR, m_btnClear);
    DDX_Control(pDX, IDC_BTN_PAGE_SETUP, m_btnPageSetup);
    DDX_Control(pDX, IDC_BTN_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_BTN_CONVERT, m_btnConvert);
    DDX_Control(pDX, IDC_BTN_STOP, m_btnStop);
    DDX_Control(pDX, IDC_BTN_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_BTN_OPEN, m_btnOpen);
}

bool CTomewrightDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    ConnectCommands();

    // Linux window managers keep the window menu to themselves: the About item lives in
    // the window's context menu instead.
    if (const char* about = res::LoadResourceString(IDS_ABOUTBOX); about && *about) {
        m_pAboutAction = new QAction(QString::fromUtf8(about), this);
        connect(m_pAboutAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX, 0); });
    }

    setWindowIcon(m_hIcon);
    setWindowTitle(QStringLiteral("Tomewright"));

    if (!m_pStore) m_pStore = std::make_unique<QtProfileStore>();
    ReleaseOptions();
    m_pOptions = new COptions;
    g_pOptions = m_pOptions;
    LoadOptions(*m_pStore);
    UpdateMinimumSize();
    LoadWindowPlacement(*m_pStore, *this);

    m_strFolderText = QString::fromStdString(g_pOptions->m_strOutputPath);
    if (m_btnPageSetup) m_btnPageSetup->hide();

    SetupColumns();
    if (m_listFiles) {
        m_listFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_listFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_listFiles->setShowGrid(true);
    }

    m_pPageSetupDlg = new CPageSetupDlg(this);

    SetButtonIcons();
    UpdateData(false);

    if (!m_bPlaced) {
        // First run: centre the window on its screen.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    OnSize(width(), height());
    return true;
}

void CTomewrightDlg::ConnectCommands() {
    connect(m_btnStop, &QPushButton::clicked, this, &CTomewrightDlg::OnStop);
    connect(m_btnConvert, &QPushButton::clicked, this, &CTomewrightDlg::OnConvert);
    connect(m_btnAdd, &QPushButton::clicked, this, &CTomewrightDlg::OnAdd);
    connect(m_btnRemove, &QPushButton::clicked, this, &CTomewrightDlg::OnRemove);
    connect(m_btnBrowse, &QPushButton::clicked, this, &CTomewrightDlg::OnBrowse);
    connect(m_btnOpen, &QPushButton::clicked, this, &CTomewrightDlg::OnOpen);
    connect(m_btnClear, &QPushButton::clicked, this, &CTomewrightDlg::OnClear);
    connect(m_btnPageSetup, &QPushButton::clicked, this, &CTomewrightDlg::OnPageSetup);
    if (m_listFiles) m_listFiles->viewport()->installEventFilter(this);
}

void CTomewrightDlg::SetButtonIcons() {
    const std::pair<const char*, QPushButton*> icons[] = {
        {"IDI_ICON_ADD", m_btnAdd},       {"IDI_ICON_REMOVE", m_btnRemove},
        {"IDI_ICON_START", m_btnConvert}, {"IDI_ICON_STOP", m_btnStop},
        {"IDI_ICON_CLEAR", m_btnClear},
    };
    for (const auto& [name, button] : icons) {
        if (button == nullptr) continue;
        const QIcon icon = LoadNamedIcon(name);
        if (icon.isNull()) continue;
        button->setIcon(icon);
        const int side = std::min(24, std::max(8, button->height() - 6));
        button->setIconSize(QSize(side, side));
    }
}

void CTomewrightDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_pAboutAction == nullptr) return;
    QMenu menu(this);
    menu.addAction(m_pAboutAction);
    menu.exec(event->globalPos());
}

void CTomewrightDlg::OnSysCommand(int nID, int) {
    if ((nID & 0xFFF0) != IDM_ABOUTBOX) return;
    CAboutDlg dlgAbout(this);
    dlgAbout.m_strVersion = QStringLiteral("%1 %2").arg(QStringLiteral("Tomewright"), QStringLiteral("1.0"));
    dlgAbout.m_hIcon = m_hIcon;
    dlgAbout.DoModal();
}

void CTomewrightDlg::OnPageSetup() {
    if (m_pPageSetupDlg) m_pPageSetupDlg->DoModal();
}

bool CTomewrightDlg::WaitForWorkerEnd() {
    while (m_engine.IsWorkerActive()) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return IsOpen();
}

bool CTomewrightDlg::CanClose() {
    if (m_engine.GetState() == STATE_RUNNING) {
        ShowMessageBox(this, QStringLiteral("Operation is not supported.\nPlease stop the converting."));
        return false;
    }
    // A stop is pending or the worker is finishing: wait with the window responsive.
    return WaitForWorkerEnd();
}

void CTomewrightDlg::OnOK() {
    if (!CanClose()) return;
    CDialogEx::OnOK();
}

void CTomewrightDlg::OnCancel() {
    if (!CanClose()) return;
    CDialogEx::OnCancel();
}

void CTomewrightDlg::OnDestroy() {
    UpdateData(true);
    if (g_pOptions) {
        g_pOptions->m_strOutputPath = m_strFolderText.toStdString();
        if (m_pStore) {
            SaveOptions(*m_pStore);
            SaveWindowPlacement(*m_pStore, *this);
            if (auto* store = dynamic_cast<QtProfileStore*>(m_pStore.get())) store->Flush();
        }
    }
    ReleaseOptions();
    delete m_pPageSetupDlg;
    m_pPageSetupDlg = nullptr;
}

bool CTomewrightDlg::IsMaximized() const { return isMaximized(); }

WindowRect CTomewrightDlg::GetOuterRect() const {
    const QPoint topLeft = pos();
    WindowRect rect;
    rect.left = topLeft.x();
    rect.top = topLeft.y();
    rect.right = topLeft.x() + width();
    rect.bottom = topLeft.y() + height();
    return rect;
}

void CTomewrightDlg::MoveAndSize(int32_t x, int32_t y, int32_t width, int32_t height) {
    resize(std::max(width, 0), std::max(height, 0));
    // A rectangle stored on a monitor that is gone would open the window out of sight:
    // then it opens centred instead.
    const QRect wanted(x, y, std::max(width, 1), std::max(height, 1));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(wanted)) {
            m_bPlaced = true;
            move(x, y);
            return;
        }
    }
}

void CTomewrightDlg::SetSize(int32_t width, int32_t height) {
    resize(std::max(width, 0), std::max(height, 0));
}

void CTomewrightDlg::ShowMaximized() { setWindowState(windowState() | Qt::WindowMaximized); }
