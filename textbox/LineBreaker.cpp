// textbox/: the text box behind Memo1.
#include "LineBreaker.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What a character is to the fast path: unknown until first seen, one it leaves to QTextLayout,
// a space a line may end in, a digit (whose breaks depend on the characters round it), or a
// character of one of the break classes, numbered from FirstClass.
enum : std::uint8_t
{
    Unknown,
    Complex,
    Space,
    Digit,
    FirstClass
};

// Two characters tell whether a line may break between them, for the characters this path takes
// other than digits: that is what the break rules come to when no digit is near.
bool FinderBreaks(QStringView Text, qsizetype At)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, Text.toString());
    finder.setPosition(int(At));
    return finder.isAtBoundary();
}

// Where a line may break in Text: for each position, whether before it.
std::vector<bool> BreaksIn(QStringView Text)
{
    std::vector<bool> breaks(std::size_t(Text.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, Text.toString());
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        breaks[std::size_t(at)] = true;
    return breaks;
}

bool FinderBreaks(QChar A, QChar B)
{
    const QChar pair[2] = {A, B};
    return FinderBreaks(QStringView(pair, 2), 1);
}

bool IsHan(char16_t C)
{
    return (C >= 0x4E00 && C <= 0x9FFF) || (C >= 0x3400 && C <= 0x4DBF) ||
           (C >= 0xF900 && C <= 0xFAFF);
}

// Characters whose advance is their width wherever they stand, that QTextLayout neither shapes
// nor reorders, and that break as their neighbours alone decide.
bool IsPlain(char16_t Code)
{
    if (Code >= 0x21 && Code <= 0x7E)
        return true;
    const QChar c(Code);
    if (Code < 0xA0 || c.isSurrogate() || Code == 0xFFFC)
        return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirON:
        break;
    default:
        return false;
    }
    switch (c.script()) {
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Common:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

// The break classes, found by how each character breaks next to one of every class; the same for
// every font, so made once.
class TBreakClasses
{
public:
    TBreakClasses()
    {
        for (char16_t c : u"a\u5B57()}\"'!,/-|$%#\u3005\u2014\u2026\u00B4\uFF0C\u300C\u2011\u30A1")
            if (c != 0)
                probes_.push_back(QChar(c));
    }

    std::uint8_t Of(char16_t C)
    {
        std::uint8_t &known = classes_[C];
        if (known == Unknown)
            known = Classify(C);
        return known;
    }

    bool Breaks(std::uint8_t A, std::uint8_t B)
    {
        const std::size_t key = std::size_t(A) * 256 + B;
        if (pairs_[key] == 0)
            pairs_[key] = FinderBreaks(representatives_[A], representatives_[B]) ? 2 : 1;
        return pairs_[key] == 2;
    }

private:
    std::uint8_t Classify(char16_t C)
    {
        if (C == u' ' || C == 0x3000)
            return Space;
        if (!IsPlain(C))
            return Complex;
        if (QChar(C).category() == QChar::Number_DecimalDigit)
            return Digit;
        if (IsHan(C) && C != 0x5B57)
            return Of(0x5B57);
        std::vector<bool> behaviour;
        for (QChar probe : probes_) {
            behaviour.push_back(FinderBreaks(probe, QChar(C)));
            behaviour.push_back(FinderBreaks(QChar(C), probe));
        }
        for (std::size_t k = 0; k < behaviours_.size(); ++k)
            if (behaviours_[k] == behaviour)
                return std::uint8_t(FirstClass + k);
        if (FirstClass + behaviours_.size() > 255)
            return Complex;
        behaviours_.push_back(std::move(behaviour));
        representatives_[FirstClass + behaviours_.size() - 1] = QChar(C);
        return std::uint8_t(FirstClass + behaviours_.size() - 1);
    }

    std::vector<QChar> probes_;
    std::vector<std::vector<bool>> behaviours_;
    std::array<QChar, 256> representatives_{};
    std::array<std::uint8_t, 65536> classes_{};
    std::array<std::uint8_t, 256 * 256> pairs_{};
};

TBreakClasses &BreakClasses()
{
    thread_local const auto classes = std::make_unique<TBreakClasses>();
    return *classes;
}

// The characters the fast path takes as digits, one bit each. Texts hold few of them, and every
// line looks for them some way back from its start: with nothing but ASCII and full-width digits
// among them, as there are, eight characters are looked at at once.
class TDigits
{
public:
    TDigits()
    {
        for (char32_t c = 0; c < 0x10000; ++c)
            if (QChar::category(c) == QChar::Number_DecimalDigit && IsPlain(char16_t(c)))
                bits_[c / 64] |= std::uint64_t(1) << (c % 64);
        for (char32_t c = 0; c < 0x10000; ++c)
            if (Has(char16_t(c)) != (c - U'0' < 10 || c - U'\uFF10' < 10))
                twoRuns_ = false;
    }
    bool Has(char16_t C) const { return (bits_[C / 64] >> (C % 64)) & 1; }

    // The first digit in [From, To), or To when there is none.
    qsizetype First(const char16_t *Text, qsizetype From, qsizetype To) const
    {
        qsizetype i = From;
#if defined(__SSE2__)
        if (twoRuns_)
            for (; To - i >= 8; i += 8)
                if (const int found = Found(Text + i))
                    return i + __builtin_ctz(unsigned(found)) / 2;
#endif
        for (; i < To; ++i)
            if (Has(Text[i]))
                return i;
        return To;
    }

    // The last digit in [From, To), or Last when there is none.
    qsizetype Last(const char16_t *Text, qsizetype From, qsizetype To, qsizetype Last) const
    {
        qsizetype i = To;
#if defined(__SSE2__)
        if (twoRuns_) {
            for (; i - From >= 8; i -= 8)
                if (const int found = Found(Text + i - 8))
                    return i - 8 + (31 - __builtin_clz(unsigned(found))) / 2;
        }
#endif
        while (i > From)
            if (Has(Text[--i]))
                return i;
        return Last;
    }

private:
#if defined(__SSE2__)
    // Two bits for each of the eight characters at Text that is a digit.
    static int Found(const char16_t *Text)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i nine = _mm_set1_epi16(9);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Text));
        // Unsigned c - first <= 9: nothing is left once 9 is taken away.
        const __m128i a = _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x30)), nine);
        const __m128i b = _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(short(0xFF10))), nine);
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
    }
#endif

    std::array<std::uint64_t, 0x10000 / 64> bits_{};
    bool twoRuns_ = true;
};

const TDigits &Digits()
{
    static const TDigits digits;
    return digits;
}

std::int32_t Fixed(qreal Pixels)
{
    return std::int32_t(std::lround(Pixels * 64));
}

bool IsSpace(char16_t C)
{
    return C == u' ' || C == 0x3000;
}

bool IsResolving(QChar::Script Script)
{
    return Script == QChar::Script_Common || Script == QChar::Script_Inherited;
}

} // namespace

// What the fast path knows of each character in one font, looked up once per character.
struct TLineBreaker::TTables
{
    struct TGlyph
    {
        std::int32_t Advance = -1; // -1 until first looked up
        std::uint8_t Kind = Unknown;
        std::uint8_t Script = QChar::Script_Common;
        bool Resolving = true; // takes the script before it
        // What the quick loops take: a Latin letter of the class that never breaks from its
        // own, a word's usual character; a Han ideograph of the class that always does.
        enum : std::uint8_t
        {
            Other,
            Letter,
            Ideograph
        };
        std::uint8_t Run = Other;
    };

    explicit TTables(const QFont &Font) : Metrics(Font)
    {
        Overhangs.fill(-1);
        QuickAdvance.fill(NotQuickAdvance);
        LatinLetters.fill(-1);
        MinimumBearing = std::max(0, -Fixed(Metrics.minRightBearing()));
        const std::uint8_t letter = BreakClasses().Of(u'a');
        if (letter >= FirstClass && !BreakClasses().Breaks(letter, letter))
            LetterKind = letter;
        const std::uint8_t ideograph = BreakClasses().Of(u'\u5B57');
        if (ideograph >= FirstClass && BreakClasses().Breaks(ideograph, ideograph))
            IdeographKind = ideograph;
        MakeAscii();
    }

    // The printable ASCII characters but digits, as the quick path reads them: every one of
    // them a character of the fast path, so their glyphs need not be looked at one by one.
    void MakeAscii()
    {
        for (char16_t c = 0x20; c < 0x7F; ++c) {
            const TGlyph &glyph = Glyph(c);
            if (glyph.Kind == Digit || glyph.Kind == Complex)
                continue;
            QuickAdvance[c] = glyph.Advance;
            AsciiOverhang[c] = Overhang(c);
            AsciiMostOverhang = std::max(AsciiMostOverhang, AsciiOverhang[c]);
            AsciiKind[c] = glyph.Kind == Space           ? QuickSpace
                           : glyph.Run == TGlyph::Letter ? QuickLetter
                                                         : QuickOther;
        }
        // Letters are known to join by their kind alone; and the quick path reads every
        // character but these as one it must leave.
        QuickFont = AsciiKind[u' '] == QuickSpace;
        for (char16_t c = u'a'; c <= u'z'; ++c)
            QuickFont =
                QuickFont && AsciiKind[c] == QuickLetter && AsciiKind[c - 0x20] == QuickLetter;
    }

    // Whether the quick path takes C: printable ASCII but digits, or one of the wide characters
    // (CJK ideographs, kana, their punctuation and the ideographic space, each exactly as wide as
    // an ideograph and reaching no further, so that a run of them is as long as its count says),
    // learnt the first time each is asked for.
    bool Quick(char16_t C)
    {
        if (QuickAdvance[C] >= 0)
            return true;
        const std::uint64_t bit = std::uint64_t(1) << (C % 64);
        if (C < 0x2E80 || (WideKnown[C / 64] & bit) != 0)
            return false;
        WideKnown[C / 64] |= bit;
        if (WideAdvance < 0)
            WideAdvance = Glyph(u'\u5B57').Advance;
        const TGlyph &glyph = Glyph(C);
        if (WideAdvance <= 0 || glyph.Advance != WideAdvance || Overhang(C) != 0 ||
            glyph.Kind == Complex || glyph.Kind == Digit)
            return false;
        QuickAdvance[C] = WideAdvance;
        return true;
    }

    // The overhang of a character the quick path took.
    std::int64_t QuickOverhang(char16_t C) const { return C < 0x80 ? AsciiOverhang[C] : 0; }

    // Whether a line may break between two characters the quick path took, neither a space.
    bool QuickBreaks(char16_t Before, char16_t After)
    {
        if (Before < 0x80 && After < 0x80)
            return AsciiBreaks(Before, After);
        return Breaks(Glyph(Before).Kind, Glyph(After).Kind);
    }

    // Whether a line may break between two printable ASCII characters, neither a space nor a
    // digit.
    bool AsciiBreaks(char16_t Before, char16_t After)
    {
        if (AsciiKind[Before] == QuickLetter && AsciiKind[After] == QuickLetter)
            return false;
        return Breaks(Glyphs[Before].Kind, Glyphs[After].Kind);
    }

    const TGlyph &Glyph(char16_t C)
    {
        TGlyph &glyph = Glyphs[C];
        if (glyph.Advance < 0) [[unlikely]] {
            const QChar::Script script = QChar(C).script();
            glyph.Kind = BreakClasses().Of(C);
            glyph.Script = std::uint8_t(script);
            glyph.Resolving = IsResolving(script);
            if (script == QChar::Script_Latin && glyph.Kind == LetterKind)
                glyph.Run = TGlyph::Letter;
            else if (script == QChar::Script_Han && glyph.Kind == IdeographKind)
                glyph.Run = TGlyph::Ideograph;
            glyph.Advance = std::max(0, Fixed(Metrics.horizontalAdvance(QChar(C))));
            if (glyph.Run == TGlyph::Letter && C < LatinLetters.size())
                LatinLetters[C] = glyph.Advance;
        }
        return glyph;
    }

    bool Breaks(std::uint8_t Before, std::uint8_t After)
    {
        std::uint8_t &known = Pairs[std::size_t(Before) * 256 + After];
        if (known == 0) [[unlikely]]
            known = BreakClasses().Breaks(Before, After) ? 2 : 1;
        return known == 2;
    }

    // How far the glyph reaches past its advance: QTextLayout keeps that inside the line too.
    std::int32_t Overhang(char16_t C)
    {
        std::int32_t &known = Overhangs[C];
        if (known < 0)
            known = std::max(0, -Fixed(Metrics.rightBearing(QChar(C))));
        return known;
    }

    QFontMetricsF Metrics;
    std::int32_t MinimumBearing = 0;
    std::uint8_t LetterKind = Complex;    // the break class of Latin letters, when they join
    std::uint8_t IdeographKind = Complex; // and of Han ideographs, when they part
    std::array<TGlyph, 65536> Glyphs{};
    // The advances of the letters among the first 256 characters once seen, -1 for the rest:
    // what the letters' loop reads, small enough to stay in the nearest cache.
    std::array<std::int32_t, 256> LatinLetters;
    std::array<std::uint8_t, 256 * 256> Pairs{};
    std::array<std::int32_t, 65536> Overhangs;

    enum : std::uint8_t
    {
        NotQuick,
        QuickSpace,
        QuickLetter,
        QuickOther
    };
    // The advance of each character the quick path takes; for every other, or one not yet
    // learnt, a number so far below zero that eight added up stay below zero.
    static constexpr std::int32_t NotQuickAdvance = INT32_MIN / 8;
    std::array<std::int32_t, 65536> QuickAdvance;
    std::array<std::int32_t, 128> AsciiOverhang{};
    std::array<std::uint8_t, 128> AsciiKind{};
    std::int32_t AsciiMostOverhang = 0; // the largest of AsciiOverhang
    bool QuickFont = false;             // the quick path may be taken in this font
    // The characters past ASCII asked for, wide or not, one bit each.
    std::array<std::uint64_t, 65536 / 64> WideKnown{};
    std::int32_t WideAdvance = -1; // an ideograph's, once a character past ASCII was asked for
};

TLineBreaker::TLineBreaker(const QFont &Font, qreal Width)
    : font_(Font), width_(Fixed(Width)), tables_(std::make_unique<TTables>(Font))
{
}

TLineBreaker::~TLineBreaker() = default;

QFont UnsharedFont(const QFont &Font)
{
    QFont own = Font;
    const uint resolved = own.resolveMask();
    // Any change parts the copy from the others; undone, the font is as it was.
    own.setStretch(Font.stretch() == QFont::Unstretched ? QFont::SemiExpanded : QFont::Unstretched);
    own.setStretch(Font.stretch());
    own.setResolveMask(resolved);
    return own;
}

TLineBreaker::TScript ScriptAfter(QStringView Text, TLineBreaker::TScript Before)
{
    for (qsizetype i = Text.size(); i > 0; --i) {
        const QChar::Script script = Text[i - 1].script();
        if (!IsResolving(script))
            return script;
    }
    return Before;
}

std::optional<qsizetype> TLineBreaker::LineEnd(QStringView Text, qsizetype Start,
                                               bool ParagraphEnds, TScript &Script,
                                               qsizetype Previous) const
{
    if (const std::optional<qsizetype> quick = QuickEnd(Text, Start, ParagraphEnds)) {
        Script = ScriptAfter(Text.sliced(Start, *quick - Start), Script);
        return quick;
    }
    qsizetype end = Start;
    TOutcome outcome = Fit(Text, Start, ParagraphEnds, false, Script, end);
    if (outcome == TOutcome::NeedMore)
        return std::nullopt;
    if (outcome == TOutcome::Complex) {
        const std::optional<qsizetype> laidOut = LaidOutEnd(Text, Start, ParagraphEnds, Previous);
        if (!laidOut)
            return std::nullopt;
        end = *laidOut;
    }
    Script = ScriptAfter(Text.sliced(Start, end - Start), Script);
    return end;
}

// The line Fit finds, found a quicker way where the text is printable ASCII and wide CJK with no
// digit near (no break that more than two characters decide): the advances are added up to the
// first character past the edge, and the line ends before the word that holds it, or before the
// first word before that whose last glyph reaches past the edge. Nothing where Fit must look: at
// a line's first word wider than the line, where the glyph before the end reaches past the edge
// (where a new run of glyphs decides), at the paragraph's end, near the end of what was given,
// or at any other character in what Fit would read.
std::optional<qsizetype> TLineBreaker::QuickEnd(QStringView Text, qsizetype Start,
                                                bool ParagraphEnds) const
{
    TTables &tables = *tables_;
    const char16_t *text = Text.utf16();
    const qsizetype n = Text.size();
    const qsizetype stop = ParagraphEnds ? n : std::max(Start, n - Margin);
    if (!tables.QuickFont || Start >= stop || IsSpace(text[Start]))
        return std::nullopt;
    const std::int64_t width = width_;
    qsizetype at = Start;
    std::int64_t reach = 0;
    if (!QuickEdge(text, stop, at, reach))
        return std::nullopt;

    const auto quick = [&](qsizetype K) { return K < stop && tables.Quick(text[K]); };
    const auto breakBefore = [&](qsizetype K) {
        return IsSpace(text[K - 1]) || tables.QuickBreaks(text[K - 1], text[K]);
    };
    // The word that holds it, which cannot fit, and the last character Fit reads to see so.
    qsizetype wordStart = at + 1;
    if (IsSpace(text[at])) {
        // Spaces hang past the edge: the word is the one after them.
        while (wordStart < stop && IsSpace(text[wordStart]))
            ++wordStart;
    } else {
        wordStart = at;
        while (wordStart > Start && !breakBefore(wordStart))
            --wordStart;
        if (wordStart == Start)
            return std::nullopt; // wider than the line: laid out character by character
    }
    const qsizetype read = std::max(at, wordStart) + 1;
    if (!quick(wordStart) || !quick(read))
        return std::nullopt;
    // Back over the words before it, while the glyph that ends one may reach past the edge.
    qsizetype end = wordStart;
    std::int64_t endReach = 0; // the width up to the end of the word before End
    const auto back = [&] { reach -= tables.QuickAdvance[text[at--]]; };
    while (at >= wordStart)
        back();
    if (!IsSpace(text[at]))
        endReach = reach;
    for (;;) {
        while (IsSpace(text[at]))
            back();
        if (reach + tables.AsciiMostOverhang <= width)
            break;
        const qsizetype last = at;
        const bool over = reach + tables.QuickOverhang(text[last]) > width;
        while (at > Start && !breakBefore(at))
            back();
        if (at == Start)
            break; // the line's first word is taken whatever reaches past the edge
        back();
        if (over) {
            end = at + 1;
            endReach = IsSpace(text[at]) ? 0 : reach;
        }
    }
    // The line ends before End; when the glyph before End reaches past the edge too, Fit lays
    // it out character by character.
    if (!IsSpace(text[end - 1]) && endReach + tables.QuickOverhang(text[end - 1]) > width)
        return std::nullopt;
    // Far from digits: none in the stretch before the line that the break rules read, none
    // in what Fit reads (all of it looked at), none just after.
    const TDigits &digits = Digits();
    const qsizetype ahead = std::min(n, read + 5);
    if (digits.Last(text, std::max<qsizetype>(0, Start - 64), Start, -1) >= 0 ||
        digits.First(text, read + 1, ahead) != ahead)
        return std::nullopt;
    return end;
}

// Adds the advances up from At to the first character past the edge, which it leaves in At,
// with the width up to and with it in Reach: eight characters at a time from one table, which
// also tells whether the quick path takes all eight. False at a character it does not take, or
// when Stop comes first.
bool TLineBreaker::QuickEdge(const char16_t *Text, qsizetype Stop, qsizetype &At,
                             std::int64_t &Reach) const
{
    TTables &tables = *tables_;
    const std::int64_t width = width_;
    qsizetype i = At;
    std::int64_t sum = 0;
    const auto &advance = tables.QuickAdvance;
    while (i < Stop) {
        if (i + 8 <= Stop) {
            std::int32_t block = 0;
            for (int k = 0; k < 8; ++k)
                block += advance[Text[i + k]];
            // Below zero when one of the eight is not the quick path's, or not yet known to be.
            if (block >= 0) {
                if (sum + block <= width) {
                    sum += block;
                    i += 8;
                    continue;
                }
                // The edge is in these eight.
                for (sum += advance[Text[i]]; sum <= width; sum += advance[Text[i]])
                    ++i;
                break;
            }
        }
        // One character, learnt if it is new.
        if (!tables.Quick(Text[i]))
            return false;
        sum += advance[Text[i]];
        if (sum > width)
            break;
        ++i;
    }
    if (i >= Stop)
        return false;
    At = i;
    Reach = sum;
    return true;
}

// Greedy wrapping as QTextLayout does it, word by word (or, in a word wider than the line,
// character by character): a word fits when the line up to its end, and the part of its last
// glyph that reaches past its advance, stay within the width; spaces after a word hang past the
// edge. The first word of a line is taken whatever its width; when the line then turns out too
// wide, it is laid out again character by character. Where QTextLayout starts a new run of glyphs
// inside the word that ends the line, it forgets the overhang of the glyph before.
TLineBreaker::TOutcome TLineBreaker::Fit(QStringView Text, qsizetype Start, bool ParagraphEnds,
                                         bool Anywhere, TScript Script, qsizetype &End) const
{
    TTables &tables = *tables_;
    const char16_t *text = Text.utf16();
    const qsizetype n = Text.size();
    // Short of a paragraph's end, the last characters may be cut in two and stand only for what
    // is read past a line.
    const qsizetype stop = ParagraphEnds ? n : std::max(Start, n - Margin);
    const std::int64_t width = width_;
    std::int64_t lineWidth = 0;  // up to the end of the last word taken
    std::int64_t spaceWidth = 0; // of the spaces after it
    bool taken = false;
    qsizetype lastGlyph = -1;
    std::uint8_t script = std::uint8_t(Script);
    // A new run of glyphs starts at a character whose script differs from the one in effect.
    const auto startsRun = [&script](const TTables::TGlyph &Glyph) {
        if (Glyph.Resolving)
            return false;
        const bool starts = script != QChar::Script_Common && Glyph.Script != script;
        script = Glyph.Script;
        return starts;
    };
    // Near a digit the break rules read further than two characters.
    const TDigits &digits = Digits();
    qsizetype digitsScanned = std::max<qsizetype>(0, Start - 64);
    qsizetype lastDigit = digits.Last(text, digitsScanned, Start, -1000);
    digitsScanned = Start;
    // The first digit at or after digitsScanned, looked for a stretch at a time; -1 until then.
    qsizetype nextDigit = -1;
    // Brings lastDigit to the last digit before Ahead.
    const auto digitsBefore = [&](qsizetype Ahead) {
        for (;;) {
            if (nextDigit < 0) {
                if (digitsScanned >= Ahead)
                    return;
                const qsizetype to = std::min(n, Ahead + 64);
                nextDigit = digits.First(text, digitsScanned, to);
                digitsScanned = to;
                if (nextDigit == to)
                    nextDigit = -1;
                continue;
            }
            if (nextDigit >= Ahead)
                return;
            lastDigit = nextDigit;
            digitsScanned = std::max(digitsScanned, nextDigit + 1);
            nextDigit = digits.First(text, nextDigit + 1, digitsScanned);
            if (nextDigit == digitsScanned)
                nextDigit = -1;
        }
    };
    // Near a digit the break rules read more than the two characters, across spaces too: there
    // a stretch round the place is asked, and kept for the places after it.
    qsizetype stretchFrom = -1;
    qsizetype stretchTo = -1;
    std::vector<bool> stretchBreaks;
    // Where no digit is near enough to matter, found with the digits and kept until passed, so
    // that most places ask nothing but the pair.
    qsizetype farFrom = 0;
    qsizetype farTo = 0;
    const auto farFromDigits = [&](qsizetype At) { return At >= farFrom && At < farTo; };
    const auto breaksBefore = [&](qsizetype At, std::uint8_t Before, std::uint8_t After) {
        if (farFromDigits(At))
            return tables.Breaks(Before, After);
        digitsBefore(std::min(n, At + 4));
        // No digit after lastDigit until nextDigit, or until digitsScanned when there is none.
        farFrom = lastDigit + 65;
        farTo = nextDigit >= 0 ? nextDigit - 3 : digitsScanned >= n ? n + 1 : digitsScanned - 3;
        if (lastDigit < At - 64)
            return tables.Breaks(Before, After);
        const bool inside = At >= stretchFrom + 128 || (stretchFrom == 0 && At >= 0);
        if (!inside || At + 64 > stretchTo) {
            stretchFrom = std::max<qsizetype>(0, At - 256);
            stretchTo = std::min(n, At + 256);
            stretchBreaks = BreaksIn(Text.sliced(stretchFrom, stretchTo - stretchFrom));
        }
        return bool(stretchBreaks[std::size_t(At - stretchFrom)]);
    };
    const auto overhangBefore = [&](qsizetype I) {
        return I >= 0 && tables.Glyph(text[I]).Kind != Space ? tables.Overhang(text[I]) : 0;
    };
    qsizetype pos = Start;
    while (pos < stop) {
        const TTables::TGlyph *glyph = &tables.Glyph(text[pos]);
        if (glyph->Kind == Complex)
            return TOutcome::Complex;
        if (glyph->Kind == Space) {
            do {
                spaceWidth += glyph->Advance;
                ++pos;
            } while (pos < stop && (glyph = &tables.Glyph(text[pos]))->Kind == Space);
            if (!taken && spaceWidth > width)
                return TOutcome::Complex;
            lastGlyph = pos - 1;
            continue;
        }
        if (glyph->Run == TTables::TGlyph::Ideograph && taken && !Anywhere) {
            // Ideographs after ideographs, each a word of its own, as long as they are far from
            // the edge.
            while (pos + 1 < stop && farFromDigits(pos + 1)) {
                const std::int64_t reach = lineWidth + spaceWidth + glyph->Advance;
                if (reach + tables.MinimumBearing > width)
                    break;
                const TTables::TGlyph &next = tables.Glyph(text[pos + 1]);
                if (next.Run != TTables::TGlyph::Ideograph)
                    break;
                lineWidth = reach;
                spaceWidth = 0;
                script = glyph->Script;
                lastGlyph = pos++;
                glyph = &next;
            }
        }
        if (Anywhere && taken) {
            // Character by character, far from the edge and within one run of glyphs, each
            // fits: no need to look at overhangs or runs.
            while (pos < stop && glyph->Kind >= FirstClass &&
                   (glyph->Resolving || glyph->Script == script)) {
                const std::int64_t reach = lineWidth + spaceWidth + glyph->Advance;
                if (reach + tables.MinimumBearing > width)
                    break;
                lineWidth = reach;
                spaceWidth = 0;
                lastGlyph = pos++;
                if (pos < stop)
                    glyph = &tables.Glyph(text[pos]);
            }
            if (pos >= stop || glyph->Kind == Space)
                continue;
        }
        const qsizetype wordStart = pos;
        const bool runAtStart = startsRun(*glyph);
        bool crossed = false;
        bool over = false;
        std::int64_t reach = lineWidth + spaceWidth;
        for (;;) {
            if (glyph->Run == TTables::TGlyph::Letter && !Anywhere && pos + 1 >= farFrom) {
                // Letters after letters, as most of a word is: no break between them, no new
                // run of glyphs, and short of the edge nothing else to look at.
                const qsizetype last = std::min(stop, farTo) - 1;
                const qsizetype first = pos;
                std::int64_t advance = glyph->Advance;
                while (pos < last && reach + advance <= width) {
                    const char16_t c = text[pos + 1];
                    if (c >= tables.LatinLetters.size())
                        break;
                    const std::int32_t next = tables.LatinLetters[c];
                    if (next < 0)
                        break;
                    reach += advance;
                    ++pos;
                    advance = next;
                }
                if (pos != first)
                    glyph = &tables.Glyph(text[pos]);
                while (pos < last && reach + glyph->Advance <= width) {
                    const TTables::TGlyph &next = tables.Glyph(text[pos + 1]);
                    if (next.Run != TTables::TGlyph::Letter)
                        break;
                    reach += glyph->Advance;
                    ++pos;
                    glyph = &next;
                }
            }
            reach += glyph->Advance;
            ++pos;
            if (reach > width) {
                if (!taken && !Anywhere)
                    return Fit(Text, Start, ParagraphEnds, true, Script, End);
                over = true;
            }
            if (Anywhere || pos >= stop)
                break;
            const TTables::TGlyph *next = &tables.Glyph(text[pos]);
            if (next->Kind == Complex)
                return TOutcome::Complex;
            if (next->Kind == Space || breaksBefore(pos, glyph->Kind, next->Kind))
                break;
            glyph = next;
            if (startsRun(*glyph))
                crossed = true;
            // A word known not to fit need only be read on while a run starting later in it
            // could still decide whether the glyph before it reaches past the edge.
            if (over && taken && !crossed &&
                (runAtStart || lineWidth + overhangBefore(lastGlyph) <= width))
                break;
        }
        if (pos >= stop && !ParagraphEnds)
            return TOutcome::NeedMore;
        std::int64_t overhang = 0;
        if (reach + tables.MinimumBearing > width)
            overhang = tables.Overhang(text[pos - 1]);
        if (taken && reach + overhang > width) {
            // The line ends before this word, after the spaces that precede it.
            const std::int64_t last = crossed || runAtStart ? 0 : overhangBefore(lastGlyph);
            if (!Anywhere && lineWidth + last > width)
                return Fit(Text, Start, ParagraphEnds, true, Script, End);
            End = wordStart;
            return TOutcome::Found;
        }
        lineWidth = reach;
        spaceWidth = 0;
        taken = true;
        lastGlyph = pos - 1;
    }
    if (!ParagraphEnds)
        return TOutcome::NeedMore;
    if (!Anywhere && taken && lineWidth + overhangBefore(lastGlyph) > width)
        return Fit(Text, Start, ParagraphEnds, true, Script, End);
    End = n;
    return TOutcome::Found;
}

std::optional<qsizetype> TLineBreaker::LaidOutEnd(QStringView Text, qsizetype Start,
                                                  bool ParagraphEnds, qsizetype Previous) const
{
    const qsizetype stop = ParagraphEnds ? Text.size() : std::max(Start, Text.size() - Margin);
    // From the line before, when it is known, so that its characters shape the line's first.
    const qsizetype from = Previous >= 0 && Previous < Start ? Previous : Start;
    for (qsizetype length = 1024;; length *= 2) {
        const qsizetype end = std::min(Text.size(), Start + length);
        QTextLayout layout(Text.sliced(from, end - from).toString(), font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTabStopDistance(80);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(qreal(width_) / 64);
        if (from < Start) {
            if (from + line.textLength() != Start) {
                layout.endLayout();
                return LaidOutEnd(Text, Start, ParagraphEnds, -1);
            }
            line = layout.createLine();
            line.setLineWidth(qreal(width_) / 64);
        }
        layout.endLayout();
        const qsizetype lineEnd = from + line.textStart() + std::max(1, line.textLength());
        // A line that runs to the end of what it was given might go on.
        if (lineEnd < std::min(end, stop) || (end == Text.size() && ParagraphEnds))
            return lineEnd;
        if (end >= stop)
            return std::nullopt;
    }
}
