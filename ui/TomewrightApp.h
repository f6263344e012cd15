#pragma once
// The application object: names the settings store and runs the main window.

class CTomewrightApp {
public:
    CTomewrightApp() = default;
    virtual ~CTomewrightApp() = default;

    // Runs the main window modally; always 0, after which the program ends.
    virtual int InitInstance();

    // The settings store's key: organisation name, with the executable's file name as the
    // application name.
    static void SetRegistryKey(const char* key);
};
