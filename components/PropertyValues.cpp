/*
 * Turns layout properties into values for the components, or throws an ELayoutError that gives the
 * property's line and the text it could not match.
 */
#include "PropertyValues.h"

#include "Exceptions.h"
#include "Layout.h"

#include <map>
#include <string>

TColor ColorValue(const TLayoutProperty &Property)
{
    // A number bypasses the name table and becomes the colour directly.
    if (Property.Value.Kind == TLayoutValue::Integer)
        return TColor(Property.Value.Number);
    static const std::map<std::string, TColor> names = {{"clBlack", clBlack},
                                                        {"clWhite", clWhite},
                                                        {"clBtnFace", clBtnFace},
                                                        {"clWindow", clWindow},
                                                        {"clWindowText", clWindowText}};
    auto found = names.find(IdentifierValue(Property));
    if (found == names.end())
        throw ELayoutError("layout data, line " + std::to_string(Property.Line) +
                           ": unknown colour " + Property.Value.Text);
    return found->second;
}

// Returns nothing because there is nothing to choose: the call only checks that the identifier is
// DEFAULT_CHARSET.
void CharsetValue(const TLayoutProperty &Property)
{
    if (IdentifierValue(Property) != "DEFAULT_CHARSET")
        throw ELayoutError("layout data, line " + std::to_string(Property.Line) +
                           ": unknown character set " + Property.Value.Text);
}
