// Main window side of a batch: Convert and Stop, the engine's events, the Status column
// and the idle and running layouts.
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <filesystem>
#include <system_error>

#include "engine/StateText.h"
#include "platform/Platform.h"
#include "res/ResourceIds.h"
#include "settings/Options.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

namespace {
constexpr int kStatusColumn = 4;
}  // namespace

int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue) {
    if (pUserData == nullptr) return 0;
    return static_cast<CTomewrightDlg*>(pUserData)->DispatchEngineEvent(nKind, nIndex, nValue);
}

QString CTomewrightDlg::FailureReasonFor(int32_t nKind, int32_t nIndex, int32_t nValue) const {
    if (nKind != EVENT_ITEM_STATE || nValue != STATE_FAILED) return {};
    return QString::fromStdString(m_engine.GetFailureReason(nIndex));
}

int32_t CTomewrightDlg::DispatchEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue) {
    // Start and Stop raise their events on this thread: a blocking hand-over to our own
    // thread would never return.
    if (QThread::currentThread() == thread()) return OnEngineEvent(nKind, nIndex, nValue);

    if (nKind == EVENT_ASK_REPLACE) {
        // The worker waits for the answer. The UI thread never waits for the worker
        // without handling its events, so this cannot deadlock.
        int32_t answer = 0;
        QMetaObject::invokeMethod(
            this, [this, &answer, nKind, nIndex, nValue] { answer = OnEngineEvent(nKind, nIndex, nValue); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    // Queued to this window's thread in the order raised. A failed job's reason is read
    // here, on the worker: by the time the queued call runs, the next job may have begun.
    const QString reason = FailureReasonFor(nKind, nIndex, nValue);
    QMetaObject::invokeMethod(
        this, [this, nKind, nIndex, nValue, reason] { HandleEngineEvent(nKind, nIndex, nValue, reason); },
        Qt::QueuedConnection);
    return 0;
}

void CTomewrightDlg::OnConvert() {
    // The idle layout comes back just before the worker of the last batch has ended.
    if (!WaitForWorkerEnd()) return;
    UpdateData(true);

    if (m_listFiles == nullptr || m_listFiles->rowCount() == 0) {
        ShowMessageBox(this, QStringLiteral("Please add source files."));
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(m_strFolderText.toStdString()), ec)) {
        ShowMessageBox(this, QStringLiteral("The output folder doesn't exist."));
        return;
    }

    m_engine.SetCallback(EngineCallback, this);
    m_engine.SetOutputFolder(m_strFolderText.toStdString());
    if (g_pOptions) {
        m_engine.SetPageSize(g_pOptions->m_nPageWidth, g_pOptions->m_nPageHeight);
        m_engine.SetParallelJobs(g_pOptions->m_nParallelJobs);
    }
    m_engine.Start();
    SetRunningLayout();
}

void CTomewrightDlg::OnStop() {
    const int answer = ShowMessageBox(this, QStringLiteral("Are you sure that you want to stop?"), MB_YESNO);
    if (answer == IDYES && m_engine.GetState() == STATE_RUNNING) m_engine.Stop();
}

int32_t CTomewrightDlg::OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue) {
    return HandleEngineEvent(nKind, nIndex, nValue, FailureReasonFor(nKind, nIndex, nValue));
}

int32_t CTomewrightDlg::HandleEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue,
                                          const QString& strReason) {
    switch (nKind) {
        case EVENT_ASK_REPLACE: {
            const ConvertItem item = m_engine.GetItem(nIndex);
            const QString text = QStringLiteral("'%1' already exists.\nDo you want to replace it?")
                                     .arg(QString::fromStdString(item.strOutput));
            return ShowMessageBox(this, text, MB_YESNO) == IDYES ? 1 : 0;
        }
        case EVENT_ENGINE_STATE: {
            std::string line = "Convert ";
            switch (nValue) {
                case STATE_RUNNING: line += "started..."; break;
                case STATE_PAUSING: line += "pausing..."; break;
                case STATE_STOPPED: line += "stopped..."; break;
                case STATE_FINISHED: line += "finished..."; break;
                default: break;
            }
            platform::Trace(line);
            if (nValue == STATE_STOPPED) OnConvertStopped();
            return 0;
        }
        case EVENT_ITEM_STATE:
            OnItemStateChanged(nIndex, nValue, strReason);
            return 0;
        default:
            return 0;
    }
}

void CTomewrightDlg::OnItemStateChanged(int32_t nRow, int32_t nState, const QString& strReason) {
    const int rows = m_listFiles ? m_listFiles->rowCount() : 0;
    const bool validRow = nRow >= 0 && nRow < rows;
    // The cell shows the state; a failed job's reason is its tool tip (cleared otherwise,
    // so that a row converted again loses the old one).
    // Text and tool tip change in one step, so that a view sees one change per state.
    const auto setStatus = [&](const char* text, const QString& toolTip) {
        if (!validRow) return;
        if (m_listFiles->item(nRow, kStatusColumn) == nullptr) {
            auto* item = new QTableWidgetItem(QString::fromUtf8(text));
            item->setToolTip(toolTip);
            m_listFiles->setItem(nRow, kStatusColumn, item);
            return;
        }
        m_listFiles->model()->setItemData(m_listFiles->model()->index(nRow, kStatusColumn),
                                          {{Qt::DisplayRole, QString::fromUtf8(text)}, {Qt::ToolTipRole, toolTip}});
    };

    const char* text = JobStateText(nState);
    switch (nState) {
        case STATE_RUNNING:
            setStatus(text, QString());
            break;
        case STATE_STOPPED:
        case STATE_FINISHED:
        case STATE_FAILED:
            setStatus(text, nState == STATE_FAILED ? strReason : QString());
            if (nRow == rows - 1) SetIdleLayout();
            break;
        default:
            break;
    }
    std::string line = "Item " + std::to_string(nRow) + " state : " + (text ? text : "Waiting...");
    if (!strReason.isEmpty()) line += " (" + strReason.toStdString() + ")";
    platform::Trace(line);
}

void CTomewrightDlg::OnConvertStopped() {
    ShowMessageBox(this, QStringLiteral("The converting stopped."));
    SetIdleLayout();
}

void CTomewrightDlg::EnableBatchControls(bool bEnable) {
    QWidget* controls[] = {m_btnAdd,  m_btnRemove, m_btnClear, m_btnBrowse, m_btnOpen,
                           GetDlgItem(IDC_EDIT_FOLDER), m_btnPageSetup};
    for (QWidget* control : controls) {
        if (control) control->setEnabled(bEnable);
    }
}

void CTomewrightDlg::SetRunningLayout() {
    EnableBatchControls(false);
    if (m_btnConvert) m_btnConvert->hide();
    if (m_btnStop) m_btnStop->show();
}

void CTomewrightDlg::SetIdleLayout() {
    EnableBatchControls(true);
    if (m_btnConvert) m_btnConvert->show();
    if (m_btnStop) m_btnStop->hide();
}
