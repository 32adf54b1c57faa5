// Line-break normalisation: every break comes out as CR LF, nothing else changes, the length is
// the one announced, normalising twice changes nothing, and in place gives the same.
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "fuzz/Check.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Reads a text the way the scan does and calls Break for each break, with the break's bytes.
// Returns the text's bytes outside its breaks.
template <class TBreak>
std::string BytesBetweenBreaks(std::string_view text, TLineBreakScan scan, TBreak lineBreak)
{
    std::string rest;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' && text.substr(i, 2) == "\r\n") {
            lineBreak(text.substr(i, 2));
            i += 2;
        } else if (byte == '\r' || byte == '\n') {
            lineBreak(text.substr(i, 1));
            ++i;
        } else if (scan == TLineBreakScan::DoubleByte && IsCodePage950LeadByte(byte)) {
            rest += text.substr(i, 2);
            i += 2;
        } else {
            rest += text[i];
            ++i;
        }
    }
    return rest;
}

void CheckScan(std::string_view text, TLineBreakScan scan)
{
    const std::string normalized = NormalizeLineBreaks(text, scan);
    Check(normalized.size() == NormalizedLength(text, scan), "the length announced");

    std::size_t breaks = 0;
    const std::string textRest =
        BytesBetweenBreaks(text, scan, [&](std::string_view) { ++breaks; });
    std::size_t crLfs = 0;
    const std::string normalizedRest =
        BytesBetweenBreaks(normalized, scan, [&](std::string_view b) {
            Check(b == "\r\n", "every break CR LF");
            ++crLfs;
        });
    Check(crLfs == breaks, "as many breaks as before");
    Check(normalizedRest == textRest, "nothing else changed");

    Check(NormalizeLineBreaks(normalized, scan) == normalized, "idempotent");

    // In place, in blocks small enough that breaks and characters straddle their edges.
    for (std::size_t block : {std::size_t(1), std::size_t(5), std::size_t(64)}) {
        TTextBuffer inPlace(text);
        Check(NormalizeLineBreaksInPlace(inPlace, 0, scan, normalized.size(), block) &&
                  inPlace.View() == normalized,
              "the same in place");
        if (!normalized.empty() && normalized.size() > text.size()) {
            TTextBuffer refused(text);
            Check(!NormalizeLineBreaksInPlace(refused, 0, scan, normalized.size() - 1, block) &&
                      refused.View() == text,
                  "refused in place, text untouched");
        }
    }

    // As a stream, in blocks of the same sizes, each read from memory with the stream's slack.
    for (std::size_t block : {std::size_t(1), std::size_t(5), std::size_t(64)}) {
        TLineBreakStream stream(scan, false);
        std::string streamed(2 * text.size() + TLineBreakStream::Slack, '\0');
        char *out = streamed.data();
        std::string in(block + TLineBreakStream::Slack, '\0');
        for (std::size_t from = 0; from < text.size(); from += block) {
            const std::size_t count = std::min(block, text.size() - from);
            text.copy(in.data(), count, from);
            std::size_t stop;
            out = stream.Put(in.data(), count, out, stop);
            Check(stop == count || in[stop] == '\0', "a stream stops only at a NUL");
            if (stop < count)
                break;
        }
        out = stream.Finish(out);
        streamed.resize(std::size_t(out - streamed.data()));
        const std::string_view upToNul = text.substr(0, text.find('\0'));
        Check(streamed == NormalizeLineBreaks(upToNul, scan), "the same as a stream");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string_view text(reinterpret_cast<const char *>(Data), Size);
    CheckScan(text, TLineBreakScan::SingleByte);
    CheckScan(text, TLineBreakScan::DoubleByte);
    return 0;
}
