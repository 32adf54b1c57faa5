// core/: the text and its bytes, with no widget.
#include "Layout.h"

#include "Exceptions.h"

#include <cctype>
#include <climits>

namespace {

constexpr int MaxDepth = 32; // keeps hostile data from exhausting the stack

class TLayoutParser
{
public:
    explicit TLayoutParser(std::string_view Text) : text_(Text) {}

    TLayoutObject File()
    {
        SkipBlanks();
        TLayoutObject root = Object(Name("an object name"), 0);
        SkipBlanks();
        if (pos_ < text_.size())
            Fail("text after the end of the outermost object");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string &What) const { throw ELayoutError(line_, What); }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no expected character, so callers can compare without testing
    // for the end first.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void SkipBlanks()
    {
        while (!AtEnd()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                // Stops before the line break, so that the next turn counts it in line_.
                while (!AtEnd() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                return;
            }
        }
    }

    void Expect(char C, const std::string &What)
    {
        SkipBlanks();
        if (Peek() != C)
            Fail("expected " + std::string(What));
        ++pos_;
    }

    static bool IsNameChar(char C)
    {
        return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
    }

    std::string Name(const char *What)
    {
        SkipBlanks();
        size_t start = pos_;
        if (!std::isalpha(static_cast<unsigned char>(Peek())) && Peek() != '_')
            Fail("expected " + std::string(What));
        while (!AtEnd() && (IsNameChar(text_[pos_]) || text_[pos_] == '.'))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    TLayoutObject Object(std::string ObjectName, int Depth)
    {
        if (Depth > MaxDepth)
            Fail("objects nested too deeply");
        TLayoutObject object;
        object.Line = line_;
        object.Name = std::move(ObjectName);
        Expect(':', "\":\" after the object name");
        object.ClassName = Name("a class name");
        Expect('{', "\"{\"");
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                Fail("missing \"}\" for " + object.Name);
            if (Peek() == '}') {
                ++pos_;
                return object;
            }
            int line = line_;
            std::string member = Name("a property or object name");
            SkipBlanks();
            if (Peek() == ':') {
                object.Children.push_back(Object(std::move(member), Depth + 1));
            } else {
                Expect('=', "\"=\" or \":\" after " + member);
                object.Properties.push_back({std::move(member), Value(), line});
            }
        }
    }

    TLayoutValue Value()
    {
        SkipBlanks();
        TLayoutValue value;
        // The first character alone settles the kind. true and false become identifiers here, and
        // BooleanValue judges them later.
        char c = Peek();
        if (c == '"') {
            value.Kind = TLayoutValue::String;
            value.Text = QuotedString();
        } else if (c == '[') {
            value.Kind = TLayoutValue::Set;
            value.Items = SetItems();
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            value.Kind = TLayoutValue::Integer;
            value.Number = Integer();
        } else {
            value.Kind = TLayoutValue::Identifier;
            value.Text = Name("a value");
        }
        return value;
    }

    // Bytes up to the closing quote. Double-byte text is safe here: no trail byte of code
    // page 950 is a quote or a line break.
    std::string QuotedString()
    {
        ++pos_;
        std::string bytes;
        for (;;) {
            if (AtEnd() || Peek() == '\n')
                Fail("unterminated string");
            char c = text_[pos_++];
            if (c == '"') {
                // A doubled quote stands for one quote in the text: "a""b" gives a"b.
                if (Peek() != '"')
                    return bytes;
                ++pos_;
            }
            bytes += c;
        }
    }

    // The value of c as a digit of the base, or -1.
    static int DigitValue(char C, int Base)
    {
        int value = -1;
        if (C >= '0' && C <= '9')
            value = C - '0';
        else if (C >= 'a' && C <= 'f')
            value = C - 'a' + 10;
        else if (C >= 'A' && C <= 'F')
            value = C - 'A' + 10;
        return value < Base ? value : -1;
    }

    // Decimal, or hexadecimal after "0x".
    long long Integer()
    {
        bool negative = Peek() == '-';
        if (negative)
            ++pos_;
        int base = 10;
        if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
            base = 16;
            pos_ += 2;
        }
        // Without this, a lone "-" or "0x" would read as 0.
        if (DigitValue(Peek(), base) < 0)
            Fail("expected a digit");
        long long number = 0;
        for (int digit; (digit = DigitValue(Peek(), base)) >= 0; ++pos_) {
            number = number * base + digit;
            // Checked after each digit, so number is at most INT_MAX before the next
            // multiplication and cannot overflow long long. The sign comes later, so the lowest
            // value accepted is -2147483647.
            if (number > INT_MAX)
                Fail("number out of range");
        }
        // Refuses "12px" here, instead of reading 12 and taking px for the next member's name.
        if (IsNameChar(Peek()))
            Fail("expected a number");
        return negative ? -number : number;
    }

    std::vector<std::string> SetItems()
    {
        ++pos_;
        std::vector<std::string> items;
        SkipBlanks();
        if (Peek() == ']') {
            ++pos_;
            return items;
        }
        // A name must follow each comma, so "[a,]" fails although "[]" is an empty set.
        for (;;) {
            items.push_back(Name("a set member"));
            SkipBlanks();
            if (Peek() == ']') {
                ++pos_;
                return items;
            }
            Expect(',', "\",\" or \"]\" in a set");
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    // Counts from 1 and moves only in SkipBlanks; QuotedString keeps it right by refusing line
    // breaks.
    int line_ = 1;
};

[[noreturn]] void WrongKind(const TLayoutProperty &Property, const char *Kind)
{
    throw ELayoutError(Property.Line, Property.Name + " takes " + Kind);
}

} // namespace

TLayoutObject ParseLayout(std::string_view Text)
{
    return TLayoutParser(Text).File();
}

int IntegerValue(const TLayoutProperty &Property)
{
    if (Property.Value.Kind != TLayoutValue::Integer)
        WrongKind(Property, "a number");
    // The cast loses nothing for a parsed value, as Integer keeps it within int.
    return static_cast<int>(Property.Value.Number);
}

// The reference points into Property, so it must not outlive it; the same holds for
// IdentifierValue and SetValue.
const std::string &StringValue(const TLayoutProperty &Property)
{
    if (Property.Value.Kind != TLayoutValue::String)
        WrongKind(Property, "a string");
    return Property.Value.Text;
}

const std::string &IdentifierValue(const TLayoutProperty &Property)
{
    if (Property.Value.Kind != TLayoutValue::Identifier)
        WrongKind(Property, "a name");
    return Property.Value.Text;
}

bool BooleanValue(const TLayoutProperty &Property)
{
    // A quoted "true" already fails here, as a string is not an identifier. The comparison below
    // is exact, so True is refused too.
    const std::string &name = IdentifierValue(Property);
    if (name != "true" && name != "false")
        WrongKind(Property, "true or false");
    return name == "true";
}

const std::vector<std::string> &SetValue(const TLayoutProperty &Property)
{
    if (Property.Value.Kind != TLayoutValue::Set)
        WrongKind(Property, "a set");
    return Property.Value.Items;
}
