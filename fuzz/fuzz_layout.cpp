// The layout reader: any text either reads or fails with ELayoutError, without crashing or
// recursing without bound; what reads, written back out, reads again to the same tree.
#include "core/Exceptions.h"
#include "core/Layout.h"
#include "fuzz/Check.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Write(const TLayoutValue &value, std::string &out)
{
    switch (value.Kind) {
    case TLayoutValue::Integer:
        out += std::to_string(value.Number);
        break;
    case TLayoutValue::String:
        // A quote inside the text is doubled, so that it does not end the string: a"b is written
        // as "a""b".
        out += '"';
        for (char c : value.Text)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
        break;
    case TLayoutValue::Identifier:
        out += value.Text;
        break;
    case TLayoutValue::Set:
        out += '[';
        // The separator goes before each item but the first: two items give [a, b], none gives [].
        for (std::size_t i = 0; i < value.Items.size(); ++i)
            out += (i ? ", " : "") + value.Items[i];
        out += ']';
        break;
    }
}

// Properties are written before children, each in their stored order, which Same compares by
// position. The recursion goes one call deeper per level of nesting, so its depth is that of the
// tree ParseLayout returned.
void Write(const TLayoutObject &object, std::string &out)
{
    out += object.Name + ": " + object.ClassName + " {\n";
    for (const TLayoutProperty &property : object.Properties) {
        out += property.Name + " = ";
        Write(property.Value, out);
        out += '\n';
    }
    for (const TLayoutObject &child : object.Children)
        Write(child, out);
    out += "}\n";
}

bool Same(const TLayoutObject &a, const TLayoutObject &b)
{
    // Equal counts are settled first, since the loops below index b by the counts of a.
    if (a.Name != b.Name || a.ClassName != b.ClassName ||
        a.Properties.size() != b.Properties.size() || a.Children.size() != b.Children.size())
        return false;
    for (std::size_t i = 0; i < a.Properties.size(); ++i) {
        const TLayoutProperty &p = a.Properties[i];
        const TLayoutProperty &q = b.Properties[i];
        // All the fields are compared whatever the Kind, so those a kind leaves unused must match
        // too.
        if (p.Name != q.Name || p.Value.Kind != q.Value.Kind || p.Value.Number != q.Value.Number ||
            p.Value.Text != q.Value.Text || p.Value.Items != q.Value.Items)
            return false;
    }
    for (std::size_t i = 0; i < a.Children.size(); ++i)
        if (!Same(a.Children[i], b.Children[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TLayoutObject root;
    try {
        root = ParseLayout(std::string_view(reinterpret_cast<const char *>(Data), Size));
    } catch (const ELayoutError &) {
        return 0; // any other exception escapes and ends the run as a finding
    }
    std::string written;
    Write(root, written);
    // This second parse stands outside the try: an ELayoutError for text that Write produced
    // escapes and ends the run, as a differing tree does through Check.
    Check(Same(ParseLayout(written), root), "written out, reads to the same tree");
    return 0;
}
