#pragma once
// Identifiers of the dialog templates, their controls, the string table and the window
// menu command.

// Standard command ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// A control without an id.
inline constexpr int IDC_STATIC = -1;

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TOMEWRIGHT_DIALOG = 102;
inline constexpr int IDD_PAGE_SETUP = 129;

// Main window controls.
inline constexpr int IDC_BTN_STOP = 1000;
inline constexpr int IDC_BTN_CONVERT = 1001;
inline constexpr int IDC_BTN_ADD = 1002;
inline constexpr int IDC_BTN_REMOVE = 1003;
inline constexpr int IDC_LIST_FILES = 1006;
inline constexpr int IDC_EDIT_FOLDER = 1007;
inline constexpr int IDC_BTN_BROWSE = 1008;
inline constexpr int IDC_BTN_OPEN = 1010;
inline constexpr int IDC_BTN_CLEAR = 1011;
inline constexpr int IDC_BTN_PAGE_SETUP = 1018;

// About box controls.
inline constexpr int IDC_STATIC_VERSION = 1020;
inline constexpr int IDC_STATIC_ICON = 1021;

// Page Setup controls.
inline constexpr int IDC_BTN_PAGE_OK = 1011;
inline constexpr int IDC_COMBO_PAGE_SIZE = 1012;
inline constexpr int IDC_EDIT_PAGE_WIDTH = 1017;
inline constexpr int IDC_EDIT_PAGE_HEIGHT = 1018;

// String table.
inline constexpr int IDS_ABOUTBOX = 101;

// Window menu command that opens the About box.
inline constexpr int IDM_ABOUTBOX = 0x0010;
