/*
 * Holds the layout of three dialogs as constant tables and hands them out by id. Each dialog has
 * an array of controls, and one table of templates ties that array to a caption, a client size and
 * a control count. A caller asks for a template by dialog id and gets a pointer into this static
 * data, which stays valid for the whole run and is not to be freed. Nothing here creates a window
 * or changes at run time.
 */
#include "res/DialogTemplates.h"

#include <iterator>

#include "res/ResourceIds.h"

namespace res {
namespace {

// The top buttons are 57 wide and start 59 apart (7, 66, 125, 184, 243), leaving gaps of 2. The
// list ends at 7 + 457 = 464, which keeps a margin of 7 in the width of 471.
constexpr ControlTemplate kMainControls[] = {
    {IDC_BTN_ADD, ControlKind::PushButton, " Add", 7, 7, 57, 19, STYLE_TABSTOP},
    {IDC_BTN_REMOVE, ControlKind::PushButton, " Remove", 66, 7, 57, 19, STYLE_TABSTOP},
    {IDC_BTN_CLEAR, ControlKind::PushButton, " Clear", 125, 7, 57, 19, STYLE_TABSTOP},
    {IDC_BTN_CONVERT, ControlKind::PushButton, " Convert", 184, 7, 57, 19, STYLE_TABSTOP},
    {IDC_BTN_STOP, ControlKind::PushButton, " Stop", 243, 7, 57, 19, STYLE_TABSTOP | STYLE_HIDDEN},
    {IDC_LIST_FILES, ControlKind::ListView, "", 7, 29, 457, 124, STYLE_TABSTOP},
    {IDC_EDIT_FOLDER, ControlKind::Edit, "", 15, 173, 266, 14, STYLE_TABSTOP},
    {IDC_BTN_BROWSE, ControlKind::PushButton, "...", 282, 173, 20, 14, STYLE_TABSTOP},
    {IDC_BTN_OPEN, ControlKind::PushButton, " Open", 303, 173, 50, 14, STYLE_TABSTOP},
    {IDC_BTN_PAGE_SETUP, ControlKind::PushButton, " Page Setup", 363, 173, 50, 14, STYLE_TABSTOP},
    {IDC_STATIC, ControlKind::Label, "Output Folder:", 16, 159, 155, 8, STYLE_GROUP},
};

constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC_VERSION, ControlKind::Label, "Tomewright, Version 1.0", 42, 14, 154, 8, STYLE_NONE},
    {IDC_STATIC, ControlKind::Label, "Converts Mobipocket e-books to EPUB.", 42, 26, 154, 12,
     STYLE_NONE},
    {IDOK, ControlKind::DefPushButton, "OK", 146, 53, 50, 14, STYLE_GROUP | STYLE_TABSTOP},
    {IDC_STATIC, ControlKind::Label, "Many books at once, one by one.", 42, 38, 154, 8,
     STYLE_NONE},
    {IDC_STATIC_ICON, ControlKind::IconStatic, "", 14, 14, 21, 20, STYLE_NONE},
};

// Control ids are unique only within a dialog: 1011 is OK here but Clear in the main window, and
// 1018 is the height field here but the Page Setup button there. This OK does not carry IDOK, so a
// test for IDOK does not match it.
constexpr ControlTemplate kPageSetupControls[] = {
    {IDCANCEL, ControlKind::PushButton, "Cancel", 174, 56, 50, 14, STYLE_TABSTOP},
    {IDC_STATIC, ControlKind::Label, "Page Size:", 19, 9, 34, 8, STYLE_NONE},
    {IDC_COMBO_PAGE_SIZE, ControlKind::DropList, "", 57, 7, 144, 30, STYLE_TABSTOP},
    {IDC_EDIT_PAGE_WIDTH, ControlKind::Edit, "", 56, 33, 40, 14, STYLE_NUMBER | STYLE_TABSTOP},
    {IDC_STATIC, ControlKind::Label, "Page Width:", 14, 34, 39, 8, STYLE_NONE},
    {IDC_EDIT_PAGE_HEIGHT, ControlKind::Edit, "", 168, 33, 40, 14, STYLE_NUMBER | STYLE_TABSTOP},
    {IDC_STATIC, ControlKind::Label, "Page Height:", 125, 35, 41, 8, STYLE_NONE},
    {IDC_STATIC, ControlKind::Label, "mm", 97, 34, 12, 8, STYLE_NONE},
    {IDC_STATIC, ControlKind::Label, "mm", 209, 34, 12, 8, STYLE_NONE},
    {IDC_BTN_PAGE_OK, ControlKind::PushButton, "OK", 118, 56, 50, 14, STYLE_TABSTOP},
};

// std::size takes each count from its array, so a control added above is counted without an edit
// here.
constexpr DialogTemplate kTemplates[] = {
    {IDD_TOMEWRIGHT_DIALOG, "Tomewright", 471, 197, true, kMainControls,
     static_cast<int>(std::size(kMainControls))},
    {IDD_ABOUTBOX, "About..", 203, 74, false, kAboutControls,
     static_cast<int>(std::size(kAboutControls))},
    {IDD_PAGE_SETUP, "Page Setup", 231, 82, false, kPageSetupControls,
     static_cast<int>(std::size(kPageSetupControls))},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    // The dialog ids differ, so the first match is the only one.
    for (const DialogTemplate& t : kTemplates) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

const char* LoadResourceString(int id) {
    if (id == IDS_ABOUTBOX) return "&About...";
    // Callers must be ready for nullptr, the answer to every id but the one above.
    return nullptr;
}

}  // namespace res
