// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: names the settings store, hands the command line's books to a
// window that is already open, or opens the window with them.
#include <QStringList>

class CTomewrightApp {
public:
    CTomewrightApp() = default;
    virtual ~CTomewrightApp() = default;

    // books: the command line's files and folders. Runs the window until it closes, or
    // hands the books to the running one; 0 either way, or 1 when no window could be
    // reached or opened.
    virtual int InitInstance(const QStringList& books = {});

    // The settings store's key: organisation name, with the executable's file name as the
    // application name.
    static void SetRegistryKey(const char* key);
};
