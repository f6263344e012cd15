// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool SendDesktopNotice(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry lets the service show the program's name and icon, and raise the
    // window when the notice is clicked where it supports that.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tomewright")}};
    notify << QStringLiteral("Tomewright") << quint32(0) << QStringLiteral("tomewright") << summary << body
           << QStringList() << hints << qint32(-1);
    // No reply is awaited: a missing service answers with an error nobody needs to read.
    notify.setAutoStartService(true);
    return bus.send(notify);
}
