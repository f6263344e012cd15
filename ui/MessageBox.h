#pragma once
// Message boxes owned by a window, with the caption "Tomewright" and no icon unless asked.
// Tests replace the box with a hook that answers at once.
#include <QString>
#include <functional>

class QWidget;

enum : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONWARNING = 0x30,
};

// Returns IDOK, IDYES or IDNO (res/ResourceIds.h).
using MessageBoxHook = std::function<int(QWidget* owner, const QString& text, unsigned type)>;

int ShowMessageBox(QWidget* owner, const QString& text, unsigned type = MB_OK);

// Replaces every message box of the program until reset with an empty hook.
void SetMessageBoxHook(MessageBoxHook hook);
