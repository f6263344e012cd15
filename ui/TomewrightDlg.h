#pragma once
// The main window: the file list with its jobs, the conversion controls and progress
// display, the output folder controls, and the layout that follows every resize.
#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

#include "pipeline/MobiEpubEng.h"
#include "settings/ProfileStore.h"
#include "ui/DialogEx.h"

class COptions;
class CPageSetupDlg;
class QPushButton;
class QLineEdit;
class QTableWidget;
class QAction;

class CTomewrightDlg : public CDialogEx, public IMainWindowView {
    Q_OBJECT
public:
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
    void OnSysCommand(int nID, int lParam);

    // File list.
    void AddFile(const QString& name, const QString& path);
    void RenumberRows();

    // Progress display; OnEngineEvent returns the answer to EVENT_ASK_REPLACE. strReason
    // is why a job failed (state 6), shown as the Status cell's tool tip.
    int32_t OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue);
    void OnItemStateChanged(int32_t nRow, int32_t nState, const QString& strReason = QString());
    void OnConvertStopped();

    // IMainWindowView: the window rectangle is the frame's position with the window's
    // size, so that a stored rectangle gives back the same window.
    bool IsMaximized() const override;
    WindowRect GetOuterRect() const override;
    void MoveAndSize(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetSize(int32_t width, int32_t height) override;
    void ShowMaximized() override;

    // Smallest window size and the fixed offsets of the bottom rows, scaled to the dialog
    // font (they were measured for base units of 6 x 13 pixels).
    QSize MinimumWindowSize() const;
    int ListHeightReserve() const;
    int LabelOffset() const;
    int EditOffset() const;
    int ButtonOffset() const;

    // Choosers and the desktop hand-over; tests replace them.
    std::function<QStringList(QWidget* owner, const QString& title, const QString& filter)>
        m_pfnChooseFiles;
    std::function<QString(QWidget* owner, const QString& title)> m_pfnChooseFolder;
    std::function<void(const QString& folder)> m_pfnOpenFolder;

    QIcon m_hIcon;
    MobiEpubEng m_engine;
    CPageSetupDlg* m_pPageSetupDlg = nullptr;
    QTableWidget* m_listFiles = nullptr;
    QString m_strFolderText;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnPageSetup = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    QPushButton* m_btnOpen = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;

    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue);
    // Runs the event on the UI thread: directly when raised there, else handed over in
    // order (the replace question waits for its answer).
    int32_t DispatchEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue);
    int32_t HandleEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue, const QString& strReason);
    // The engine's reason for a failed job's event (kind 3, value 6); empty for others.
    QString FailureReasonFor(int32_t nKind, int32_t nIndex, int32_t nValue) const;

    void OnSize(int cx, int cy);
    void SplitColumns();
    void UpdateMinimumSize();
    void SetupColumns();
    void SetButtonIcons();
    void ConnectCommands();

    void SetIdleLayout();
    void SetRunningLayout();
    void EnableBatchControls(bool bEnable);
    // Keeps the window responsive until the worker has ended; false when the window was
    // closed meanwhile.
    bool WaitForWorkerEnd();
    // Whether the window may close now: refused while a batch runs, and after a stop has
    // been asked for, only once the worker has ended.
    bool CanClose();
    void ReleaseOptions();

    std::unique_ptr<IProfileStore> m_pStore;
    COptions* m_pOptions = nullptr;  // the settings object this window created
    bool m_bPlaced = false;  // the stored placement moved the window
    QAction* m_pAboutAction = nullptr;
    // (file name, folder) of every row, for the duplicate test.
    QSet<std::pair<QString, QString>> m_listedFiles;
};

int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue);
