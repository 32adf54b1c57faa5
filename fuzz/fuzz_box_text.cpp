// The text a box takes from a file's bytes: the capacity refuses exactly the texts longer than
// it, the text stops before the first NUL, its breaks are CR LF, and the encoding decision is the
// UTF-8 test on the bytes before the NUL, whether built at once or block by block. The first two
// input bytes choose the capacity.
#include "core/BoxText.h"
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/LineBreaks.h"
#include "fuzz/Check.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

TLineBreakScan ScanOf(TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf8 ? TLineBreakScan::SingleByte
                                           : TLineBreakScan::DoubleByte;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size < 2)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(Data) + 2, Size - 2);
    // Normalising at most doubles a text: capacities beyond that all behave alike.
    const std::size_t capacity = std::size_t(Data[0] | Data[1] << 8) % (2 * bytes.size() + 2);

    // Any other exception escapes and ends the run as a finding.
    const TBoxText full = BoxTextFromBytes(bytes, std::numeric_limits<std::size_t>::max());
    std::optional<TBoxText> limited;
    try {
        limited = BoxTextFromBytes(bytes, capacity);
    } catch (const EMemoCapacityError &) {
    }
    // The capacity counts the text the box would hold, without a byte-order mark.
    Check(limited.has_value() == (full.Bytes.Size() <= capacity),
          "refused exactly when the box text is longer than the capacity");
    if (limited)
        Check(limited->Bytes.View() == full.Bytes.View() && limited->Encoding == full.Encoding,
              "the capacity changes nothing in a text it takes");

    // The loader's way, block by block as the bytes are read, gives the same text or the same
    // refusal, wherever the blocks end, whether the bytes come once or again when asked.
    for (const std::size_t block : {std::size_t(1), std::size_t(Data[0] % 23 + 1), bytes.size()})
        for (TBoxTextBytes how : {TBoxTextBytes::Once, TBoxTextBytes::Again}) {
            std::optional<TBoxText> built;
            try {
                for (bool done = false; !done;) {
                    TBoxTextBuilder builder(capacity, bytes.size(), how);
                    std::string_view rest = bytes;
                    while (!rest.empty() && builder.Append(rest.substr(0, block)))
                        rest.remove_prefix(std::min(block, rest.size()));
                    built = builder.Finish();
                    Check(built || how == TBoxTextBytes::Again, "asked again only if it may");
                    done = built.has_value();
                    how = TBoxTextBytes::AgainAsCodePage950;
                }
            } catch (const EMemoCapacityError &) {
            }
            Check(built.has_value() == limited.has_value(), "refused as read exactly when copied");
            if (built)
                Check(built->Bytes.View() == limited->Bytes.View() &&
                          built->Encoding == limited->Encoding,
                      "the same text as read");
        }

    const std::string_view beforeNul = bytes.substr(0, bytes.find('\0'));
    Check((full.Encoding == TTextEncoding::Utf8) == IsUtf8Text(beforeNul),
          "UTF-8 exactly when the bytes before the NUL are UTF-8 text");
    Check(full.Bytes.View().find('\0') == std::string::npos, "no NUL in the text");
    const TLineBreakScan scan = ScanOf(full.Encoding);
    Check(NormalizeLineBreaks(full.Bytes.View(), scan) == full.Bytes.View(),
          "breaks already CR LF");

    // Cutting at the NUL first is the same as normalising the whole and cutting after.
    std::string_view whole = bytes;
    if (full.Encoding == TTextEncoding::Utf8 && whole.starts_with("\xEF\xBB\xBF"))
        whole.remove_prefix(3);
    const std::string normalized = NormalizeLineBreaks(whole, scan);
    Check(full.Bytes.View() == normalized.substr(0, normalized.find('\0')), "cut at the NUL first");
    return 0;
}
