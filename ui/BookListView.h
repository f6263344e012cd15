// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list's view: a report table with full-row, multiple selection that takes files
// and folders dropped on it, splits its width over the five columns, and shows where the
// keyboard focus is even while it is empty. Tab leaves it in one step; the arrow keys move
// inside it.
#include <QStringList>
#include <QTableView>

class BookListView : public QTableView {
    Q_OBJECT
public:
    explicit BookListView(QWidget* parent = nullptr);

    // The selected rows, in ascending order.
    std::vector<int> SelectedRows() const;
    // Widths for a list client width w: b = w / 13; b, 4b, 2b, 4b and the rest.
    void SplitColumns();
    // What an empty list says it is for.
    void SetPlaceholder(const QString& text);
    QString Placeholder() const { return m_strPlaceholder; }

signals:
    // Local files and folders dropped on the list.
    void PathsDropped(const QStringList& paths);
    // Enter or a double-click on a row.
    void RowOpened(int row);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString m_strPlaceholder;
};
