// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

// Which X selection: the clipboard (Ctrl+C, Ctrl+V) or the primary one (select, middle click).
enum class TX11Selection
{
    Clipboard,
    Primary
};

// How a read of a selection ended.
enum class TX11ReadEnd
{
    Running,
    Read,         // all its bytes were handed over
    NoText,       // the owner offers text only under names this reader does not take
    NoOwner,      // nobody holds the selection
    Refused,      // the owner would not give its text
    OwnerGone,    // the owner went away in the middle
    TimedOut,     // the owner stopped answering
    OutOfMemory,  // taking the bytes threw std::bad_alloc
    Cancelled,    // Cancel was asked for
    NoConnection, // the X server could not be reached
};

// How long a read waits for the owner's next step before it gives up; and a test's hold on the
// reading thread, called there before each piece of an incremental transfer is taken, with the
// bytes taken so far.
struct TX11ReadOptions
{
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};
    std::chrono::milliseconds Timeout = DefaultTimeout;
    std::function<void(std::uint64_t)> BeforePiece;
};
TX11ReadOptions &X11ReadOptions();

// Whether the program runs on X, where the selections are read here rather than through the
// toolkit's clipboard.
bool OnX11();

// One read of the text another program holds as an X selection, on a thread of its own and over
// an X connection of its own (to the display the toolkit uses, kept from one read to the next),
// so that the toolkit's thread never waits for a byte of it. It asks for UTF8_STRING, else
// text/plain;charset=utf-8, else STRING (Latin-1, handed over as UTF-8), whichever the owner
// offers first in that order, and follows the incremental transfer of a big one. Bytes is called
// on the reading thread with each piece of the text as UTF-8, in order, as it comes; it may throw
// std::bad_alloc, which ends the read. Ended is called there once, last, whichever way it ended.
class TX11SelectionReader
{
public:
    using TBytes = std::function<void(std::string_view Piece)>;
    using TEnded = std::function<void(TX11ReadEnd End)>;

    // Throws std::system_error when no thread can be had.
    TX11SelectionReader(TX11Selection Which, TBytes Bytes, TEnded Ended);
    TX11SelectionReader(const TX11SelectionReader &) = delete;
    TX11SelectionReader &operator=(const TX11SelectionReader &) = delete;
    // Cancels the read and waits for its thread, which ends at once.
    ~TX11SelectionReader();

    // Stops the read at once: the transfer is dropped and the connection stays for the next.
    void Cancel();

    TX11ReadEnd End() const { return end_; }
    std::uint64_t BytesRead() const { return read_; }
    // What the owner said the whole would be, at least; 0 while it has not said.
    std::uint64_t Size() const { return size_; }

private:
    struct TState;
    void Run(TX11Selection which);

    TBytes bytes_;
    TEnded ended_;
    std::atomic<TX11ReadEnd> end_ = TX11ReadEnd::Running;
    std::atomic<std::uint64_t> read_ = 0;
    std::atomic<std::uint64_t> size_ = 0;
    std::atomic<bool> cancelled_ = false;
    int wake_ = -1;      // written to by Cancel, watched by the reading thread
    std::thread thread_; // started once the rest is there
};
