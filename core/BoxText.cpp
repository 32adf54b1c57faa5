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

TTextReading ReadingOf(std::string_view text, std::size_t capacity)
{
    if (text.size() > capacity && text.size() - capacity > Utf8ByteOrderMark.size())
        throw EMemoCapacityError();
    TTextReading reading;
    if (IsUtf8Text(text)) {
        reading.Encoding = TTextEncoding::Utf8;
        reading.Scan = TLineBreakScan::SingleByte;
        if (text.starts_with(Utf8ByteOrderMark))
            reading.MarkLength = Utf8ByteOrderMark.size();
    }
    return reading;
}

// How long Bytes are without a sequence they cut off at their end, which starts at one of their
// last three bytes, and the length that sequence needs.
std::size_t BeforeCutSequence(std::string_view bytes, std::size_t &needed)
{
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (byte < 0x80)
            break;
        if (byte >= 0xC0) {
            const std::size_t length = Utf8SequenceLength(byte);
            if (length > back) {
                needed = length;
                return bytes.size() - back;
            }
            break;
        }
    }
    return bytes.size();
}

// Where a UTF-8 check of a text read block by block stands: the blocks so far are UTF-8, but
// for the start of a sequence that the next block completes.
class TUtf8Check
{
public:
    // Whether the bytes so far can still be UTF-8. Checked, when given, may have checked the
    // same bytes already.
    bool Take(std::string_view bytes, const TUtf8Block *checked = nullptr)
    {
        if (size_ > 0) {
            const std::size_t take = std::min(needed_ - size_, bytes.size());
            std::memcpy(sequence_ + size_, bytes.data(), take);
            size_ += take;
            bytes.remove_prefix(take);
            if (size_ < needed_)
                return true;
            char32_t code;
            if (Utf8SequenceAt({sequence_, size_}, 0, code) != size_)
                return false;
            size_ = 0;
        }
        const std::size_t whole = BeforeCutSequence(bytes, needed_);
        const std::string_view complete = bytes.substr(0, whole);
        const bool same = checked && complete.data() == checked->Begin &&
                          complete.data() + complete.size() == checked->End;
        if (!(same ? checked->Valid : IsValidUtf8(complete)))
            return false;
        size_ = bytes.size() - whole;
        std::memcpy(sequence_, bytes.data() + whole, size_);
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

    TPrefaulter(TTextBuffer &text, std::size_t target, unsigned threads)
        : text_(text), target_(target)
    {
        for (unsigned i = 0; i < threads; ++i)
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

    void Extend(std::size_t target)
    {
        {
            const std::lock_guard lock(mutex_);
            if (target < target_ + Chunk)
                return;
            target_ = target;
        }
        wake_.notify_all();
    }

    // Until the pages before To are ready, as far as the helpers are to get them ready.
    void WaitFor(std::size_t to)
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return readyTo_ >= std::min(to, target_) || stopped_; });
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

bool IsLead(char c)
{
    return IsCodePage950LeadByte(static_cast<unsigned char>(c));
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

    TState(std::size_t limit, std::size_t hint, TBoxTextBytes kind)
        : capacity(limit), bytes(kind),
          // The text's longest: the capacity, or less than twice the file, and what one block
          // may add before the capacity is checked.
          mostRoom(SaturatingAdd(limit, MarkSlack + 2 * BlockSize + TLineBreakStream::Slack)),
          block(NewReadBlock(BlockSize + TLineBreakStream::Slack)), sizeHint(hint)
    {
        // Room for the first block only: a text that ends in it, as a sparse file's does, never
        // makes room for the file.
        text.Reserve(2 * BlockSize + TLineBreakStream::Slack);
        // The block's slack is read, never used: it is set once, so that nothing reads
        // bytes never written.
        std::memset(block.get() + BlockSize, 0, TLineBreakStream::Slack);
        if (bytes == TBoxTextBytes::AgainAsCodePage950) {
            mode = TMode::CodePage950;
            stream = TLineBreakStream(TLineBreakScan::DoubleByte, false);
        }
    }

    static std::size_t SaturatingAdd(std::size_t a, std::size_t b)
    {
        return a > SIZE_MAX - b ? SIZE_MAX : a + b;
    }

    void MakeRoom(std::size_t needed)
    {
        if (needed <= text.Room())
            return;
        // The buffer may move: the helpers let go of it first.
        prefaulter.reset();
        text.Reserve(std::min(mostRoom, std::max(needed, 2 * text.Room())));
    }

    // Normalises the bytes through the stream into the text; returns where the stream stopped.
    std::size_t Put(const char *from, std::size_t count)
    {
        MakeRoom(text.Size() + 2 * count + TLineBreakStream::Slack);
        if (prefaulter)
            prefaulter->WaitFor(text.Size() + 2 * count + TLineBreakStream::Slack);
        std::size_t stop;
        char *end = stream.Put(from, count, text.Data() + text.Size(), stop);
        text.SetSize(std::size_t(end - text.Data()));
        return stop;
    }

    void Take(const char *from, std::size_t count, const TUtf8Block *checkedBlock)
    {
        checked = checkedBlock;
        taken += count;
        if (mode == TMode::Unsure) {
            TakeUnsure(from, count);
        } else if (const std::size_t stop = Put(from, count); stop < count) {
            if (from[stop] == '\0') {
                ended = true;
            } else {
                mode = TMode::Unsure;
                kept = text.Size();
                unsureHere = from + stop;
                if (bytes != TBoxTextBytes::Once)
                    stream = TLineBreakStream(TLineBreakScan::SingleByte, false);
                TakeUnsure(from + stop, count - stop);
            }
        }
        unsureHere = nullptr;
        // However the bytes since Kept turn out, none of them makes less than a byte of text.
        const std::size_t atLeast = mode == TMode::Unsure ? kept + unsure : text.Size();
        const std::size_t mark = mode == TMode::Unsure && kept == 0 ? MarkSlack : 0;
        if (atLeast > mark && atLeast - mark > capacity)
            throw EMemoCapacityError();
        if (!ended && !roomForFile) {
            roomForFile = true;
            MakeRoom(std::min(mostRoom, 2 * std::min(sizeHint, mostRoom) + 64 * 1024));
        }
        Prefault();
    }

    // Once the first block has shown that a big text does not end at once, helpers get its
    // pages ready up to where it is expected to end, the growth of its line breaks so far
    // taken for the rest.
    void Prefault()
    {
        if (ended || sizeHint < 8 * TPrefaulter::Chunk)
            return;
        const auto expected = std::size_t(double(text.Size()) / double(taken) * double(sizeHint));
        if (prefaulter) {
            prefaulter->Extend(expected);
        } else if (!prefaulted) {
            prefaulted = true;
            if (const unsigned helpers = std::min(4u, std::thread::hardware_concurrency() / 2))
                prefaulter = std::make_unique<TPrefaulter>(text, expected, helpers);
        }
    }

    void TakeUnsure(const char *from, std::size_t count)
    {
        if (bytes == TBoxTextBytes::Once) {
            count = BeforeNul(from, count);
            unsure += count;
            MakeRoom(text.Size() + count + TLineBreakStream::Slack);
            if (prefaulter)
                prefaulter->WaitFor(text.Size() + count);
            std::memcpy(text.Data() + text.Size(), from, count);
            text.SetSize(text.Size() + count);
            if (!utf8.Take({from, count}))
                NormalizeKeptAsCodePage950(ended);
            return;
        }
        // Normalised before they are known to be UTF-8, by the stream that stops at a NUL
        // anyway: bytes that turn out not to be are dropped again, which happens once at most.
        const std::size_t before = tooLongAsUtf8 ? BeforeNul(from, count) : Put(from, count);
        ended = ended || before < count;
        count = before;
        unsure += count;
        if (!utf8.Take({from, count}, checked)) {
            NotUtf8After(from, count);
            return;
        }
        // Longer than the box takes as UTF-8: refused at the end unless a byte that cannot be
        // UTF-8 comes first, so that from here on the bytes are only checked, not kept.
        const std::size_t mark = kept == 0 ? MarkSlack : 0;
        tooLongAsUtf8 = text.Size() > mark && text.Size() - mark > capacity;
    }

    // The first Count bytes at From, or those before a NUL among them, which ends the text.
    std::size_t BeforeNul(const char *from, std::size_t count)
    {
        if (const void *nul = std::memchr(from, '\0', count)) {
            ended = true;
            return std::size_t(static_cast<const char *>(nul) - from);
        }
        return count;
    }

    // The bytes since Kept are code page 950 after all: normalised again from where they start
    // in this block, or else given again from the start.
    void NotUtf8After(const char *from, std::size_t count)
    {
        if (unsureHere != from || tooLongAsUtf8) {
            again = true;
            ended = true;
            return;
        }
        text.SetSize(kept);
        mode = TMode::CodePage950;
        stream = TLineBreakStream(TLineBreakScan::DoubleByte, false);
        Put(from, count);
    }

    // The bytes kept are code page 950 text: their breaks are normalised where they stand, and
    // the stream goes on from their end. A CR at their end may pair with the next byte, and a
    // lead byte there takes it.
    void NormalizeKeptAsCodePage950(bool atEnd)
    {
        bool pendingCr = false;
        bool pendingSecondByte = false;
        const char *kept_ = text.Data() + kept;
        const std::size_t n = text.Size() - kept;
        if (!atEnd && n > 0) {
            // The byte before the kept ones is ASCII, so a run of lead bytes starts there at
            // the earliest.
            std::size_t leadsBefore = 0;
            while (leadsBefore < n - 1 && IsLead(kept_[n - 2 - leadsBefore]))
                ++leadsBefore;
            const bool second = leadsBefore % 2 == 1;
            if (IsLead(kept_[n - 1]) && !second) {
                pendingSecondByte = true;
            } else if (kept_[n - 1] == '\r' && !second) {
                pendingCr = true;
                text.SetSize(text.Size() - 1);
            }
        }
        // Normalising in place writes past the bytes kept and may move the buffer: the helpers
        // let go of it first.
        prefaulter.reset();
        if (!NormalizeLineBreaksInPlace(text, kept, TLineBreakScan::DoubleByte, capacity))
            throw EMemoCapacityError();
        mode = TMode::CodePage950;
        stream = TLineBreakStream(TLineBreakScan::DoubleByte, pendingCr, pendingSecondByte);
    }

    std::optional<TBoxText> Finish()
    {
        prefaulter.reset();
        TTextEncoding encoding = TTextEncoding::CodePage950;
        if (mode == TMode::Unsure && bytes != TBoxTextBytes::Once) {
            // A sequence cut off at the end is not UTF-8 either.
            if (again || !utf8.Complete())
                return std::nullopt;
            if (tooLongAsUtf8)
                throw EMemoCapacityError();
            encoding = TTextEncoding::Utf8;
            MakeRoom(text.Size() + 2);
            text.SetSize(std::size_t(stream.Finish(text.Data() + text.Size()) - text.Data()));
            if (kept == 0 && text.View().starts_with(Utf8ByteOrderMark))
                text.DropFront(Utf8ByteOrderMark.size());
        } else if (mode == TMode::Unsure && !utf8.Complete()) {
            NormalizeKeptAsCodePage950(true);
        }
        if (mode == TMode::Unsure && bytes == TBoxTextBytes::Once) {
            encoding = TTextEncoding::Utf8;
            if (kept == 0 && text.View().starts_with(Utf8ByteOrderMark))
                text.DropFront(Utf8ByteOrderMark.size());
            if (!NormalizeLineBreaksInPlace(text, kept, TLineBreakScan::SingleByte, capacity))
                throw EMemoCapacityError();
        } else if (mode != TMode::Unsure) {
            MakeRoom(text.Size() + 2);
            text.SetSize(std::size_t(stream.Finish(text.Data() + text.Size()) - text.Data()));
        }
        if (text.Size() > capacity)
            throw EMemoCapacityError();
        text.ShrinkToFit();
        return TBoxText{std::move(text), encoding};
    }

    const std::size_t capacity;
    const TBoxTextBytes bytes;
    const std::size_t mostRoom;
    TReadBlock block;
    TTextBuffer text;
    TMode mode = TMode::Ascii;
    TLineBreakStream stream{TLineBreakScan::SingleByte, true};
    // In Unsure mode: where its text starts, how many bytes it has taken, and where in the block
    // being taken they start, if they do.
    std::size_t kept = 0;
    std::size_t unsure = 0;
    const char *unsureHere = nullptr;
    TUtf8Check utf8;
    // The block being taken as checked on the thread that read it, if it was.
    const TUtf8Block *checked = nullptr;
    // Whether the encoding is still open, for the thread that reads ahead.
    std::atomic<bool> checksUtf8 = false;
    bool tooLongAsUtf8 = false;
    bool again = false;
    bool ended = false;
    std::size_t taken = 0;
    std::size_t sizeHint;
    std::unique_ptr<TPrefaulter> prefaulter;
    bool prefaulted = false;
    bool roomForFile = false;
};

TBoxTextBuilder::TBoxTextBuilder(std::size_t Capacity, std::size_t SizeHint, TBoxTextBytes Bytes)
    : state_(std::make_unique<TState>(Capacity, SizeHint, Bytes))
{
}

TBoxTextBuilder::~TBoxTextBuilder() = default;

char *TBoxTextBuilder::Block()
{
    return state_->block.get();
}

bool TBoxTextBuilder::Take(std::size_t Count)
{
    return Take(state_->block.get(), Count);
}

bool TBoxTextBuilder::Take(const char *Bytes, std::size_t Count, const TUtf8Block *Checked)
{
    if (!state_->ended)
        state_->Take(Bytes, Count, Checked);
    state_->checksUtf8 = state_->mode == TState::TMode::Unsure && !state_->ended;
    return !state_->ended;
}

bool TBoxTextBuilder::ChecksUtf8() const
{
    return state_->checksUtf8;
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
    return !state_->ended;
}

std::optional<TBoxText> TBoxTextBuilder::Finish()
{
    return state_->Finish();
}
