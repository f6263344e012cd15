// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageBox.h"

#include <QPushButton>
#include <utility>

namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::StandardButtons buttons,
                                           QPointer<QMessageBox>* shown) {
    if (Hook()) return Hook()(owner, text, buttons);

    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tomewright"), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    // The text can be selected and copied (a path, a reason).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (buttons == REPLACE_KEEP_ALL) {
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Replace"));
        box.button(QMessageBox::YesToAll)->setText(QStringLiteral("Replace All"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Keep"));
        box.button(QMessageBox::NoToAll)->setText(QStringLiteral("Keep All"));
        // Some styles give Yes and No icons of their own: the four buttons look alike.
        for (auto button : {QMessageBox::Yes, QMessageBox::No}) box.button(button)->setIcon(QIcon());
    }
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (shown != nullptr) *shown = &box;
    box.exec();
    if (shown != nullptr) *shown = nullptr;
    return box.standardButton(box.clickedButton());
}
