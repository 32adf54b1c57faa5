// A copy as other programs on the display read it: a small one served by the toolkit's
// clipboard, a big one by the program's own thread over its own X connection.

#include "XPeers.h"
#include "XServer.h"
#include "core/PieceTable.h"
#include "support/AddressSpace.h"
#include "support/ErrorBoxReader.h"
#include "support/FormFixture.h"
#include "support/TextBoxes.h"
#include "textbox/TextClipboard.h"
#include "textbox/TextMime.h"
#include "textbox/TextView.h"
#include "xselection/XSelections.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// xclip reading the selection while this thread goes on serving the toolkit's clipboard, as
// the window's thread does.
class TReader
{
public:
    explicit TReader(const QString &Target = "UTF8_STRING", const QString &Selection = "clipboard")
    {
        xclip_.start("xclip", {"-selection", Selection, "-o", "-t", Target});
        xclip_.waitForStarted();
    }
    ~TReader()
    {
        if (xclip_.state() != QProcess::NotRunning) {
            xclip_.kill();
            xclip_.waitForFinished();
        }
    }
    TReader(const TReader &) = delete;
    TReader &operator=(const TReader &) = delete;

    qint64 Pid() const { return xclip_.processId(); }

    // What it read, once it ended; nothing when it failed.
    std::optional<QByteArray> Result()
    {
        QElapsedTimer clock;
        clock.start();
        while (xclip_.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            xclip_.waitForFinished(1);
        }
        if (xclip_.state() != QProcess::NotRunning || xclip_.exitStatus() != QProcess::NormalExit ||
            xclip_.exitCode() != 0)
            return std::nullopt;
        return xclip_.readAllStandardOutput();
    }

private:
    QProcess xclip_;
};

std::optional<QByteArray> Read(const QString &Target = "UTF8_STRING",
                               const QString &Selection = "clipboard")
{
    return TReader(Target, Selection).Result();
}

QStringList Targets(const QString &Selection = "clipboard")
{
    return QString::fromUtf8(Read("TARGETS", Selection).value_or(""))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Numbered lines of code page 950 Chinese, and what a copy of them hands out: UTF-8, each line
// break one LF, as the toolkit's text edit gives them too.
struct TText
{
    TPieceTable Table;
    QByteArray Utf8;
};

TText Cp950Lines(std::size_t Size)
{
    std::string bytes;
    QByteArray utf8;
    for (int i = 0; bytes.size() < Size; ++i) {
        const std::string number = std::to_string(i);
        bytes += "\xa4\xe5\xa6\x72 " + number + "\r\n"; // 文字
        utf8 += "\xe6\x96\x87\xe5\xad\x97 " + QByteArray::fromStdString(number) + '\n';
    }
    return {TPieceTable(std::move(bytes), TTextEncoding::CodePage950), utf8};
}

// Waits, serving the window's events, until Done holds; false after some seconds.
template <class TDone> bool Until(TDone &&Done, int TimeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < TimeoutMs)
        QTest::qWait(5);
    return Done();
}

QByteArray Latin1Of(const QByteArray &Utf8)
{
    return QString::fromUtf8(Utf8).toLatin1();
}

class CopyX11 : public testing::Test
{
protected:
    void CopyAll(const TPieceTable &Text)
    {
        view_->SetText(Text);
        view_->SelectAll();
        QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    }

    std::unique_ptr<TTextView> view_ = std::make_unique<TTextView>();
};

// Another program reads exactly what was copied, under every name a copy is offered by, and
// the same names whether the toolkit serves it (small) or the program's own thread (big);
// the toolkit holds only the small one.
TEST_F(CopyX11, AnotherProgramReadsExactlyTheCopiedText)
{
    auto *stock = new QMimeData;
    stock->setText(QStringLiteral("stock"));
    QGuiApplication::clipboard()->setMimeData(stock);
    const QStringList stockTargets = Targets();
    ASSERT_FALSE(stockTargets.isEmpty());

    const TText small = Cp950Lines(2000);
    CopyAll(small.Table);
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    const QStringList smallTargets = Targets();
    for (const QString &target : stockTargets)
        EXPECT_TRUE(smallTargets.contains(target)) << target.toStdString();

    const TText big = Cp950Lines(6 << 20);
    CopyAll(big.Table);
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
    EXPECT_EQ(Targets(), smallTargets);
    EXPECT_EQ(Targets("primary"), smallTargets);

    const struct
    {
        const char *target;
        bool latin1;
    } names[] = {{"UTF8_STRING", false},
                 {"text/plain", false},
                 {"text/plain;charset=utf-8", false},
                 {"STRING", true},
                 {"TEXT", true}};
    for (const auto &name : names) {
        SCOPED_TRACE(name.target);
        EXPECT_EQ(Read(name.target), name.latin1 ? Latin1Of(big.Utf8) : big.Utf8);
        EXPECT_EQ(Read(name.target, "primary"), name.latin1 ? Latin1Of(big.Utf8) : big.Utf8);
    }
    // and a small copy after it goes through the toolkit again
    CopyAll(small.Table);
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    for (const auto &name : names)
        EXPECT_EQ(Read(name.target), name.latin1 ? Latin1Of(small.Utf8) : small.Utf8)
            << name.target;
}

// Several readers at once each get the whole text, however their reads interleave.
TEST_F(CopyX11, ReadersAtOnceEachGetTheWholeText)
{
    const TText big = Cp950Lines(12 << 20);
    CopyAll(big.Table);
    std::vector<std::unique_ptr<TReader>> readers;
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "UTF8_STRING"})
        readers.push_back(std::make_unique<TReader>(target));
    EXPECT_EQ(readers[0]->Result(), big.Utf8);
    EXPECT_EQ(readers[1]->Result(), big.Utf8);
    EXPECT_EQ(readers[2]->Result(), Latin1Of(big.Utf8));
    EXPECT_EQ(readers[3]->Result(), big.Utf8);
}

// A read right after Ctrl+C, while the copy is still being made, gets all of it; a text of one
// long line, with no break to end a piece at, too.
TEST_F(CopyX11, AReadRightAfterTheCopyGetsAllOfIt)
{
    const TText lines = Cp950Lines(48 << 20);
    std::string line;
    QByteArray lineUtf8;
    for (int i = 0; line.size() < (9 << 20); ++i) {
        line += "\xa4\xe5 a";
        lineUtf8 += "\xe6\x96\x87 a";
    }
    const TText oneLine{TPieceTable(std::move(line), TTextEncoding::CodePage950), lineUtf8};
    for (const TText *text : {&lines, &oneLine}) {
        CopyAll(text->Table);
        TReader reader;
        EXPECT_EQ(reader.Result(), text->Utf8);
    }
}

// Another program taking the clipboard ends our offer: a paste takes theirs, and ours is
// dropped.
TEST_F(CopyX11, APasteAfterAnotherProgramTookTheClipboardTakesTheirs)
{
    const TText big = Cp950Lines(4 << 20);
    CopyAll(big.Table);
    ASSERT_NE(OwnCopy(QClipboard::Clipboard), nullptr);
    const TXclipOffer theirs("their text \xe4\xb8\xad");
    ASSERT_TRUE(theirs.WaitOffered());
    EXPECT_TRUE(Until([] { return OwnCopy(QClipboard::Clipboard) == nullptr; }));
    view_->SetPlainText(QStringLiteral("[]"));
    view_->SetSelection(1, 1);
    view_->Paste();
    EXPECT_EQ(view_->PlainText(), QStringLiteral("[their text 中]"));
}

// A big copy answers a reader of the test's own as the protocol asks: the time it was taken at,
// several targets at once with the ones refused marked, a name it does not have refused, an old
// reader that names no property answered in the target's, and Latin-1 in a property of type
// STRING whether asked for as STRING or as TEXT; a request made before the copy was taken, by
// the clock or by its wrap, is for the owner before.
TEST_F(CopyX11, AnswersAReaderAsTheProtocolAsks)
{
    const TText big = Cp950Lines(2 << 20);
    TTestReader reader;
    const std::uint32_t before = reader.ServerTime();
    CopyAll(big.Table);
    const std::uint32_t after = reader.ServerTime();

    const TTestReply stamp = reader.Read("TIMESTAMP");
    ASSERT_TRUE(stamp.Answered);
    EXPECT_EQ(stamp.Type, "INTEGER");
    EXPECT_EQ(stamp.Format, 32);
    ASSERT_EQ(stamp.Bytes.size(), 4);
    std::uint32_t taken = 0;
    std::memcpy(&taken, stamp.Bytes.constData(), 4);
    EXPECT_GE(taken, before);
    EXPECT_LE(taken, after);

    const TTestReply refused = reader.Read("image/png");
    EXPECT_TRUE(refused.Answered);
    EXPECT_EQ(refused.Property, XCB_NONE);

    const TTestReply old = reader.Read("UTF8_STRING", QString());
    EXPECT_EQ(old.Property, reader.Atom("UTF8_STRING"));
    EXPECT_EQ(old.Bytes, big.Utf8);

    const struct
    {
        const char *Target;
        const char *Type;
        QByteArray Bytes;
    } answers[] = {{"UTF8_STRING", "UTF8_STRING", big.Utf8},
                   {"text/plain;charset=utf-8", "text/plain;charset=utf-8", big.Utf8},
                   {"STRING", "STRING", Latin1Of(big.Utf8)},
                   {"TEXT", "STRING", Latin1Of(big.Utf8)}};
    for (const auto &answer : answers) {
        const TTestReply reply = reader.Read(answer.Target);
        EXPECT_EQ(reply.Type, answer.Type) << answer.Target;
        EXPECT_EQ(reply.Format, 8) << answer.Target;
        EXPECT_EQ(reply.Bytes, answer.Bytes) << answer.Target;
    }

    // Several at once, the copy made by now.
    std::vector<xcb_atom_t> pairs;
    const TTestReply multiple = reader.Multiple(
        {{"UTF8_STRING", "PEER_A"}, {"image/png", "PEER_B"}, {"STRING", "PEER_C"}}, pairs);
    EXPECT_EQ(multiple.Property, reader.Atom("PEER_PAIRS"));
    EXPECT_EQ(pairs, (std::vector<xcb_atom_t>{reader.Atom("UTF8_STRING"), reader.Atom("PEER_A"),
                                              reader.Atom("image/png"), XCB_NONE,
                                              reader.Atom("STRING"), reader.Atom("PEER_C")}));
    EXPECT_EQ(reader.TakeProperty(reader.Atom("PEER_A")).Bytes, big.Utf8);
    EXPECT_EQ(reader.TakeProperty(reader.Atom("PEER_C")).Bytes, Latin1Of(big.Utf8));
    EXPECT_EQ(reader.TakeProperty(reader.Atom("PEER_B")).Type, QString());

    for (const std::uint32_t earlier : {taken - 1, taken + 0x80000001u}) {
        const TTestReply late = reader.Read("UTF8_STRING", "PEER", "CLIPBOARD", {}, earlier);
        EXPECT_TRUE(late.Answered) << earlier;
        EXPECT_EQ(late.Property, XCB_NONE) << earlier;
    }
    EXPECT_EQ(reader.Read("UTF8_STRING", "PEER", "CLIPBOARD", {}, taken).Bytes, big.Utf8);
}

// The clipboard and the primary selection each paste their own big copy, Ctrl+V the one copied
// and a middle click the one selected; a small copy after a big one pastes at once as itself.
TEST_F(CopyX11, EachSelectionPastesItsOwnCopy)
{
    const TText big = Cp950Lines(6 << 20);
    const std::string bytes = big.Table.Bytes(0, big.Table.Size());
    const auto size = std::int64_t(bytes.size());
    const auto half = std::int64_t(bytes.find("\r\n", bytes.size() / 2) + 2);
    view_->SetText(big.Table);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->SetSelection(0, half);
    view_->Copy();
    view_->SetSelection(half, size);
    view_->SetSelection(size, size);
    view_->Paste();
    EXPECT_TRUE(view_->Text().Bytes(size, size + half) == bytes.substr(0, std::size_t(half)));
    view_->Undo();
    QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::mouseClick(view_.get(), Qt::MiddleButton, {}, view_->CharacterRect(0).topLeft());
    EXPECT_TRUE(view_->Text().Bytes(0, size - half) == bytes.substr(std::size_t(half)));
    view_->Undo();

    view_->SetSelection(0, 8);
    view_->Copy();
    view_->SetSelection(size, size);
    view_->Paste();
    EXPECT_EQ(view_->Text().Size(), size + 8);
    EXPECT_EQ(view_->Text().Bytes(size, size + 8), bytes.substr(0, 8));
}

// The text selected last stays the primary selection once nothing is selected, as the toolkit's
// text edit leaves it.
TEST_F(CopyX11, ThePrimarySelectionStaysOnceNothingIsSelected)
{
    view_->SetPlainText(QStringLiteral("one two"));
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->SetSelection(0, 3);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(Read("UTF8_STRING", "primary"), "one");
    QTest::keyClick(view_.get(), Qt::Key_End);
    EXPECT_FALSE(view_->Control().HasSelection());
    EXPECT_EQ(Read("UTF8_STRING", "primary"), "one");
}

// A big copy of the box's own text pasted back goes in as its pieces, whole, and the
// context menu offers the paste.
TEST_F(CopyX11, TheBoxsOwnBigCopyPastesBack)
{
    const TText big = Cp950Lines(4 << 20);
    CopyAll(big.Table);
    const TTextMime *own = OwnCopy(QClipboard::Clipboard);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->Source());
    view_->show();
    EXPECT_TRUE(MenuOffersToPaste(view_.get()));
    view_->SetSelection(view_->Text().Size(), view_->Text().Size());
    view_->Paste();
    EXPECT_EQ(view_->Text().Size(), 2 * big.Table.Size());
    EXPECT_EQ(view_->Text().Bytes(big.Table.Size(), 2 * big.Table.Size()),
              big.Table.Bytes(0, big.Table.Size()));
}

// Selecting a big text makes no copy of it until another program asks for the selection: with
// no room for one, selecting all goes unremarked and the selection is offered all the same;
// read once there is room, it is the whole text.
TEST_F(CopyX11, SelectingMakesNoCopyTillTheSelectionIsAskedFor)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process where an allocation fails";
#endif
    CopyAll(Cp950Lines(2 << 20).Table);
    const TText big = Cp950Lines(64 << 20);
    view_->SetText(big.Table);
    const TErrorBoxReader errors;
    TAddressSpaceLimit limit(48 << 20);
    view_->SelectAll();
    const TTextMime *own = OwnCopy(QClipboard::Selection);
    const bool making = own && own->Making();
    limit.Lift();
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(making);
    EXPECT_EQ(Read("UTF8_STRING", "primary"), big.Utf8);
    EXPECT_TRUE(errors.Shown().isEmpty());
}

// The box taking another text lets go of the primary selection of a big text never asked for,
// rather than keep the old text for it or make its copy then: no other program is offered it.
TEST_F(CopyX11, ANewTextLetsGoOfAPrimarySelectionNeverAskedFor)
{
    const TText big = Cp950Lines(4 << 20);
    view_->SetText(big.Table);
    view_->SelectAll();
    ASSERT_NE(OwnCopy(QClipboard::Selection), nullptr);
    EXPECT_FALSE(OwnCopy(QClipboard::Selection)->Making());
    view_->SetPlainText(QStringLiteral("another text"));
    EXPECT_TRUE(Until([] { return OwnCopy(QClipboard::Selection) == nullptr; }));
    EXPECT_EQ(Read("UTF8_STRING", "primary"), std::nullopt);
}

// A big copy whose making runs out of memory: the user is told, no other program is offered
// a text cut short, and the next copy and paste work.
TEST_F(CopyX11, ACopyThatRunsOutOfMemoryFailsWholeAndTheNextWorks)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process where an allocation fails";
#endif
    // The owner's thread is there, as after any big copy.
    CopyAll(Cp950Lines(2 << 20).Table);
    const TText big = Cp950Lines(64 << 20);
    view_->SetText(big.Table);
    QString shown;
    WhenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The address space held short while the copy is made: room for the thread, not for the
    // copy's UTF-8.
    TAddressSpaceLimit limit(48 << 20);
    // The selection made is the X primary selection's copy: one copy made under the limit.
    view_->SelectAll();
    const TTextMime *own = OwnCopy(QClipboard::Selection);
    TSelectionSource::TState state = TSelectionSource::TState::Making;
    if (own) {
        const std::shared_ptr<TSelectionSource> source = own->Served();
        TSelectionSource::TPiece piece;
        while ((state = source->PieceAt(0, piece)) == TSelectionSource::TState::Making)
            QThread::msleep(1);
    }
    limit.Lift();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(state, TSelectionSource::TState::Failed);
    EXPECT_TRUE(Until([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringLiteral("Out of memory."));
    EXPECT_TRUE(Until([] { return OwnCopy(QClipboard::Selection) == nullptr; }));
    EXPECT_EQ(Read("UTF8_STRING", "primary"), std::nullopt);

    // The same copy again is made anew; a small one goes through the toolkit.
    view_->Copy();
    EXPECT_EQ(Read(), big.Utf8);
    view_->SetSelection(0, 8);
    view_->Copy();
    EXPECT_EQ(Read(), big.Utf8.left(9));
    // The harness's xclip waits for its offer without serving the toolkit's clipboard.
    QGuiApplication::clipboard()->clear();
    const TXclipOffer theirs("theirs");
    ASSERT_TRUE(theirs.WaitOffered());
    view_->SetPlainText(QString());
    view_->Paste();
    EXPECT_EQ(view_->PlainText(), QStringLiteral("theirs"));
}

// A source of the test's own making, given piece by piece.
class TTestSource final : public TSelectionSource
{
public:
    ~TTestSource() override
    {
        if (OnGone)
            OnGone();
    }
    // Called as it goes, on the thread that lets go of it last.
    std::function<void()> OnGone;

    void Add(const QByteArray &Piece)
    {
        auto held = std::make_shared<QByteArray>(Piece);
        Tell([&] {
            pieces_.push_back(
                {std::shared_ptr<const char>(held, held->constData()), held->size(), made_});
            made_ += held->size();
        });
    }
    void End(TState State)
    {
        Tell([&] { state_ = State; });
    }

    TState PieceAt(std::int64_t Offset, TPiece &Piece) const override
    {
        const std::lock_guard lock(mutex_);
        Piece = {};
        for (const TPiece &piece : pieces_)
            if (Offset >= piece.Start && Offset < piece.Start + piece.Size)
                Piece = piece;
        return state_;
    }
    std::int64_t Made() const override
    {
        const std::lock_guard lock(mutex_);
        return made_;
    }
    bool HasFailed() const override
    {
        const std::lock_guard lock(mutex_);
        return state_ == TState::Failed;
    }
    void Watch(std::function<void()> Wake) override
    {
        const std::lock_guard lock(mutex_);
        watchers_.push_back(std::move(Wake));
    }

private:
    template <class TChange> void Tell(TChange &&Change)
    {
        std::vector<std::function<void()>> watchers;
        {
            const std::lock_guard lock(mutex_);
            Change();
            watchers = watchers_;
        }
        for (const auto &wake : watchers)
            wake();
    }

    mutable std::mutex mutex_;
    std::vector<TPiece> pieces_;
    std::int64_t made_ = 0;
    TState state_ = TState::Making;
    std::vector<std::function<void()>> watchers_;
};

class SelectionOwnerX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner_->Connected());
        ASSERT_TRUE(owner_->Offer(TXSelection::Clipboard, source_));
    }

    std::shared_ptr<TTestSource> source_ = std::make_shared<TTestSource>();
    std::unique_ptr<TXSelections> owner_ = std::make_unique<TXSelections>();
};

// A reader waits for what is not made yet and gets it as it comes, to the end.
TEST_F(SelectionOwnerX11, AReaderIsFedAsTheSourceIsMade)
{
    const QByteArray first(6 << 20, 'a');
    const QByteArray second = QByteArray(3 << 20, 'b') + "\xe4\xb8\xad";
    source_->Add(first);
    TReader reader;
    ASSERT_TRUE(Until([&] { return owner_->Transfers() == 1; }));
    source_->Add(second);
    // Still reading: the end is not made yet.
    QTest::qWait(50);
    EXPECT_EQ(owner_->Transfers(), 1);
    source_->End(TSelectionSource::TState::Done);
    EXPECT_EQ(reader.Result(), first + second);
    EXPECT_TRUE(Until([&] { return owner_->Transfers() == 0; }));
}

// A reader that takes each part of a transfer within the time a reader is given goes on for as
// long as the transfer lasts, however much longer that is, and no longer.
TEST_F(SelectionOwnerX11, AReaderThatKeepsReadingIsNeverCutOff)
{
    XOptions().ServeTimeout = 1500ms;
    QByteArray text;
    for (int i = 0; text.size() < (24 << 20); ++i)
        text += QByteArray::number(i) + '\n';
    source_->Add(text);
    source_->End(TSelectionSource::TState::Done);
    TTestReader reader;
    const TTestReply read = reader.Read("UTF8_STRING", "PEER", "CLIPBOARD", 400ms);
    XOptions() = {};
    EXPECT_TRUE(read.Answered);
    EXPECT_GT(read.Pieces, 4);
    EXPECT_TRUE(read.Bytes == text) << read.Bytes.size() << " bytes, not " << text.size();
    // Its end ends the transfer, the reader's window still there.
    EXPECT_TRUE(Until([&] { return owner_->Transfers() == 0; }));
}

// A reader whose window goes in the middle of a transfer (the program killed) is let go of at
// once, long before a stalled reader would be.
TEST_F(SelectionOwnerX11, AReaderGoneInTheMiddleIsLetGoOfAtOnce)
{
    XOptions().ServeTimeout = 120s;
    source_->Add(QByteArray(32 << 20, 'a'));
    source_->End(TSelectionSource::TState::Done);
    TReader gone;
    ASSERT_TRUE(Until([&] { return owner_->Transfers() == 1; }));
    kill(pid_t(gone.Pid()), SIGKILL);
    EXPECT_TRUE(Until([&] { return owner_->Transfers() == 0; }));
    XOptions() = {};
}

// A reader that stops reading is dropped after some seconds; the owner ends at once with a
// reader in the middle of a transfer; a source that fails is no longer offered.
TEST_F(SelectionOwnerX11, StalledReadersFailedSourcesAndTheEndLeaveNothingWaiting)
{
    source_->Add(QByteArray(32 << 20, 'a'));
    source_->End(TSelectionSource::TState::Done);
    TReader stopped;
    ASSERT_TRUE(Until([&] { return owner_->Transfers() == 1; }));
    kill(pid_t(stopped.Pid()), SIGSTOP);
    EXPECT_TRUE(Until([&] { return owner_->Transfers() == 0; }));
    kill(pid_t(stopped.Pid()), SIGCONT);

    auto failing = std::make_shared<TTestSource>();
    failing->Add(QByteArray(8 << 20, 'f'));
    ASSERT_TRUE(owner_->Offer(TXSelection::Primary, failing));
    TReader cut("UTF8_STRING", "primary");
    ASSERT_TRUE(Until([&] { return owner_->Transfers() == 1; }));
    failing->End(TSelectionSource::TState::Failed);
    EXPECT_TRUE(Until([&] { return !owner_->Owns(TXSelection::Primary); }));
    EXPECT_TRUE(Until([&] { return owner_->Transfers() == 0; }));
    EXPECT_TRUE(owner_->Owns(TXSelection::Clipboard));

    auto endless = std::make_shared<TTestSource>();
    endless->Add(QByteArray(8 << 20, 'e'));
    ASSERT_TRUE(owner_->Offer(TXSelection::Clipboard, endless));
    TReader waiting;
    ASSERT_TRUE(Until([&] { return owner_->Transfers() == 1; }));
    owner_.reset();
    // The selection went with the connection.
    EXPECT_TRUE(Targets().isEmpty());
}

// A source replaced by the next offer, or let go of, goes on a thread that neither the window's
// nor the owner's waits for, however long its end takes (a copy still being made waits for its
// threads): the next offer is taken at once.
TEST_F(SelectionOwnerX11, AReplacedSourceEndsWhereNothingWaitsForIt)
{
    const std::thread::id window = std::this_thread::get_id();
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "replaced");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<std::thread::id> gone;
        std::future<std::thread::id> goneOn = gone.get_future();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            auto slow = std::make_shared<TTestSource>();
            slow->OnGone = [released, &gone, ended] {
                gone.set_value(std::this_thread::get_id());
                released.wait_for(10s);
                *ended = true;
            };
            ASSERT_TRUE(owner_->Offer(TXSelection::Clipboard, slow));
        }
        if (dropped)
            owner_->Drop(TXSelection::Clipboard);
        else
            EXPECT_TRUE(owner_->Offer(TXSelection::Clipboard, source_));
        EXPECT_FALSE(*ended);
        ASSERT_EQ(goneOn.wait_for(10s), std::future_status::ready);
        EXPECT_NE(goneOn.get(), window);
        // The owner goes on answering meanwhile.
        EXPECT_EQ(Targets().isEmpty(), dropped);
        release.set_value();
    }
}

} // namespace
