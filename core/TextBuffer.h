// core/: the text and its bytes, with no widget.
#pragma once

#include <cstddef>
#include <string_view>

// The bytes of a loaded text, in memory that nothing fills before the text is written into it:
// a file's worth of zeros would cost as much as the read. It has room beyond its size, to be
// written and then taken in with SetSize; room never written costs no memory. Move-only.
class TTextBuffer
{
public:
    TTextBuffer() = default;
    explicit TTextBuffer(std::string_view Bytes);
    TTextBuffer(TTextBuffer &&Other) noexcept;
    TTextBuffer &operator=(TTextBuffer &&Other) noexcept;
    TTextBuffer(const TTextBuffer &) = delete;
    TTextBuffer &operator=(const TTextBuffer &) = delete;
    ~TTextBuffer();

    // Room for at least Room bytes, those there kept. Throws std::bad_alloc.
    void Reserve(std::size_t Room);
    std::size_t Room() const { return room_ - start_; }

    char *Data() { return data_ + start_; }
    const char *Data() const { return data_ + start_; }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // Takes in the bytes written up to Size, which is at most Room().
    void SetSize(std::size_t Size) { size_ = Size; }
    // Leaves out the first Count bytes without moving the rest.
    void DropFront(std::size_t Count);
    // Gives back the room beyond the size.
    void ShrinkToFit();
    // Gives all the memory back now, on this thread, and is left empty. Letting go of a big
    // text holds the process's memory map for a while, which the window's thread may then wait
    // for: a thread with nothing else to do lets go here before it hands its work over.
    void ReleaseHere() noexcept;

    // Pages of [From, To) made ready to be written, before the writer needs them: a page's first
    // write is where loading a big text spends most of its time, and helpers can take it on.
    void Prefault(std::size_t From, std::size_t To);

    std::string_view View() const { return {Data(), size_}; }

    // The bytes all buffers of the process hold, their room included: what letting go of a
    // text gives back.
    static std::size_t HeldBytes();
    friend bool operator==(const TTextBuffer &Buffer, std::string_view Bytes)
    {
        return Buffer.View() == Bytes;
    }

private:
    char *data_ = nullptr;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
    std::size_t room_ = 0; // from data_
};
