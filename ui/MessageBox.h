#pragma once
// Message boxes owned by a window, with the caption "Tomewright" and no icon. Tests replace
// every box with a hook.
#include <QMessageBox>
#include <functional>

// The question about an existing output file: Yes is "Replace", YesToAll "Replace All",
// No "Keep" and NoToAll "Keep All".
constexpr QMessageBox::StandardButtons REPLACE_KEEP_ALL =
    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll;

using MessageBoxHook = std::function<QMessageBox::StandardButton(QWidget* owner, const QString& text,
                                                                 QMessageBox::StandardButtons buttons)>;

// Shows text with these buttons and returns the one chosen (Escape answers No).
QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// A Yes/No question; true when answered Yes.
inline bool AskYesNo(QWidget* owner, const QString& question) {
    return ShowMessageBox(owner, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Replaces every message box of the program until reset with an empty hook.
void SetMessageBoxHook(MessageBoxHook hook);
