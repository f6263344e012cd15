// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one group of window tests (named by the first argument), or all of them, with the
// offscreen platform and the settings and data folders in a temporary folder.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "TestGroups.h"
#include "ui/TomewrightApp.h"

int main(int argc, char* argv[]) {
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) return 2;
    const QByteArray root = sandbox.path().toUtf8();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("HOME", root + "/home");
    // A private runtime folder, as the session gives one.
    QDir().mkpath(sandbox.path() + "/runtime");
    QFile::setPermissions(sandbox.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    QDir().mkpath(sandbox.path() + "/home");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    CTomewrightApp::SetRegistryKey("Tomewright");

    const std::map<std::string, std::function<std::unique_ptr<QObject>()>> groups = TestGroups();
    int failures = 0;
    if (argc > 1 && argv[1][0] != '-') {
        const auto it = groups.find(argv[1]);
        if (it == groups.end()) return 2;
        std::unique_ptr<QObject> test = it->second();
        return QTest::qExec(test.get(), argc - 1, argv + 1);
    }
    for (const auto& [name, make] : groups) {
        std::unique_ptr<QObject> test = make();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
