// core/: the text and its bytes, with no widget.
#include "PropertyValues.h"

#include "Exceptions.h"
#include "Layout.h"
#include "Scaling.h"

#include <map>
#include <string>

// Turns the parsed value of a layout property into a colour, an edge of a control's bounds or a
// checked character set. Names are matched exactly, case included, and a value not accepted ends
// in an ELayoutError with the property's line.
TColor ColorValue(const TLayoutProperty &Property)
{
    if (Property.Value.Kind == TLayoutValue::Integer) {
        if (Property.Value.Number < 0 || Property.Value.Number > 0xFFFFFF)
            throw ELayoutError(Property.Line,
                               Property.Name + " takes a colour name or a number 0x00BBGGRR");
        return TColor(Property.Value.Number);
    }
    static const std::map<std::string, TColor> names = {{"clBlack", clBlack},
                                                        {"clWhite", clWhite},
                                                        {"clBtnFace", clBtnFace},
                                                        {"clWindow", clWindow},
                                                        {"clWindowText", clWindowText}};
    auto found = names.find(IdentifierValue(Property));
    if (found == names.end())
        throw ELayoutError(Property.Line, "unknown colour " + Property.Value.Text);
    return found->second;
}

bool ApplyBoundsProperty(const TLayoutProperty &Property, TBounds &Bounds)
{
    static const std::map<std::string, int TBounds::*> edges = {{"Left", &TBounds::Left},
                                                                {"Top", &TBounds::Top},
                                                                {"Width", &TBounds::Width},
                                                                {"Height", &TBounds::Height}};
    auto found = edges.find(Property.Name);
    // The name is tested before the value is read, so a property of another kind comes back as
    // false, not as an error about its value.
    if (found == edges.end())
        return false;
    // The map gives a pointer to the member to set. IntegerValue returns before the assignment, so
    // if it throws, Bounds is unchanged.
    Bounds.*found->second = IntegerValue(Property);
    return true;
}

// Only a check: the value is accepted or refused, and nothing is handed back.
void CharsetValue(const TLayoutProperty &Property)
{
    if (IdentifierValue(Property) != "DEFAULT_CHARSET")
        throw ELayoutError(Property.Line, "unknown character set " + Property.Value.Text);
}
