#include "XPeers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>

namespace {

template <class T> struct TFree
{
    void operator()(T *p) const { std::free(p); }
};
template <class T> using TReply = std::unique_ptr<T, TFree<T>>;

constexpr std::uint32_t WholeValue = 0x1fffffff;

TOwnerAnswer Refusal()
{
    TOwnerAnswer answer;
    answer.Way = TOwnerAnswer::TWay::Refuse;
    return answer;
}

} // namespace

TXPeer::TXPeer() : c_(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(c_))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
}

TXPeer::~TXPeer()
{
    Stop();
    xcb_disconnect(c_);
}

xcb_atom_t TXPeer::Atom(const char *Name) const
{
    const TReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(Name)), Name), nullptr)};
    return reply ? reply->atom : XCB_NONE;
}

QString TXPeer::NameOf(xcb_atom_t Atom) const
{
    const TReply<xcb_get_atom_name_reply_t> reply{
        xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, Atom), nullptr)};
    if (!reply)
        return {};
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                               xcb_get_atom_name_name_length(reply.get()));
}

void TXPeer::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void TXPeer::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void TXPeer::Run()
{
    while (!stop_) {
        const TReply<xcb_generic_event_t> event{xcb_poll_for_event(c_)};
        if (event) {
            Handle(*event);
            xcb_flush(c_);
            continue;
        }
        if (xcb_connection_has_error(c_))
            return;
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        poll(&fd, 1, 20);
    }
}

TTestOwner::TTestOwner(const QStringList &Targets, TAnswers Answers, const QString &Selection)
    : TTestOwner(Targets, std::move(Answers), Selection, TNotYet{})
{
    Start();
}

TTestOwner::TTestOwner(const QStringList &Targets, TAnswers Answers, const QString &Selection,
                       TNotYet)
    : targets_(Targets), answers_(std::move(Answers)), selectionName_(Selection),
      selection_(Atom(Selection.toLatin1().constData()))
{
    xcb_set_selection_owner(C(), Window(), selection_, XCB_CURRENT_TIME);
    xcb_flush(C());
}

TTestOwner::~TTestOwner()
{
    Stop();
}

bool TTestOwner::Owns() const
{
    const TReply<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(C(), xcb_get_selection_owner(C(), selection_), nullptr)};
    return reply && reply->owner == Window();
}

void TTestOwner::Handle(const xcb_generic_event_t &Event)
{
    switch (Event.response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        Answer(reinterpret_cast<const xcb_selection_request_event_t &>(Event));
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(Event);
        if (notify.state != XCB_PROPERTY_DELETE)
            break;
        ++deletes_;
        for (TTransfer &transfer : transfers_)
            if (!transfer.Ended && transfer.Requestor == notify.window &&
                transfer.Property == notify.atom)
                SendNext(transfer);
        break;
    }
    default:
        break;
    }
}

void TTestOwner::Answer(const xcb_selection_request_event_t &Request)
{
    xcb_selection_notify_event_t told{};
    told.response_type = XCB_SELECTION_NOTIFY;
    told.time = Request.time;
    told.requestor = Request.requestor;
    told.selection = Request.selection;
    told.target = Request.target;
    told.property = Request.property;
    const QString target = NameOf(Request.target);
    {
        const std::lock_guard lock(askedMutex_);
        ++asked_[target];
    }
    const auto send = [&] {
        xcb_send_event(C(), 0, Request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&told));
    };
    if (target == QLatin1String("TARGETS")) {
        if (targetsWay_ == TOwnerAnswer::TWay::Silent)
            return;
        if (targetsWay_ == TOwnerAnswer::TWay::Refuse) {
            told.property = XCB_NONE;
            send();
            return;
        }
        std::vector<xcb_atom_t> atoms;
        for (const QString &name : targets_)
            atoms.push_back(Atom(name.toLatin1().constData()));
        xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Request.requestor, Request.property,
                            XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()), atoms.data());
        send();
        return;
    }
    const TOwnerAnswer answer = targets_.contains(target) ? answers_(target) : Refusal();
    const xcb_atom_t type =
        answer.Type ? Atom(answer.Type->toLatin1().constData()) : Request.target;
    switch (answer.Way) {
    case TOwnerAnswer::TWay::Refuse:
        told.property = XCB_NONE;
        send();
        return;
    case TOwnerAnswer::TWay::Silent:
        return;
    case TOwnerAnswer::TWay::Data:
        xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Request.requestor, Request.property, type,
                            answer.Format, std::uint32_t(answer.Bytes.size() / (answer.Format / 8)),
                            answer.Bytes.constData());
        send();
        return;
    case TOwnerAnswer::TWay::Incremental:
    case TOwnerAnswer::TWay::DieAfterIncr: {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(C(), Request.requestor, XCB_CW_EVENT_MASK, &mask);
        if (answer.Header.isNull())
            xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Request.requestor, Request.property,
                                Atom("INCR"), 32, 1, &answer.Announced);
        else
            xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Request.requestor, Request.property,
                                Atom("INCR"), 8, std::uint32_t(answer.Header.size()),
                                answer.Header.constData());
        send();
        if (answer.ToldTwice)
            send();
        if (answer.Way == TOwnerAnswer::TWay::DieAfterIncr) {
            xcb_destroy_window(C(), Window());
            xcb_flush(C());
            gone_ = true;
            return;
        }
        transfers_.push_back({Request.requestor, Request.property, type, answer});
        return;
    }
    }
}

void TTestOwner::SendNext(TTransfer &Transfer)
{
    const std::vector<QByteArray> &pieces = Transfer.Answer.Pieces;
    QByteArray piece;
    if (Transfer.Next < pieces.size() || (Transfer.Answer.Endless && !pieces.empty()))
        piece = pieces[Transfer.Next++ % pieces.size()];
    else
        Transfer.Ended = true;
    xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Transfer.Requestor, Transfer.Property,
                        Transfer.Type, 8, std::uint32_t(piece.size()), piece.constData());
    ++piecesSent_;
    bytesSent_ += std::uint64_t(piece.size());
}

TTestReader::TTestReader()
{
    Start();
}

TTestReader::~TTestReader()
{
    Stop();
}

void TTestReader::Handle(const xcb_generic_event_t &Event)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&Event);
    const std::lock_guard lock(mutex_);
    events_.emplace_back(bytes, bytes + 32);
    changed_.notify_all();
}

std::optional<std::vector<std::uint8_t>> TTestReader::WaitFor(std::uint8_t Kind, int WaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WaitMs) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(5));
            for (auto at = events_.begin(); at != events_.end(); ++at)
                if (((*at)[0] & 0x7f) == Kind) {
                    std::vector<std::uint8_t> event = std::move(*at);
                    events_.erase(at);
                    return event;
                }
        }
        // The owner may be the toolkit of this very process, which answers from its events.
        QCoreApplication::processEvents();
    }
    return std::nullopt;
}

TTestReply TTestReader::TakeProperty(xcb_atom_t Property)
{
    TTestReply reply;
    const TReply<xcb_get_property_reply_t> value{xcb_get_property_reply(
        C(), xcb_get_property(C(), 1, Window(), Property, XCB_GET_PROPERTY_TYPE_ANY, 0, WholeValue),
        nullptr)};
    reply.Property = Property;
    if (!value)
        return reply;
    reply.Type = value->type == XCB_NONE ? QString() : NameOf(value->type);
    reply.Format = value->format;
    reply.Bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(value.get())),
                             xcb_get_property_value_length(value.get()));
    return reply;
}

std::uint32_t TTestReader::ServerTime()
{
    {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }
    xcb_change_property(C(), XCB_PROP_MODE_APPEND, Window(), Atom("PEER_TIME"), XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(C());
    const auto changed = WaitFor(XCB_PROPERTY_NOTIFY, 10000);
    return changed ? reinterpret_cast<const xcb_property_notify_event_t *>(changed->data())->time
                   : 0;
}

TTestReply TTestReader::Read(const QString &Target, const QString &Property,
                             const QString &Selection, std::chrono::milliseconds Pause,
                             std::uint32_t Time, int WaitMs)
{
    {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }
    const xcb_atom_t property =
        Property.isEmpty() ? XCB_NONE : Atom(Property.toLatin1().constData());
    const xcb_atom_t selection = Atom(Selection.toLatin1().constData());
    const xcb_atom_t target = Atom(Target.toLatin1().constData());
    xcb_convert_selection(C(), Window(), selection, target, property, Time);
    xcb_flush(C());
    TTestReply reply;
    const auto notify = WaitFor(XCB_SELECTION_NOTIFY, WaitMs);
    if (!notify)
        return reply;
    const auto &told = *reinterpret_cast<const xcb_selection_notify_event_t *>(notify->data());
    // As readers take it: an answer only when it names the window, selection and target asked.
    if (told.requestor != Window() || told.selection != selection || told.target != target)
        return reply;
    if (told.property == XCB_NONE) {
        reply.Answered = true;
        reply.Time = told.time;
        return reply;
    }
    reply = TakeProperty(told.property);
    reply.Answered = true;
    reply.Time = told.time;
    if (reply.Type != QLatin1String("INCR"))
        return reply;
    reply.Bytes.clear();
    for (;;) {
        std::optional<std::vector<std::uint8_t>> changed;
        do {
            changed = WaitFor(XCB_PROPERTY_NOTIFY, WaitMs);
        } while (changed &&
                 reinterpret_cast<const xcb_property_notify_event_t *>(changed->data())->state !=
                     XCB_PROPERTY_NEW_VALUE);
        if (!changed) {
            reply.Answered = false; // cut off
            return reply;
        }
        if (Pause.count() > 0)
            std::this_thread::sleep_for(Pause);
        const TTestReply piece = TakeProperty(told.property);
        // The header's own coming, seen after it was taken: no piece.
        if (piece.Type.isEmpty())
            continue;
        ++reply.Pieces;
        reply.Type = piece.Type;
        reply.Format = piece.Format;
        if (piece.Bytes.isEmpty())
            return reply;
        reply.Bytes += piece.Bytes;
    }
}

TTestReply TTestReader::Multiple(const std::vector<std::pair<QString, QString>> &Pairs,
                                 std::vector<xcb_atom_t> &After)
{
    std::vector<xcb_atom_t> atoms;
    for (const auto &[target, property] : Pairs) {
        atoms.push_back(Atom(target.toLatin1().constData()));
        atoms.push_back(Atom(property.toLatin1().constData()));
    }
    const xcb_atom_t pairs = Atom("PEER_PAIRS");
    xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Window(), pairs, Atom("ATOM_PAIR"), 32,
                        std::uint32_t(atoms.size()), atoms.data());
    xcb_convert_selection(C(), Window(), Atom("CLIPBOARD"), Atom("MULTIPLE"), pairs,
                          XCB_CURRENT_TIME);
    xcb_flush(C());
    TTestReply reply;
    const auto notify = WaitFor(XCB_SELECTION_NOTIFY, 10000);
    if (!notify)
        return reply;
    const auto &told = *reinterpret_cast<const xcb_selection_notify_event_t *>(notify->data());
    reply.Answered = true;
    reply.Property = told.property;
    const TReply<xcb_get_property_reply_t> value{xcb_get_property_reply(
        C(), xcb_get_property(C(), 0, Window(), pairs, XCB_GET_PROPERTY_TYPE_ANY, 0, WholeValue),
        nullptr)};
    After.clear();
    if (value && value->format == 32) {
        const auto *got = static_cast<const xcb_atom_t *>(xcb_get_property_value(value.get()));
        After.assign(got, got + value->value_len);
    }
    return reply;
}

TDragSource::TDragSource(const QStringList &Types, TAnswers Answers)
    : TTestOwner(Types, std::move(Answers), QStringLiteral("XdndSelection"), TNotYet{})
{
    std::vector<xcb_atom_t> atoms;
    for (const QString &type : Types)
        atoms.push_back(Atom(type.toLatin1().constData()));
    xcb_change_property(C(), XCB_PROP_MODE_REPLACE, Window(), Atom("XdndTypeList"), XCB_ATOM_ATOM,
                        32, std::uint32_t(atoms.size()), atoms.data());
    xcb_flush(C());
    Start();
}

TDragSource::~TDragSource()
{
    Stop();
}

void TDragSource::Send(const char *Message, std::uint32_t Second, std::uint32_t Third,
                       std::uint32_t Fourth, std::uint32_t Fifth)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target_;
    event.type = Atom(Message);
    event.data.data32[0] = Window();
    event.data.data32[1] = Second;
    event.data.data32[2] = Third;
    event.data.data32[3] = Fourth;
    event.data.data32[4] = Fifth;
    xcb_send_event(C(), 0, target_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(C());
}

void TDragSource::Drag(xcb_window_t Target, QPoint Root)
{
    target_ = Target;
    root_ = Root;
    // Version 5, the types in the source's list.
    Send("XdndEnter", (5u << 24) | 1u, 0);
    Send("XdndPosition", 0, (std::uint32_t(Root.x()) << 16) | std::uint32_t(Root.y()),
         XCB_CURRENT_TIME, Atom("XdndActionCopy"));
}

QString TDragSource::Action() const
{
    return action_ == XCB_NONE ? QString() : NameOf(action_);
}

void TDragSource::Handle(const xcb_generic_event_t &Event)
{
    if ((Event.response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        TTestOwner::Handle(Event);
        return;
    }
    const auto &message = reinterpret_cast<const xcb_client_message_event_t &>(Event);
    if (message.type == Atom("XdndStatus") && !dropped_) {
        accepted_ = (message.data.data32[1] & 1) != 0;
        if (!accepted_) {
            Send("XdndLeave", 0, 0);
            ended_ = true;
            return;
        }
        dropped_ = true;
        Send("XdndDrop", 0, XCB_CURRENT_TIME);
    } else if (message.type == Atom("XdndFinished")) {
        dropTaken_ = (message.data.data32[1] & 1) != 0;
        action_ = message.data.data32[2];
        ended_ = true;
    }
}
