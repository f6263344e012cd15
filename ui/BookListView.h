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

signals:
    // Local files and folders dropped on the list.
    void PathsDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
