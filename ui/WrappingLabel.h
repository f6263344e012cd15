// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label for texts of any shape (a reason that quotes a long file name, a path): it breaks
// lines between words, and inside a word longer than the line, so that no text sets the
// window's minimum width. At most kMaxLines lines are shown, the last one elided, and the
// whole text is in the tool tip. A text whose words fit is painted by QLabel itself, and
// can be selected.
#include <QLabel>

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3;
    explicit WrappingLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines the text takes at this width (elided lines not counted).
    int LineCount(int width) const;

private:
    bool WordsFit(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
