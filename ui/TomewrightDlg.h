// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the file list over the engine's jobs, the conversion controls with the
// batch's progress and summary, and the output folder controls, arranged by Qt layouts.
#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "pipeline/MobiEpubEng.h"
#include "ui/JobTableModel.h"
#include "ui/QtProfileStore.h"
#include "ui/WorkerEventGate.h"

class BookListView;
class COptions;
class CPageSetupDlg;
class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

class CTomewrightDlg : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, loads the settings and restores the window's placement.
    explicit CTomewrightDlg(QWidget* parent = nullptr);
    ~CTomewrightDlg() override;

    // Commands.
    void OnStop();
    void OnConvert();
    void OnAdd();
    void OnRemove();
    void OnBrowse();
    void OnOpen();
    void OnClear();
    void OnPageSetup();
    void OnAbout();
    // Enter in the folder field: the typed folder becomes the output folder once checked
    // (a missing one is offered for creation), and the focus moves on to Convert.
    void OnFolderEntered();
    // Shows the folder of the last batch in the file manager.
    void OnShowOutput();
    // Enter or a double-click on a finished row: its EPUB in the desktop's reader.
    void OnOpenBook(int row);
    // The folder of a finished row's EPUB, with the book selected where the file manager can.
    void OnShowInFolder(int row);
    // Copies the selected rows, tab-separated, to the clipboard.
    void CopySelectedRows();
    // Shows each book of the last batch that finished with a warning, failed or was kept,
    // with its whole status.
    void OnDetails();
    // Writes the report of the last batch to a file the user chooses (a web page, or JSON
    // when the name ends in .json); says so in a message when it cannot be written.
    void OnSaveReport();
    // The line under the list: the whole status of the current row.
    void UpdateRowStatus();
    // The text of the summary's details: one line per book with a warning, failed or kept.
    QString SummaryDetails() const;

    // Adds files and the .mobi books inside folders (through their subfolders): the one
    // way in for drops, the command line and a second start. Refused and duplicate files
    // are named in one message. While a batch runs they are added when it ends, and the
    // status bar says how many wait.
    void AddPaths(const QStringList& paths);
    // Raises the window above the others and gives it the focus.
    void BringToFront();

    // Progress display, on the window's thread whichever thread raised the event: handled
    // at once when raised there, else handed over in order (the replace question waits for
    // its answer, which OnEngineEvent returns).
    int32_t OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue);

    // The smallest window the layouts allow, and never below 670 x 400.
    QSize MinimumWindowSize() const;
    bool IsBatchRunning() const { return m_bBatchLayout; }
    // A close during a batch was accepted: the window closes once the batch has ended.
    bool IsClosingAfterBatch() const { return m_bCloseAfterBatch; }

    // Choosers and the desktop hand-over; tests replace them.
    std::function<QStringList(QWidget* owner, const QString& title, const QString& folder, const QString& filter)>
        m_pfnChooseFiles;
    std::function<QString(QWidget* owner, const QString& title)> m_pfnChooseFolder;
    std::function<void(const QString& folder)> m_pfnOpenFolder;
    std::function<QString(QWidget* owner, const QString& title, const QString& proposed, const QString& filter)>
        m_pfnChooseReportFile;

    QIcon m_hIcon;
    MobiEpubEng m_engine;
    CPageSetupDlg* m_pPageSetupDlg = nullptr;
    JobTableModel* m_model = nullptr;
    BookListView* m_listFiles = nullptr;
    QString m_strFolderText;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnPageSetup = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QPushButton* m_btnStop = nullptr;
    QToolButton* m_btnBrowse = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QLineEdit* m_editFolder = nullptr;
    QLabel* m_labelFolder = nullptr;
    QSpinBox* m_spinJobs = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_labelSummary = nullptr;
    QPushButton* m_btnShowOutput = nullptr;
    QPushButton* m_btnDetails = nullptr;
    QPushButton* m_btnSaveReport = nullptr;
    // Checked: a book whose page cannot be rendered inside the sandbox fails rather than
    // finishing with a warning. In the window's context menu, kept in the settings.
    QAction* m_pRequireSandboxAction = nullptr;
    QLabel* m_labelRowStatus = nullptr;  // the current row's whole status, under the list
    QLabel* m_labelPending = nullptr;    // books waiting for the end of the batch
    QDialog* m_pDetailsDlg = nullptr;
    QString m_strLastAddFolder;  // where the Add dialog opens: where books last came from
    // A batch that ends after this long while the window is not active ends with a
    // desktop notice.
    int m_nNotifyAfterMs = 5000;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One engine event with what the worker knew of its job when raising it.
    struct JobEvent {
        int32_t kind = 0, index = -1;
        JobTableModel::JobStatus status;  // status.state: the event's value
    };
    JobEvent MakeEvent(int32_t nKind, int32_t nIndex, int32_t nValue) const;
    int32_t HandleEngineEvent(const JobEvent& event);
    int32_t AskReplace(int32_t nIndex);
    void OnItemStateChanged(const JobEvent& event);
    void OnBatchEnded(int32_t nState);
    // Hides the last batch's progress, summary and buttons and empties its details.
    void ClearBatchSummary();
    // The jobs the last batch reached, for its report.
    std::vector<ConvertItem> BatchItems() const;

    void OnInitDialog();
    void BuildLayout();
    void CreateActions();
    void LoadSettings();
    void SaveSettings();
    void UpdateMinimumSize();

    // Whether a batch may write into folder: a missing folder is offered for creation,
    // one that cannot be written is refused with the system's reason.
    bool CheckOutputFolder(const QString& folder);
    // Shows folder in the file manager; says so in a message when that cannot be done.
    void OpenFolder(const QString& folder);
    // Hands a file or folder to the desktop's opener; failure is the message shown when
    // no program takes it.
    void OpenWithDesktop(const QString& path, const QString& failure);
    // The EPUB of a row whose book the last batch finished, absolute; empty for any other row.
    QString FinishedBook(int row) const;
    // Enables the row commands for the current row.
    void UpdateRowActions();
    void UpdatePendingText();

    // The running layout disables the commands that change the list or the settings and
    // shows Stop and the progress; the idle layout brings back Convert.
    void SetBatchLayout(bool bRunning);
    // Closes the window once a close is waiting for the batch, its end has been handled
    // and its worker has ended.
    void CloseIfBatchOver();

    QtProfileStore m_store;
    COptions* m_pOptions = nullptr;  // the settings object this window created
    QAction* m_pAboutAction = nullptr;
    QAction* m_pOpenBookAction = nullptr;      // the list's "Open" for a finished row
    QAction* m_pShowInFolderAction = nullptr;  // the list's "Show in Folder"
    QAction* m_pQuitAction = nullptr;
    QList<QAction*> m_batchActions;  // Add and Remove shortcuts, off during a batch
    bool m_bBatchLayout = false;
    bool m_bQuitting = false;         // a close asked the running batch to stop
    bool m_bCloseAfterBatch = false;  // a close waits for the end of the batch
    // Looks, while a close waits, whether the worker has run its last step: the engine
    // raises nothing after that.
    QTimer m_workerEndTimer;
    // The engine's events from its worker threads to this window's thread.
    WorkerEventGate m_workerEvents{this};
    // YesToAll (Replace All) or NoToAll (Keep All) once answered in this batch.
    QMessageBox::StandardButton m_replaceAll = QMessageBox::NoButton;
    QPointer<QMessageBox> m_pStopQuestion;  // "Are you sure that you want to stop?" while open
    int m_nDone = 0;                        // rows of this batch converted, failed or kept
    QElapsedTimer m_batchTimer;             // since the batch started; invalid between batches
    QString m_strBatchFolder;               // where the last batch wrote
    QStringList m_pendingPaths;             // handed over during a batch
};

int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue);
// The converter's source extensions ("mobi;azw3;prc") as a person reads them: ".mobi",
// ".mobi and .prc", ".mobi, .azw3 and .prc".
QString ExtensionsText(const QString& extensions);
