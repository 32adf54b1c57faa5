// UTF-8 detection: IsUtf8Text agrees with Qt's own UTF-8 decoder on which bytes are valid.
#include "core/CodePage.h"
#include "fuzz/Check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(Data), Size);
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // Qt replaces whatever is not UTF-8, so only valid UTF-8 comes back unchanged, less the
    // leading byte-order mark that Qt drops.
    const QString asUtf8 = QString::fromUtf8(view);
    const bool valid = asUtf8.toUtf8() == (view.startsWith("\xEF\xBB\xBF") ? view.sliced(3) : view);
    const bool beyondAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    const bool utf8 = IsUtf8Text(bytes);
    Check(utf8 == (valid && beyondAscii), "UTF-8 text exactly when valid and beyond ASCII");
    return 0;
}
