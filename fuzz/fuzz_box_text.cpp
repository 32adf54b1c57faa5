// The text a box takes from a file's bytes: the capacity refuses exactly the texts longer than
// it, the text stops before the first NUL, its breaks are CR LF, and the encoding decision is the
// UTF-8 test on the bytes before the NUL, whether built anew or in the read buffer. The first two
// input bytes choose the capacity.
#include "components/CodePage.h"
#include "components/Exceptions.h"
#include "components/LineBreaks.h"
#include "components/TextFile.h"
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
    const std::size_t capacity = (Data[0] | Data[1] << 8) % (2 * bytes.size() + 2);

    // Any other exception escapes and ends the run as a finding.
    const TBoxText full = BoxTextFromBytes(bytes, std::numeric_limits<std::size_t>::max());
    std::optional<TBoxText> limited;
    try {
        limited = BoxTextFromBytes(bytes, capacity);
    } catch (const EMemoCapacityError &) {
    }
    // The capacity counts the text the box would hold, without a byte-order mark.
    Check(limited.has_value() == (full.Bytes.size() <= capacity),
          "refused exactly when the box text is longer than the capacity");
    if (limited)
        Check(limited->Bytes == full.Bytes && limited->Encoding == full.Encoding,
              "the capacity changes nothing in a text it takes");

    // The loader's way, in the read buffer itself, gives the same text or the same refusal.
    std::optional<TBoxText> inPlace;
    try {
        inPlace = BoxTextInPlace(std::string(bytes), capacity);
    } catch (const EMemoCapacityError &) {
    }
    Check(inPlace.has_value() == limited.has_value(), "refused in place exactly when copied");
    if (inPlace)
        Check(inPlace->Bytes == limited->Bytes && inPlace->Encoding == limited->Encoding,
              "the same text in place");

    const std::string_view beforeNul = bytes.substr(0, bytes.find('\0'));
    Check((full.Encoding == TTextEncoding::Utf8) == IsUtf8Text(beforeNul),
          "UTF-8 exactly when the bytes before the NUL are UTF-8 text");
    Check(full.Bytes.find('\0') == std::string::npos, "no NUL in the text");
    const TLineBreakScan scan = ScanOf(full.Encoding);
    Check(NormalizeLineBreaks(full.Bytes, scan) == full.Bytes, "breaks already CR LF");

    // Cutting at the NUL first is the same as normalising the whole and cutting after.
    std::string_view whole = bytes;
    if (full.Encoding == TTextEncoding::Utf8 && whole.starts_with("\xEF\xBB\xBF"))
        whole.remove_prefix(3);
    const std::string normalized = NormalizeLineBreaks(whole, scan);
    Check(full.Bytes == normalized.substr(0, normalized.find('\0')), "cut at the NUL first");
    return 0;
}
