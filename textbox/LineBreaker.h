// textbox/: the text box behind Memo1.
#pragma once

#include <QChar>
#include <QFont>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Where the lines of a paragraph break at one width, exactly where QTextLayout breaks them when it
// lays out the whole paragraph (wrapping at word boundaries, and anywhere in a word too long for a
// line). Greedy wrapping depends only on where a line starts, so a paragraph's lines can be found
// from any line start known to be one. Letters, CJK, their punctuation and spaces are measured
// here from their advances, fast enough for paragraphs of hundreds of megabytes; a line with any
// other character (a tab, a mark, a control, right-to-left or Korean text) is left to QTextLayout.
// Advances only add up when the font neither kerns nor ligates, so the font must not.
class TLineBreaker
{
public:
    TLineBreaker(const QFont &Font, qreal Width);
    ~TLineBreaker();
    TLineBreaker(const TLineBreaker &) = delete;
    TLineBreaker &operator=(const TLineBreaker &) = delete;

    // The script whose run the text is in at a line start: it decides where QTextLayout starts a
    // new run of glyphs, which matters at the line's edge. A paragraph starts at Script_Common.
    using TScript = QChar::Script;

    // The end of the line that starts at Start in Text, its trailing spaces included; nothing when
    // Text ends before that is known. Text ends where the paragraph ends when ParagraphEnds.
    // Script is the script in effect just before Start, and becomes the one at the line's end.
    // Previous, when known, is where the line before starts: text that QTextLayout shapes by
    // its neighbours is measured with them.
    std::optional<qsizetype> LineEnd(QStringView Text, qsizetype Start, bool ParagraphEnds,
                                     TScript &Script, qsizetype Previous = -1) const;

    qreal Width() const { return qreal(width_) / 64; }
    const QFont &Font() const { return font_; }

private:
    static constexpr qsizetype Margin = 16;
    struct TTables;
    enum class TOutcome
    {
        Found,
        NeedMore,
        Complex
    };
    std::optional<qsizetype> QuickEnd(QStringView Text, qsizetype Start, bool ParagraphEnds) const;
    bool QuickEdge(const char16_t *Text, qsizetype Stop, qsizetype &At, std::int64_t &Reach) const;
    TOutcome Fit(QStringView Text, qsizetype Start, bool ParagraphEnds, bool Anywhere,
                 TScript Script, qsizetype &End) const;
    std::optional<qsizetype> LaidOutEnd(QStringView Text, qsizetype Start, bool ParagraphEnds,
                                        qsizetype Previous) const;

    QFont font_;
    std::int32_t width_; // in 64ths of a pixel, as QTextLayout counts
    std::unique_ptr<TTables> tables_;
};

// A copy of Font that shares no font data with it. Copies of a font share the glyphs the toolkit
// found for it, which a thread measuring with one replaces by those of its own, freeing the
// others' meanwhile: each thread that measures needs a copy of its own, made on the thread that
// holds the font.
QFont UnsharedFont(const QFont &Font);

// The script a character leaves in effect: its own, or for punctuation, digits and spaces, the one
// before it.
TLineBreaker::TScript ScriptAfter(QStringView Text, TLineBreaker::TScript Before);
