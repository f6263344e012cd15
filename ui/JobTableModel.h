// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list as a table model over the engine's job list: row i is job i, because every
// change of the list goes through here and changes both at once. Besides the job, a row
// keeps what the window shows of it: the file's size and the state reached in the batch.
#include <QAbstractTableModel>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "engine/BatchOutcome.h"

class TomewrightEng;

class JobTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { COL_INDEX, COL_NAME, COL_SIZE, COL_PATH, COL_STATUS, COLUMN_COUNT };

    // What became of the files handed to AddFiles.
    struct AddResult {
        int added = 0;
        QStringList duplicates;  // file names already listed
        QStringList refused;     // file names the converter does not take
    };
    // Rows by the state they ended a batch in, counted as the engine counts a batch.
    using Outcome = BatchOutcome;

    explicit JobTableModel(TomewrightEng& engine, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends a row for each file not listed yet (same name and folder, letter case
    // counting) whose job the engine's AddItem took.
    AddResult AddFiles(const QStringList& paths);
    // Removes these rows with their jobs; a row whose job the engine kept (it refuses
    // while a batch runs) stays, and so do the rows above it.
    void RemoveRows(std::vector<int> rows);
    // Removes every row with every job; nothing when the engine kept its jobs.
    void Clear();

    // Every row shows "Waiting" and no reason: a new batch is about to start.
    void ResetForBatch();
    // What a batch says of a job: its state; reason, why it failed or was kept; kept,
    // whether a stopped job kept an existing output; for a finished one, detail (the
    // check's figures and any warning) and whether it finished with a warning.
    struct JobStatus {
        int state = 0;
        QString reason{};
        bool kept = false;
        QString detail{};
        bool warning = false;
    };
    void SetJobState(int row, const JobStatus& status);
    QString StatusText(int row) const;
    // The state the last batch left the row in; STATE_NONE before any.
    int JobState(int row) const { return row >= 0 && row < rowCount() ? m_rows[row].status.state : 0; }
    // Everything the window says about a row's book in one line of text: its name, its
    // status and the whole reason of a failed or kept book. The line under the list and
    // the summary's details show it; what more a row learns of its book joins it here.
    QString StatusLine(int row) const;
    // The same without the name: the status, the reason, and the check's figures with any
    // warning.
    QString FullStatus(int row) const;
    // Rows whose book failed, was kept or finished with a warning in the last batch, in
    // list order.
    std::vector<int> RowsWithReasons() const;
    // The row's texts joined by tabs, as copied to the clipboard, the status whole.
    QString RowText(int row) const;
    Outcome CountOutcomes() const;

private:
    struct Row {
        QString name, folder, sizeText;
        JobStatus status;  // state STATE_NONE until a batch reaches the row
    };
    QString CellText(int row, int column) const;
    bool HasWarning(int row) const;

    TomewrightEng& m_engine;
    QIcon m_warningIcon;  // beside "Finished" in the Status column of a book with a warning
    std::vector<Row> m_rows;
    QSet<std::pair<QString, QString>> m_listed;  // (name, folder) of every row
};
