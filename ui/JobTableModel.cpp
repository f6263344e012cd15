// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/JobTableModel.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/StateText.h"
#include "engine/TomewrightEng.h"
#include "stdutil/PathHelpers.h"

namespace {

// Size in KB (rounded down) of a file that can be opened for reading; empty otherwise.
// The open does not block on special files such as pipes.
QString FileSizeText(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return QString();
    struct stat st {};
    // Asks the open descriptor, not the path again, so the size belongs to the file that was
    // opened. The result is kept so that the descriptor is closed on failure too.
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return QString();
    // Whole division: 1023 bytes give "0" and 2050 bytes give "2".
    return QString::number(static_cast<long long>(st.st_size) / 1024);
}

// Sizes line up on the right, everything else on the left.
QVariant Alignment(int column) {
    return QVariant::fromValue((column == JobTableModel::COL_SIZE ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

}  // namespace

// The icon comes from the application's style, so a QApplication must exist first. The engine is
// referenced, not owned.
JobTableModel::JobTableModel(TomewrightEng& engine, QObject* parent)
    : QAbstractTableModel(parent),
      m_engine(engine),
      m_warningIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)) {}

int JobTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JobTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

// The row is not checked here: callers pass one below rowCount(). The flag counts only together
// with STATE_FINISHED.
bool JobTableModel::HasWarning(int row) const {
    const JobStatus& status = m_rows[row].status;
    return status.state == STATE_FINISHED && status.warning;
}

// A stopped job that kept nothing, a failed one without a reason and the states not listed leave
// the switch and take their wording from JobStateText. The row must be valid.
QString JobTableModel::StatusText(int row) const {
    const JobStatus& r = m_rows[row].status;
    switch (r.state) {
    case STATE_NONE: return QString();
    case STATE_WAITING: return QStringLiteral("Waiting");
    case STATE_STOPPED:
        if (r.kept) return QStringLiteral("Kept");
        break;
    case STATE_FAILED:  // the reason in the row itself
        if (!r.reason.isEmpty()) return QStringLiteral("Failed: %1").arg(r.reason);
        break;
    default: break;
    }
    const char* text = JobStateText(r.state);
    return text ? QString::fromUtf8(text) : QString();
}

QString JobTableModel::FullStatus(int row) const {
    if (row < 0 || row >= rowCount()) return QString();
    const JobStatus& r = m_rows[row].status;
    QStringList parts;
    QString status = StatusText(row);  // a failed book's status carries its reason already
    if (r.state == STATE_STOPPED && r.kept && !r.reason.isEmpty()) status += QStringLiteral(": ") + r.reason;
    if (HasWarning(row)) status += QStringLiteral(" with a warning");
    if (!status.isEmpty()) parts << status;
    if (r.state == STATE_FINISHED && !r.detail.isEmpty()) parts << r.detail;
    return parts.join(QStringLiteral(": "));
}

QString JobTableModel::StatusLine(int row) const {
    if (row < 0 || row >= rowCount()) return QString();
    const QString status = FullStatus(row);
    return status.isEmpty() ? m_rows[row].name : m_rows[row].name + QStringLiteral(": ") + status;
}

std::vector<int> JobTableModel::RowsWithReasons() const {
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        const JobStatus& r = m_rows[row].status;
        if (r.state == STATE_FAILED || (r.state == STATE_STOPPED && r.kept) || HasWarning(row)) rows.push_back(row);
    }
    return rows;
}

QString JobTableModel::CellText(int row, int column) const {
    const Row& r = m_rows[row];
    switch (column) {
    // Computed from the position, not stored, so a removal has to signal this column for the rows
    // that moved.
    case COL_INDEX: return QString::number(row + 1);
    case COL_NAME: return r.name;
    case COL_SIZE: return r.sizeText;
    case COL_PATH: return r.folder;
    case COL_STATUS: return StatusText(row);
    default: return QString();
    }
}

QVariant JobTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::AccessibleTextRole:
        // The icon beside "Finished" is read out as words.
        if (index.column() == COL_STATUS && HasWarning(index.row()))
            return CellText(index.row(), index.column()) + QStringLiteral(", with a warning");
        return CellText(index.row(), index.column());
    case Qt::DecorationRole:
        if (index.column() == COL_STATUS && HasWarning(index.row())) return m_warningIcon;
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (index.column() == COL_STATUS) {
            const JobStatus& status = m_rows[index.row()].status;
            // Tested before the plain detail below, which would otherwise show the same text
            // without the "Warning: " prefix.
            if (HasWarning(index.row())) return QStringLiteral("Warning: ") + status.detail;
            if (!status.reason.isEmpty()) return status.reason;
            if (status.state == STATE_FINISHED && !status.detail.isEmpty()) return status.detail;
        }
        if (index.column() == COL_PATH && role == Qt::ToolTipRole) return m_rows[index.row()].folder;
        return {};
    case Qt::TextAlignmentRole: return Alignment(index.column());
    default: return {};
    }
}

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
    // In the order of Column: a column added there needs its header at the same position here.
    static const char* const kHeaders[COLUMN_COUNT] = {"Index", "File Name", "Size(KB)", "Path", "Status"};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kHeaders[section]);
    return role == Qt::TextAlignmentRole ? Alignment(section) : QVariant();
}

JobTableModel::AddResult JobTableModel::AddFiles(const QStringList& paths) {
    AddResult result;
    QSet<std::pair<QString, QString>> named;  // duplicates already named in result
    for (const QString& path : paths) {
        const std::string native = path.toStdString();
        Row row;
        row.name = QString::fromStdString(GetFileNamePart(native));
        row.folder = QString::fromStdString(GetFolderPart(native));
        if (m_listed.contains({row.name, row.folder})) {
            // A file handed over many times is named once.
            if (!named.contains({row.name, row.folder})) result.duplicates << row.name;
            named.insert({row.name, row.folder});
            continue;
        }
        // The engine decides: a file it does not take (not a book of its kind, or no
        // memory left for the job) gets no row.
        const int first = rowCount();
        if (m_engine.AddItem(native) < 0) {
            result.refused << row.name;
            continue;
        }
        row.sizeText = FileSizeText(path);
        beginInsertRows(QModelIndex(), first, first);
        m_listed.insert({row.name, row.folder});
        m_rows.push_back(std::move(row));
        endInsertRows();
        ++result.added;
    }
    return result;
}

void JobTableModel::RemoveRows(std::vector<int> rows) {
    // From the bottom up, so that the rows still to remove keep their positions.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // unique drops only equal neighbours, so it relies on the sort. Without it, {3, 3} would
    // remove row 3 and then the former row 4, which had moved into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    bool removed = false;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount() || row >= m_engine.GetItemCount()) continue;
        // A row goes only with its job: the engine keeps its list while a batch runs.
        const int32_t jobs = m_engine.GetItemCount();
        m_engine.RemoveItem(row);
        // An unchanged count means that the engine kept the job; the loop then gives up on the
        // remaining rows too.
        if (m_engine.GetItemCount() == jobs) break;
        beginRemoveRows(QModelIndex(), row, row);
        // Done while the row still exists, since its strings form the key.
        m_listed.remove({m_rows[row].name, m_rows[row].folder});
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        removed = true;
    }
    // Every later row has a new number.
    if (removed && rowCount() > 0) emit dataChanged(index(0, COL_INDEX), index(rowCount() - 1, COL_INDEX));
}

void JobTableModel::Clear() {
    if (m_rows.empty()) return;
    // The rows go only with the jobs: the engine keeps its list while a batch runs.
    m_engine.ClearItems();
    // Leaving before the reset begins also spares the views a needless loss of selection and
    // scroll position.
    if (m_engine.GetItemCount() != 0) return;
    beginResetModel();
    m_rows.clear();
    m_listed.clear();
    endResetModel();
}

void JobTableModel::ResetForBatch() {
    // A whole new status also clears the reason, detail and both flags of the previous batch.
    for (Row& r : m_rows) r.status = JobStatus{STATE_WAITING};
    if (rowCount() > 0) emit dataChanged(index(0, COL_STATUS), index(rowCount() - 1, COL_STATUS));
}

void JobTableModel::SetJobState(int row, const JobStatus& status) {
    if (row < 0 || row >= rowCount()) return;
    m_rows[row].status = status;
    // No other column depends on the status, so one cell is enough.
    emit dataChanged(index(row, COL_STATUS), index(row, COL_STATUS));
}

QString JobTableModel::RowText(int row) const {
    QStringList cells;
    // The status whole, with what the check found: the cell shows only its first words.
    for (int column = 0; column < COLUMN_COUNT; ++column)
        cells << (column == COL_STATUS ? FullStatus(row) : CellText(row, column));
    return cells.join(QLatin1Char('\t'));
}

JobTableModel::Outcome JobTableModel::CountOutcomes() const {
    Outcome outcome;
    for (const Row& row : m_rows) outcome.Add(row.status.state, row.status.kept, row.status.warning);
    return outcome;
}
