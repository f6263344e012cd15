// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtProfileStore.h"

#include <QCoreApplication>

// Keeps named settings in one QSettings object, converting UTF-8 std::string names and text to
// QString and back. The application's names are read once, here, so they must be set before a
// store is built.
QtProfileStore::QtProfileStore()
    : QtProfileStore(QCoreApplication::organizationName(), QCoreApplication::applicationName()) {}

QtProfileStore::QtProfileStore(const QString& organization, const QString& application)
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, organization, application) {}

std::string QtProfileStore::GetString(const std::string& name, const std::string& def) {
    const QVariant value = m_settings.value(QString::fromStdString(name));
    // A stored empty string is valid and is returned as it is; def stands in only for a missing or
    // unconvertible value.
    if (!value.isValid() || !value.canConvert<QString>()) return def;
    return value.toString().toStdString();
}

int32_t QtProfileStore::GetInt(const std::string& name, int32_t def) {
    const QVariant value = m_settings.value(QString::fromStdString(name));
    if (!value.isValid()) return def;
    bool ok = false;
    const int result = value.toInt(&ok);
    // Text read back from the settings file is parsed here: "12" gives 12, "12x" gives def.
    return ok ? static_cast<int32_t>(result) : def;
}

void QtProfileStore::WriteString(const std::string& name, const std::string& value) {
    // This changes QSettings' memory; the disk follows at Flush, from the event loop or on
    // destruction.
    m_settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
}

void QtProfileStore::WriteInt(const std::string& name, int32_t value) {
    m_settings.setValue(QString::fromStdString(name), static_cast<int>(value));
}

QByteArray QtProfileStore::GetBytes(const std::string& name) {
    return m_settings.value(QString::fromStdString(name)).toByteArray();
}

void QtProfileStore::WriteBytes(const std::string& name, const QByteArray& value) {
    m_settings.setValue(QString::fromStdString(name), value);
}
