// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Text another program may read, as UTF-8, possibly still being made while it is read. Called
// from the owner's thread while another thread makes it.
class TSelectionSource
{
public:
    virtual ~TSelectionSource() = default;

    enum class TState
    {
        Making, // more is to come
        Done,
        Failed, // nothing of it may be served
    };
    // A finished piece: its bytes, held for as long as the piece is, and the offset of its
    // first byte in the whole.
    struct TPiece
    {
        std::shared_ptr<const char> Data;
        std::int64_t Size = 0;
        std::int64_t Start = 0;
    };
    // The piece that holds byte Offset, if it is made; Size stays 0 while it is not, and at
    // the end.
    virtual TState PieceAt(std::int64_t Offset, TPiece &Piece) const = 0;
    // The bytes made so far.
    virtual std::int64_t Made() const = 0;
    // Wake is called, on any thread, each time a piece is finished and when the making ends.
    virtual void Watch(std::function<void()> Wake) = 0;
};

// The X CLIPBOARD and PRIMARY selections of big texts, owned and served on a thread of its own,
// over an X connection and an unmapped window of its own, so that another program reading a
// text of hundreds of megabytes never waits for the window's thread, nor the window for it. It
// answers as the toolkit's clipboard answers for a text, big answers by the incremental
// transfer, fed as the source is made. It knows nothing of what the text is.
class TX11SelectionOwner
{
public:
    enum class TSelection
    {
        Clipboard,
        Primary,
    };

    // Connects to DisplayName (as DISPLAY names it) and starts the thread; Connected() says whether
    // it could.
    explicit TX11SelectionOwner(const QByteArray &DisplayName);
    // Stops the thread, dropping any reader in the middle of a transfer.
    ~TX11SelectionOwner();
    TX11SelectionOwner(const TX11SelectionOwner &) = delete;
    TX11SelectionOwner &operator=(const TX11SelectionOwner &) = delete;

    bool Connected() const;

    // Takes the selection for Source, waiting at most a few seconds for the X server to give
    // it; false when it did not.
    bool Offer(TSelection Selection, std::shared_ptr<TSelectionSource> Source);
    // Whether the selection is still this owner's: another program taking it ends that.
    bool Owns(TSelection Selection) const;
    // The source offered last while it is still owned.
    std::shared_ptr<TSelectionSource> Offered(TSelection Selection) const;
    // Lets go of the selection, if it still has it, before it returns.
    void Drop(TSelection Selection);

    // How many readers are in the middle of a transfer now.
    int Transfers() const;

    // What the owner's thread and the window's share; the thread may outlive the owner.
    struct TState;

private:
    std::shared_ptr<TState> state_;
    std::thread thread_;
};
