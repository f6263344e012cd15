// Main window file list commands: Add, Remove, Clear, and the row texts.
#include <QFileDialog>
#include <QFileInfo>
#include <QTableWidget>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pathutil/PathHelpers.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

namespace {

enum Column { COL_INDEX = 0, COL_NAME = 1, COL_SIZE = 2, COL_PATH = 3, COL_STATUS = 4 };

// Size in KB (rounded down) of a file that can be opened for reading; empty otherwise.
// The open does not block on special files such as pipes.
QString FileSizeText(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return QString();
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return QString();
    return QString::number(static_cast<long long>(st.st_size) / 1024);
}

QTableWidgetItem* MakeItem(const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

QString CellText(const QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

void CTomewrightDlg::OnAdd() {
    if (!WaitForWorkerEnd()) return;
    const QString filter = QString::fromUtf8(m_engine.GetFileFilter());
    const QString title = QStringLiteral("Select Files");
    QStringList paths;
    if (m_pfnChooseFiles) {
        paths = m_pfnChooseFiles(this, title, filter);
    } else {
        paths = QFileDialog::getOpenFileNames(this, title, QString(), filter);
    }
    if (paths.isEmpty() || m_listFiles == nullptr) return;

    // One repaint for the whole selection.
    m_listFiles->setUpdatesEnabled(false);
    for (const QString& path : paths) AddFile(QFileInfo(path).fileName(), path);
    m_listFiles->setUpdatesEnabled(true);
}

void CTomewrightDlg::AddFile(const QString& name, const QString& path) {
    if (m_listFiles == nullptr) return;
    const QString folder = QString::fromStdString(GetFolderPart(path.toStdString()));
    const std::pair<QString, QString> key(name, folder);
    if (m_listedFiles.contains(key)) {
        ShowMessageBox(this, QStringLiteral("'%1' is already added.").arg(name));
        return;
    }
    // The job comes first: a file the converter refuses gets no row, so that row i and
    // job i always stand for the same file.
    if (m_engine.AddItem(path.toStdString()) < 0) {
        ShowMessageBox(this, QStringLiteral("'%1' cannot be added: only .%2 files can be converted.")
                                 .arg(name, QString::fromUtf8(m_engine.GetSourceExtensions())));
        return;
    }
    const int row = m_listFiles->rowCount();
    m_listFiles->setRowCount(row + 1);
    m_listFiles->setItem(row, COL_INDEX, MakeItem(QString::number(row + 1)));
    m_listFiles->setItem(row, COL_NAME, MakeItem(name));
    m_listFiles->setItem(row, COL_SIZE, MakeItem(FileSizeText(path), Qt::AlignRight));
    m_listFiles->setItem(row, COL_PATH, MakeItem(folder));
    m_listFiles->setItem(row, COL_STATUS, MakeItem(QString()));
    m_listedFiles.insert(key);
}

void CTomewrightDlg::OnRemove() {
    if (!WaitForWorkerEnd()) return;
    if (m_listFiles == nullptr || m_listFiles->rowCount() == 0) return;

    std::vector<int> rows;
    for (const QModelIndex& index : m_listFiles->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // Deleting from the bottom up keeps the positions of the rows still to delete.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    m_listFiles->setUpdatesEnabled(false);
    for (const int row : rows) {
        m_listedFiles.remove({CellText(m_listFiles, row, COL_NAME), CellText(m_listFiles, row, COL_PATH)});
        m_listFiles->removeRow(row);
        if (row >= 0 && row < m_engine.GetItemCount()) m_engine.RemoveItem(row);
    }
    RenumberRows();
    m_listFiles->setUpdatesEnabled(true);
}

void CTomewrightDlg::RenumberRows() {
    if (m_listFiles == nullptr) return;
    for (int i = 0; i < m_listFiles->rowCount(); ++i) {
        const QString text = QString::number(i + 1);
        if (QTableWidgetItem* item = m_listFiles->item(i, COL_INDEX)) {
            item->setText(text);
        } else {
            m_listFiles->setItem(i, COL_INDEX, MakeItem(text));
        }
    }
}

void CTomewrightDlg::OnClear() {
    if (!WaitForWorkerEnd()) return;
    if (m_listFiles == nullptr || m_listFiles->rowCount() == 0) return;
    m_listFiles->setRowCount(0);
    m_engine.ClearItems();
    m_listedFiles.clear();
}
