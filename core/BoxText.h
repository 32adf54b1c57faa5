// core/: the text and its bytes, with no widget.
#pragma once

#include "Characters.h"
#include "TextBuffer.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

// The text a text box takes from a file's bytes, at once or as they are read.

// A text as a text box holds it: bytes with CR LF line breaks and no NUL, and the encoding its
// display decodes them with.
struct TBoxText
{
    TTextBuffer Bytes;
    TTextEncoding Encoding = TTextEncoding::CodePage950;
};

// The text a box takes from a file's bytes: the bytes up to the first NUL, with their line
// breaks normalised. Bytes that are valid UTF-8 and not plain ASCII come from a UTF-8 system:
// they are UTF-8 text, without a leading byte-order mark, and no byte is a lead byte. Throws
// EMemoCapacityError when the text would be longer than Capacity, before building it.
TBoxText BoxTextFromBytes(std::string_view Bytes, std::size_t Capacity);

// A block of a file's bytes checked as UTF-8 on the thread that reads it, while the builder
// takes the blocks before: whether its bytes from Begin to End are valid, Begin past the bytes
// that may continue a sequence of the block before, End before a sequence it cuts off. The
// builder then need not check them again.
struct TUtf8Block
{
    const char *Begin = nullptr;
    const char *End = nullptr;
    bool Valid = false;
};
TUtf8Block CheckUtf8Block(const char *Bytes, std::size_t Count);

// How the bytes come to a TBoxTextBuilder.
enum class TBoxTextBytes
{
    // Once only: from the first byte beyond ASCII on, they are kept as they are until their
    // encoding is known, and normalised where they stand at the end.
    Once,
    // From a source that can give them again from the start: bytes beyond ASCII are normalised
    // as UTF-8 straight away. A text that turns out not to be UTF-8 after a whole block of it,
    // which is rare, is then asked for again.
    Again,
    // Given again, known to be code page 950 text.
    AgainAsCodePage950
};

// The same text, built as the file's bytes are read, block by block, in one pass: each block
// is read into the builder's own memory, looked at while it is still in the processor's cache,
// and copied once, its line breaks normalised, into the text. Plain ASCII, most of most files,
// goes straight through, and so does code page 950 from its first byte that cannot be UTF-8;
// UTF-8 text as TBoxTextBytes says.
class TBoxTextBuilder
{
public:
    static constexpr std::size_t BlockSize = 256 * 1024;

    // SizeHint, the file's size as far as it is known, only sizes the text's room.
    TBoxTextBuilder(std::size_t Capacity, std::size_t SizeHint,
                    TBoxTextBytes Bytes = TBoxTextBytes::Once);
    TBoxTextBuilder(const TBoxTextBuilder &) = delete;
    TBoxTextBuilder &operator=(const TBoxTextBuilder &) = delete;
    ~TBoxTextBuilder();

    // Where the next bytes are to be read to, BlockSize of them at most.
    char *Block();
    // Takes the first Count bytes of Block(). Returns false once the text has ended at a NUL,
    // when no byte after it is needed, or once the bytes are needed again. Throws
    // EMemoCapacityError as soon as the text is sure to be longer than the capacity.
    bool Take(std::size_t Count);
    // The same for Count bytes read elsewhere, readable TLineBreakStream::Slack bytes beyond;
    // Checked, when given, is what CheckUtf8Block found of them.
    bool Take(const char *Bytes, std::size_t Count, const TUtf8Block *Checked = nullptr);
    // Whether the bytes taken so far leave the text's encoding open, as UTF-8 or code page 950:
    // only then is what CheckUtf8Block finds of the next bytes of use. Any thread may ask.
    bool ChecksUtf8() const;
    // Takes Bytes, copied through Block().
    bool Append(std::string_view Bytes);
    // The text of all the bytes taken, or none when they are needed again, from the start, for
    // a builder of AgainAsCodePage950. Throws EMemoCapacityError.
    std::optional<TBoxText> Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Memory for a block read, aligned to a page: the kernel copies a file into memory that is not
// aligned to a cache line several times slower, and malloc leaves a big block 16 bytes off.
struct TReadBlockDelete
{
    static constexpr std::align_val_t Alignment{4096};
    void operator()(char *Block) const;
};
using TReadBlock = std::unique_ptr<char[], TReadBlockDelete>;
TReadBlock NewReadBlock(std::size_t Size);

// The bytes of a file that a box of Capacity may need, counted from the file's start: one more
// than it takes, a byte-order mark included, tells a text too long from one that just fits.
std::size_t ReadLimit(std::size_t Capacity);
