// textbox/: the text box behind Memo1.
#include "TextViewAccessible.h"

#include "TextView.h"
#include "core/TextDecoding.h"
#include "widgets/Guard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontInfo>
#include <QPalette>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <new>

namespace {

// The most characters handed over in one answer: a screen reader reads a long text a stretch
// at a time, and a copy of all of a huge one would not fit in memory.
constexpr std::int64_t LongestAnswer = 1 << 20;
// How far round an offset words are looked for, and round the caret what an input method sees.
constexpr std::int64_t BoundaryReach = 4096;
// A reader reads a long text a stretch after another, each asked for where the last ended.
// Sentences, words and characters are found in pieces of the text of about PieceLength
// characters, and a paragraph too long for one answer is told in pieces of half that: so a
// sentence without an end (a text with no full stops) is told a piece at a time, and each piece
// once. The pieces are cut where the text alone says, never where the reader happens to ask: at
// the first edge of a sentence, else of a word, else of a character, at or past each multiple of
// the length, looked for within CutReach of it with CutContext of the text before it.
constexpr std::int64_t PieceLength = 4096;
constexpr std::int64_t CutReach = 1024;
constexpr std::int64_t CutContext = 256;

TCharacterIndex &IndexOf(TTextView *View)
{
    return View->Reader().Index;
}

std::int64_t OffsetAt(TTextView *View, std::int64_t Position)
{
    return IndexOf(View).OffsetOf(View->Text(), Position);
}

std::int64_t PositionAt(TTextView *View, std::int64_t Offset)
{
    return IndexOf(View).PositionOf(View->Text(), Offset);
}

QString TextBetween(TTextView *View, std::int64_t From, std::int64_t To)
{
    To = std::min(To, From + LongestAnswer);
    if (To <= From)
        return QString();
    return PlainText(View->Text(), PositionAt(View, From), PositionAt(View, To));
}

// The edges of a kind in Text round Index: the last at or before it, and the first after it or
// the text's end. (The finder's own isAtBoundary() may call a place inside a sentence its edge.)
std::pair<qsizetype, qsizetype> EdgesRound(QTextBoundaryFinder::BoundaryType Type,
                                           const QString &Text, qsizetype Index)
{
    QTextBoundaryFinder finder(Type, Text);
    qsizetype before = 0;
    for (qsizetype edge = finder.toNextBoundary(); edge >= 0; edge = finder.toNextBoundary()) {
        if (edge > Index)
            return {before, edge};
        before = edge;
    }
    return {before, Text.size()};
}

// Where the pieces of Length characters are cut next to Base, a multiple of it.
std::int64_t CutAt(TTextView *View, std::int64_t Base, std::int64_t Count)
{
    if (Base <= 0 || Base >= Count)
        return std::clamp<std::int64_t>(Base, 0, Count);
    const std::int64_t from = std::max<std::int64_t>(0, Base - CutContext);
    const std::int64_t to = std::min(Count, Base + CutReach);
    const QString window = TextBetween(View, from, to);
    const qsizetype at = qsizetype(Base - from);
    for (const auto type : {QTextBoundaryFinder::Sentence, QTextBoundaryFinder::Word,
                            QTextBoundaryFinder::Grapheme}) {
        const auto [before, after] = EdgesRound(type, window, at - 1);
        // The window's end is an edge only where the text ends.
        if (after < window.size() || to == Count)
            return from + after;
    }
    return to;
}

// The piece of about Length characters that holds Offset.
std::pair<std::int64_t, std::int64_t> PieceAt(TTextView *View, std::int64_t Offset,
                                              std::int64_t Length, std::int64_t Count)
{
    const std::int64_t base = Offset / Length * Length;
    const std::int64_t cut = CutAt(View, base, Count);
    if (cut > Offset)
        return {CutAt(View, base - Length, Count), cut};
    return {cut, CutAt(View, base + Length, Count)};
}

// Attributes as the toolkit's text edit spells them, but with the family and size of the font
// drawn (the edit reports a font given in pixels as -1pt) and always the colour.
QString TextAttributes(const QWidget &View)
{
    const QFontInfo font(View.font());
    QString family = font.family();
    for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
        family.replace(special, QStringLiteral("\\") + special);
    const QColor colour = View.palette().color(QPalette::Text);
    QString attributes = QStringLiteral("font-family:\"%1\";font-size:%2pt;")
                             .arg(family, QString::number(font.pointSizeF()));
    attributes +=
        font.bold() ? QStringLiteral("font-weight:bold;") : QStringLiteral("font-weight:normal;");
    attributes +=
        font.italic() ? QStringLiteral("font-style:italic;") : QStringLiteral("font-style:normal;");
    if (font.underline())
        attributes += QStringLiteral("text-underline-style:solid;text-underline-type:single;");
    attributes += QStringLiteral("text-position:baseline;color:rgb(%1,%2,%3);text-align:left;")
                      .arg(colour.red())
                      .arg(colour.green())
                      .arg(colour.blue());
    return attributes;
}

class TTextViewAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit TTextViewAccessible(TTextView *View)
        : QAccessibleWidget(View, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType Type) override
    {
        if (Type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (Type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(Type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text T) const override
    {
        return Guarded(QString(), [&] {
            if (T == QAccessible::Value)
                return TextBetween(View(), 0, Count());
            return QAccessibleWidget::text(T);
        });
    }

    void selection(int Index, int *Start, int *End) const override
    {
        *Start = *End = 0;
        Guarded(0, [&] {
            if (Index == 0 && Control().HasSelection()) {
                *Start = Offset(Control().SelectionStart());
                *End = Offset(Control().SelectionEnd());
            }
            return 0;
        });
    }
    int selectionCount() const override { return Control().HasSelection() ? 1 : 0; }
    void addSelection(int Start, int End) override { setSelection(0, Start, End); }
    void removeSelection(int) override
    {
        Guarded(0, [&] {
            Control().SetSelection(Control().Caret(), Control().Caret());
            return 0;
        });
    }
    void setSelection(int, int Start, int End) override
    {
        Guarded(0, [&] {
            Control().SetSelection(Position(Start), Position(End));
            return 0;
        });
    }
    int cursorPosition() const override
    {
        return Guarded(0, [&] { return Offset(Control().Caret()); });
    }
    void setCursorPosition(int Position) override { setSelection(0, Position, Position); }
    // A stretch asked for back to front is read front to back, as the toolkit's text edit reads it.
    QString text(int Start, int End) const override
    {
        return Guarded(QString(), [&] {
            return TextBetween(View(), std::min(Start, End), std::max(Start, End));
        });
    }
    int characterCount() const override
    {
        return Guarded(0, [&] { return int(Count()); });
    }
    QRect characterRect(int Offset) const override
    {
        return Guarded(QRect(), [&] {
            const QRect r = View()->CharacterRect(Position(Offset));
            return QRect(View()->mapToGlobal(r.topLeft()), r.size());
        });
    }
    int offsetAtPoint(const QPoint &Point) const override
    {
        return Guarded(
            -1, [&] { return Offset(View()->PositionAtPoint(View()->mapFromGlobal(Point))); });
    }
    void scrollToSubstring(int Start, int) override { setCursorPosition(Start); }
    // The whole text is drawn in one font and colour: one run of attributes, the whole text.
    QString attributes(int Offset, int *Start, int *End) const override
    {
        *Start = *End = -1;
        return Guarded(QString(), [&] {
            const std::int64_t count = Count();
            if (Offset < 0 || Offset > count || count == 0)
                return QString();
            *Start = 0;
            *End = int(count);
            return TextAttributes(*View());
        });
    }

    QString textAtOffset(int Offset, QAccessible::TextBoundaryType Type, int *Start,
                         int *End) const override
    {
        return Guarded(QString(), [&] { return Around(Offset, Type, 0, Start, End); });
    }
    QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Type, int *Start,
                             int *End) const override
    {
        return Guarded(QString(), [&] { return Around(Offset, Type, -1, Start, End); });
    }
    QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Type, int *Start,
                            int *End) const override
    {
        return Guarded(QString(), [&] { return Around(Offset, Type, 1, Start, End); });
    }

    void deleteText(int Start, int End) override { replaceText(Start, End, QString()); }
    void insertText(int Offset, const QString &Text) override { replaceText(Offset, Offset, Text); }
    void replaceText(int Start, int End, const QString &Text) override
    {
        Guarded(0, [&] {
            Control().Replace(Position(Start), Position(End), Text, TEditKind::Other);
            return 0;
        });
    }

private:
    // A screen reader asks in the middle of the toolkit's own work: an error is reported once
    // the event loop gets back to it.
    template <class TResult, class TQuery> static TResult Guarded(TResult Fallback, TQuery &&Query)
    {
        return QueryGuarded(std::move(Fallback), std::forward<TQuery>(Query));
    }

    TTextView *View() const { return static_cast<TTextView *>(widget()); }
    TTextControl &Control() const { return View()->Control(); }
    std::int64_t Count() const { return IndexOf(View()).Count(View()->Text()); }
    int Offset(std::int64_t Position) const { return int(OffsetAt(View(), Position)); }
    std::int64_t Position(int Offset) const { return PositionAt(View(), Offset); }

    // The stretch of the given kind round Offset: the one holding it, or the one before or
    // after that.
    QString Around(int Offset, QAccessible::TextBoundaryType Type, int Step, int *Start,
                   int *End) const
    {
        const std::int64_t count = Count();
        auto [from, to] = Stretch(std::clamp<std::int64_t>(Offset, 0, count), Type);
        // With no word before the first or after the last, the toolkit's text edit tells of
        // that word itself.
        const bool word = Type == QAccessible::WordBoundary;
        if (Step < 0 && from > 0)
            std::tie(from, to) = Stretch(from - 1, Type);
        else if (Step < 0 && !word)
            from = to = 0;
        if (Step > 0 && to < count)
            std::tie(from, to) = Stretch(to, Type);
        else if (Step > 0 && !word)
            from = to = count;
        *Start = int(from);
        *End = int(to);
        return TextBetween(View(), from, to);
    }

    std::pair<std::int64_t, std::int64_t> Stretch(std::int64_t Offset,
                                                  QAccessible::TextBoundaryType Type) const
    {
        const std::int64_t count = Count();
        switch (Type) {
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            return LineOrParagraph(Offset, Type == QAccessible::ParagraphBoundary);
        case QAccessible::NoBoundary:
            return {0, count};
        case QAccessible::WordBoundary:
            return Word(Offset);
        default:
            break;
        }
        const QTextBoundaryFinder::BoundaryType finderType = Type == QAccessible::SentenceBoundary
                                                                 ? QTextBoundaryFinder::Sentence
                                                                 : QTextBoundaryFinder::Grapheme;
        const auto [pieceStart, pieceEnd] = PieceAt(View(), Offset, PieceLength, count);
        const QString piece = TextBetween(View(), pieceStart, pieceEnd);
        const auto [from, to] = EdgesRound(finderType, piece, qsizetype(Offset - pieceStart));
        return {pieceStart + from, pieceStart + to};
    }

    std::pair<std::int64_t, std::int64_t> LineOrParagraph(std::int64_t Offset, bool Paragraph) const
    {
        View()->RequireLinesAt(Position(int(Offset)));
        TLineLayout &layout = Control().Layout();
        const TLine line = layout.LineAt(Position(int(Offset)));
        const std::int64_t from = OffsetAt(View(), Paragraph ? line.ParagraphStart : line.Start);
        const std::int64_t to = Paragraph || line.EndsParagraph() ? line.ParagraphEnd : line.End;
        // The line break belongs to the line it ends.
        std::int64_t end = OffsetAt(View(), to);
        if (to == line.ParagraphEnd && to < View()->Text().Size())
            ++end;
        if (end - from <= LongestAnswer)
            return {from, end};
        const auto [pieceStart, pieceEnd] = PieceAt(View(), Offset, LongestAnswer / 2, Count());
        return {std::max(from, pieceStart), std::min(end, pieceEnd)};
    }

    // The word a double click selects; one too long to be sure of holding no cut is told a
    // piece at a time.
    std::pair<std::int64_t, std::int64_t> Word(std::int64_t Offset) const
    {
        const std::int64_t count = Count();
        const auto [pieceStart, pieceEnd] = PieceAt(View(), Offset, PieceLength, count);
        const std::int64_t windowStart =
            std::max<std::int64_t>(0, std::min(pieceStart, Offset - BoundaryReach));
        const std::int64_t windowEnd = std::min(count, std::max(pieceEnd, Offset + BoundaryReach));
        const QString window = TextBetween(View(), windowStart, windowEnd);
        const auto [wordStart, wordEnd] = TTextControl::WordIn(window, Offset - windowStart);
        const std::int64_t from = windowStart + wordStart;
        const std::int64_t to = windowStart + wordEnd;
        if (to - from <= CutReach)
            return {from, to};
        return {std::max(from, pieceStart), std::min(to, pieceEnd)};
    }
};

QAccessibleInterface *AccessibleFor(const QString &ClassName, QObject *Object)
{
    if (ClassName == QLatin1String("TTextView") && Object && Object->isWidgetType())
        return new TTextViewAccessible(static_cast<TTextView *>(Object));
    return nullptr;
}

} // namespace

void InstallTextViewAccessible()
{
    // The initialiser of a function's static runs once, so this may be called repeatedly and the
    // factory is still installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
    (void)installed;
}

// To be called once the new text is in place, since the size and characters told are read from the
// view.
void NotifyTextReset(TTextView *View)
{
    // Done before the check for a listener: the input method uses the index too, and a reader may
    // start later, so it must not keep offsets of the old text.
    IndexOf(View).Reset();
    TTextViewReader &reader = View->Reader();
    const std::optional<QString> removed = std::move(reader.Removed);
    reader.Removed.reset();
    if (!QAccessible::isActive())
        return;
    // As the toolkit's text edit tells a new text: the old one went, then the new one came.
    // A text too long to hand over is told without its characters.
    try {
        const std::int64_t size = View->Text().Size();
        // No value in Removed means the old text is not known, so its removal is told without
        // characters. An empty string means there was nothing to remove, and no event is sent.
        if (!removed || !removed->isEmpty()) {
            QAccessibleTextRemoveEvent event(View, 0, removed.value_or(QString()));
            QAccessible::updateAccessibility(&event);
        }
        if (size > 0) {
            QAccessibleTextInsertEvent event(
                View, 0, size <= LongestAnswer ? PlainText(View->Text(), 0, size) : QString());
            QAccessible::updateAccessibility(&event);
        }
    } catch (const std::bad_alloc &) {
    }
}

// Must run before the edit, while the characters from From to To can still be read;
// NotifyTextChanged picks them up afterwards. An empty string records that nothing is replaced, no
// value that the characters were not kept.
void NotifyTextChanging(TTextView *View, std::int64_t From, std::int64_t To)
{
    TTextViewReader &reader = View->Reader();
    // Cleared first, so that an early return cannot leave the characters of an earlier edit to be
    // reported with this one.
    reader.Removed.reset();
    if (!QAccessible::isActive() || To - From > LongestAnswer)
        return;
    reader.Removed = PlainText(View->Text(), From, To);
}

void NotifyTextChanged(TTextView *View, const TTextChange &Change)
{
    TTextViewReader &reader = View->Reader();
    // The index has to learn of the edit before OffsetAt is used below, and does so even with no
    // reader listening.
    reader.Index.Edited(Change);
    // Moving out of an optional leaves it holding an emptied string, which would read as "nothing
    // replaced"; hence the reset that follows.
    const std::optional<QString> removed = std::move(reader.Removed);
    reader.Removed.reset();
    if (!QAccessible::isActive())
        return;
    // The edit has happened: out of memory here, the reader misses its news, nothing more.
    try {
        // The text before From is untouched by the edit, so this offset is right for both the
        // removed and the inserted characters.
        const int at = int(OffsetAt(View, Change.From));
        const QString inserted =
            Change.Inserted <= LongestAnswer
                ? PlainText(View->Text(), Change.From, Change.From + Change.Inserted)
                : QString();
        // Typing "x" with nothing selected is told as an insertion, deleting "ab" as a removal,
        // and "x" over a selected "ab" as an update. Removed characters that were not kept also
        // make it an update, with an empty old text.
        if (removed && removed->isEmpty()) {
            QAccessibleTextInsertEvent event(View, at, inserted);
            QAccessible::updateAccessibility(&event);
        } else if (removed && inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(View, at, *removed);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(View, at, removed.value_or(QString()), inserted);
            QAccessible::updateAccessibility(&event);
        }
    } catch (const std::bad_alloc &) {
    }
}

void NotifySelectionChanged(TTextView *View)
{
    // Checked first so that offsets are not worked out when nobody listens.
    if (!QAccessible::isActive())
        return;
    TTextControl &control = View->Control();
    QAccessibleTextSelectionEvent event(View, int(OffsetAt(View, control.SelectionStart())),
                                        int(OffsetAt(View, control.SelectionEnd())));
    // The event's range is in text order and does not tell which end the caret is at. Selecting
    // backwards from 8 to 3 gives the range 3 to 8 with the cursor at 3.
    event.setCursorPosition(int(OffsetAt(View, control.Caret())));
    QAccessible::updateAccessibility(&event);
}

void NotifyCaretMoved(TTextView *View)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(View, int(OffsetAt(View, View->Control().Caret())));
    QAccessible::updateAccessibility(&event);
}

// Offsets holds, for each index in Text, its distance from Start, in rising order and with one
// entry more for the end. With Start 100 and Offsets 0, 1, 3, 4, position 103 is index 2; 102,
// inside a character, also goes to 2; and positions past the end go to 3.
qsizetype TInputMethodText::IndexOf(std::int64_t Position) const
{
    const auto at = std::clamp<std::int64_t>(Position - Start, 0, Offsets.back());
    return std::lower_bound(Offsets.begin(), Offsets.end(), std::int32_t(at)) - Offsets.begin();
}

// The reverse of IndexOf: with the same numbers, index 2 is position 103. The clamp lets
// Text.size() through, which the extra entry at the end of Offsets serves.
std::int64_t TInputMethodText::PositionOf(qsizetype Index) const
{
    return Start + Offsets[std::size_t(std::clamp<qsizetype>(Index, 0, Text.size()))];
}

// Answers from the copy taken by InputMethodText, without going back to the view. Caret and anchor
// are indexes into Text, while the absolute position counts from the start of the whole text.
QVariant TInputMethodText::Answer(Qt::InputMethodQuery Query) const
{
    const int caret = int(IndexOf(Caret));
    const int anchor = int(IndexOf(Anchor));
    switch (Query) {
    case Qt::ImCursorPosition:
        return caret;
    case Qt::ImAnchorPosition:
        return anchor;
    case Qt::ImSurroundingText:
        return Text;
    case Qt::ImCurrentSelection:
        // The anchor may lie outside the stretch, and IndexOf then puts it at the edge, so the
        // part of the selection within Text is returned. Caret 2 and anchor 6 give the 4
        // characters from 2.
        return Text.mid(std::min(anchor, caret), std::abs(anchor - caret));
    case Qt::ImTextBeforeCursor:
        return Before;
    case Qt::ImTextAfterCursor:
        return After;
    case Qt::ImAbsolutePosition:
        return qlonglong(AbsoluteCaret);
    default:
        return {};
    }
}

TInputMethodText InputMethodText(TTextView &View)
{
    TTextControl &control = View.Control();
    const TPieceTable &text = View.Text();
    TLineLayout &layout = control.Layout();
    // Asks for the furthest place needed below, before the first LineAt. If those lines are still
    // being waited for, this throws and no answer is built.
    View.RequireLinesAt(std::min(text.Size(), control.Caret() + BoundaryReach));
    const TLine here = layout.LineAt(control.Caret());
    // Whole lines, so that the stretch starts and ends at characters.
    const TLine first =
        layout.LineAt(std::max(here.ParagraphStart, control.Caret() - BoundaryReach));
    const TLine last = layout.LineAt(std::min(here.ParagraphEnd, control.Caret() + BoundaryReach));
    TInputMethodText result;
    result.Start = first.Start;
    // Text and Offsets come from the same decoding, which keeps them in step for IndexOf and
    // PositionOf.
    TDecoded decoded = DecodeRange(text, first.Start, last.End);
    result.Text = std::move(decoded.Text);
    result.Offsets = std::move(decoded.Offsets);
    result.Caret = control.Caret();
    result.Anchor = control.Anchor();
    // Unlike the surrounding text, the text before and after the caret may cross into other
    // paragraphs; just the ends of the whole text limit it.
    const std::int64_t before =
        layout.LineAt(std::max<std::int64_t>(0, result.Caret - BoundaryReach)).Start;
    const std::int64_t after =
        layout.LineAt(std::min(text.Size(), result.Caret + BoundaryReach)).End;
    result.Before = PlainText(text, before, result.Caret);
    result.After = PlainText(text, result.Caret, after);
    result.AbsoluteCaret = View.Reader().Index.OffsetOf(text, control.Caret());
    return result;
}
