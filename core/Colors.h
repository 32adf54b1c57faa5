// core/: the text and its bytes, with no widget.
#pragma once

#include <cstdint>

// A colour: an RGB value (0x00BBGGRR, 8 bits each) or, with the top bit set, a colour of the
// desktop's palette that follows the palette when it changes.
using TColor = std::int32_t;

constexpr TColor RGB(int Red, int Green, int Blue)
{
    return TColor((Red & 0xFF) | (Green & 0xFF) << 8 | (Blue & 0xFF) << 16);
}

constexpr TColor SystemColorBit = TColor(0x80000000u);

constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clBtnFace = SystemColorBit | 1;
constexpr TColor clWindow = SystemColorBit | 2;
constexpr TColor clWindowText = SystemColorBit | 3;

constexpr bool IsSystemColor(TColor Color)
{
    return (Color & SystemColorBit) != 0 && Color != -1;
}

constexpr int RedOf(TColor Color)
{
    return Color & 0xFF;
}
constexpr int GreenOf(TColor Color)
{
    return (Color >> 8) & 0xFF;
}
constexpr int BlueOf(TColor Color)
{
    return (Color >> 16) & 0xFF;
}
