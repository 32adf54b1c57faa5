// textbox/: the text box behind Memo1.
#include "TextPaste.h"

#include "TextLoader.h"
#include "core/Exceptions.h"
#include "core/PastedText.h"
#include "core/TextBuffer.h"
#include "widgets/ThreadJob.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

TTypedBlock Make(const TOfferedText &Offered, TPasteProgress *Progress)
{
    return Offered.Utf8.isEmpty() ? PastedBytes(Offered.Characters, Progress)
                                  : PastedBytes(Offered.Utf8, Progress);
}

// The test's hooks, as they were when the paste began, around the making.
class TMaking
{
public:
    explicit TMaking(const TPasteOptions &Options) : after_(Options.AfterMaking)
    {
        if (Options.BeforeMaking)
            Options.BeforeMaking();
    }
    TMaking(const TMaking &) = delete;
    TMaking &operator=(const TMaking &) = delete;
    ~TMaking()
    {
        if (after_)
            after_();
    }

private:
    std::function<void()> after_;
};

const TProgressTexts &PastingTexts()
{
    static const TProgressTexts texts{
        QStringLiteral("Pasting"), QStringLiteral("Pasting the text"), QStringLiteral("Work"),
        QStringLiteral("pasted"),  QStringLiteral("Bytes pasted"),     true};
    return texts;
}

// A big offer's bytes made on the paste's thread. It only reads the offer, whose bytes it
// shares, and stops at the next megabyte once cancelled.
class TMakeWork final : public TThreadWork<TTypedBlock>
{
public:
    explicit TMakeWork(const TOfferedText &Offered) : offered_(Offered), hooks_(PasteOptions()) {}

    TTypedBlock Run() override
    {
        const TMaking making(hooks_);
        return Make(offered_, &progress_);
    }
    void Cancel() override { progress_.Cancelled = true; }
    std::uint64_t Size() const override { return std::uint64_t(offered_.Size()); }
    std::uint64_t Done() const override
    {
        return std::uint64_t(progress_.Done * double(offered_.Size()));
    }

private:
    TOfferedText offered_;
    TPasteOptions hooks_;
    TPasteProgress progress_;
};

// Another program's text read on the X selections' thread, into room for all the owner said
// there would be, doubled as it is outgrown, which moves the bytes' pages but never copies them;
// then made into a paste's bytes on the paste's thread, which lets go of what was read before it
// hands them over.
class TReadWork final : public TThreadWork<std::optional<TPastedBytes>>
{
public:
    TReadWork(TXSelections &Selections, TXSelection Which, std::int64_t Room)
        : room_(std::uint64_t(std::max<std::int64_t>(Room, 0))), hooks_(PasteOptions())
    {
        read_ = Selections.Read(Which, {[this](std::uint64_t AtLeast) { return Expect(AtLeast); },
                                        [this](std::string_view Piece) { return Take(Piece); }});
    }

    std::optional<TPastedBytes> Run() override
    {
        const TXReadEnd end = read_->Wait();
        // Nothing read is held past here, whichever way it ended.
        struct TRelease
        {
            TTextBuffer &Buffer;
            ~TRelease() { Buffer.ReleaseHere(); }
        } release{utf8_};
        switch (end) {
        case TXReadEnd::Read:
            break;
        case TXReadEnd::NoConnection:
            return std::nullopt;
        case TXReadEnd::TooBig:
            throw EMemoCapacityError();
        case TXReadEnd::OutOfMemory:
            throw std::bad_alloc();
        default:
            throw EAbort();
        }
        if (utf8_.Empty())
            throw EAbort();
        const TMaking making(hooks_);
        const auto utf8 = QByteArray::fromRawData(utf8_.Data(), qsizetype(utf8_.Size()));
        return TPastedBytes{PastedBytes(utf8, &progress_), utf8.size() > BigPaste};
    }

    void Cancel() override
    {
        progress_.Cancelled = true;
        read_->Cancel();
    }
    std::uint64_t Size() const override { return std::max(read_->Size(), read_->BytesRead()); }
    std::uint64_t Done() const override { return read_->BytesRead(); }

private:
    // On the X selections' thread: what the owner announces, and each piece as it comes.
    bool Expect(std::uint64_t AtLeast)
    {
        said_ = AtLeast;
        return FewestPastedBytes(AtLeast) <= room_;
    }
    bool Take(std::string_view Piece)
    {
        fewest_ += FewestPastedBytes(Piece);
        if (fewest_ > room_)
            return false;
        if (Piece.empty())
            return true;
        const std::size_t size = utf8_.Size() + Piece.size();
        if (size > utf8_.Room()) {
            utf8_.Reserve(std::max({size, 2 * utf8_.Room(), std::size_t(said_)}));
        }
        std::memcpy(utf8_.Data() + utf8_.Size(), Piece.data(), Piece.size());
        utf8_.SetSize(size);
        return true;
    }

    const std::uint64_t room_;
    const TPasteOptions hooks_;
    TPasteProgress progress_;
    TTextBuffer utf8_;             // as read
    std::uint64_t said_ = 0;       // by the owner, at least
    std::uint64_t fewest_ = 0;     // that what was read makes
    std::shared_ptr<TXRead> read_; // last: the read starts once the rest is there
};

} // namespace

TPasteOptions &PasteOptions()
{
    static TPasteOptions options;
    return options;
}

TPastedBytes MakePastedBytes(const TOfferedText &Offered, QWidget *Window)
{
    if (Offered.Size() <= BigPaste)
        return {Make(Offered, nullptr), false};
    return {RunOnThread<TTypedBlock>(std::make_shared<TMakeWork>(Offered), PastingTexts(), Window,
                                     {LoadOptions().ProgressDelay}),
            true};
}

std::optional<TPastedBytes> ReadPastedBytes(TXSelection Which, std::int64_t Room, QWidget *Window)
{
    TXSelections *selections = TXSelections::Shared();
    if (!selections)
        return std::nullopt;
    return RunOnThread<std::optional<TPastedBytes>>(
        std::make_shared<TReadWork>(*selections, Which, Room), PastingTexts(), Window,
        {LoadOptions().ProgressDelay});
}
