/*
 * Turns template units and fixed pixel measures into pixels for the font in use.
 * GetDialogBaseUnits measures the font, and the conversions scale by its result through MulDiv, so
 * they all round alike.
 */
#include "ui/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <cstdint>
#include <cstdlib>

namespace {
// The font the fixed pixel measures of the main window were made for.
constexpr int kReferenceBaseX = 6;
constexpr int kReferenceBaseY = 13;
}  // namespace

BaseUnits GetDialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    BaseUnits units;
    // Rounds width / 52 to the nearest integer: 338 pixels give (13 + 1) / 2 = 7, for an average
    // of 6.5.
    units.x = (width / 26 + 1) / 2;
    units.y = metrics.height();
    if (units.x < 1) units.x = 1;
    if (units.y < 1) units.y = 1;
    return units;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    // The product is formed in 64 bits, and rounding works on magnitudes: -7 * 6 / 4 gives (42 +
    // 2) / 4 = 11, then -11.
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int DluToPixelsX(int du, const BaseUnits& units) { return MulDiv(du, units.x, 4); }
int DluToPixelsY(int du, const BaseUnits& units) { return MulDiv(du, units.y, 8); }

QRect DluToPixels(int x, int y, int cx, int cy, const BaseUnits& units) {
    const int left = DluToPixelsX(x, units);
    const int top = DluToPixelsY(y, units);
    // Convert the far edges too, so that adjacent controls stay adjacent after rounding.
    const int right = DluToPixelsX(x + cx, units);
    const int bottom = DluToPixelsY(y + cy, units);
    // With units.x 6, x = 1 and cx = 1 give edges 2 and 3, so width 1; converting cx alone would
    // give 2 and overlap a neighbour starting at 3.
    return QRect(left, top, right - left, bottom - top);
}

int ScalePixelsX(int px, const BaseUnits& units) { return MulDiv(px, units.x, kReferenceBaseX); }
int ScalePixelsY(int px, const BaseUnits& units) { return MulDiv(px, units.y, kReferenceBaseY); }
