// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WrappingLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

namespace {

// Lays text out in lines of at most width pixels, breaking anywhere a word does not fit.
// Returns the lines' texts and the text from the last shown line on, for eliding.
struct Lines {
    QStringList shown;
    int total = 0;
};

Lines LayOut(const QString& text, const QFont& font, int width, int maxLines) {
    Lines lines;
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines.total;
        if (lines.total < maxLines) {
            lines.shown << text.mid(line.textStart(), line.textLength()).trimmed();
        } else if (lines.total == maxLines) {
            lines.shown << text.mid(line.textStart());  // the rest, elided when painted
        }
    }
    layout.endLayout();
    return lines;
}

}  // namespace

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrappingLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // A few characters wide: the text breaks to fit whatever width the window gives.
    return QSize(fontMetrics().averageCharWidth() * 8 + margins.left() + margins.right(),
                 fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

QSize WrappingLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = std::min(fontMetrics().horizontalAdvance(text()), fontMetrics().averageCharWidth() * 60) +
                      margins.left() + margins.right();
    return QSize(std::max(width, minimumSizeHint().width()), heightForWidth(width));
}

int WrappingLabel::LineCount(int width) const {
    const QMargins margins = contentsMargins();
    return LayOut(text(), font(), width - margins.left() - margins.right(), 1 << 20).total;
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int lines = std::clamp(LineCount(width), 1, kMaxLines);
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

bool WrappingLabel::WordsFit(int width) const {
    const QFontMetrics metrics = fontMetrics();
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > width) return false;
    }
    return true;
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    const QRect area = contentsRect();
    // Breaking between words only, as QLabel does, in lines that fit: QLabel paints it,
    // and the text stays selectable.
    if (WordsFit(area.width()) && LineCount(width()) <= kMaxLines) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const Lines lines = LayOut(text(), font(), area.width(), kMaxLines);
    const QFontMetrics metrics = fontMetrics();
    int y = area.top();
    for (qsizetype i = 0; i < lines.shown.size(); ++i) {
        QString line = lines.shown[i];
        if (i == lines.shown.size() - 1 && lines.total > kMaxLines) {
            line = metrics.elidedText(line.simplified(), Qt::ElideRight, area.width());
        }
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

bool WrappingLabel::event(QEvent* event) {
    // The whole text, whenever some of it may not be in sight.
    if (event->type() == QEvent::ToolTip && !text().isEmpty() && toolTip().isEmpty()) {
        if (LineCount(width()) > kMaxLines) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
    }
    return QLabel::event(event);
}
