// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include "core/Colors.h"

#include <functional>
#include <string>

enum TFontStyle
{
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8
};

// Face, height and colour of a control's text. Height is in pixels; negative, as layout data
// gives it, means the character height without internal leading.
class TFont
{
public:
    std::string Name() const { return name_; }
    void SetName(const std::string &Value);
    int Height() const { return height_; }
    void SetHeight(int Value);
    int Style() const { return style_; }
    void SetStyle(int Value);
    TColor Color() const { return color_; }
    void SetColor(TColor Value);

    // Called after every change; the control that draws with this font redraws.
    std::function<void()> OnChange;

private:
    void Changed();

    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    int style_ = 0;
    TColor color_ = clWindowText;
};
