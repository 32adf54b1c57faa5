// xselection/: the X selections the text box serves and reads itself, over one connection.
#include "XSelections.h"

#include "SelectionReads.h"
#include "SelectionServer.h"
#include "SelectionState.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

#include <poll.h>

#include <algorithm>

namespace {

// How long Offer and Drop wait for the X server to give or take the selection.
constexpr std::chrono::seconds OfferWait{3};

// The toolkit's X11 connection keeps the time of the last event it saw and takes a selection
// with it; the server refuses a taking older than the last. Told ours, the toolkit's next copy
// is not refused.
void TellToolkitTime(xcb_timestamp_t Time)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native || !QGuiApplication::primaryScreen())
        return;
    using TSetTime = void (*)(QScreen *, xcb_timestamp_t);
    if (auto set = reinterpret_cast<TSetTime>(reinterpret_cast<void *>(
            native->nativeResourceFunctionForScreen(QByteArrayLiteral("setapptime")))))
        set(QGuiApplication::primaryScreen(), Time);
}

// The selections' thread: what the other threads ask, then the X server's events, handed to the
// owner's work and the reads' work, until it is asked to stop.
class TSelectionThread
{
public:
    explicit TSelectionThread(const std::shared_ptr<TXSelections::TState> &State)
        : state_(*State), server_(*State, State), reads_(*State)
    {
    }

    void Run()
    {
        xcb_connection_t *c = state_.X.C();
        while (TakeRequests()) {
            while (const TXEvent event{xcb_poll_for_event(c)}) {
                server_.Handle(*event);
                reads_.Handle(*event);
            }
            if (state_.X.Broken()) {
                {
                    const std::lock_guard lock(state_.Mutex);
                    state_.Broken = true;
                }
                server_.Lost();
                reads_.Lost();
            } else {
                server_.Tick();
                reads_.Tick();
                xcb_flush(c);
            }
            pollfd fds[2] = {{state_.X.WakeFd(), POLLIN, 0},
                             {xcb_get_file_descriptor(c), POLLIN, 0}};
            poll(fds, state_.Broken ? 1 : 2, Timeout());
            if (fds[0].revents & POLLIN)
                state_.X.Woken();
        }
    }

private:
    // Takes what the other threads asked; false once they ask the thread to end.
    bool TakeRequests()
    {
        std::vector<TXSelections::TState::TRequest> requests;
        std::vector<TXSelections::TState::TNewRead> reads;
        bool stopping = false;
        {
            const std::lock_guard lock(state_.Mutex);
            stopping = state_.Stopping;
            requests.swap(state_.Requests);
            reads.swap(state_.NewReads);
        }
        if (stopping) {
            for (TXSelections::TState::TNewRead &read : reads)
                TSelectionReads::Refuse(*read.Read, TXReadEnd::Cancelled);
            return false;
        }
        server_.Take(requests);
        for (TXSelections::TState::TNewRead &read : reads) {
            if (state_.Broken)
                TSelectionReads::Refuse(*read.Read, TXReadEnd::NoConnection);
            else
                reads_.Start(std::move(read));
        }
        return true;
    }

    int Timeout() const
    {
        std::optional<std::chrono::steady_clock::time_point> soonest = server_.NextDeadline();
        if (const auto reading = reads_.NextDeadline();
            reading && (!soonest || *reading < *soonest))
            soonest = reading;
        if (!soonest)
            return -1;
        using namespace std::chrono;
        return int(std::clamp<std::int64_t>(
            duration_cast<milliseconds>(*soonest - steady_clock::now()).count() + 1, 0, 60000));
    }

    TXSelections::TState &state_;
    TSelectionServer server_;
    TSelectionReads reads_;
};

} // namespace

void TXRead::Cancel()
{
    cancelled_ = true;
    if (wake_)
        wake_();
}

TXReadEnd TXRead::Wait()
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return end_ != TXReadEnd::Running; });
    return end_;
}

void TXRead::Ended(TXReadEnd End)
{
    // The sink is let go of with the read's end: nothing is handed to it after.
    TXReadSink sink = std::move(sink_);
    {
        const std::lock_guard lock(mutex_);
        end_ = End;
    }
    ended_.notify_all();
}

TXOptions &XOptions()
{
    static TXOptions options;
    return options;
}

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool ClipboardHeld()
{
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const char name[] = "CLIPBOARD";
    const TXReply<xcb_intern_atom_reply_t> atom{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)};
    if (!atom)
        return false;
    const TXReply<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)};
    return owner && owner->owner != XCB_NONE;
}

TXSelections::TXSelections() : state_(std::make_shared<TState>())
{
    if (!state_->X.Ready())
        return;
    thread_ = std::thread([state = state_] { TSelectionThread(state).Run(); });
}

TXSelections::~TXSelections()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(state_->Mutex);
        state_->Stopping = true;
    }
    state_->X.Wake();
    thread_.join();
}

TXSelections *TXSelections::Shared()
{
    if (!OnX11())
        return nullptr;
    static TXSelections *shared = nullptr;
    if (!shared) {
        shared = new TXSelections;
        qAddPostRoutine([] {
            delete shared;
            shared = nullptr;
        });
    }
    return shared->Connected() ? shared : nullptr;
}

bool TXSelections::Connected() const
{
    return thread_.joinable();
}

bool TXSelections::Offer(TXSelection Selection, std::shared_ptr<TSelectionSource> Source)
{
    if (!Connected() || !Source || Selection == TXSelection::Drop)
        return false;
    const std::size_t index = OfferIndex(Selection);
    std::unique_lock lock(state_->Mutex);
    TState::TOwned &owned = state_->Selections[index];
    const std::uint64_t generation = ++owned.Asked;
    state_->Requests.push_back({true, index, std::move(Source), generation, XCB_CURRENT_TIME});
    state_->X.Wake();
    state_->Changed.wait_for(lock, OfferWait,
                             [&] { return owned.Answered == generation || state_->Broken; });
    if (owned.Answered != generation || !owned.Owned)
        return false;
    const xcb_timestamp_t time = owned.Time;
    lock.unlock();
    TellToolkitTime(time);
    return true;
}

bool TXSelections::Owns(TXSelection Selection) const
{
    const std::lock_guard lock(state_->Mutex);
    return Selection != TXSelection::Drop && state_->Selections[OfferIndex(Selection)].Owned;
}

void TXSelections::Drop(TXSelection Selection)
{
    if (!Connected() || Selection == TXSelection::Drop)
        return;
    const std::size_t index = OfferIndex(Selection);
    std::unique_lock lock(state_->Mutex);
    TState::TOwned &owned = state_->Selections[index];
    const std::uint64_t generation = ++owned.Asked; // an offer still waiting is not made
    if (!owned.Owned)
        return;
    owned.Owned = false;
    // The source goes on the selections' thread, which lets go of it where nothing waits.
    state_->Requests.push_back({false, index, std::move(owned.Source), generation, owned.Time});
    state_->X.Wake();
    state_->Changed.wait_for(lock, OfferWait,
                             [&] { return owned.Released >= generation || state_->Broken; });
}

int TXSelections::Transfers() const
{
    return state_->TransferCount;
}

std::shared_ptr<TXRead> TXSelections::Read(TXSelection Selection, TXReadSink Sink)
{
    std::weak_ptr<TState> weak = state_;
    std::shared_ptr<TXRead> read(new TXRead(std::move(Sink), [weak] {
        if (const auto state = weak.lock())
            state->X.Wake();
    }));
    if (!Connected()) {
        TSelectionReads::Refuse(*read, TXReadEnd::NoConnection);
        return read;
    }
    {
        const std::lock_guard lock(state_->Mutex);
        state_->NewReads.push_back({read, Selection});
    }
    state_->X.Wake();
    return read;
}
