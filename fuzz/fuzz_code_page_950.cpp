// Code page 950 decoding: any bytes decode, to no more characters than bytes, into valid UTF-16;
// ASCII outside a double-byte character decodes to itself, so the control bytes a text box
// cares about (NUL, CR, LF) survive in number.
#include "core/CodePage.h"
#include "fuzz/Check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(Data), Size);
    const QString text = DecodeCodePage950(bytes);
    Check(std::size_t(text.size()) <= bytes.size(), "no more characters than bytes");
    Check(text.isValidUtf16(), "valid UTF-16");
    // No trail byte of code page 950 is below 0x40.
    for (char control : {'\0', '\r', '\n'})
        Check(std::size_t(text.count(QChar(control))) ==
                  std::size_t(std::count(bytes.begin(), bytes.end(), control)),
              "as many NUL, CR and LF as in the bytes");
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        Check(text == QLatin1StringView(bytes.data(), qsizetype(bytes.size())), "ASCII as it is");
    return 0;
}
