#include "LineBreaks.h"

#include "CodePage.h"

namespace {

// One scan for both the length and the text, so that the two never disagree. Copy takes a run
// of bytes to copy as they are; Break takes one normalised break.
template <class TCopy, class TBreak>
void ScanBreaks(std::string_view text, TLineBreakScan scan, TCopy copy, TBreak lineBreak)
{
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' || byte == '\n') {
            copy(text.substr(runStart, i - runStart));
            lineBreak();
            i += byte == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            runStart = i;
        } else if (byte >= 0x80 && scan == TLineBreakScan::DoubleByte &&
                   IsCodePage950LeadByte(byte)) {
            i += 2; // a lead byte at the very end has no second byte: i passes n
        } else {
            ++i;
        }
    }
    copy(text.substr(runStart));
}

} // namespace

std::size_t NormalizedLength(std::string_view Text, TLineBreakScan Scan)
{
    std::size_t length = 0;
    ScanBreaks(
        Text, Scan, [&](std::string_view run) { length += run.size(); }, [&] { length += 2; });
    return length;
}

std::string NormalizeLineBreaks(std::string_view Text, TLineBreakScan Scan)
{
    std::string result;
    result.reserve(NormalizedLength(Text, Scan));
    ScanBreaks(
        Text, Scan, [&](std::string_view run) { result.append(run); },
        [&] { result.append("\r\n"); });
    return result;
}
