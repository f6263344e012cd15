// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user settings store on QSettings: organisation "Tomewright", application the
// executable's file name (~/.config/Tomewright/<exe>.conf).
#include <QSettings>
#include <QString>

#include "settings/ProfileStore.h"

class QtProfileStore : public IProfileStore {
public:
    // Uses the organisation and application names set by CTomewrightApp::SetRegistryKey.
    QtProfileStore();
    QtProfileStore(const QString& organization, const QString& application);

    std::string GetString(const std::string& name, const std::string& def) override;
    int32_t GetInt(const std::string& name, int32_t def) override;
    void WriteString(const std::string& name, const std::string& value) override;
    void WriteInt(const std::string& name, int32_t value) override;

    // Binary values of Qt's own (such as a window's saved geometry); empty when missing.
    QByteArray GetBytes(const std::string& name);
    void WriteBytes(const std::string& name, const QByteArray& value);

    // Writes pending values to disk.
    void Flush() { m_settings.sync(); }
    QString FileName() const { return m_settings.fileName(); }

private:
    QSettings m_settings;
};
