#pragma once
// Message boxes owned by a window, with the caption "Tomewright" and no icon, and the
// question about an existing output file. Tests replace every box with a hook.
#include <QString>
#include <functional>

class QWidget;

// Which buttons a box offers.
enum : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_REPLACE_KEEP_ALL = 0x100,  // Replace, Keep, Replace All, Keep All
};

// The answers.
enum : int {
    IDOK = 1,
    IDYES = 6,
    IDNO = 7,
    IDREPLACE = 0x101,
    IDKEEP = 0x102,
    IDREPLACEALL = 0x103,
    IDKEEPALL = 0x104,
};

using MessageBoxHook = std::function<int(QWidget* owner, const QString& text, unsigned type)>;

// Shows text with the buttons of type; returns the answer (Escape answers No or Keep).
int ShowMessageBox(QWidget* owner, const QString& text, unsigned type = MB_OK);

// Replaces every message box of the program until reset with an empty hook.
void SetMessageBoxHook(MessageBoxHook hook);
