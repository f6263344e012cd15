#pragma once
// The dialog templates as data: every position and size is in dialog units, which the
// window code turns into pixels with the dialog font's base units.
#include <cstdint>

namespace res {

enum class ControlKind {
    PushButton,     // ordinary push button
    DefPushButton,  // the dialog's default push button
    Label,          // left-aligned static text
    Edit,           // single-line edit field
    ListView,       // report-view list with columns
    DropList,       // drop-down list (combo box without an edit part)
    IconStatic,     // a static that shows an icon
};

enum ControlStyle : uint32_t {
    STYLE_NONE = 0,
    STYLE_TABSTOP = 1u << 0,
    STYLE_HIDDEN = 1u << 1,   // not visible when the dialog opens
    STYLE_NUMBER = 1u << 2,   // edit field that takes digits only
    STYLE_GROUP = 1u << 3,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
    uint32_t style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;      // client size, dialog units
    bool resizable;  // resizable frame with minimize and maximize boxes
    const ControlTemplate* controls;
    int controlCount;
};

// The template with this id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

// Text of the string table entry, or nullptr.
const char* LoadResourceString(int id);

}  // namespace res
