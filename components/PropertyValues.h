#pragma once

#include "Colors.h"

struct TLayoutProperty;

// Values of layout properties shared by several component classes; each throws ELayoutError.

// A colour name (clBlack, clBtnFace, ...) or a number 0x00BBGGRR.
TColor ColorValue(const TLayoutProperty &Property);

// The character set of a font. Only the default one is known: texts carry their own encoding.
void CharsetValue(const TLayoutProperty &Property);
