// core/: the text and its bytes, with no widget.
#include "PastedText.h"

#include "Characters.h"
#include "Exceptions.h"
#include "LetGoAside.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <QStringEncoder>

#include <emmintrin.h>

namespace {

// How much is done between two looks at the progress.
constexpr std::size_t Chunk = 1 << 20;
// Pieces of less than this are not worth a thread of their own.
constexpr std::size_t MinPiece = 4 << 20;
constexpr unsigned MaxThreads = 8;

// A part of the work, from Begin to End of the fraction the progress shows. Of the pieces made
// at once, only the first tells how far it has got; all stop once the work is cancelled.
class TStage
{
public:
    TStage(TPasteProgress *Progress, double Begin, double End, bool Reports = true)
        : progress_(Progress), begin_(Begin), end_(End), reports_(Reports)
    {
    }

    TStage Piece(std::size_t Index) const { return {progress_, begin_, end_, Index == 0}; }

    // Done of Total of this part; stops the work once it is cancelled.
    void At(std::size_t Done, std::size_t Total) const
    {
        if (!progress_)
            return;
        if (progress_->Cancelled)
            throw EAbort();
        if (reports_)
            progress_->Done = begin_ + (end_ - begin_) * double(Done) / double(Total ? Total : 1);
    }

private:
    TPasteProgress *progress_;
    double begin_;
    double end_;
    bool reports_;
};

// Runs Work(0) here and Work(1) to Work(Count - 1) on threads of their own, or here where no
// thread can be had, and throws what the first of them to fail threw, once all have ended.
void InParallel(std::size_t Count, const std::function<void(std::size_t)> &Work)
{
    std::vector<std::exception_ptr> errors(Count);
    std::vector<std::thread> threads;
    threads.reserve(Count);
    const auto run = [&](std::size_t Index) {
        try {
            Work(Index);
        } catch (...) {
            errors[Index] = std::current_exception();
        }
    };
    std::size_t started = 1;
    try {
        for (; started < Count; ++started)
            threads.emplace_back(run, started);
    } catch (...) {
        // No more threads, or no memory for one: the rest are made here.
    }
    run(0);
    for (std::size_t index = started; index < Count; ++index)
        run(index);
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &error : errors)
        if (error)
            std::rethrow_exception(error);
}

// How many pieces a text of Size units is made in: as Threads says, or as many as help.
std::size_t PieceCount(std::size_t Size, unsigned Threads)
{
    if (Threads != 0)
        return std::clamp<std::size_t>(Threads, 1, std::max<std::size_t>(Size, 1));
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
    return std::clamp<std::size_t>(Size / MinPiece, 1, cores);
}

// Where a text of Size units is cut into Count pieces made apart: never inside a character, nor
// between the CR and the LF of a break; CanCut(at) tells where it may be.
template <class TCanCut>
std::vector<std::size_t> Cuts(std::size_t Size, std::size_t Count, TCanCut CanCut)
{
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < Count; ++k) {
        std::size_t at = std::max(Size * k / Count, cuts.back() + 1);
        while (at < Size && !CanCut(at))
            ++at;
        if (at < Size)
            cuts.push_back(at);
    }
    cuts.push_back(Size);
    return cuts;
}

std::string_view ViewOf(const QByteArray &Bytes)
{
    return {Bytes.constData(), std::size_t(Bytes.size())};
}

// Sixteen bytes at a time: a bit for each byte that is Byte.
inline unsigned Matches(__m128i Bytes, char Byte)
{
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8(Byte))));
}

inline __m128i Load(const char *At)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(At));
}

// The length of the line break at At, 0 where none starts.
inline std::size_t BreakAt(std::string_view Text, std::size_t At)
{
    const char c = Text[At];
    if (c == '\r')
        return At + 1 < Text.size() && Text[At + 1] == '\n' ? 2 : 1;
    if (c == '\n')
        return 1;
    if (c == '\xE2' && At + 2 < Text.size() && Text[At + 1] == '\x80' &&
        (Text[At + 2] == '\xA8' || Text[At + 2] == '\xA9'))
        return 3;
    return 0;
}

// The length of the text once each break is CR LF: each CR and each LF alone grows by a byte,
// a CR LF stays, U+2028 and U+2029 shrink by one. Counted sixteen bytes at a time.
std::size_t BoxLength(std::string_view Text, const TStage &Stage)
{
    const std::size_t n = Text.size();
    std::size_t grows = 0;
    std::size_t shrinks = 0;
    std::size_t i = 0;
    for (std::size_t next = Chunk; i + 16 <= n; i += 16) {
        if (i >= next) {
            Stage.At(i, n);
            next = i + Chunk;
        }
        const __m128i bytes = Load(Text.data() + i);
        const unsigned cr = Matches(bytes, '\r');
        const unsigned lf = Matches(bytes, '\n');
        unsigned e2 = Matches(bytes, '\xE2');
        if ((cr | lf | e2) == 0)
            continue;
        const bool pairAcross = (cr & 0x8000) && i + 16 < n && Text[i + 16] == '\n';
        grows += std::size_t(std::popcount(cr) + std::popcount(lf)) -
                 2 * std::size_t(std::popcount(cr & (lf >> 1)) + pairAcross);
        for (; e2 != 0; e2 &= e2 - 1)
            shrinks += BreakAt(Text, i + std::size_t(std::countr_zero(e2))) == 3;
    }
    for (; i < n; ++i) {
        const std::size_t length = BreakAt(Text, i);
        if (length == 3)
            ++shrinks;
        else if (length == 1)
            ++grows;
        else if (length == 2)
            ++i;
    }
    return n + grows - shrinks;
}

// Writes the text with each break CR LF to Out, which has room for exactly what BoxLength says.
void WriteBox(std::string_view Text, char *Out, char *End, const TStage &Stage)
{
    const std::size_t n = Text.size();
    std::size_t runStart = 0;
    const auto put = [&](std::size_t To, bool LineBreak) {
        const std::size_t run = To - runStart;
        if (std::size_t(End - Out) < run + (LineBreak ? 2 : 0))
            throw std::logic_error("a paste's bytes outgrew their count");
        std::memcpy(Out, Text.data() + runStart, run);
        Out += run;
        if (LineBreak) {
            *Out++ = '\r';
            *Out++ = '\n';
        }
    };
    std::size_t next = Chunk;
    for (std::size_t i = 0; i < n;) {
        if (i >= next) {
            Stage.At(i, n);
            next = i + Chunk;
        }
        if (i + 16 <= n) {
            const __m128i bytes = Load(Text.data() + i);
            const unsigned mask =
                Matches(bytes, '\r') | Matches(bytes, '\n') | Matches(bytes, '\xE2');
            if (mask == 0) {
                i += 16;
                continue;
            }
            i += std::size_t(std::countr_zero(mask));
        }
        const std::size_t length = BreakAt(Text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        put(i, true);
        i += length;
        runStart = i;
    }
    put(n, false);
}

bool IsValidUtf8(std::string_view Text, const TStage &Stage)
{
    const std::size_t n = Text.size();
    std::size_t next = Chunk;
    for (std::size_t i = 0; i < n;) {
        if (i >= next) {
            Stage.At(i, n);
            next = i + Chunk;
        }
        if (i + 16 <= n && _mm_movemask_epi8(Load(Text.data() + i)) == 0) {
            i += 16;
            continue;
        }
        if (static_cast<unsigned char>(Text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t code;
        const std::size_t length = Utf8SequenceAt(Text, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Gives a big array's pages back in slices and empties it: bytes the paste is done with, let go
// of on the thread that made them without holding the process's memory map for long.
template <typename TArray> void GiveBack(TArray &Array)
{
    const std::size_t bytes = std::size_t(Array.size()) * sizeof(*Array.data());
    if (bytes >= GiveBackSlice)
        GiveBackInSlices(Array.data(), bytes);
    Array = TArray();
}

// A piece of the text as UTF-8, kept by the piece where it was made for it.
struct TPiece
{
    QByteArray Own;
    std::string_view Utf8;
    std::size_t Length = 0; // once each break is CR LF
};

// The pieces' bytes, each break CR LF, one after another in one block: each piece counted and
// written on a thread of its own.
TTypedBlock Join(std::vector<TPiece> &Pieces, const TStage &Counting, const TStage &Writing)
{
    InParallel(Pieces.size(), [&](std::size_t K) {
        Pieces[K].Length = BoxLength(Pieces[K].Utf8, Counting.Piece(K));
    });
    std::vector<std::size_t> starts{0};
    for (const TPiece &piece : Pieces)
        starts.push_back(starts.back() + piece.Length);
    TTypedBlock bytes(starts.back());
    InParallel(Pieces.size(), [&](std::size_t K) {
        WriteBox(Pieces[K].Utf8, bytes.Data() + starts[K], bytes.Data() + starts[K + 1],
                 Writing.Piece(K));
        GiveBack(Pieces[K].Own);
    });
    return bytes;
}

} // namespace

TTypedBlock PastedBytes(const QByteArray &Utf8, TPasteProgress *Progress, unsigned Threads)
{
    const std::string_view text = ViewOf(Utf8);
    const std::vector<std::size_t> cuts =
        Cuts(text.size(), PieceCount(text.size(), Threads), [&](std::size_t At) {
            return (static_cast<unsigned char>(text[At]) & 0xC0) != 0x80 && text[At - 1] != '\r';
        });
    std::vector<TPiece> pieces(cuts.size() - 1);
    for (std::size_t k = 0; k < pieces.size(); ++k)
        pieces[k].Utf8 = text.substr(cuts[k], cuts[k + 1] - cuts[k]);
    std::vector<char> valid(pieces.size(), 0);
    const TStage checking(Progress, 0, 0.2);
    InParallel(pieces.size(), [&](std::size_t K) {
        valid[K] = IsValidUtf8(pieces[K].Utf8, checking.Piece(K)) ? 1 : 0;
    });
    if (std::count(valid.begin(), valid.end(), 0) > 0) {
        QString characters = QString::fromUtf8(Utf8);
        TTypedBlock bytes = PastedBytes(characters, Progress, Threads);
        GiveBack(characters);
        return bytes;
    }
    return Join(pieces, TStage(Progress, 0.2, 0.5), TStage(Progress, 0.5, 1));
}

TTypedBlock PastedBytes(const QString &Characters, TPasteProgress *Progress, unsigned Threads)
{
    const auto size = std::size_t(Characters.size());
    const std::vector<std::size_t> cuts =
        Cuts(size, PieceCount(size, Threads), [&](std::size_t At) {
            return !Characters[qsizetype(At)].isLowSurrogate() &&
                   Characters[qsizetype(At - 1)] != u'\r';
        });
    std::vector<TPiece> pieces(cuts.size() - 1);
    const TStage converting(Progress, 0, 0.4);
    InParallel(pieces.size(), [&](std::size_t K) {
        const QStringView piece =
            QStringView(Characters).mid(qsizetype(cuts[K]), qsizetype(cuts[K + 1] - cuts[K]));
        // A megabyte's worth at a time, to look at the progress between, never cutting a
        // surrogate pair; into room made once for a text of ASCII, grown only for more.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        QByteArray &utf8 = pieces[K].Own;
        utf8.reserve(piece.size() + encoder.requiredSpace(qsizetype(Chunk) + 1));
        for (qsizetype at = 0; at < piece.size();) {
            converting.Piece(K).At(std::size_t(at), std::size_t(piece.size()));
            qsizetype count = std::min<qsizetype>(qsizetype(Chunk), piece.size() - at);
            if (at + count < piece.size() && piece[at + count - 1].isHighSurrogate())
                ++count;
            const qsizetype written = utf8.size();
            utf8.resize(written + encoder.requiredSpace(count));
            const char *end = encoder.appendToBuffer(utf8.data() + written, piece.mid(at, count));
            utf8.resize(end - utf8.constData());
            // A surrogate alone, which the rest of the box turns into "?" as the toolkit does.
            if (encoder.hasError()) {
                utf8.resize(written);
                utf8 += piece.mid(at, count).toUtf8();
                encoder.resetState();
            }
            at += count;
        }
        pieces[K].Utf8 = ViewOf(pieces[K].Own);
    });
    return Join(pieces, TStage(Progress, 0.4, 0.7), TStage(Progress, 0.7, 1));
}

std::uint64_t FewestPastedBytes(std::string_view Utf8)
{
    return Utf8.size() - std::size_t(std::count(Utf8.begin(), Utf8.end(), '\xE2'));
}

std::uint64_t FewestPastedBytes(std::uint64_t Count)
{
    return Count - Count / 3;
}
