// core/: the text and its bytes, with no widget.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Layout data: a tree of named objects, each with its class and properties.
//
//   Form1: TForm1 {
//     Caption = "Form1"          # strings are bytes; "" stands for one quote
//     Font.Style = []            # a set of identifiers
//     Memo1: TMemo { Left = 16 }
//   }
//
// Reading is pure text work; the form gives the objects and properties their meaning.
struct TLayoutValue
{
    enum TKind
    {
        Integer,
        String,
        Identifier,
        Set
    };
    TKind Kind = Integer;
    long long Number = 0;
    std::string Text;               // the bytes of a string, or an identifier
    std::vector<std::string> Items; // the members of a set
};

struct TLayoutProperty
{
    std::string Name; // may be dotted: Font.Height
    TLayoutValue Value;
    int Line = 0;
};

struct TLayoutObject
{
    std::string Name;
    std::string ClassName;
    int Line = 0;
    std::vector<TLayoutProperty> Properties;
    std::vector<TLayoutObject> Children;
};

// Throws ELayoutError naming the line for text that is not layout data.
TLayoutObject ParseLayout(std::string_view Text);

// Typed reads of a property's value; each throws ELayoutError naming the property and its line.
int IntegerValue(const TLayoutProperty &Property);
const std::string &StringValue(const TLayoutProperty &Property);
const std::string &IdentifierValue(const TLayoutProperty &Property);
bool BooleanValue(const TLayoutProperty &Property);
const std::vector<std::string> &SetValue(const TLayoutProperty &Property);
