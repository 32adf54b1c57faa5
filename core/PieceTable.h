// core/: the text and its bytes, with no widget.
#pragma once

#include "TextFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Gives a typed block's memory back, here: a big one's pages in slices first.
struct TBlockFree
{
    std::size_t Size = 0; // the block's room
    void operator()(char *Data) const noexcept;
};

// Bytes made for a text's typed bytes before they are added, such as a big paste's on another
// thread: the text takes them in as a block of their own, without copying them. Move-only.
class TTypedBlock
{
public:
    TTypedBlock() = default;
    // Room for Size bytes, left as they come. Throws std::bad_alloc.
    explicit TTypedBlock(std::size_t Size);
    TTypedBlock(TTypedBlock &&Other) noexcept;
    TTypedBlock &operator=(TTypedBlock &&Other) noexcept;
    TTypedBlock(const TTypedBlock &) = delete;
    TTypedBlock &operator=(const TTypedBlock &) = delete;
    ~TTypedBlock();

    char *Data() { return data_; }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {data_, size_}; }

private:
    friend class TTypedBytes;
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

// The bytes typed into a text, always UTF-8, in blocks that never move: a copy of a table may
// read the bytes of its pieces on another thread while typing goes on in this one, and a copy
// costs nothing however much was typed. Typing fills one block at a time; a block made
// beforehand is taken in beside it, and typing goes on where it was. Blocks are held until the
// last table that can read them goes; how many there are is bounded only by memory.
class TTypedBytes
{
public:
    // Big enough that typing rarely needs a new block; its pages cost memory only once written.
    static constexpr std::size_t BlockSize = 16 << 20;

    TTypedBytes() = default;
    TTypedBytes(const TTypedBytes &) = delete;
    TTypedBytes &operator=(const TTypedBytes &) = delete;
    ~TTypedBytes();

    // Appends the bytes, in one block, and says where they stand. Throws std::bad_alloc and
    // keeps nothing when there is no room.
    const char *Append(std::string_view Bytes);
    // Takes Block's bytes in as a block of their own, where they stand, leaving Block empty.
    // Throws std::bad_alloc and leaves Block as it was when there is no room.
    void Adopt(TTypedBlock &Block);

private:
    // Room in blocks_ for one more, made before the block is, so that it then goes in without
    // failing.
    void MakeRoomForOne();

    std::vector<std::unique_ptr<char, TBlockFree>> blocks_;
    std::size_t held_ = 0;   // the bytes of every block, room included
    char *typing_ = nullptr; // the block typing goes on in
    std::size_t room_ = 0;   // of typing_
    std::size_t used_ = 0;   // of typing_
};

// A text box's bytes as pieces of two buffers: the bytes as loaded, never changed nor copied, and
// the bytes typed since (TTypedBytes). The pieces sit in a persistent balanced tree (a treap with
// path copying): an edit costs O(log n) on a text of any length, and a copy of the table, which
// is what an undo step and a copy for the clipboard keep, costs nothing. It knows bytes and
// paragraphs (runs between CR LF breaks), not characters.
class TPieceTable
{
public:
    // One run of bytes of a single buffer, with the encoding its bytes are in.
    using TVisitor =
        std::function<bool(std::string_view Bytes, TTextEncoding Encoding, std::int64_t At)>;

    TPieceTable();
    TPieceTable(std::string_view Loaded, TTextEncoding Encoding);
    TPieceTable(TTextBuffer Loaded, TTextEncoding Encoding);

    std::int64_t Size() const;
    // Whether Other is a copy of this table, made since its last edit: the same bytes, known
    // without reading them.
    bool IsCopyOf(const TPieceTable &Other) const;
    void Insert(std::int64_t At, std::string_view Utf8);
    // The same with bytes made beforehand, taken in without a copy: Bytes is left empty. When
    // it throws, the table and Bytes are as they were.
    void Insert(std::int64_t At, TTypedBlock &Bytes);
    // Inserts [From, To) of Source, a copy of this table or of one made from it, as the same
    // pieces of the same buffers: nothing is copied. False, and nothing done, for another text.
    bool InsertPieces(std::int64_t At, const TPieceTable &Source, std::int64_t From,
                      std::int64_t To);
    void Erase(std::int64_t At, std::int64_t Length);

    // Calls Visit for the runs of [From, To), first to last or last to first, until it returns
    // false.
    void Visit(std::int64_t From, std::int64_t To, const TVisitor &Visit) const;
    void VisitBackward(std::int64_t From, std::int64_t To, const TVisitor &Visit) const;

    std::string Bytes(std::int64_t From, std::int64_t To) const;
    unsigned char At(std::int64_t Position) const;

    // The run of a single buffer that holds the byte at Position: its start, end and encoding.
    struct TRun
    {
        std::int64_t Start = 0;
        std::int64_t End = 0;
        TTextEncoding Encoding = TTextEncoding::Utf8;
    };
    TRun RunAt(std::int64_t Position) const;

    // Where the CR of the first, or the last, CR LF whose CR stands in [From, To) is. Only the
    // bytes from the end it starts at to the break are read, and the one byte after To.
    std::optional<std::int64_t> FirstBreak(std::int64_t From, std::int64_t To) const;
    std::optional<std::int64_t> LastBreak(std::int64_t From, std::int64_t To) const;
    // Where the CR of the first CR LF at or after Position stands, or Size().
    std::int64_t ParagraphEnd(std::int64_t Position) const;
    // Where the paragraph holding Position starts: just after the last CR LF before it, or 0.
    std::int64_t ParagraphStart(std::int64_t Position) const;

    struct TNode;

private:
    std::shared_ptr<const TTextBuffer> loaded_;
    std::shared_ptr<TTypedBytes> added_;
    TTextEncoding encoding_ = TTextEncoding::Utf8;
    std::shared_ptr<const TNode> root_;
};
