#pragma once
// Dialog units: positions in the templates are measured in quarters of the dialog font's
// average character width (x) and eighths of its height (y), so a dialog keeps its
// proportions at any font size.
#include <QRect>

class QFont;

struct BaseUnits {
    int x = 6;   // average character width of the dialog font, pixels
    int y = 13;  // character height of the dialog font, pixels
};

// Base units of a font: the average width of the 52 Latin letters, rounded, and the
// font's line height.
BaseUnits GetDialogBaseUnits(const QFont& font);

// a * b / c rounded to the nearest integer (halves away from zero); 0 when c is 0.
int MulDiv(int a, int b, int c);

int DluToPixelsX(int du, const BaseUnits& units);
int DluToPixelsY(int du, const BaseUnits& units);
QRect DluToPixels(int x, int y, int cx, int cy, const BaseUnits& units);

// A pixel measure chosen for a font with base units 6 x 13, scaled to these units.
int ScalePixelsX(int px, const BaseUnits& units);
int ScalePixelsY(int px, const BaseUnits& units);
