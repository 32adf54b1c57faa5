// core/: the text and its bytes, with no widget.
#pragma once

#include "TextBuffer.h"

#include <cstddef>
#include <string>
#include <string_view>

// How the line-break scan reads a text's bytes.
enum class TLineBreakScan
{
    // Code page 950: the byte after a lead byte belongs to its character and is never a break.
    DoubleByte,
    // UTF-8 and ASCII: every CR and LF byte is a break (no UTF-8 byte can be taken for one).
    SingleByte
};

// The length of the text once its line breaks are normalised, without building it.
std::size_t NormalizedLength(std::string_view Text, TLineBreakScan Scan);

// Every line break becomes CR LF: CR LF stays one break, a CR alone and an LF alone each become
// CR LF, and LF CR is two breaks.
std::string NormalizeLineBreaks(std::string_view Text, TLineBreakScan Scan);

// The same, in the text's own buffer, for its bytes from From on, as a text of their own: the
// buffer grows by the bytes their lone breaks add, into its room. Returns false, and leaves the
// bytes as they were, when the buffer would be longer than Limit. Block only sets how much is
// scanned at a time.
bool NormalizeLineBreaksInPlace(TTextBuffer &Text, std::size_t From, TLineBreakScan Scan,
                                std::size_t Limit, std::size_t Block = 64 * 1024);

// Line breaks normalised as a text's bytes come in, block after block, each copied to memory of
// the caller's in one pass: the bytes NormalizeLineBreaks gives for the whole text.
class TLineBreakStream
{
public:
    // Extra bytes that Put may read past a block's end and write past what it returns.
    static constexpr std::size_t Slack = 32;

    // A stream may stop at the first byte beyond ASCII, where a text's encoding is still open.
    TLineBreakStream(TLineBreakScan Scan, bool StopBeyondAscii);
    // Goes on from another stream's state: a CR waiting for the next byte, or a lead byte
    // whose second byte comes next.
    TLineBreakStream(TLineBreakScan Scan, bool PendingCr, bool PendingSecondByte);

    // Copies the block In[0, Size) to Out with its breaks normalised, up to its first NUL or the
    // byte it stops at. Returns the end of what it wrote, and in Stop where it stopped: Size, or
    // that byte. A CR that ends the block waits for the next block's first byte. In must be
    // readable Slack bytes past Size, and Out have room for 2 * Size + Slack bytes.
    char *Put(const char *In, std::size_t Size, char *Out, std::size_t &Stop);
    // The end of the text: a CR still waiting is a break of its own. Room for 2 bytes.
    char *Finish(char *Out);

private:
    template <bool DoubleByte, bool StopBeyondAscii>
    char *PutAs(const char *in, std::size_t size, char *out, std::size_t &stop);

    TLineBreakScan scan_;
    bool stopBeyondAscii_ = false;
    bool pendingCr_ = false;
    bool pendingSecondByte_ = false;
};
