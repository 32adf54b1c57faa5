// core/: the text and its bytes, with no widget.
#pragma once

// Arithmetic of scaling a form to the screen it is created on.

struct TBounds
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TBounds &) const = default;
};

// Number * Numerator / Denominator, rounded to the nearest integer (halves away from zero).
int MulDiv(int Number, int Numerator, int Denominator);

// A font height designed at 96 pixels per inch, for a screen of Density pixels per inch.
int ScaleFontHeight(int Height, int Density);

// Scales a control's edges by Measured / Stored; width and height follow from the new edges.
TBounds ScaleBounds(const TBounds &Bounds, int Measured, int Stored);
