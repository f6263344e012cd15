#pragma once
// The program's icons, drawn as SVG and compiled in as Qt resources.
#include <QIcon>

// "IDI_APP", "IDI_ICON_ADD", "IDI_ICON_REMOVE", "IDI_ICON_START", "IDI_ICON_STOP",
// "IDI_ICON_CLEAR"; a null icon for any other name.
QIcon LoadNamedIcon(const char* name);
// The application icon, rendered at 16 to 256 pixels.
QIcon LoadAppIcon();
