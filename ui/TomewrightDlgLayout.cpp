// Main window layout: the minimum size, the list and the bottom rows that follow the
// window's size, the column split, and Stop on Convert's place.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>

#include "res/ResourceIds.h"
#include "ui/TomewrightDlg.h"

namespace {
// Measured for a dialog font with base units of 6 x 13 pixels.
constexpr int kMinWidth = 670;
constexpr int kMinHeight = 400;
constexpr int kListHeightReserve = 113;
constexpr int kLabelOffset = 60;
constexpr int kEditOffset = 37;
constexpr int kButtonOffset = 36;
constexpr int kColumnCount = 5;
}  // namespace

QSize CTomewrightDlg::MinimumWindowSize() const {
    return QSize(ScalePixelsX(kMinWidth, GetBaseUnits()), ScalePixelsY(kMinHeight, GetBaseUnits()));
}
int CTomewrightDlg::ListHeightReserve() const { return ScalePixelsY(kListHeightReserve, GetBaseUnits()); }
int CTomewrightDlg::LabelOffset() const { return ScalePixelsY(kLabelOffset, GetBaseUnits()); }
int CTomewrightDlg::EditOffset() const { return ScalePixelsY(kEditOffset, GetBaseUnits()); }
int CTomewrightDlg::ButtonOffset() const { return ScalePixelsY(kButtonOffset, GetBaseUnits()); }

void CTomewrightDlg::UpdateMinimumSize() {
    // The minimum counts the frame when the window system reports one.
    const QSize frameExtra = frameGeometry().size() - size();
    const QSize minimum = MinimumWindowSize() - frameExtra;
    if (minimumSize() != minimum) setMinimumSize(minimum);
}

void CTomewrightDlg::resizeEvent(QResizeEvent* event) {
    CDialogEx::resizeEvent(event);
    UpdateMinimumSize();
    OnSize(event->size().width(), event->size().height());
}

void CTomewrightDlg::OnSize(int cx, int cy) {
    if (m_listFiles == nullptr) return;

    const QRect list = m_listFiles->geometry();
    m_listFiles->setGeometry(list.left(), list.top(), std::max(0, cx - 2 * list.left()),
                             std::max(0, cy - ListHeightReserve()));

    const auto moveTop = [](QWidget* control, int top) {
        if (control) control->move(control->x(), top);
    };
    moveTop(GetDlgItem(IDC_EDIT_FOLDER), cy - EditOffset());
    moveTop(m_btnBrowse, cy - ButtonOffset());
    moveTop(m_btnOpen, cy - ButtonOffset());
    if (!GetStaticControls().empty()) moveTop(GetStaticControls().front(), cy - LabelOffset());
    moveTop(m_btnPageSetup, cy - ButtonOffset());

    SplitColumns();
    if (m_btnStop && m_btnConvert) m_btnStop->setGeometry(m_btnConvert->geometry());
}

void CTomewrightDlg::SplitColumns() {
    if (m_listFiles == nullptr || m_listFiles->columnCount() != kColumnCount) return;
    // The viewport follows the list only while the list is shown; before that its
    // contents rectangle is the client area.
    const int w = m_listFiles->isVisible() ? m_listFiles->viewport()->width()
                                           : m_listFiles->contentsRect().width();
    const int b = w / 13;
    const int widths[kColumnCount] = {b, 4 * b, 2 * b, 4 * b, w - 11 * b};
    QHeaderView* header = m_listFiles->horizontalHeader();
    for (int i = 0; i < kColumnCount; ++i) header->resizeSection(i, std::max(0, widths[i]));
}

void CTomewrightDlg::SetupColumns() {
    if (m_listFiles == nullptr) return;
    m_listFiles->setColumnCount(kColumnCount);
    const struct {
        const char* text;
        Qt::Alignment align;
    } columns[kColumnCount] = {
        {"Index", Qt::AlignLeft}, {"File Name", Qt::AlignLeft}, {"Size(KB)", Qt::AlignRight},
        {"Path", Qt::AlignLeft},  {"Status", Qt::AlignLeft},
    };
    for (int i = 0; i < kColumnCount; ++i) {
        auto* item = new QTableWidgetItem(QString::fromUtf8(columns[i].text));
        item->setTextAlignment(columns[i].align | Qt::AlignVCenter);
        m_listFiles->setHorizontalHeaderItem(i, item);
    }
    QHeaderView* header = m_listFiles->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(0);
    header->setHighlightSections(false);
    m_listFiles->verticalHeader()->setDefaultSectionSize(m_listFiles->fontMetrics().height() + 6);
    SplitColumns();
}

bool CTomewrightDlg::eventFilter(QObject* watched, QEvent* event) {
    // A scroll bar coming or going changes the list's client width: split again.
    if (m_listFiles && watched == m_listFiles->viewport() && event->type() == QEvent::Resize) {
        SplitColumns();
    }
    return CDialogEx::eventFilter(watched, event);
}
