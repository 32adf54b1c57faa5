// core/: the text and its bytes, with no widget.
#include "BoxText.h"

#include "CodePage.h"
#include "Exceptions.h"
#include "LineBreaks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// How a text's bytes are read: its encoding, the scan for its line breaks, and the length of
// the byte-order mark before it, which is not part of the text. Throws EMemoCapacityError for a
// text too long whatever its encoding.
struct TTextReading
{
    TTextEncoding Encoding = TTextEncoding::CodePage950;
    TLineBreakScan Scan = TLineBreakScan::DoubleByte;
    std::size_t MarkLength = 0;
};

TTextReading ReadingOf(std::string_view Text, std::size_t Capacity)
{
    if (Text.size() > Capacity && Text.size() - Capacity > Utf8ByteOrderMark.size())
        throw EMemoCapacityError();
    TTextReading reading;
    if (IsUtf8Text(Text)) {
        reading.Encoding = TTextEncoding::Utf8;
        reading.Scan = TLineBreakScan::SingleByte;
        if (Text.starts_with(Utf8ByteOrderMark))
            reading.MarkLength = Utf8ByteOrderMark.size();
    }
    return reading;
}

// How long Bytes are without a sequence they cut off at their end, which starts at one of their
// last three bytes, and the length that sequence needs.
std::size_t BeforeCutSequence(std::string_view Bytes, std::size_t &Needed)
{
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, Bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(Bytes[Bytes.size() - back]);
        if (byte < 0x80)
            break;
        if (byte >= 0xC0) {
            const std::size_t length = Utf8SequenceLength(byte);
            if (length > back) {
                Needed = length;
                return Bytes.size() - back;
            }
            break;
        }
    }
    return Bytes.size();
}

// Where a UTF-8 check of a text read block by block stands: the blocks so far are UTF-8, but
// for the start of a sequence that the next block completes.
class TUtf8Check
{
public:
    // Whether the bytes so far can still be UTF-8. Checked, when given, may have checked the
    // same bytes already.
    bool Take(std::string_view Bytes, const TUtf8Block *Checked = nullptr)
    {
        if (size_ > 0) {
            const std::size_t take = std::min(needed_ - size_, Bytes.size());
            std::memcpy(sequence_ + size_, Bytes.data(), take);
            size_ += take;
            Bytes.remove_prefix(take);
            if (size_ < needed_)
                return true;
            char32_t code;
            if (Utf8SequenceAt({sequence_, size_}, 0, code) != size_)
                return false;
            size_ = 0;
        }
        const std::size_t whole = BeforeCutSequence(Bytes, needed_);
        const std::string_view complete = Bytes.substr(0, whole);
        const bool same = Checked && complete.data() == Checked->Begin &&
                          complete.data() + complete.size() == Checked->End;
        if (!(same ? Checked->Valid : IsValidUtf8(complete)))
            return false;
        size_ = Bytes.size() - whole;
        std::memcpy(sequence_, Bytes.data() + whole, size_);
        return true;
    }

    // Whether the text ends without a sequence cut off.
    bool Complete() const { return size_ == 0; }

private:
    char sequence_[4] = {};
    std::size_t size_ = 0;
    std::size_t needed_ = 0;
};

// Threads that get the text's pages ready ahead of the one writing it, up to where the text is
// expected to end: on some machines a page's first write costs more than the read, and several
// threads take those first writes faster than one. The writer waits for them rather than take
// the faults itself, which is slower still.
class TPrefaulter
{
public:
    static constexpr std::size_t Chunk = 2 << 20;

    TPrefaulter(TTextBuffer &Text, std::size_t Target, unsigned Threads)
        : text_(Text), target_(Target)
    {
        for (unsigned i = 0; i < Threads; ++i)
            threads_.emplace_back([this] { Run(); });
    }
    TPrefaulter(const TPrefaulter &) = delete;
    TPrefaulter &operator=(const TPrefaulter &) = delete;
    ~TPrefaulter()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }

    void Extend(std::size_t Target)
    {
        {
            const std::lock_guard lock(mutex_);
            if (Target < target_ + Chunk)
                return;
            target_ = Target;
        }
        wake_.notify_all();
    }

    // Until the pages before To are ready, as far as the helpers are to get them ready.
    void WaitFor(std::size_t To)
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return readyTo_ >= std::min(To, target_) || stopped_; });
    }

private:
    void Run()
    {
        for (;;) {
            std::size_t from;
            std::size_t to;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopped_ || next_ < target_; });
                if (stopped_)
                    return;
                from = next_;
                to = std::min(target_, from + Chunk);
                next_ = to;
            }
            text_.Prefault(from, to);
            {
                const std::lock_guard lock(mutex_);
                done_.emplace(from, to);
                while (!done_.empty() && done_.begin()->first == readyTo_) {
                    readyTo_ = done_.begin()->second;
                    done_.erase(done_.begin());
                }
            }
            ready_.notify_all();
        }
    }

    TTextBuffer &text_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ready_;
    std::size_t next_ = 0;
    std::size_t target_;
    // Ready from the start up to here, and the chunks ready beyond.
    std::size_t readyTo_ = 0;
    std::map<std::size_t, std::size_t> done_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

// The number of bytes the text of a text's first Count bytes has at least, whatever its
// encoding: a byte-order mark may go.
constexpr std::size_t MarkSlack = Utf8ByteOrderMark.size();

bool IsLead(char C)
{
    return IsCodePage950LeadByte(static_cast<unsigned char>(C));
}

} // namespace

TReadBlock NewReadBlock(std::size_t Size)
{
    return TReadBlock(static_cast<char *>(::operator new[](Size, TReadBlockDelete::Alignment)));
}

void TReadBlockDelete::operator()(char *Block) const
{
    ::operator delete[](Block, Alignment);
}

std::size_t ReadLimit(std::size_t Capacity)
{
    return Capacity + std::min(MarkSlack + 1, SIZE_MAX - Capacity);
}

TBoxText BoxTextFromBytes(std::string_view Bytes, std::size_t Capacity)
{
    // Cutting before normalising gives the text that normalising first would: a normalised
    // break never crosses a NUL, and a CR or a lead byte just before the NUL ends the text the
    // same way either way.
    std::string_view text = Bytes.substr(0, Bytes.find('\0'));
    const TTextReading reading = ReadingOf(text, Capacity);
    text.remove_prefix(reading.MarkLength);
    if (NormalizedLength(text, reading.Scan) > Capacity)
        throw EMemoCapacityError();
    return {TTextBuffer(NormalizeLineBreaks(text, reading.Scan)), reading.Encoding};
}

struct TBoxTextBuilder::TState
{
    // Plain ASCII so far; bytes beyond ASCII since Kept, valid UTF-8 so far; code page 950.
    enum class TMode
    {
        Ascii,
        Unsure,
        CodePage950
    };

    TState(std::size_t Limit, std::size_t Hint, TBoxTextBytes Kind)
        : Capacity(Limit), Bytes(Kind),
          // The text's longest: the capacity, or less than twice the file, and what one block
          // may add before the capacity is checked.
          MostRoom(SaturatingAdd(Limit, MarkSlack + 2 * BlockSize + TLineBreakStream::Slack)),
          Block(NewReadBlock(BlockSize + TLineBreakStream::Slack)), SizeHint(Hint)
    {
        // Room for the first block only: a text that ends in it, as a sparse file's does, never
        // makes room for the file.
        Text.Reserve(2 * BlockSize + TLineBreakStream::Slack);
        // The block's slack is read, never used: it is set once, so that nothing reads
        // bytes never written.
        std::memset(Block.get() + BlockSize, 0, TLineBreakStream::Slack);
        if (Bytes == TBoxTextBytes::AgainAsCodePage950) {
            Mode = TMode::CodePage950;
            Stream = TLineBreakStream(TLineBreakScan::DoubleByte, false);
        }
    }

    static std::size_t SaturatingAdd(std::size_t A, std::size_t B)
    {
        return A > SIZE_MAX - B ? SIZE_MAX : A + B;
    }

    void MakeRoom(std::size_t Needed)
    {
        if (Needed <= Text.Room())
            return;
        // The buffer may move: the helpers let go of it first.
        Prefaulter.reset();
        Text.Reserve(std::min(MostRoom, std::max(Needed, 2 * Text.Room())));
    }

    // Normalises the bytes through the stream into the text; returns where the stream stopped.
    std::size_t Put(const char *From, std::size_t Count)
    {
        MakeRoom(Text.Size() + 2 * Count + TLineBreakStream::Slack);
        if (Prefaulter)
            Prefaulter->WaitFor(Text.Size() + 2 * Count + TLineBreakStream::Slack);
        std::size_t stop;
        char *end = Stream.Put(From, Count, Text.Data() + Text.Size(), stop);
        Text.SetSize(std::size_t(end - Text.Data()));
        return stop;
    }

    void Take(const char *From, std::size_t Count, const TUtf8Block *CheckedBlock)
    {
        Checked = CheckedBlock;
        Taken += Count;
        if (Mode == TMode::Unsure) {
            TakeUnsure(From, Count);
        } else if (const std::size_t stop = Put(From, Count); stop < Count) {
            if (From[stop] == '\0') {
                Ended = true;
            } else {
                Mode = TMode::Unsure;
                Kept = Text.Size();
                UnsureHere = From + stop;
                if (Bytes != TBoxTextBytes::Once)
                    Stream = TLineBreakStream(TLineBreakScan::SingleByte, false);
                TakeUnsure(From + stop, Count - stop);
            }
        }
        UnsureHere = nullptr;
        // However the bytes since Kept turn out, none of them makes less than a byte of text.
        const std::size_t atLeast = Mode == TMode::Unsure ? Kept + Unsure : Text.Size();
        const std::size_t mark = Mode == TMode::Unsure && Kept == 0 ? MarkSlack : 0;
        if (atLeast > mark && atLeast - mark > Capacity)
            throw EMemoCapacityError();
        if (!Ended && !RoomForFile) {
            RoomForFile = true;
            MakeRoom(std::min(MostRoom, 2 * std::min(SizeHint, MostRoom) + 64 * 1024));
        }
        Prefault();
    }

    // Once the first block has shown that a big text does not end at once, helpers get its
    // pages ready up to where it is expected to end, the growth of its line breaks so far
    // taken for the rest.
    void Prefault()
    {
        if (Ended || SizeHint < 8 * TPrefaulter::Chunk)
            return;
        const auto expected = std::size_t(double(Text.Size()) / double(Taken) * double(SizeHint));
        if (Prefaulter) {
            Prefaulter->Extend(expected);
        } else if (!Prefaulted) {
            Prefaulted = true;
            if (const unsigned helpers = std::min(4u, std::thread::hardware_concurrency() / 2))
                Prefaulter = std::make_unique<TPrefaulter>(Text, expected, helpers);
        }
    }

    void TakeUnsure(const char *From, std::size_t Count)
    {
        if (Bytes == TBoxTextBytes::Once) {
            Count = BeforeNul(From, Count);
            Unsure += Count;
            MakeRoom(Text.Size() + Count + TLineBreakStream::Slack);
            if (Prefaulter)
                Prefaulter->WaitFor(Text.Size() + Count);
            std::memcpy(Text.Data() + Text.Size(), From, Count);
            Text.SetSize(Text.Size() + Count);
            if (!Utf8.Take({From, Count}))
                NormalizeKeptAsCodePage950(Ended);
            return;
        }
        // Normalised before they are known to be UTF-8, by the stream that stops at a NUL
        // anyway: bytes that turn out not to be are dropped again, which happens once at most.
        const std::size_t before = TooLongAsUtf8 ? BeforeNul(From, Count) : Put(From, Count);
        Ended = Ended || before < Count;
        Count = before;
        Unsure += Count;
        if (!Utf8.Take({From, Count}, Checked)) {
            NotUtf8After(From, Count);
            return;
        }
        // Longer than the box takes as UTF-8: refused at the end unless a byte that cannot be
        // UTF-8 comes first, so that from here on the bytes are only checked, not kept.
        const std::size_t mark = Kept == 0 ? MarkSlack : 0;
        TooLongAsUtf8 = Text.Size() > mark && Text.Size() - mark > Capacity;
    }

    // The first Count bytes at From, or those before a NUL among them, which ends the text.
    std::size_t BeforeNul(const char *From, std::size_t Count)
    {
        if (const void *nul = std::memchr(From, '\0', Count)) {
            Ended = true;
            return std::size_t(static_cast<const char *>(nul) - From);
        }
        return Count;
    }

    // The bytes since Kept are code page 950 after all: normalised again from where they start
    // in this block, or else given again from the start.
    void NotUtf8After(const char *From, std::size_t Count)
    {
        if (UnsureHere != From || TooLongAsUtf8) {
            Again = true;
            Ended = true;
            return;
        }
        Text.SetSize(Kept);
        Mode = TMode::CodePage950;
        Stream = TLineBreakStream(TLineBreakScan::DoubleByte, false);
        Put(From, Count);
    }

    // The bytes kept are code page 950 text: their breaks are normalised where they stand, and
    // the stream goes on from their end. A CR at their end may pair with the next byte, and a
    // lead byte there takes it.
    void NormalizeKeptAsCodePage950(bool AtEnd)
    {
        bool pendingCr = false;
        bool pendingSecondByte = false;
        const char *kept = Text.Data() + Kept;
        const std::size_t n = Text.Size() - Kept;
        if (!AtEnd && n > 0) {
            // The byte before the kept ones is ASCII, so a run of lead bytes starts there at
            // the earliest.
            std::size_t leadsBefore = 0;
            while (leadsBefore < n - 1 && IsLead(kept[n - 2 - leadsBefore]))
                ++leadsBefore;
            const bool second = leadsBefore % 2 == 1;
            if (IsLead(kept[n - 1]) && !second) {
                pendingSecondByte = true;
            } else if (kept[n - 1] == '\r' && !second) {
                pendingCr = true;
                Text.SetSize(Text.Size() - 1);
            }
        }
        // Normalising in place writes past the bytes kept and may move the buffer: the helpers
        // let go of it first.
        Prefaulter.reset();
        if (!NormalizeLineBreaksInPlace(Text, Kept, TLineBreakScan::DoubleByte, Capacity))
            throw EMemoCapacityError();
        Mode = TMode::CodePage950;
        Stream = TLineBreakStream(TLineBreakScan::DoubleByte, pendingCr, pendingSecondByte);
    }

    std::optional<TBoxText> Finish()
    {
        Prefaulter.reset();
        TTextEncoding encoding = TTextEncoding::CodePage950;
        if (Mode == TMode::Unsure && Bytes != TBoxTextBytes::Once) {
            // A sequence cut off at the end is not UTF-8 either.
            if (Again || !Utf8.Complete())
                return std::nullopt;
            if (TooLongAsUtf8)
                throw EMemoCapacityError();
            encoding = TTextEncoding::Utf8;
            MakeRoom(Text.Size() + 2);
            Text.SetSize(std::size_t(Stream.Finish(Text.Data() + Text.Size()) - Text.Data()));
            if (Kept == 0 && Text.View().starts_with(Utf8ByteOrderMark))
                Text.DropFront(Utf8ByteOrderMark.size());
        } else if (Mode == TMode::Unsure && !Utf8.Complete()) {
            NormalizeKeptAsCodePage950(true);
        }
        if (Mode == TMode::Unsure && Bytes == TBoxTextBytes::Once) {
            encoding = TTextEncoding::Utf8;
            if (Kept == 0 && Text.View().starts_with(Utf8ByteOrderMark))
                Text.DropFront(Utf8ByteOrderMark.size());
            if (!NormalizeLineBreaksInPlace(Text, Kept, TLineBreakScan::SingleByte, Capacity))
                throw EMemoCapacityError();
        } else if (Mode != TMode::Unsure) {
            MakeRoom(Text.Size() + 2);
            Text.SetSize(std::size_t(Stream.Finish(Text.Data() + Text.Size()) - Text.Data()));
        }
        if (Text.Size() > Capacity)
            throw EMemoCapacityError();
        Text.ShrinkToFit();
        return TBoxText{std::move(Text), encoding};
    }

    const std::size_t Capacity;
    const TBoxTextBytes Bytes;
    const std::size_t MostRoom;
    TReadBlock Block;
    TTextBuffer Text;
    TMode Mode = TMode::Ascii;
    TLineBreakStream Stream{TLineBreakScan::SingleByte, true};
    // In Unsure mode: where its text starts, how many bytes it has taken, and where in the block
    // being taken they start, if they do.
    std::size_t Kept = 0;
    std::size_t Unsure = 0;
    const char *UnsureHere = nullptr;
    TUtf8Check Utf8;
    // The block being taken as checked on the thread that read it, if it was.
    const TUtf8Block *Checked = nullptr;
    // Whether the encoding is still open, for the thread that reads ahead.
    std::atomic<bool> ChecksUtf8 = false;
    bool TooLongAsUtf8 = false;
    bool Again = false;
    bool Ended = false;
    std::size_t Taken = 0;
    std::size_t SizeHint;
    std::unique_ptr<TPrefaulter> Prefaulter;
    bool Prefaulted = false;
    bool RoomForFile = false;
};

TBoxTextBuilder::TBoxTextBuilder(std::size_t Capacity, std::size_t SizeHint, TBoxTextBytes Bytes)
    : state_(std::make_unique<TState>(Capacity, SizeHint, Bytes))
{
}

TBoxTextBuilder::~TBoxTextBuilder() = default;

char *TBoxTextBuilder::Block()
{
    return state_->Block.get();
}

bool TBoxTextBuilder::Take(std::size_t Count)
{
    return Take(state_->Block.get(), Count);
}

bool TBoxTextBuilder::Take(const char *Bytes, std::size_t Count, const TUtf8Block *Checked)
{
    if (!state_->Ended)
        state_->Take(Bytes, Count, Checked);
    state_->ChecksUtf8 = state_->Mode == TState::TMode::Unsure && !state_->Ended;
    return !state_->Ended;
}

bool TBoxTextBuilder::ChecksUtf8() const
{
    return state_->ChecksUtf8;
}

TUtf8Block CheckUtf8Block(const char *Bytes, std::size_t Count)
{
    // Past the bytes that may complete a sequence of the block before.
    std::size_t begin = 0;
    while (begin < std::min<std::size_t>(3, Count) &&
           (static_cast<unsigned char>(Bytes[begin]) & 0xC0) == 0x80)
        ++begin;
    std::size_t needed = 0;
    const std::size_t end = BeforeCutSequence({Bytes, Count}, needed);
    if (end < begin)
        return {};
    return {Bytes + begin, Bytes + end, IsValidUtf8({Bytes + begin, end - begin})};
}

bool TBoxTextBuilder::Append(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        const std::size_t count = std::min(Bytes.size(), BlockSize);
        std::memcpy(Block(), Bytes.data(), count);
        if (!Take(count))
            return false;
        Bytes.remove_prefix(count);
    }
    return !state_->Ended;
}

std::optional<TBoxText> TBoxTextBuilder::Finish()
{
    return state_->Finish();
}
