// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include "SelectionSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

// Which X selection: the clipboard (Ctrl+C, Ctrl+V), the primary one (select, middle click), or
// the one a drag from another program offers its data as (read only).
enum class TXSelection
{
    Clipboard,
    Primary,
    Drop,
};

// How a read of a selection ended.
enum class TXReadEnd
{
    Running,
    Read,         // all its bytes were handed over
    NoText,       // the owner offers text only under names not read here
    NoOwner,      // nobody holds the selection
    Refused,      // the owner would not give its text, or gave something else
    OwnerGone,    // the owner went away in the middle
    TimedOut,     // the owner stopped answering
    TooBig,       // the reader would take no more
    OutOfMemory,  // taking the bytes threw std::bad_alloc
    Cancelled,    // Cancel was asked for
    NoConnection, // the X server could not be reached
};

// What a read hands its bytes to, on the selections' thread. Announced hears the least size
// the owner says the whole will have, in bytes as it sends them, before any piece of a big
// text; Bytes each piece as UTF-8, in order, as it comes, and may throw std::bad_alloc. Either
// returning false ends the read as too big.
struct TXReadSink
{
    std::function<bool(std::uint64_t AtLeast)> Announced;
    std::function<bool(std::string_view Piece)> Bytes;
};

// One read of another program's selection, going on on the selections' thread.
class TXRead
{
public:
    // Stops the read at once; it ends as cancelled unless it had ended.
    void Cancel();
    // Waits for the end, on any thread but the selections'.
    TXReadEnd Wait();
    TXReadEnd End() const { return end_; }
    std::uint64_t BytesRead() const { return read_; }
    // The least the owner said the whole would be; 0 while it has not said.
    std::uint64_t Size() const { return size_; }
    bool Cancelled() const { return cancelled_; }

private:
    friend class TSelectionReads;
    friend class TXSelections;
    TXRead(TXReadSink Sink, std::function<void()> Wake)
        : sink_(std::move(Sink)), wake_(std::move(Wake))
    {
    }
    void Ended(TXReadEnd End);

    TXReadSink sink_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<TXReadEnd> end_ = TXReadEnd::Running;
    std::atomic<bool> cancelled_ = false;
    std::atomic<std::uint64_t> read_ = 0;
    std::atomic<std::uint64_t> size_ = 0;
};

// What tests may change: how long a reader or an owner waits for the other side's next step
// before it gives up, and a hold on the selections' thread, called there before each piece of
// an incremental read is taken, with the bytes taken so far.
struct TXOptions
{
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};
    std::chrono::milliseconds ReadTimeout = DefaultTimeout;
    // As the toolkit's clipboard judges a reader gone or given up.
    std::chrono::milliseconds ServeTimeout = DefaultTimeout;
    std::function<void(std::uint64_t)> BeforePiece;
};
TXOptions &XOptions();

// Whether the program runs on X, where the selections are served and read here rather than
// through the toolkit's clipboard.
bool OnX11();

// Whether any program holds the clipboard now, as the X server says: asked of the server over
// the toolkit's connection, never of the owner, which may not answer. False off X.
bool ClipboardHeld();

// The X selections the box serves and reads itself, so that no other program's transfer ever
// waits for the window's thread, nor the window for it: one thread with one X connection to the
// display the toolkit uses, serving the box's big copies as the CLIPBOARD and PRIMARY
// selections (as the toolkit's clipboard answers for a text, big answers by the incremental
// transfer, fed as the copy is made), and reading other programs' selections and drops (UTF-8
// as the owner names it, else Latin-1 handed over as UTF-8). It knows nothing of what the text
// is.
class TXSelections
{
public:
    // Connects and starts the thread; Connected() says whether it could.
    TXSelections();
    // Stops the thread, dropping any reader or owner in the middle of a transfer.
    ~TXSelections();
    TXSelections(const TXSelections &) = delete;
    TXSelections &operator=(const TXSelections &) = delete;

    // The program's own, made at the first use on X, ended with the application; null
    // elsewhere, or where the X server cannot be reached.
    static TXSelections *Shared();

    bool Connected() const;

    // Takes the clipboard or the primary selection for Source, waiting at most a few seconds for
    // the X server to give it; false when it did not.
    bool Offer(TXSelection Selection, std::shared_ptr<TSelectionSource> Source);
    // Whether the selection is still ours: another program taking it ends that.
    bool Owns(TXSelection Selection) const;
    // Lets go of the selection, if it still has it, before it returns.
    void Drop(TXSelection Selection);
    // How many readers are in the middle of a transfer now.
    int Transfers() const;

    // Starts a read of another program's selection, handing the text to Sink.
    std::shared_ptr<TXRead> Read(TXSelection Selection, TXReadSink Sink);

    // What the selections' thread and the others share; the thread may outlive this.
    struct TState;

private:
    std::shared_ptr<TState> state_;
    std::thread thread_;
};
