// SPDX-License-Identifier: GPL-3.0-or-later
// Main window file list commands: Add, Remove, Clear, Copy, and adding dropped or handed
// over files and folders.
#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/BookListView.h"
#include "ui/JobTableModel.h"
#include "ui/MessageBox.h"
#include "ui/TomewrightDlg.h"

namespace {

constexpr int kNamesShown = 10;  // a longer list of names ends in "and N more"

// Files as given, and for each folder the files inside it (through its subfolders) that
// the converter takes, in name order.
QStringList ExpandFolders(const QStringList& paths, const TomewrightEng& engine) {
    QStringList files;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        QStringList inside;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (engine.IsSupportedFile(file.toStdString())) inside << file;
        }
        inside.sort();
        files << inside;
    }
    return files;
}

}  // namespace

QString ExtensionsText(const QString& extensions) {
    QStringList dotted;
    for (const QString& extension : extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        dotted << QLatin1Char('.') + extension;
    if (dotted.size() <= 1) return dotted.join(QString());
    const QString last = dotted.takeLast();
    return dotted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

namespace {

QString NameList(const QStringList& names) {
    QStringList lines;
    for (qsizetype i = 0; i < names.size() && i < kNamesShown; ++i) lines << QStringLiteral("  ") + names[i];
    if (names.size() > kNamesShown) lines << QStringLiteral("  and %1 more").arg(names.size() - kNamesShown);
    return lines.join(QLatin1Char('\n'));
}

// One text for every file that was not added, or empty.
QString NotAddedText(const JobTableModel::AddResult& result, const QString& extensions) {
    QStringList parts;
    if (result.duplicates.size() == 1) {
        parts << QStringLiteral("'%1' is already added.").arg(result.duplicates.front());
    } else if (!result.duplicates.isEmpty()) {
        parts << QStringLiteral("These files are already added:\n") + NameList(result.duplicates);
    }
    const QString only = QStringLiteral("only %1 files can be converted.").arg(ExtensionsText(extensions));
    if (result.refused.size() == 1) {
        parts << QStringLiteral("'%1' cannot be added: %2").arg(result.refused.front(), only);
    } else if (!result.refused.isEmpty()) {
        parts << QStringLiteral("These files cannot be added: %1\n").arg(only) + NameList(result.refused);
    }
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace

void CTomewrightDlg::OnAdd() {
    if (m_bBatchLayout) return;
    const QString filter = QString::fromUtf8(m_engine.GetFileFilter());
    const QString title = QStringLiteral("Select Files");
    const QStringList paths = m_pfnChooseFiles ? m_pfnChooseFiles(this, title, m_strLastAddFolder, filter)
                                               : QFileDialog::getOpenFileNames(this, title, m_strLastAddFolder, filter);
    AddPaths(paths);
}

void CTomewrightDlg::AddPaths(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // However books come in (Add, a drop, the command line, a second start), the next Add
    // starts where they came from: a dropped folder itself, else the last file's folder.
    const QFileInfo last(paths.back());
    m_strLastAddFolder = last.isDir() ? last.absoluteFilePath() : last.absolutePath();
    if (m_bBatchLayout) {
        // The list cannot change while the worker reads it: these wait, in sight.
        m_pendingPaths << ExpandFolders(paths, m_engine);
        UpdatePendingText();
        return;
    }
    const JobTableModel::AddResult result = m_model->AddFiles(ExpandFolders(paths, m_engine));
    const QString text = NotAddedText(result, QString::fromUtf8(m_engine.GetSourceExtensions()));
    if (!text.isEmpty()) ShowMessageBox(this, text);
}

void CTomewrightDlg::OnRemove() {
    if (m_bBatchLayout) return;
    const std::vector<int> rows = m_listFiles->SelectedRows();
    m_model->RemoveRows(rows);
    // The row that moved into the first removed one's place is selected next, so that
    // Delete can go on down the list.
    const int next = rows.empty() ? -1 : std::min(rows.front(), m_model->rowCount() - 1);
    if (next >= 0) m_listFiles->selectRow(next);
}

void CTomewrightDlg::OnClear() {
    if (m_bBatchLayout) return;
    m_model->Clear();
    // The last batch's books are gone: its summary, details and report go with them.
    if (m_model->rowCount() == 0) ClearBatchSummary();
}

void CTomewrightDlg::CopySelectedRows() {
    QStringList lines;
    for (const int row : m_listFiles->SelectedRows()) lines << m_model->RowText(row);
    if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
