// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BookListView.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QUrl>
#include <algorithm>

namespace {

// Turns what the user does on the table into signals and leaves acting on them to the receiver.
// Drags and drops pass through LocalPaths, which keeps only local files and yields an empty list
// when there are none; Enter and a double-click report a row. The columns are shared out again at
// each viewport resize, and an empty model gets a placeholder and focus frame painted over the
// blank table.
QStringList LocalPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

BookListView::BookListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setWordWrap(false);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Lets SplitColumns make columns as narrow as it computes; a larger minimum could push their
    // sum past the viewport.
    header->setMinimumSectionSize(0);
    header->setHighlightSections(false);
}

std::vector<int> BookListView::SelectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    // The selection model promises no row order, so the ascending order is made here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BookListView::SplitColumns() {
    if (model() == nullptr || model()->columnCount() != 5) return;
    const int w = viewport()->width();
    const int b = w / 13;
    // The last column takes what the division leaves over, so the sum is exactly w: 800 gives b =
    // 61 and widths 61, 244, 122, 244 and 129.
    const int widths[5] = {b, 4 * b, 2 * b, 4 * b, w - 11 * b};
    for (int i = 0; i < 5; ++i) horizontalHeader()->resizeSection(i, std::max(0, widths[i]));
}

// Widths the user dragged last only until the next resize, which shares them out anew.
bool BookListView::viewportEvent(QEvent* event) {
    // A scroll bar coming or going changes the client width as much as a resize does.
    if (event->type() == QEvent::Resize) SplitColumns();
    return QTableView::viewportEvent(event);
}

// Entering and moving follow the same rule, and neither asks the base class, which would consult
// the model about the drop.
void BookListView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void BookListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!LocalPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void BookListView::dropEvent(QDropEvent* event) {
    // In a mixed drop the remote addresses are left out: two files and one web link give two
    // paths.
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit PathsDropped(paths);
}

void BookListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // Rows present mean the base class has painted everything needed.
    if (model() == nullptr || model()->rowCount() > 0) return;
    // An empty list says what it is for, and shows the focus like any other control.
    QPainter painter(viewport());
    // The inset of 2 pixels keeps the text and frame off the viewport's edge.
    const QRect area = viewport()->rect().adjusted(2, 2, -2, -2);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_strPlaceholder);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = area;
        // Some styles draw the frame only after a focus change by keyboard.
        option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        option.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void BookListView::SetPlaceholder(const QString& text) {
    m_strPlaceholder = text;
    // The text is painted on the viewport, so that is the widget to redraw.
    viewport()->update();
}

void BookListView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Goes by the current row, not the selection, so one row is reported even when several are
    // selected.
    if (enter && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        emit RowOpened(currentIndex().row());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void BookListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click below the last row gives an invalid index and goes to the base class.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        emit RowOpened(index.row());
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void BookListView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // Redraws an empty list so that its focus frame appears; focusOutEvent does the same to clear
    // it.
    viewport()->update();
}

void BookListView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}
