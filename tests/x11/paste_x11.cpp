#include "XPeers.h"
#include "XServer.h"

#include "support/ErrorBoxReader.h"
#include "support/FailingAllocation.h"
#include "support/FormFixture.h"
#include "support/OpenDialogDriver.h"
#include "support/TextBoxes.h"

#include "core/TextBuffer.h"
#include "textbox/TextLoader.h"
#include "textbox/TextPaste.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ThreadJob.h"
#include "xselection/XSelections.h"

#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

// Pastes of what other programs on the display offer, read over the program's own X connection.

namespace {

using namespace std::chrono_literals;

std::string Bytes(const TTextView &view)
{
    return view.Text().Bytes(0, view.Text().Size());
}

std::string BoxBytesOf(const QByteArray &utf8)
{
    return BoxBytes(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// Two big texts the same, or where they first differ.
testing::AssertionResult Same(const std::string &text, const std::string &expected)
{
    if (text == expected)
        return testing::AssertionSuccess();
    const auto differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << text.size() << " bytes, not " << expected.size()
                                       << ", differing from byte " << differ.first - text.begin();
}

// A text far bigger than one piece of an incremental transfer, of 13-byte runs, so that the
// pieces' edges fall at every place in a run: inside a CR LF and inside a character's bytes too.
const QByteArray &BigText()
{
    static const QByteArray text =
        QByteArray("ab\r\n\xE4\xB8\xAD\xE6\x96\x87\r\nx").repeated(1 << 20);
    return text;
}

// Where each piece of an incremental read began, as the reading thread saw it.
class TPieceEdges
{
public:
    TPieceEdges()
    {
        XOptions().BeforePiece = [this](std::uint64_t read) {
            const std::lock_guard lock(mutex_);
            edges_.push_back(read);
        };
    }
    ~TPieceEdges() { XOptions().BeforePiece = nullptr; }

    std::vector<std::uint64_t> Edges() const
    {
        const std::lock_guard lock(mutex_);
        return edges_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> edges_;
};

// An owner of the clipboard on a connection of the test's own that lists UTF8_STRING among its
// targets, as a broken program would, and then refuses it or never answers.
class TBrokenOwner
{
public:
    enum class TWay
    {
        Refuses,
        NeverAnswers
    };

    explicit TBrokenOwner(TWay way) : way_(way), c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = Atom("CLIPBOARD");
        targets_ = Atom("TARGETS");
        utf8_ = Atom("UTF8_STRING");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TBrokenOwner()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(c_);
    }
    TBrokenOwner(const TBrokenOwner &) = delete;
    TBrokenOwner &operator=(const TBrokenOwner &) = delete;

    bool Owns() const { return XclipTargets() == QStringList{"TARGETS", "UTF8_STRING"}; }

private:
    xcb_atom_t Atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }

    void Serve()
    {
        while (!stop_) {
            xcb_generic_event_t *event = xcb_poll_for_event(c_);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
                poll(&fd, 1, 20);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST)
                Answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
            free(event);
        }
    }

    void Answer(const xcb_selection_request_event_t &request)
    {
        xcb_selection_notify_event_t told{};
        told.response_type = XCB_SELECTION_NOTIFY;
        told.time = request.time;
        told.requestor = request.requestor;
        told.selection = request.selection;
        told.target = request.target;
        told.property = XCB_NONE;
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, utf8_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, 2, offered);
            told.property = request.property;
        } else if (way_ == TWay::NeverAnswers) {
            return;
        }
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&told));
        xcb_flush(c_);
    }

    TWay way_;
    xcb_connection_t *c_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t utf8_ = XCB_NONE;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Lets go of what the toolkit holds as the selections: asked for their targets while this thread
// waits for xclip to take them over, it could not answer.
void LetGoOfSelections()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
}

// Leaves the clipboard with no owner at all.
void NoOwner()
{
    {
        const TXclipOffer offer("gone");
        ASSERT_TRUE(offer.WaitOffered());
    }
    ASSERT_TRUE(XclipTargets().isEmpty());
}

class PasteX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        LetGoOfSelections();
        view_ = std::make_unique<TTextView>();
        stock_ = OldEditor();
        for (QWidget *box :
             {static_cast<QWidget *>(view_.get()), static_cast<QWidget *>(stock_.get())}) {
            box->setGeometry(100, 100, 185, 89);
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        }
    }

    void TearDown() override
    {
        // A paste's thread may still be ending, with the test's hooks.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningJobs() == 0; }));
        XOptions() = {};
        PasteOptions() = {};
        LoadOptions().ProgressDelay = TLoadOptions::DefaultProgressDelay;
    }

    // Ctrl+V into the box, and the same into the toolkit's text edit.
    void PasteIntoBoth()
    {
        QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
        stock_->paste();
    }

    std::unique_ptr<TTextView> view_;
    std::unique_ptr<QPlainTextEdit> stock_;
};

struct TOfferCase
{
    const char *Name;
    QByteArray Bytes;
    QString Target;
    QString Expected; // what the text holds after the paste
};

class PastedOfferTest : public PasteX11Test, public testing::WithParamInterface<TOfferCase>
{
};

// Another program's offer goes in as the toolkit's text edit takes it: UTF-8 under either name
// that says so, and STRING as Latin-1; each break CR LF.
TEST_P(PastedOfferTest, GoesInAsTheStockEditorTakesIt)
{
    const TOfferCase &offered = GetParam();
    const TXclipOffer offer(offered.Bytes, offered.Target);
    ASSERT_TRUE(offer.WaitOffered());
    SetText(view_.get(), QStringLiteral("[]"));
    SetText(stock_.get(), QStringLiteral("[]"));
    view_->SetSelection(1, 1);
    QTextCursor cursor = stock_->textCursor();
    cursor.setPosition(1);
    stock_->setTextCursor(cursor);
    PasteIntoBoth();
    const QString expected = "[" + offered.Expected + "]";
    EXPECT_EQ(view_->PlainText(), expected);
    EXPECT_EQ(Bytes(*view_), BoxBytes(expected));
    // The toolkit's clipboard does not take that name from another program.
    if (offered.Target != "text/plain;charset=utf-8") {
        EXPECT_EQ(stock_->toPlainText(), expected);
    }
    EXPECT_EQ(view_->CaretPosition(), std::int64_t(BoxBytes(expected).size() - 1));
    view_->Undo();
    EXPECT_EQ(Bytes(*view_), "[]");
}

INSTANTIATE_TEST_SUITE_P(
    Offers, PastedOfferTest,
    testing::Values(
        TOfferCase{"Utf8", "one\r\ntwo\nthree\r\xE4\xB8\xAD\xF0\x9F\x98\x80 end", "UTF8_STRING",
                   QString::fromUtf8("one\ntwo\nthree\n\xE4\xB8\xAD\xF0\x9F\x98\x80 end")},
        TOfferCase{"Utf8Named", "caf\xC3\xA9\nnext", "text/plain;charset=utf-8",
                   QString::fromUtf8("caf\xC3\xA9\nnext")},
        TOfferCase{"Latin1", "caf\xE9 \xB5\xFF\r\nnext", "STRING",
                   QString::fromUtf8("caf\xC3\xA9 \xC2\xB5\xC3\xBF\nnext")},
        TOfferCase{"NotUtf8", "a\xFF\xC3 b", "UTF8_STRING",
                   QString::fromUtf8("a\xEF\xBF\xBD\xEF\xBF\xBD b")}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

// A text big enough to come in pieces goes in byte for byte, each break CR LF, wherever the
// pieces' edges fell; from the clipboard, and from the primary selection where a middle click
// puts it.
TEST_F(PasteX11Test, ABigOfferGoesInWhateverItsPiecesCut)
{
    for (const QString selection : {"clipboard", "primary"}) {
        const bool clipboard = selection == "clipboard";
        SetText(view_.get(), QStringLiteral("before after"));
        // A selection made here would be the primary one: the middle click pastes at a point.
        if (clipboard)
            view_->SetSelection(6, 7);
        else
            LetGoOfSelections();
        const TXclipOffer offer(BigText(), "UTF8_STRING", selection);
        ASSERT_TRUE(offer.WaitOffered());
        const TPieceEdges pieces;
        const std::string expected =
            "before" + BoxBytesOf(BigText()) + (clipboard ? "after" : " after");
        if (clipboard) {
            QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
        } else {
            const QPoint at = view_->CharacterRect(6).topLeft() + QPoint(1, 2);
            ASSERT_EQ(view_->PositionAtPoint(at), 6);
            QTest::mouseClick(view_.get(), Qt::MiddleButton, {}, at);
        }
        EXPECT_TRUE(Same(Bytes(*view_), expected)) << selection.toStdString();
        EXPECT_EQ(view_->CaretPosition(), std::int64_t(6 + BoxBytesOf(BigText()).size()));
        const std::vector<std::uint64_t> edges = pieces.Edges();
        ASSERT_GT(edges.size(), 3u);
        const auto inside = [&](auto test) {
            return std::any_of(edges.begin(), edges.end(), [&](std::uint64_t at) {
                return at > 0 && at < std::uint64_t(BigText().size()) && test(qsizetype(at));
            });
        };
        EXPECT_TRUE(inside(
            [](qsizetype at) { return BigText()[at - 1] == '\r' && BigText()[at] == '\n'; }));
        EXPECT_TRUE(inside([](qsizetype at) { return (BigText()[at] & 0xC0) == 0x80; }));
        view_->Undo();
        EXPECT_EQ(Bytes(*view_), "before after");
    }
}

// The context menu offers to paste whenever another program holds the clipboard, without asking
// that program what it offers: an owner that never answers would hold the window until the
// toolkit gave up on it. With no owner, there is nothing to paste.
TEST_F(PasteX11Test, TheMenuOffersToPasteWithoutAskingTheOwner)
{
    {
        TTestOwner owner({"TARGETS", "UTF8_STRING"},
                         [](const QString &) { return TOwnerAnswer{}; });
        owner.AnswerTargets(TOwnerAnswer::TWay::Silent);
        ASSERT_TRUE(owner.Owns());
        EXPECT_TRUE(MenuOffersToPaste(view_.get()));
        EXPECT_EQ(owner.Asked("TARGETS"), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([] {
        return !QGuiApplication::clipboard()->ownsClipboard() &&
               !QGuiApplication::clipboard()->mimeData()->hasText();
    }));
    EXPECT_FALSE(MenuOffersToPaste(view_.get()));
    EXPECT_FALSE(MenuOffersToPaste(stock_.get()));
}

// Running out of memory while another program's text is taken says so, and leaves the box as
// it was.
TEST_F(PasteX11Test, RunningOutOfMemoryInTheReadSaysSo)
{
    SetText(view_.get(), QStringLiteral("[]"));
    view_->SetSelection(1, 1);
    TOwnerAnswer pieces;
    pieces.Way = TOwnerAnswer::TWay::Incremental;
    pieces.Pieces = {QByteArray(64, '\xE9'), "s"}; // past a short string's own room
    const TTestOwner owner({"TARGETS", "STRING"}, [pieces](const QString &) { return pieces; });
    ASSERT_TRUE(owner.Owns());
    // On the selections' thread, as the first piece is taken.
    XOptions().BeforePiece = [](std::uint64_t) { FailAllocation(0); };
    QString shown;
    WhenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }));
    XOptions() = {};
    EXPECT_EQ(shown, QStringLiteral("Out of memory."));
    EXPECT_EQ(Bytes(*view_), "[]");
    EXPECT_FALSE(view_->Control().CanUndo());
}

// An owner that will not say what it offers is asked for the name every owner of text knows.
TEST_F(PasteX11Test, AnOwnerThatWillNotSayWhatItOffersIsAskedForUtf8)
{
    const QString chinese = QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87");
    TTestOwner owner({"UTF8_STRING"}, [&chinese](const QString &) {
        TOwnerAnswer answer;
        answer.Bytes = chinese.toUtf8();
        return answer;
    });
    owner.AnswerTargets(TOwnerAnswer::TWay::Refuse);
    ASSERT_TRUE(owner.Owns());
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view_->PlainText(), chinese);
    EXPECT_EQ(owner.Asked("TARGETS"), 1);
}

// A middle click pastes the primary selection where it is clicked, whoever holds it: the box
// itself, another widget of the program, or another program; the box's own selection is left as
// it was, as the primary selection's owner still offers it.
TEST_F(PasteX11Test, AMiddleClickPastesWhereItIsClicked)
{
    for (const char *holder : {"box", "widget", "program"}) {
        SCOPED_TRACE(holder);
        LetGoOfSelections();
        SetText(view_.get(), QStringLiteral("one two three"));
        std::optional<TXclipOffer> offer;
        QString pasted = QStringLiteral("one");
        if (std::string(holder) == "box") {
            view_->SetSelection(0, 3);
            QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(1, 1));
        } else if (std::string(holder) == "widget") {
            // As a line edit of the program puts its selection there.
            QGuiApplication::clipboard()->setText(QStringLiteral("xyz"), QClipboard::Selection);
            pasted = QStringLiteral("xyz");
            ASSERT_TRUE(QGuiApplication::clipboard()->ownsSelection());
        } else {
            offer.emplace("abc", "UTF8_STRING", "primary");
            ASSERT_TRUE(offer->WaitOffered());
            pasted = QStringLiteral("abc");
        }
        const QPoint at = view_->CharacterRect(7).topLeft() + QPoint(1, 2);
        ASSERT_EQ(view_->PositionAtPoint(at), 7);
        QTest::mouseClick(view_.get(), Qt::MiddleButton, {}, at);
        EXPECT_EQ(view_->PlainText(), "one two" + pasted + " three");
        EXPECT_EQ(view_->CaretPosition(), 7 + pasted.size());
    }
}

// How the reader itself tells each way an owner fails, or gives its text.
TEST_F(PasteX11Test, TheReaderTellsHowEachReadEnded)
{
    const auto read = [](std::string *bytes = nullptr) {
        return TXSelections::Shared()
            ->Read(TXSelection::Clipboard, {nullptr,
                                            [bytes](std::string_view piece) {
                                                if (bytes)
                                                    bytes->append(piece);
                                                return true;
                                            }})
            ->Wait();
    };
    {
        const TXclipOffer offer("\xE4\xB8\xAD\r\n");
        ASSERT_TRUE(offer.WaitOffered());
        std::string bytes;
        EXPECT_EQ(read(&bytes), TXReadEnd::Read);
        EXPECT_EQ(bytes, "\xE4\xB8\xAD\r\n");
    }
    NoOwner();
    EXPECT_EQ(read(), TXReadEnd::NoOwner);
    {
        const TXclipOffer offer("\x89PNG", "image/png");
        ASSERT_TRUE(offer.WaitOffered());
        EXPECT_EQ(read(), TXReadEnd::NoText);
    }
    {
        const TBrokenOwner owner(TBrokenOwner::TWay::Refuses);
        ASSERT_TRUE(owner.Owns());
        EXPECT_EQ(read(), TXReadEnd::Refused);
    }
    {
        XOptions().ReadTimeout = 200ms;
        const TBrokenOwner owner(TBrokenOwner::TWay::NeverAnswers);
        ASSERT_TRUE(owner.Owns());
        EXPECT_EQ(read(), TXReadEnd::TimedOut);
    }
    {
        // Told as soon as the owner's window goes, long before the owner would be given up on:
        // right after the header of a big text, or in its middle.
        XOptions().ReadTimeout = 60s;
        TOwnerAnswer dies;
        dies.Way = TOwnerAnswer::TWay::DieAfterIncr;
        const TTestOwner owner({"TARGETS", "UTF8_STRING"},
                               [dies](const QString &) { return dies; });
        ASSERT_TRUE(owner.Owns());
        EXPECT_EQ(read(), TXReadEnd::OwnerGone);
    }
    {
        std::optional<TXclipOffer> offer(std::in_place, BigText());
        ASSERT_TRUE(offer->WaitOffered());
        XOptions().BeforePiece = [&offer](std::uint64_t taken) {
            if (taken > 0 && offer)
                offer.reset();
        };
        EXPECT_EQ(read(), TXReadEnd::OwnerGone);
    }
}

// Nothing to paste, whoever fails to give it: no owner, an owner refusing the text it listed, an
// owner that never answers, an owner gone in the middle. The box stays as it was, as the
// toolkit's text edit does, and the next paste works.
TEST_F(PasteX11Test, NoTextLeavesTheBoxAsItWas)
{
    const QString text = QStringLiteral("kept as it was");
    const auto check = [&](const char *why, bool stockToo) {
        SetText(view_.get(), text);
        view_->SetSelection(5, 7);
        SetText(stock_.get(), text);
        QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(view_->PlainText(), text) << why;
        EXPECT_EQ(view_->AnchorPosition(), 5) << why;
        EXPECT_EQ(view_->CaretPosition(), 7) << why;
        EXPECT_FALSE(view_->Control().CanUndo()) << why;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << why;
        if (stockToo) {
            stock_->paste();
            EXPECT_EQ(stock_->toPlainText(), text) << why;
        }
    };
    NoOwner();
    // The toolkit's text edit crashes on a paste with no owner at all.
    check("no owner", false);
    {
        const TBrokenOwner owner(TBrokenOwner::TWay::Refuses);
        ASSERT_TRUE(owner.Owns());
        check("refused", true);
    }
    {
        TOwnerAnswer empty;
        const TTestOwner owner({"TARGETS", "UTF8_STRING"},
                               [empty](const QString &) { return empty; });
        ASSERT_TRUE(owner.Owns());
        check("empty", false);
    }
    {
        XOptions().ReadTimeout = 200ms;
        const TBrokenOwner owner(TBrokenOwner::TWay::NeverAnswers);
        ASSERT_TRUE(owner.Owns());
        check("never answers", false);
        XOptions().ReadTimeout = TXOptions::DefaultTimeout;
    }
    {
        std::optional<TXclipOffer> offer(std::in_place, BigText());
        ASSERT_TRUE(offer->WaitOffered());
        XOptions().BeforePiece = [&offer](std::uint64_t taken) {
            if (taken > 0 && offer)
                offer.reset();
        };
        check("owner gone", false);
        XOptions().BeforePiece = nullptr;
    }
    const TXclipOffer offer("pasted");
    ASSERT_TRUE(offer.WaitOffered());
    SetText(view_.get(), text);
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view_->PlainText(), "pasted" + text);
}

// Cancel in the progress window stops the read at once and leaves the box as it was, the window
// having taken no key meanwhile; the next paste then works over the same connection.
TEST_F(PasteX11Test, CancelStopsTheReadAndTheNextPasteWorks)
{
    SetText(view_.get(), QStringLiteral("before after"));
    view_->SetSelection(6, 7);
    LoadOptions().ProgressDelay = 0ms;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> pieces = 0;
    XOptions().BeforePiece = [&pieces, released](std::uint64_t) {
        if (pieces++ == 1)
            released.wait();
    };
    {
        const TXclipOffer offer(BigText());
        ASSERT_TRUE(offer.WaitOffered());
        std::string meanwhile;
        QString title;
        WhenModalOpens([&](QWidget *modal) {
            auto *dialog = qobject_cast<TProgressDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            // Cancelled while the read is held at its second piece.
            EXPECT_TRUE(QTest::qWaitFor([&pieces] { return pieces >= 2; }));
            QTest::keyClick(view_.get(), Qt::Key_X);
            meanwhile = Bytes(*view_);
            dialog->findChild<QPushButton *>("cancel")->click();
            release.set_value();
        });
        QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(title, QStringLiteral("Pasting"));
        EXPECT_EQ(meanwhile, "before after");
    }
    EXPECT_EQ(Bytes(*view_), "before after");
    EXPECT_EQ(view_->AnchorPosition(), 6);
    EXPECT_EQ(view_->CaretPosition(), 7);
    EXPECT_FALSE(view_->Control().CanUndo());
    EXPECT_GE(pieces, 2);
    EXPECT_LT(pieces, 6);

    XOptions() = {};
    const TXclipOffer offer("\xE4\xB8\xAD\n");
    ASSERT_TRUE(offer.WaitOffered());
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Bytes(*view_), "before\xE4\xB8\xAD\r\nafter");
}

// Cancel ends the read of an owner that would send for ever at once: nothing is kept running
// for it.
TEST_F(PasteX11Test, CancelEndsAnEndlessRead)
{
    SetText(view_.get(), QStringLiteral("kept"));
    LoadOptions().ProgressDelay = 0ms;
    TOwnerAnswer endless;
    endless.Way = TOwnerAnswer::TWay::Incremental;
    endless.Pieces = {QByteArray(64 << 10, 'x')};
    endless.Endless = true;
    const TTestOwner owner({"TARGETS", "UTF8_STRING"},
                           [endless](const QString &) { return endless; });
    ASSERT_TRUE(owner.Owns());
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return owner.PiecesSent() > 2; }));
        dialog->findChild<QPushButton *>("cancel")->click();
    });
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view_->PlainText(), QStringLiteral("kept"));
    // The paste's thread ends with the read.
    EXPECT_TRUE(QTest::qWaitFor([] { return RunningJobs() == 0; }));
}

class PasteX11OutOfMemoryTest : public FormTest
{
protected:
    void TearDown() override
    {
        // A paste's thread may still be ending, with the test's hooks.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningJobs() == 0; }));
        XOptions() = {};
        PasteOptions() = {};
        FormTest::TearDown();
        LetGoOfSelections();
    }
};

// A big paste that runs out of memory as it is made says so and leaves the box as it was; then a
// small paste from another program and a load both work.
TEST_F(PasteX11OutOfMemoryTest, LeavesAllAsItWasAndTheClipboardWorking)
{
    TTextView *memo = Memo();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("typed"));
    const std::string before = Bytes(*memo);
    std::atomic<bool> failed = false;
    // The bytes read are made into the paste's on a thread of its own, once they are all there.
    PasteOptions().BeforeMaking = [] { FailAllocation(0); };
    PasteOptions().AfterMaking = [&failed] { failed = StopFailingAllocations(); };
    QString shown;
    {
        const TXclipOffer offer(BigText());
        ASSERT_TRUE(offer.WaitOffered());
        WhenModalOpens([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    }
    XOptions() = {};
    PasteOptions() = {};
    EXPECT_TRUE(failed);
    EXPECT_EQ(shown, QStringLiteral("Out of memory."));
    EXPECT_TRUE(Same(Bytes(*memo), before));
    EXPECT_EQ(memo->CaretPosition(), 5);

    {
        const TXclipOffer offer(" and pasted");
        ASSERT_TRUE(offer.WaitOffered());
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(Bytes(*memo), "typed and pasted");

    OpenThroughTheDialog("the file\n");
    EXPECT_EQ(Bytes(*memo), "the file\r\n");
}

// An owner of the test's own and what a paste from it does: the box holding "[" and "]" with the
// caret between, and its capacity, if set, the room for Room bytes more.
struct THostileCase
{
    const char *Name;
    QStringList Targets;
    TTestOwner::TAnswers Answers;
    QString Pasted;           // what goes in between; none when the box stays as it was
    QString Message;          // the error box's, if any
    std::int64_t Room = -1;   // none: the box's own capacity
    int MostPieces = 1 << 30; // the most pieces of an incremental transfer sent
};

void PrintTo(const THostileCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class HostileOwnerTest : public PasteX11Test, public testing::WithParamInterface<THostileCase>
{
};

// The windows at the top of the display, as another program sees them.
int TopWindows(xcb_connection_t *C)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(C, xcb_query_tree(C, root), nullptr);
    const int count = tree ? xcb_query_tree_children_length(tree) : -1;
    free(tree);
    return count;
}

TEST_P(HostileOwnerTest, PastesOnlyWhatItShould)
{
    const THostileCase &c = GetParam();
    XOptions().ReadTimeout = 2s;
    const TTestOwner owner(c.Targets, c.Answers);
    ASSERT_TRUE(owner.Owns());
    SetText(view_.get(), QStringLiteral("[]"));
    view_->SetSelection(1, 1);
    if (c.Room >= 0)
        view_->SetCapacity(2 + c.Room);
    const std::size_t held = TTextBuffer::HeldBytes();
    const TErrorBoxReader errors;
    // As the window's event loop calls the box, so that its error box shows.
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !c.Message.isEmpty() == !errors.Shown().isEmpty(); }, 3000));
    EXPECT_EQ(errors.Shown(), c.Message);
    if (c.Pasted.isNull()) {
        EXPECT_EQ(Bytes(*view_), "[]");
        EXPECT_FALSE(view_->Control().CanUndo());
        EXPECT_EQ(view_->CaretPosition(), 1);
    } else {
        EXPECT_TRUE(Same(Bytes(*view_), BoxBytes("[" + c.Pasted + "]")));
    }
    EXPECT_LE(owner.PiecesSent(), c.MostPieces);
    // Nothing of what was read is held after it, nor the window it was read into: a second
    // read leaves as many windows as the first, whose read made those the toolkit keeps.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TTextBuffer::HeldBytes() <= held; }));
    if (c.Message.isEmpty()) {
        const int windows = TopWindows(owner.C());
        QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return TopWindows(owner.C()) == windows; }))
            << TopWindows(owner.C()) << " windows, " << windows << " before";
    }
}

TOwnerAnswer Incremental(std::uint32_t announced, std::vector<QByteArray> pieces,
                         bool endless = false, std::optional<QString> type = std::nullopt)
{
    TOwnerAnswer answer;
    answer.Way = TOwnerAnswer::TWay::Incremental;
    answer.Type = std::move(type);
    answer.Announced = announced;
    answer.Pieces = std::move(pieces);
    answer.Endless = endless;
    return answer;
}

const QString Chinese = QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87");
const QByteArray MiB(1 << 20, 'x');
// A mebibyte of U+2028 that goes in as two thirds of it, a CR LF each.
const QByteArray SeparatorsMiB = QByteArray("\xE2\x80\xA8").repeated((1 << 20) / 3);
const QString Message = QStringLiteral("Text exceeds memo capacity.");

THostileCase Row(const char *name, TTestOwner::TAnswers answers, QString pasted = {},
                 QString message = {}, std::int64_t room = -1, int mostPieces = 1 << 30,
                 QStringList targets = {"TARGETS", "UTF8_STRING"})
{
    return {name, std::move(targets), std::move(answers), std::move(pasted), std::move(message),
            room, mostPieces};
}

TOwnerAnswer Latin1OrUtf8(const QString &target)
{
    return target == "STRING" ? Data("??") : Data(Chinese.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(
    Owners, HostileOwnerTest,
    testing::Values(
        // UTF-8, however late the owner lists it, rather than Latin-1, which has no Chinese.
        Row("Utf8BeforeLatin1", Latin1OrUtf8, Chinese, {}, -1, 0,
            {"TARGETS", "STRING", "UTF8_STRING"}),
        Row("Utf8NamedBeforeLatin1", Latin1OrUtf8, Chinese, {}, -1, 0,
            {"TARGETS", "STRING", "text/plain;charset=utf-8"}),
        // Only format 8 data of the type asked for is text: not atoms, not 16-bit units, not
        // another text's type.
        Row("AtomsForText",
            [](const QString &) {
                return Data(QByteArray("\1\0\0\0\2\0\0\0\3\0\0\0", 12), "ATOM", 32);
            }),
        Row("SixteenBitUnits",
            [](const QString &) { return Data(QByteArray("a\0b\0", 4), std::nullopt, 16); }),
        Row("AnotherTextsType", [](const QString &) { return Data("caf\xE9", "STRING"); }),
        Row("PiecesOfAnotherType",
            [](const QString &) {
                return Incremental(4, {"ab", "cd"}, false, "ATOM");
            }),
        Row(
            "ItsPieces",
            [](const QString &) {
                return Incremental(4, {"ab", "cd"});
            },
            "abcd"),
        // Told of the transfer twice: the second notify, in the middle of it, is no value.
        Row(
            "ItsPiecesToldTwice",
            [](const QString &) {
                TOwnerAnswer answer = Incremental(4, {"ab", "cd"});
                answer.ToldTwice = true;
                return answer;
            },
            "abcd"),
        // A header not of 32 bits tells no size, however big its bytes would make it.
        Row(
            "ItsPiecesAfterAHeaderOfBytes",
            [](const QString &) {
                TOwnerAnswer answer = Incremental(0, {"ab", "cd"});
                answer.Header = QByteArray(4, '\xFF');
                return answer;
            },
            "abcd"),
        // Owners of older programs name their text TEXT, in the type its bytes are in, or
        // text/plain as UTF-8: read here as any other, never by the toolkit on the window's
        // thread (an endless one would hold the window for ever); a name not read here pastes
        // nothing.
        Row("TextAsLatin1", [](const QString &) { return Data("caf\xE9", "STRING"); },
            QString::fromUtf8("caf\xC3\xA9"), {}, -1, 1 << 30, {"TARGETS", "TEXT"}),
        Row("TextAsUtf8", [](const QString &) { return Data(Chinese.toUtf8(), "UTF8_STRING"); },
            Chinese, {}, -1, 1 << 30, {"TARGETS", "TEXT"}),
        Row("TextOfNoKnownType", [](const QString &) { return Data("x", "COMPOUND_TEXT"); }, {}, {},
            -1, 1 << 30, {"TARGETS", "TEXT"}),
        Row("EndlessTextPastTheCapacity",
            [](const QString &) { return Incremental(0, {MiB}, true, "STRING"); }, {}, Message,
            4 << 20, 6, {"TARGETS", "TEXT"}),
        Row("PlainText", [](const QString &) { return Data(Chinese.toUtf8()); }, Chinese, {}, -1,
            1 << 30, {"TARGETS", "text/plain"}),
        Row("EndlessPlainTextPastTheCapacity",
            [](const QString &) { return Incremental(0, {MiB}, true); }, {}, Message, 4 << 20, 6,
            {"TARGETS", "text/plain"}),
        Row("OnlyCompoundText", [](const QString &) { return Data("x"); }, {}, {}, -1, 1 << 30,
            {"TARGETS", "COMPOUND_TEXT"}),
        // Past the capacity: refused as soon as it is known that it cannot fit, at once where
        // the owner says so, and no sooner; the text as it was, nothing held.
        Row(
            "AnnouncedPastTheCapacity",
            [](const QString &) { return Incremental(3u << 30, {MiB}, true); }, {}, Message, -1, 0),
        Row(
            "EndlessPastTheCapacity", [](const QString &) { return Incremental(0, {MiB}, true); },
            {}, Message, 4 << 20, 6),
        Row(
            "FillsTheCapacity",
            [](const QString &) {
                return Incremental(3 << 20, {MiB, MiB, MiB});
            },
            QString::fromLatin1(MiB.repeated(3)), {}, 3 << 20),
        Row(
            "SeparatorsThatFitAsBreaks",
            [](const QString &) {
                return Incremental(3 * std::uint32_t(SeparatorsMiB.size()),
                                   {SeparatorsMiB, SeparatorsMiB, SeparatorsMiB});
            },
            QString::fromUtf8(SeparatorsMiB.repeated(3)), {}, 2 * 3 * ((1 << 20) / 3)),
        Row(
            "OneBytePastTheCapacity",
            [](const QString &) {
                return Incremental(3 << 20, {MiB, MiB, MiB, "y"});
            },
            {}, Message, 3 << 20)),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

} // namespace
