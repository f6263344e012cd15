// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestGroups.h"

// Each function is defined in the source file of its group. Declaring them here spares eleven
// headers; a name that no file defines fails at link time.
std::unique_ptr<QObject> MakeStartupTest();
std::unique_ptr<QObject> MakeFileListTest();
std::unique_ptr<QObject> MakeConvertTest();
std::unique_ptr<QObject> MakeLayoutTest();
std::unique_ptr<QObject> MakeFolderTest();
std::unique_ptr<QObject> MakePageSetupTest();
std::unique_ptr<QObject> MakeProfileStoreTest();
std::unique_ptr<QObject> MakeInstanceTest();
std::unique_ptr<QObject> MakeCheckTest();
std::unique_ptr<QObject> MakeJobModelTest();
std::unique_ptr<QObject> MakeNotifyTest();

// Maps to functions and not to objects, so a group is built only when its entry is called. Names
// must be unique: std::map keeps the first of two equal keys and drops the other silently.
// Iteration goes by name, not in the order written here.
std::map<std::string, std::function<std::unique_ptr<QObject>()>> TestGroups() {
    return {
        {"Startup", MakeStartupTest},
        {"FileList", MakeFileListTest},
        {"Convert", MakeConvertTest},
        {"Layout", MakeLayoutTest},
        {"Folder", MakeFolderTest},
        {"PageSetup", MakePageSetupTest},
        {"ProfileStore", MakeProfileStoreTest},
        {"Instance", MakeInstanceTest},
        {"Check", MakeCheckTest},
        {"JobModel", MakeJobModelTest},
        {"Notify", MakeNotifyTest},
    };
}
