// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "Font.h"

void TFont::SetName(const std::string &Value)
{
    if (name_ != Value) {
        name_ = Value;
        Changed();
    }
}

void TFont::SetHeight(int Value)
{
    if (height_ != Value) {
        height_ = Value;
        Changed();
    }
}

void TFont::SetStyle(int Value)
{
    if (style_ != Value) {
        style_ = Value;
        Changed();
    }
}

void TFont::SetColor(TColor Value)
{
    if (color_ != Value) {
        color_ = Value;
        Changed();
    }
}

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}
