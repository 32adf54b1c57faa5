// core/: the text and its bytes, with no widget.
#pragma once

#include "Colors.h"

struct TBounds;
struct TLayoutProperty;

// Values of layout properties shared by several component classes; each throws ELayoutError.

// A colour name (clBlack, clBtnFace, ...) or a number 0x00BBGGRR, written in hexadecimal or
// decimal.
TColor ColorValue(const TLayoutProperty &Property);

// Left, Top, Width or Height into Bounds; false, and Bounds unchanged, for any other property.
bool ApplyBoundsProperty(const TLayoutProperty &Property, TBounds &Bounds);

// The character set of a font. Only the default one is known: texts carry their own encoding.
void CharsetValue(const TLayoutProperty &Property);
