// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notice through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), for news a person should get while the window is out of sight.
#include <QString>

// Sends the notice without waiting for an answer: with no session bus, or no service on
// it, nothing is shown and nothing waits. False when there is no session bus at all.
bool SendDesktopNotice(const QString& summary, const QString& body);
