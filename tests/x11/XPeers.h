#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Other programs on the tests' display, of the tests' own making, each over an X connection and
// a window of its own and answering from a thread of its own: the owners, readers and drag
// sources that a well-behaved or a hostile program would be.

// A connection, a window and the names it uses; events handled on its thread by Handle.
class TXPeer
{
public:
    TXPeer();
    virtual ~TXPeer();
    TXPeer(const TXPeer &) = delete;
    TXPeer &operator=(const TXPeer &) = delete;

    xcb_connection_t *C() const { return c_; }
    xcb_window_t Window() const { return window_; }
    xcb_atom_t Atom(const char *Name) const;
    QString NameOf(xcb_atom_t Atom) const;

protected:
    // Starts handling events; a subclass calls it once it is ready.
    void Start();
    // Stops the thread; a subclass calls it first in its destructor.
    void Stop();
    virtual void Handle(const xcb_generic_event_t &Event) = 0;

private:
    void Run();

    xcb_connection_t *c_;
    xcb_window_t window_ = XCB_NONE;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// What an owner answers for one target of the text it offers.
struct TOwnerAnswer
{
    enum class TWay
    {
        Data,         // the property as below, at once
        Refuse,       // a notify with no property
        Silent,       // no answer at all
        Incremental,  // INCR, announcing Announced, then Pieces (for ever when Endless)
        DieAfterIncr, // INCR, then the owner's window goes
    };
    TWay Way = TWay::Data;
    QByteArray Bytes;
    std::optional<QString> Type; // the property's type; none: the target asked for
    std::uint8_t Format = 8;
    std::uint32_t Announced = 0;
    std::vector<QByteArray> Pieces;
    bool Endless = false;   // Pieces over and over
    bool ToldTwice = false; // the notify sent again, as a confused owner sends it
    QByteArray Header;      // INCR's value as 8-bit data, in place of Announced's 32 bits
};

// The answer of Bytes at once, of Type (none: the target asked for) and Format.
inline TOwnerAnswer Data(const QByteArray &Bytes, std::optional<QString> Type = std::nullopt,
                         std::uint8_t Format = 8)
{
    TOwnerAnswer answer;
    answer.Bytes = Bytes;
    answer.Type = std::move(Type);
    answer.Format = Format;
    return answer;
}

// An owner of a selection that offers Targets (TARGETS itself answered from them) and answers
// each as Answer says; a target Answer does not know is refused.
class TTestOwner : public TXPeer
{
public:
    using TAnswers = std::function<TOwnerAnswer(const QString &Target)>;
    TTestOwner(const QStringList &Targets, TAnswers Answers,
               const QString &Selection = QStringLiteral("CLIPBOARD"));
    ~TTestOwner() override;
    TTestOwner(const TTestOwner &) = delete;
    TTestOwner &operator=(const TTestOwner &) = delete;

    // Whether it owns the selection, as another program asking for its targets sees it.
    bool Owns() const;
    // The pieces of incremental transfers sent so far, the last empty one included.
    int PiecesSent() const { return piecesSent_; }
    // The bytes of incremental transfers sent so far.
    std::uint64_t BytesSent() const { return bytesSent_; }
    // Whether a reader has deleted a property it was given: taken it, or asked for the next.
    int Deletes() const { return deletes_; }
    // Whether its window went, as an answer had it.
    bool Gone() const { return gone_; }
    // From now on asks for TARGETS are answered this way: refused, or left unanswered as by an
    // owner that hangs (Silent); any other way, from Targets.
    void AnswerTargets(TOwnerAnswer::TWay Way) { targetsWay_ = Way; }
    // How many times it was asked for Target.
    int Asked(const QString &Target) const
    {
        const std::lock_guard lock(askedMutex_);
        return asked_.count(Target) ? asked_.at(Target) : 0;
    }

protected:
    // For a subclass, which starts the thread itself once it is made.
    struct TNotYet
    {
    };
    TTestOwner(const QStringList &Targets, TAnswers Answers, const QString &Selection, TNotYet);
    void Handle(const xcb_generic_event_t &Event) override;

private:
    struct TTransfer
    {
        xcb_window_t Requestor;
        xcb_atom_t Property;
        xcb_atom_t Type;
        TOwnerAnswer Answer;
        std::size_t Next = 0;
        bool Ended = false;
    };
    void Answer(const xcb_selection_request_event_t &Request);
    void SendNext(TTransfer &Transfer);

    QStringList targets_;
    TAnswers answers_;
    QString selectionName_;
    xcb_atom_t selection_;
    std::vector<TTransfer> transfers_;
    std::atomic<int> piecesSent_ = 0;
    std::atomic<std::uint64_t> bytesSent_ = 0;
    std::atomic<int> deletes_ = 0;
    std::atomic<bool> gone_ = false;
    std::atomic<TOwnerAnswer::TWay> targetsWay_ = TOwnerAnswer::TWay::Data;
    mutable std::mutex askedMutex_;
    std::map<QString, int> asked_;
};

// An answer a reader of the test's own had to a request of a selection.
struct TTestReply
{
    bool Answered = false; // a notify came before the wait ended
    xcb_atom_t Property = XCB_NONE;
    QString Type;
    std::uint8_t Format = 0;
    QByteArray Bytes; // as in the property; for an incremental one, all its pieces
    int Pieces = 0;   // of an incremental one
    std::uint32_t Time = 0;
};

// A reader of the test's own: asks for the selection as another program would, and takes the
// property as it comes, the incremental transfer's pieces too.
class TTestReader : public TXPeer
{
public:
    TTestReader();
    ~TTestReader() override;

    // Asks for Target into Property (none: the target's name, as an old reader does) and takes
    // what the owner gives; Pause is waited before each incremental piece is taken.
    TTestReply Read(const QString &Target, const QString &Property = QStringLiteral("PEER"),
                    const QString &Selection = QStringLiteral("CLIPBOARD"),
                    std::chrono::milliseconds Pause = {}, std::uint32_t Time = XCB_CURRENT_TIME,
                    int WaitMs = 10000);
    // The X server's time now, as a change of a property of its window brings it.
    std::uint32_t ServerTime();
    // MULTIPLE: each pair a target and the property it goes into, as a list of atoms put on the
    // window first; the list as the owner left it after.
    TTestReply Multiple(const std::vector<std::pair<QString, QString>> &Pairs,
                        std::vector<xcb_atom_t> &After);
    // The property of this window as it is now, deleted.
    TTestReply TakeProperty(xcb_atom_t Property);

protected:
    void Handle(const xcb_generic_event_t &Event) override;

private:
    // The next event of its window of a kind, or none after WaitMs.
    std::optional<std::vector<std::uint8_t>> WaitFor(std::uint8_t Kind, int WaitMs);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> events_;
};

// A program the text is dragged from, by the drag-and-drop protocol of X: it offers Types as the
// owner of the drop's selection, answering as Answers says, enters the window Target, moves to
// Root (in the screen's coordinates) and drops there once the window accepts.
class TDragSource : public TTestOwner
{
public:
    TDragSource(const QStringList &Types, TAnswers Answers);
    ~TDragSource() override;

    // Starts the drag; the window's thread must go on running its events meanwhile.
    void Drag(xcb_window_t Target, QPoint Root);
    // Whether it has ended: refused, or dropped and finished.
    bool Ended() const { return ended_; }
    bool Accepted() const { return accepted_; }
    // What the window said when it finished: whether it took the drop, and how.
    bool DropTaken() const { return dropTaken_; }
    QString Action() const;

protected:
    void Handle(const xcb_generic_event_t &Event) override;

private:
    void Send(const char *Message, std::uint32_t Second, std::uint32_t Third,
              std::uint32_t Fourth = 0, std::uint32_t Fifth = 0);

    xcb_window_t target_ = XCB_NONE;
    QPoint root_;
    std::atomic<bool> ended_ = false;
    std::atomic<bool> accepted_ = false;
    std::atomic<bool> dropped_ = false;
    std::atomic<bool> dropTaken_ = false;
    std::atomic<xcb_atom_t> action_ = XCB_NONE;
};
