// SPDX-License-Identifier: GPL-3.0-or-later
// Main window side of a batch: Convert and Stop, the engine's events, the Status column,
// the progress and summary, and the idle and running layouts.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "pipeline/BatchReport.h"
#include "platform/Platform.h"
#include "settings/Options.h"
#include "ui/DesktopNotice.h"
#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

int32_t EngineCallback(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue) {
    if (pUserData == nullptr) return 0;
    return static_cast<CTomewrightDlg*>(pUserData)->OnEngineEvent(nKind, nIndex, nValue);
}

CTomewrightDlg::JobEvent CTomewrightDlg::MakeEvent(int32_t nKind, int32_t nIndex, int32_t nValue) const {
    JobEvent event{nKind, nIndex, {nValue}};
    // Why a job failed or was kept, and what the check of a finished one found, are read
    // when the event is raised: by the time the window handles it, the next batch may
    // have begun.
    if (nKind == EVENT_ITEM_STATE && (nValue == STATE_FAILED || nValue == STATE_STOPPED)) {
        const ConvertItem item = m_engine.GetItem(nIndex);
        event.status.reason = QString::fromStdString(item.strReason);
        event.status.kept = item.bKept;
    }
    if (nKind == EVENT_ITEM_STATE && nValue == STATE_FINISHED) {
        const ConvertItem item = m_engine.GetItem(nIndex);
        event.status.detail = QString::fromStdString(FinishedDetail(item.check, item.strWarning));
        event.status.warning = item.bWarning;
    }
    return event;
}

int32_t CTomewrightDlg::OnEngineEvent(int32_t nKind, int32_t nIndex, int32_t nValue) {
    // Start and Stop raise their events on this thread: a blocking hand-over to our own
    // thread would never return.
    if (QThread::currentThread() == thread()) return HandleEngineEvent(MakeEvent(nKind, nIndex, nValue));

    // The worker waits for the answer to the replace question; the gate answers it
    // itself once this window is going.
    if (nKind == EVENT_ASK_REPLACE) return m_workerEvents.Ask([this, nIndex] { return AskReplace(nIndex); });
    // Queued to this window's thread in the order raised.
    const JobEvent event = MakeEvent(nKind, nIndex, nValue);
    m_workerEvents.Post([this, event] { HandleEngineEvent(event); });
    return 0;
}

int32_t CTomewrightDlg::HandleEngineEvent(const JobEvent& event) {
    switch (event.kind) {
    case EVENT_ASK_REPLACE: return AskReplace(event.index);
    case EVENT_ENGINE_STATE: {
        std::string line = "Convert ";
        switch (event.status.state) {
        case STATE_RUNNING: line += "started..."; break;
        case STATE_PAUSING: line += "pausing..."; break;
        case STATE_STOPPED: line += "stopped..."; break;
        case STATE_FINISHED: line += "finished..."; break;
        default: break;
        }
        platform::Trace(line);
        if (event.status.state == STATE_STOPPED || event.status.state == STATE_FINISHED)
            OnBatchEnded(event.status.state);
        return 0;
    }
    case EVENT_ITEM_STATE: OnItemStateChanged(event); return 0;
    default: return 0;
    }
}

int32_t CTomewrightDlg::AskReplace(int32_t nIndex) {
    // "Replace All" and "Keep All" answer every later question of the batch.
    QMessageBox::StandardButton answer = m_replaceAll;
    if (answer == QMessageBox::NoButton) {
        const ConvertItem item = m_engine.GetItem(nIndex);
        const QString text = QStringLiteral("'%1' already exists.\nDo you want to replace it?")
                                 .arg(QString::fromStdString(item.strOutput));
        answer = ShowMessageBox(this, text, REPLACE_KEEP_ALL);
        if (answer == QMessageBox::YesToAll || answer == QMessageBox::NoToAll) m_replaceAll = answer;
    }
    return answer == QMessageBox::Yes || answer == QMessageBox::YesToAll ? ANSWER_REPLACE : ANSWER_KEEP;
}

void CTomewrightDlg::OnConvert() {
    // The idle layout comes back just before the worker of the last batch has ended: Start
    // waits for those last steps itself.
    if (m_bBatchLayout) return;
    m_strFolderText = m_editFolder->text();

    if (m_model->rowCount() == 0) {
        ShowMessageBox(this, QStringLiteral("Please add source files."));
        return;
    }
    if (!CheckOutputFolder(m_strFolderText)) return;

    m_replaceAll = QMessageBox::NoButton;
    m_nDone = 0;
    m_strBatchFolder = m_strFolderText;
    m_model->ResetForBatch();
    m_progress->setRange(0, m_model->rowCount());
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%v of %m"));

    m_engine.SetCallback(EngineCallback, this);
    m_engine.SetOutputFolder(m_strFolderText.toStdString());
    g_pOptions->m_nParallelJobs = m_spinJobs->value();
    m_engine.SetPageSize(g_pOptions->m_nPageWidth, g_pOptions->m_nPageHeight);
    m_engine.SetParallelJobs(g_pOptions->m_nParallelJobs);
    m_engine.SetRequireSandbox(m_pRequireSandboxAction->isChecked());
    SetBatchLayout(true);
    m_batchTimer.start();
    if (!m_engine.Start()) SetBatchLayout(false);
}

void CTomewrightDlg::OnStop() {
    // The batch may end while the question is open: OnBatchEnded then withdraws it.
    if (AskYesNo(this, QStringLiteral("Are you sure that you want to stop?"), &m_pStopQuestion) &&
        m_engine.GetState() == STATE_RUNNING) {
        m_engine.Stop();
    }
}

void CTomewrightDlg::OnItemStateChanged(const JobEvent& event) {
    const int state = event.status.state;
    const bool final = state == STATE_STOPPED || state == STATE_FINISHED || state == STATE_FAILED;
    if (state == STATE_WAITING || state == STATE_RUNNING || final) m_model->SetJobState(event.index, event.status);
    // A book the stop left undone does not count as done.
    const bool done = final && !(state == STATE_STOPPED && !event.status.kept);
    if (done) m_progress->setValue(++m_nDone);

    std::string line = "Item " + std::to_string(event.index) + " state : ";
    line += event.index >= 0 && event.index < m_model->rowCount() ? m_model->StatusText(event.index).toStdString()
                                                                  : std::string("Waiting...");
    platform::Trace(line);
}

void CTomewrightDlg::OnBatchEnded(int32_t nState) {
    // Nothing is left to stop.
    if (m_pStopQuestion) m_pStopQuestion->done(QMessageBox::No);
    // Closing asked for this stop: no message, the window goes.
    if (nState == STATE_STOPPED && !m_bQuitting) ShowMessageBox(this, QStringLiteral("The converting stopped."));
    if (nState == STATE_STOPPED) m_progress->setFormat(QStringLiteral("%v of %m, stopped"));
    const JobTableModel::Outcome outcome = m_model->CountOutcomes();
    const QString summary = QString::fromStdString(outcome.Summary());
    m_labelSummary->setText(summary);
    // The summary takes the progress bar's place: it says all the bar said, and more.
    m_progress->hide();
    m_labelSummary->show();
    // A long batch that ends while the person works elsewhere says so on the desktop. A
    // stop came from them, and needs no news.
    if (nState == STATE_FINISHED && m_batchTimer.isValid() && m_batchTimer.elapsed() >= m_nNotifyAfterMs &&
        !isActiveWindow()) {
        SendDesktopNotice(QStringLiteral("Converting finished"), summary);
    }
    m_batchTimer.invalidate();
    m_btnShowOutput->show();
    m_btnSaveReport->show();
    const std::vector<int> withReasons = m_model->RowsWithReasons();
    m_btnDetails->setVisible(!withReasons.empty());
    // The summary and its buttons may need a wider window than the idle one: the whole
    // summary stays readable.
    UpdateMinimumSize();
    // The first book that needs a look becomes the current and only selected row, in
    // sight, so that the line under the list shows it and Enter, Ctrl+C or Details act on it.
    if (!withReasons.empty()) {
        const QModelIndex first = m_model->index(withReasons.front(), 0);
        m_listFiles->selectionModel()->setCurrentIndex(first,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_listFiles->scrollTo(first);
    }
    if (m_pDetailsDlg != nullptr && m_pDetailsDlg->isVisible()) OnDetails();
    SetBatchLayout(false);
    // The worker reads the list no more: what was handed over meanwhile joins it now.
    if (!m_pendingPaths.isEmpty()) {
        const QStringList pending = std::exchange(m_pendingPaths, {});
        UpdatePendingText();
        AddPaths(pending);
    }
    CloseIfBatchOver();
}

QString CTomewrightDlg::SummaryDetails() const {
    QStringList lines;
    for (const int row : m_model->RowsWithReasons()) lines << m_model->StatusLine(row);
    return lines.join(QLatin1Char('\n'));
}

void CTomewrightDlg::OnDetails() {
    if (m_pDetailsDlg == nullptr) {
        // A window of its own beside the main one, so that the list stays usable.
        m_pDetailsDlg = new QDialog(this);
        m_pDetailsDlg->setWindowTitle(QStringLiteral("Tomewright"));
        auto* layout = new QVBoxLayout(m_pDetailsDlg);
        auto* text = new QPlainTextEdit(m_pDetailsDlg);
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setAccessibleName(QStringLiteral("Books with a warning, failed or kept"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, m_pDetailsDlg);
        connect(buttons, &QDialogButtonBox::rejected, m_pDetailsDlg, &QDialog::reject);
        layout->addWidget(text);
        layout->addWidget(buttons);
        const QFontMetrics metrics(text->font());
        m_pDetailsDlg->resize(metrics.averageCharWidth() * 80, metrics.lineSpacing() * 16);
    }
    m_pDetailsDlg->findChild<QPlainTextEdit*>()->setPlainText(SummaryDetails());
    m_pDetailsDlg->show();
    m_pDetailsDlg->raise();
    m_pDetailsDlg->activateWindow();
}

std::vector<ConvertItem> CTomewrightDlg::BatchItems() const {
    std::vector<ConvertItem> items;
    for (int32_t i = 0; i < m_engine.GetItemCount(); ++i) {
        ConvertItem item = m_engine.GetItem(i);
        if (item.nState != STATE_NONE) items.push_back(std::move(item));  // not books added since
    }
    return items;
}

void CTomewrightDlg::OnSaveReport() {
    const QString title = QStringLiteral("Save Report");
    const QString proposed = QDir(m_strBatchFolder).filePath(QStringLiteral("report.html"));
    const QString filter = QStringLiteral("Web page (*.html);;JSON data (*.json)");
    // The report is JSON when its name ends in .json, else a web page.
    const QString path = m_pfnChooseReportFile ? m_pfnChooseReportFile(this, title, proposed, filter)
                                               : QFileDialog::getSaveFileName(this, title, proposed, filter);
    if (path.isEmpty()) return;
    std::string problem;
    if (!WriteBatchReport(QFile::encodeName(path).toStdString(), BatchItems(), problem)) {
        ShowMessageBox(this, QStringLiteral("The report could not be saved to '%1': %2.")
                                 .arg(path, QString::fromLocal8Bit(problem.c_str())));
    }
}

void CTomewrightDlg::ClearBatchSummary() {
    for (QWidget* widget :
         {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_labelSummary), static_cast<QWidget*>(m_btnDetails),
          static_cast<QWidget*>(m_btnSaveReport), static_cast<QWidget*>(m_btnShowOutput)}) {
        widget->hide();
    }
    m_labelSummary->clear();
    if (m_pDetailsDlg != nullptr) {
        m_pDetailsDlg->findChild<QPlainTextEdit*>()->clear();
        m_pDetailsDlg->hide();
    }
    m_strBatchFolder.clear();
}

void CTomewrightDlg::UpdateRowStatus() {
    const QModelIndex current = m_listFiles->currentIndex();
    m_labelRowStatus->setText(current.isValid() ? m_model->StatusLine(current.row()) : QString());
    UpdateRowActions();
}

void CTomewrightDlg::UpdateRowActions() {
    if (m_pOpenBookAction == nullptr) return;
    const bool finished = !FinishedBook(m_listFiles->currentIndex().row()).isEmpty();
    m_pOpenBookAction->setEnabled(finished);
    m_pShowInFolderAction->setEnabled(finished);
}

void CTomewrightDlg::UpdatePendingText() {
    const qsizetype count = m_pendingPaths.size();
    m_labelPending->setText(count == 1 ? QStringLiteral("1 book will be added after this batch")
                                       : QStringLiteral("%1 books will be added after this batch").arg(count));
    m_labelPending->setVisible(count > 0);
}

void CTomewrightDlg::SetBatchLayout(bool bRunning) {
    m_bBatchLayout = bRunning;
    QWidget* const commands[] = {m_btnAdd,  m_btnRemove,  m_btnClear,     m_btnBrowse,
                                 m_btnOpen, m_editFolder, m_btnPageSetup, m_spinJobs};
    for (QWidget* control : commands) control->setEnabled(!bRunning);
    for (QAction* action : m_batchActions) action->setEnabled(!bRunning);
    // Stop takes Convert's place and back; the focus moves with it.
    QPushButton* shown = bRunning ? m_btnStop : m_btnConvert;
    QPushButton* hidden = bRunning ? m_btnConvert : m_btnStop;
    const bool hadFocus = hidden->hasFocus();
    shown->show();
    hidden->hide();
    if (hadFocus) shown->setFocus();
    if (bRunning) {
        m_labelSummary->hide();
        m_btnShowOutput->hide();
        m_btnSaveReport->hide();
        m_btnDetails->hide();
        m_progress->show();
        QTimer::singleShot(0, this, &CTomewrightDlg::UpdateMinimumSize);
    }
}
