// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: construction and layout, settings and placement, closing, the About box
// and the Page Setup dialog.
#include "ui/TomewrightDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Version.h"
#include "settings/Options.h"
#include "ui/AboutDlg.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/MessageBox.h"
#include "ui/PageSetupDlg.h"
#include "ui/WrappingLabel.h"

namespace {
// The smallest window, as the list and the rows around it were measured.
constexpr int kMinWidth = 670;
constexpr int kMinHeight = 400;
// Default size on a first run (raised to the minimum).
constexpr int kDefaultWidth = 602;
constexpr int kDefaultHeight = 350;
constexpr int kMaxParallelJobs = 64;
// How often a close that waits for the end of a batch looks whether the worker has ended.
constexpr int kWorkerEndPollMs = 5;

// icon: the name of an SVG in the resources' icons/ folder.
QPushButton* MakeButton(const QString& text, const QString& accessibleName, const char* icon = nullptr) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(accessibleName);
    button->setAutoDefault(false);
    if (icon != nullptr) {
        button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon))));
        button->setIconSize(QSize(24, 24));
    }
    return button;
}
}  // namespace

CTomewrightDlg::CTomewrightDlg(QWidget* parent) : QMainWindow(parent) {
    // The icons live in this static library: register its resources before the first use.
    static const bool resources = [] {
        Q_INIT_RESOURCE(tomewright);
        return true;
    }();
    (void)resources;
    m_hIcon = QIcon(QStringLiteral(":/icons/app.svg"));
    OnInitDialog();
}

CTomewrightDlg::~CTomewrightDlg() {
    // The engine must not go while its worker runs. Once the gate is closed the worker
    // waits for this window no more (a question it asks is answered "keep"), so the batch
    // is stopped and its worker waited for without handling events.
    m_bQuitting = true;
    m_workerEvents.Close();
    if (m_engine.GetState() == STATE_RUNNING) m_engine.Stop();
    m_engine.WaitForWorker();
    if (g_pOptions == m_pOptions) g_pOptions = nullptr;
    delete m_pOptions;
}

void CTomewrightDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    setWindowTitle(QStringLiteral("Tomewright"));
    m_model = new JobTableModel(m_engine, this);
    BuildLayout();
    CreateActions();

    m_pOptions = new COptions;
    g_pOptions = m_pOptions;
    LoadSettings();
    m_pPageSetupDlg = new CPageSetupDlg(this);
    m_workerEndTimer.setInterval(kWorkerEndPollMs);
    connect(&m_workerEndTimer, &QTimer::timeout, this, &CTomewrightDlg::CloseIfBatchOver);
    SetBatchLayout(false);
    m_btnAdd->setFocus();
}

void CTomewrightDlg::BuildLayout() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // Top row: the list commands, with Stop taking Convert's place during a batch.
    auto* top = new QHBoxLayout;
    m_btnAdd = MakeButton(QStringLiteral("Add"), QStringLiteral("Add books"), "add");
    m_btnRemove = MakeButton(QStringLiteral("Remove"), QStringLiteral("Remove selected books"), "remove");
    m_btnClear = MakeButton(QStringLiteral("Clear"), QStringLiteral("Clear the list"), "clear");
    m_btnConvert = MakeButton(QStringLiteral("Convert"), QStringLiteral("Convert"), "start");
    m_btnStop = MakeButton(QStringLiteral("Stop"), QStringLiteral("Stop"), "stop");
    m_btnAdd->setToolTip(QStringLiteral("Add books (Ctrl+O)"));
    m_btnRemove->setToolTip(QStringLiteral("Remove the selected books (Delete)"));
    for (QPushButton* button : {m_btnAdd, m_btnRemove, m_btnClear, m_btnConvert, m_btnStop}) top->addWidget(button);
    top->addStretch(1);
    layout->addLayout(top);

    // The list grows with the window.
    m_listFiles = new BookListView(central);
    m_listFiles->setModel(m_model);
    m_listFiles->setAccessibleName(QStringLiteral("Books"));
    m_listFiles->SetPlaceholder(QStringLiteral("Drop %1 books or folders here, or press Ctrl+O to add books.")
                                    .arg(ExtensionsText(QString::fromUtf8(m_engine.GetSourceExtensions()))));
    m_listFiles->setAccessibleDescription(QStringLiteral("The books to convert, with their status"));
    layout->addWidget(m_listFiles, 1);
    // The current row's whole status, reason included: the Status column is too narrow
    // for a long reason. Wrapped, inside long names too (Ctrl+C copies the row whole).
    m_labelRowStatus = new WrappingLabel(central);
    m_labelRowStatus->setAccessibleName(QStringLiteral("Status of the current book"));
    m_labelRowStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_labelRowStatus);

    // Bottom rows: the output folder, and how many books are converted at once.
    m_labelFolder = new QLabel(QStringLiteral("Output Folder:"), central);
    layout->addWidget(m_labelFolder);
    auto* bottom = new QHBoxLayout;
    m_editFolder = new QLineEdit(central);
    m_editFolder->setAccessibleName(QStringLiteral("Output folder"));
    m_editFolder->setMinimumWidth(m_editFolder->fontMetrics().averageCharWidth() * 24);
    m_labelFolder->setBuddy(m_editFolder);
    // A compact button of its own kind: "..." needs no more room than its text.
    m_btnBrowse = new QToolButton(central);
    m_btnBrowse->setText(QStringLiteral("..."));
    m_btnBrowse->setAccessibleName(QStringLiteral("Choose the output folder"));
    m_btnBrowse->setToolTip(QStringLiteral("Choose the output folder"));
    m_btnOpen = MakeButton(QStringLiteral("Open"), QStringLiteral("Open the output folder"));
    m_btnPageSetup = MakeButton(QStringLiteral("Page Setup"), QStringLiteral("Page Setup"));
    auto* jobsLabel = new QLabel(QStringLiteral("Books at once:"), central);
    m_spinJobs = new QSpinBox(central);
    m_spinJobs->setRange(0, kMaxParallelJobs);
    m_spinJobs->setSpecialValueText(QStringLiteral("Automatic"));
    m_spinJobs->setAccessibleName(QStringLiteral("Books converted at once"));
    m_spinJobs->setToolTip(QStringLiteral("How many books are converted at the same time"));
    jobsLabel->setBuddy(m_spinJobs);
    bottom->addWidget(m_editFolder, 3);
    bottom->addWidget(m_btnBrowse);
    bottom->addWidget(m_btnOpen);
    bottom->addWidget(m_btnPageSetup);
    bottom->addSpacing(m_editFolder->fontMetrics().averageCharWidth() * 2);
    bottom->addWidget(jobsLabel);
    bottom->addWidget(m_spinJobs);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    // The window offers no Page Setup button: the page size comes from the stored settings.
    m_btnPageSetup->hide();
    setCentralWidget(central);

    // The batch's progress and, at its end, its summary with the way to the results: a row
    // of its own under the folder row, inside the layout's margins. The summary wraps, so
    // that however many books it counts, it never widens the window.
    m_progress = new QProgressBar(central);
    m_progress->setFormat(QStringLiteral("%v of %m"));
    m_progress->setAccessibleName(QStringLiteral("Books done"));
    m_labelSummary = new WrappingLabel(central);
    m_labelSummary->setAccessibleName(QStringLiteral("Summary"));
    m_labelSummary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_btnShowOutput = MakeButton(QStringLiteral("Show Output Folder"), QStringLiteral("Show the output folder"));
    m_btnDetails = MakeButton(QStringLiteral("Details..."),
                              QStringLiteral("Books with a warning, failed or kept, with their whole status"));
    m_btnSaveReport = MakeButton(QStringLiteral("Save Report..."), QStringLiteral("Save the report of the batch"));
    m_labelPending = new WrappingLabel(central);
    m_labelPending->setAccessibleName(QStringLiteral("Books to add after this batch"));
    auto* summary = new QHBoxLayout;
    summary->addWidget(m_progress, 1);
    summary->addWidget(m_labelSummary, 2);
    summary->addWidget(m_labelPending, 1);
    summary->addWidget(m_btnDetails);
    summary->addWidget(m_btnSaveReport);
    summary->addWidget(m_btnShowOutput);
    layout->addLayout(summary);
    for (QWidget* widget : {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_labelSummary),
                            static_cast<QWidget*>(m_labelPending), static_cast<QWidget*>(m_btnDetails),
                            static_cast<QWidget*>(m_btnSaveReport), static_cast<QWidget*>(m_btnShowOutput)}) {
        widget->hide();
    }

    // Tab goes through the controls as they stand, top row first.
    QWidget* const tabOrder[] = {m_btnAdd,    m_btnRemove,  m_btnClear,      m_btnConvert,   m_btnStop,
                                 m_listFiles, m_editFolder, m_btnBrowse,     m_btnOpen,      m_btnPageSetup,
                                 m_spinJobs,  m_btnDetails, m_btnSaveReport, m_btnShowOutput};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(m_btnStop, &QPushButton::clicked, this, &CTomewrightDlg::OnStop);
    connect(m_btnConvert, &QPushButton::clicked, this, &CTomewrightDlg::OnConvert);
    connect(m_btnAdd, &QPushButton::clicked, this, &CTomewrightDlg::OnAdd);
    connect(m_btnRemove, &QPushButton::clicked, this, &CTomewrightDlg::OnRemove);
    connect(m_btnBrowse, &QToolButton::clicked, this, &CTomewrightDlg::OnBrowse);
    connect(m_btnOpen, &QPushButton::clicked, this, &CTomewrightDlg::OnOpen);
    connect(m_btnClear, &QPushButton::clicked, this, &CTomewrightDlg::OnClear);
    connect(m_btnPageSetup, &QPushButton::clicked, this, &CTomewrightDlg::OnPageSetup);
    connect(m_btnShowOutput, &QPushButton::clicked, this, &CTomewrightDlg::OnShowOutput);
    connect(m_btnDetails, &QPushButton::clicked, this, &CTomewrightDlg::OnDetails);
    connect(m_btnSaveReport, &QPushButton::clicked, this, &CTomewrightDlg::OnSaveReport);
    connect(m_listFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CTomewrightDlg::UpdateRowStatus);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &CTomewrightDlg::UpdateRowStatus);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CTomewrightDlg::UpdateRowStatus);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CTomewrightDlg::UpdateRowStatus);
    connect(m_editFolder, &QLineEdit::returnPressed, this, &CTomewrightDlg::OnFolderEntered);
    connect(m_listFiles, &BookListView::PathsDropped, this, &CTomewrightDlg::AddPaths);
}

void CTomewrightDlg::CreateActions() {
    auto* add = new QAction(QStringLiteral("Add..."), this);
    add->setShortcut(QKeySequence::Open);
    add->setShortcutContext(Qt::WindowShortcut);
    connect(add, &QAction::triggered, this, &CTomewrightDlg::OnAdd);
    addAction(add);

    auto* remove = new QAction(QStringLiteral("Remove"), m_listFiles);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, &CTomewrightDlg::OnRemove);

    auto* copy = new QAction(QStringLiteral("Copy"), m_listFiles);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &CTomewrightDlg::CopySelectedRows);

    // A finished row opens its book: Enter and a double-click do the same as "Open".
    m_pOpenBookAction = new QAction(QStringLiteral("Open"), m_listFiles);
    connect(m_pOpenBookAction, &QAction::triggered, this, [this] { OnOpenBook(m_listFiles->currentIndex().row()); });
    m_pShowInFolderAction = new QAction(QStringLiteral("Show in Folder"), m_listFiles);
    connect(m_pShowInFolderAction, &QAction::triggered, this,
            [this] { OnShowInFolder(m_listFiles->currentIndex().row()); });
    connect(m_listFiles, &BookListView::RowOpened, this, &CTomewrightDlg::OnOpenBook);

    m_listFiles->addAction(m_pOpenBookAction);
    m_listFiles->addAction(m_pShowInFolderAction);
    auto* separator = new QAction(m_listFiles);
    separator->setSeparator(true);
    m_listFiles->addAction(separator);
    m_listFiles->addAction(copy);
    m_listFiles->addAction(remove);
    UpdateRowActions();
    m_listFiles->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_batchActions = {add, remove};

    // Linux window managers keep the window menu to themselves: the About item lives in
    // the window's context menu instead.
    m_pAboutAction = new QAction(QStringLiteral("&About..."), this);
    connect(m_pAboutAction, &QAction::triggered, this, &CTomewrightDlg::OnAbout);

    m_pRequireSandboxAction = new QAction(QStringLiteral("&Require the Sandbox"), this);
    m_pRequireSandboxAction->setCheckable(true);
    m_pRequireSandboxAction->setToolTip(QStringLiteral(
        "A book that cannot be rendered inside the sandbox fails instead of being converted without it"));
    m_batchActions << m_pRequireSandboxAction;
    // Kept at once: the choice is about safety, and must not wait for a clean close.
    connect(m_pRequireSandboxAction, &QAction::toggled, this, [this](bool bChecked) {
        m_store.WriteInt("RequireSandbox", bChecked ? 1 : 0);
        m_store.Flush();
    });

    // Ctrl+Q closes the window as its close box does, with the same question during a batch.
    m_pQuitAction = new QAction(QStringLiteral("&Quit"), this);
    // Spelled out: the standard Quit key is empty under some platform themes.
    m_pQuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_pQuitAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_pQuitAction, &QAction::triggered, this, &QWidget::close);
    addAction(m_pQuitAction);
}

QSize CTomewrightDlg::MinimumWindowSize() const {
    // Every text that can grow (the summary, a status, the folder) wraps or scrolls: the
    // controls' own minimums set this, and they do not change with what a batch reports.
    return QMainWindow::minimumSizeHint().expandedTo(QSize(kMinWidth, kMinHeight));
}

void CTomewrightDlg::UpdateMinimumSize() {
    const QSize size = MinimumWindowSize();
    if (size != minimumSize()) setMinimumSize(size);
}

void CTomewrightDlg::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Let the layouts take the new font first.
        QTimer::singleShot(0, this, &CTomewrightDlg::UpdateMinimumSize);
    }
}

void CTomewrightDlg::LoadSettings() {
    LoadOptions(m_store);
    m_strFolderText = QString::fromStdString(g_pOptions->m_strOutputPath);
    m_editFolder->setText(m_strFolderText);
    m_spinJobs->setValue(g_pOptions->m_nParallelJobs);
    m_strLastAddFolder = QString::fromStdString(m_store.GetString("AddFolder", ""));
    m_pRequireSandboxAction->setChecked(m_store.GetInt("RequireSandbox", 0) != 0);

    UpdateMinimumSize();
    if (restoreGeometry(m_store.GetBytes("Geometry"))) return;
    // First run: the default size, centred on the screen.
    resize(QSize(kDefaultWidth, kDefaultHeight).expandedTo(minimumSize()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void CTomewrightDlg::SaveSettings() {
    if (g_pOptions == nullptr) return;
    m_strFolderText = m_editFolder->text();
    g_pOptions->m_strOutputPath = m_strFolderText.toStdString();
    g_pOptions->m_nParallelJobs = m_spinJobs->value();
    SaveOptions(m_store);
    m_store.WriteString("AddFolder", m_strLastAddFolder.toStdString());
    m_store.WriteBytes("Geometry", saveGeometry());
    m_store.Flush();
}

void CTomewrightDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(m_pAboutAction);
    menu.addAction(m_pRequireSandboxAction);
    menu.addAction(m_pQuitAction);
    menu.exec(event->globalPos());
}

void CTomewrightDlg::OnAbout() {
    CAboutDlg dlgAbout(this);
    dlgAbout.m_strVersion =
        QStringLiteral("%1 %2").arg(QStringLiteral("Tomewright"), QString::fromUtf8(platform::ProgramVersion()));
    dlgAbout.m_hIcon = m_hIcon;
    dlgAbout.exec();
}

void CTomewrightDlg::OnPageSetup() {
    if (m_pPageSetupDlg) m_pPageSetupDlg->exec();
}

void CTomewrightDlg::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CTomewrightDlg::closeEvent(QCloseEvent* event) {
    // A close that already waits for the batch finishes by itself.
    if (m_bCloseAfterBatch) {
        event->ignore();
        return;
    }
    if (m_bBatchLayout || m_engine.IsWorkerActive()) {
        if (m_engine.GetState() == STATE_RUNNING) {
            if (!AskYesNo(this, QStringLiteral("Stop converting and quit?"))) {
                event->ignore();
                return;
            }
            m_bQuitting = true;
            m_engine.Stop();
        }
        // After a stop the worker still finishes its job: the window stays responsive and
        // closes when the batch's end has been handled and the worker has ended.
        m_bCloseAfterBatch = true;
        m_workerEndTimer.start();
        event->ignore();
        return;
    }
    SaveSettings();
    event->accept();
}

void CTomewrightDlg::CloseIfBatchOver() {
    if (!m_bCloseAfterBatch || m_bBatchLayout || m_engine.IsWorkerActive()) return;
    m_workerEndTimer.stop();
    m_bCloseAfterBatch = false;
    close();
}
