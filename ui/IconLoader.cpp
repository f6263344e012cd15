/*
 * Maps icon names to SVG resources and renders each into a QIcon at several fixed sizes. Both
 * loaders end in RenderSvg, which registers the resources before it opens a path. Failures give a
 * null icon.
 */
#include "ui/IconLoader.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cstring>

// The icons live in a static library: register its resources before the first use.
static void EnsureIconResources() {
    // The static local runs the registration once. The function stands outside the unnamed
    // namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(tomewright);
        return true;
    }();
    (void)registered;
}

namespace {

const char* ResourcePath(const char* name) {
    static const struct {
        const char* name;
        const char* path;
    } kIcons[] = {
        {"IDI_APP", ":/icons/app.svg"},
        {"IDI_ICON_ADD", ":/icons/add.svg"},
        {"IDI_ICON_REMOVE", ":/icons/remove.svg"},
        {"IDI_ICON_START", ":/icons/start.svg"},
        {"IDI_ICON_STOP", ":/icons/stop.svg"},
        {"IDI_ICON_CLEAR", ":/icons/clear.svg"},
    };
    for (const auto& icon : kIcons) {
        if (std::strcmp(icon.name, name) == 0) return icon.path;
    }
    return nullptr;
}

// Rendered here rather than through an icon engine plugin, which may not be installed.
QIcon RenderSvg(const char* path, std::initializer_list<int> sizes) {
    EnsureIconResources();
    QSvgRenderer renderer{QString::fromUtf8(path)};
    if (!renderer.isValid()) return QIcon();
    QIcon icon;
    for (const int side : sizes) {
        QPixmap pixmap(side, side);
        // A new pixmap's contents are undefined, so it is cleared before drawing; areas the SVG
        // leaves blank stay transparent.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting must end before the pixmap is handed to the icon, which shares its data.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon LoadNamedIcon(const char* name) {
    const char* path = name ? ResourcePath(name) : nullptr;
    if (path == nullptr) return QIcon();
    // The application icon has its own sizes, up to 256 pixels, so its name is passed on to
    // LoadAppIcon.
    if (std::strcmp(name, "IDI_APP") == 0) return LoadAppIcon();
    return RenderSvg(path, {16, 24, 32, 48});
}

QIcon LoadAppIcon() { return RenderSvg(":/icons/app.svg", {16, 32, 48, 64, 128, 256}); }
