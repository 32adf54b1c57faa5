/*
 * Each setter stores a differing value first and then calls OnChange, if one is set, so the
 * handler sees the new value; an equal value calls nothing.
 */
#include "Font.h"

void TFont::SetName(const std::string &Name)
{
    if (name_ != Name) {
        name_ = Name;
        Changed();
    }
}

void TFont::SetHeight(int Height)
{
    if (height_ != Height) {
        height_ = Height;
        Changed();
    }
}

void TFont::SetStyle(int Style)
{
    if (style_ != Style) {
        style_ = Style;
        Changed();
    }
}

void TFont::SetColor(TColor Color)
{
    if (color_ != Color) {
        color_ = Color;
        Changed();
    }
}

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}
