#pragma once

#include "TextBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Reading a text file for a text box. No widget here: the box gets the result in one step.

enum class TTextEncoding
{
    CodePage950,
    Utf8
};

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

// The same text, built as the file's bytes are read, block by block, in one pass: each block
// is read into the builder's own memory, looked at while it is still in the processor's cache,
// and copied once, its line breaks normalised, into the text. Plain ASCII, most of most files,
// goes straight through; from its first byte beyond ASCII on, a text's bytes are kept as they
// are until their encoding is known (code page 950 is known at the first byte that cannot be
// UTF-8, and goes straight through from there), and normalised where they stand at the end.
class TBoxTextBuilder
{
public:
    static constexpr std::size_t BlockSize = 256 * 1024;

    // SizeHint, the file's size as far as it is known, only sizes the text's room.
    TBoxTextBuilder(std::size_t Capacity, std::size_t SizeHint);
    TBoxTextBuilder(const TBoxTextBuilder &) = delete;
    TBoxTextBuilder &operator=(const TBoxTextBuilder &) = delete;
    ~TBoxTextBuilder();

    // Where the next bytes are to be read to, BlockSize of them at most.
    char *Block();
    // Takes the first Count bytes of Block(). Returns false once the text has ended at a NUL,
    // when no byte after it is needed. Throws EMemoCapacityError as soon as the text is sure to
    // be longer than the capacity.
    bool Take(std::size_t Count);
    // The same for Count bytes read elsewhere, readable TLineBreakStream::Slack bytes beyond.
    bool Take(const char *Bytes, std::size_t Count);
    // Takes Bytes, copied through Block().
    bool Append(std::string_view Bytes);
    // The text of all the bytes taken. Throws EMemoCapacityError.
    TBoxText Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// What a load in progress shares with the thread that waits for it.
struct TReadProgress
{
    // Once the file is open; 0 for a file that reports no size.
    std::atomic<std::uint64_t> FileSize = 0;
    // Of the file, in the current pass over it.
    std::atomic<std::uint64_t> BytesRead = 0;
    // Set by the waiting thread; the reader stops before its next read.
    std::atomic<bool> Cancelled = false;
    // Called by the reader before each read with the bytes read so far: lets a test hold a
    // load where it likes.
    std::function<void(std::uint64_t)> BeforeRead;
};

// Reads Fd from where it stands to its end or to its first NUL byte, whichever comes first, and
// builds the box text of those bytes; the bytes after a NUL are never read. SizeHint only sizes
// the text: a file may report 0 and hold more, or grow while it is read. Throws
// EMemoCapacityError once the text is longer than Capacity, having read no more than Capacity
// + 4 bytes (a byte-order mark and one more), std::system_error when a read fails, and EAbort
// when Progress is cancelled.
TBoxText ReadBoxText(int Fd, std::size_t Capacity, std::size_t SizeHint,
                     TReadProgress *Progress = nullptr);

// Loads a regular file for a box that takes at most Capacity bytes. While the file is read, other
// programs may read it but none may open it for writing; a file already open for writing is
// refused. A file larger than the box takes is first only scanned for a NUL that would end its
// text early, its bytes not kept. Throws EFOpenError (missing, not a regular file, no access,
// open for writing, a read that fails), EMemoCapacityError or EAbort; the file is closed either
// way.
TBoxText ReadTextFile(const std::string &FileName, std::size_t Capacity,
                      TReadProgress *Progress = nullptr);
