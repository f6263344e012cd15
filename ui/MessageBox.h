// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes owned by a window, with the caption "Tomewright" and no icon. Tests replace
// every box with a hook.
#include <QMessageBox>
#include <QPointer>
#include <functional>

// The question about an existing output file: Yes is "Replace", YesToAll "Replace All",
// No "Keep" and NoToAll "Keep All".
constexpr QMessageBox::StandardButtons REPLACE_KEEP_ALL =
    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll;

using MessageBoxHook = std::function<QMessageBox::StandardButton(QWidget* owner, const QString& text,
                                                                 QMessageBox::StandardButtons buttons)>;

// Shows text with these buttons and returns the one chosen (Escape answers No). While the
// box is open, *shown (when given) points to it, so that the caller can withdraw a question
// that no longer applies: a box closed with done() answers NoButton.
QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QPointer<QMessageBox>* shown = nullptr);

// A Yes/No question; true when answered Yes.
inline bool AskYesNo(QWidget* owner, const QString& question, QPointer<QMessageBox>* shown = nullptr) {
    return ShowMessageBox(owner, question, QMessageBox::Yes | QMessageBox::No, shown) == QMessageBox::Yes;
}

// Replaces every message box of the program until reset with an empty hook.
void SetMessageBoxHook(MessageBoxHook hook);
