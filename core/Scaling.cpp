// core/: the text and its bytes, with no widget.
#include "Scaling.h"

#include <cstdlib>

// Scales by integer ratios, with the product in 64 bits and the sign put back after rounding: 7 *
// 1 / 2 gives 4, and -7 gives -4. A zero Denominator returns Number unchanged.
int MulDiv(int Number, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return Number;
    long long product = static_cast<long long>(Number) * Numerator;
    long long half = std::llabs(Denominator) / 2;
    bool negative = (product < 0) != (Denominator < 0);
    long long quotient = (std::llabs(product) + half) / std::llabs(Denominator);
    return static_cast<int>(negative ? -quotient : quotient);
}

int ScaleFontHeight(int Height, int Density)
{
    return Density == 96 ? Height : MulDiv(Height, Density, 96);
}

TBounds ScaleBounds(const TBounds &Bounds, int Measured, int Stored)
{
    if (Measured == Stored)
        return Bounds;
    int left = MulDiv(Bounds.Left, Measured, Stored);
    int top = MulDiv(Bounds.Top, Measured, Stored);
    // Edges are scaled, not widths, so touching controls still touch: at 120 / 96, Left 1 and
    // Width 1 give edges 1 and 3, so Width 2.
    int right = MulDiv(Bounds.Left + Bounds.Width, Measured, Stored);
    int bottom = MulDiv(Bounds.Top + Bounds.Height, Measured, Stored);
    return {left, top, right - left, bottom - top};
}
