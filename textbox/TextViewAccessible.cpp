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

TCharacterIndex &IndexOf(TTextView *view)
{
    return view->Reader().Index;
}

std::int64_t OffsetAt(TTextView *view, std::int64_t position)
{
    return IndexOf(view).OffsetOf(view->Text(), position);
}

std::int64_t PositionAt(TTextView *view, std::int64_t offset)
{
    return IndexOf(view).PositionOf(view->Text(), offset);
}

QString TextBetween(TTextView *view, std::int64_t from, std::int64_t to)
{
    to = std::min(to, from + LongestAnswer);
    if (to <= from)
        return QString();
    return PlainText(view->Text(), PositionAt(view, from), PositionAt(view, to));
}

// The edges of a kind in Text round Index: the last at or before it, and the first after it or
// the text's end. (The finder's own isAtBoundary() may call a place inside a sentence its edge.)
std::pair<qsizetype, qsizetype> EdgesRound(QTextBoundaryFinder::BoundaryType type,
                                           const QString &text, qsizetype index)
{
    QTextBoundaryFinder finder(type, text);
    qsizetype before = 0;
    for (qsizetype edge = finder.toNextBoundary(); edge >= 0; edge = finder.toNextBoundary()) {
        if (edge > index)
            return {before, edge};
        before = edge;
    }
    return {before, text.size()};
}

// Where the pieces of Length characters are cut next to Base, a multiple of it.
std::int64_t CutAt(TTextView *view, std::int64_t base, std::int64_t count)
{
    if (base <= 0 || base >= count)
        return std::clamp<std::int64_t>(base, 0, count);
    const std::int64_t from = std::max<std::int64_t>(0, base - CutContext);
    const std::int64_t to = std::min(count, base + CutReach);
    const QString window = TextBetween(view, from, to);
    const qsizetype at = qsizetype(base - from);
    for (const auto type : {QTextBoundaryFinder::Sentence, QTextBoundaryFinder::Word,
                            QTextBoundaryFinder::Grapheme}) {
        const auto [before, after] = EdgesRound(type, window, at - 1);
        // The window's end is an edge only where the text ends.
        if (after < window.size() || to == count)
            return from + after;
    }
    return to;
}

// The piece of about Length characters that holds Offset.
std::pair<std::int64_t, std::int64_t> PieceAt(TTextView *view, std::int64_t offset,
                                              std::int64_t length, std::int64_t count)
{
    const std::int64_t base = offset / length * length;
    const std::int64_t cut = CutAt(view, base, count);
    if (cut > offset)
        return {CutAt(view, base - length, count), cut};
    return {cut, CutAt(view, base + length, count)};
}

// Attributes as the toolkit's text edit spells them, but with the family and size of the font
// drawn (the edit reports a font given in pixels as -1pt) and always the colour.
QString TextAttributes(const QWidget &view)
{
    const QFontInfo font(view.font());
    QString family = font.family();
    for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
        family.replace(special, QStringLiteral("\\") + special);
    const QColor colour = view.palette().color(QPalette::Text);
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
    explicit TTextViewAccessible(TTextView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        return Guarded(QString(), [&] {
            if (t == QAccessible::Value)
                return TextBetween(View(), 0, Count());
            return QAccessibleWidget::text(t);
        });
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        Guarded(0, [&] {
            if (index == 0 && Control().HasSelection()) {
                *start = Offset(Control().SelectionStart());
                *end = Offset(Control().SelectionEnd());
            }
            return 0;
        });
    }
    int selectionCount() const override { return Control().HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        Guarded(0, [&] {
            Control().SetSelection(Control().Caret(), Control().Caret());
            return 0;
        });
    }
    void setSelection(int, int start, int end) override
    {
        Guarded(0, [&] {
            Control().SetSelection(Position(start), Position(end));
            return 0;
        });
    }
    int cursorPosition() const override
    {
        return Guarded(0, [&] { return Offset(Control().Caret()); });
    }
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    // A stretch asked for back to front is read front to back, as the toolkit's text edit reads it.
    QString text(int start, int end) const override
    {
        return Guarded(QString(), [&] {
            return TextBetween(View(), std::min(start, end), std::max(start, end));
        });
    }
    int characterCount() const override
    {
        return Guarded(0, [&] { return int(Count()); });
    }
    QRect characterRect(int offset) const override
    {
        return Guarded(QRect(), [&] {
            const QRect r = View()->CharacterRect(Position(offset));
            return QRect(View()->mapToGlobal(r.topLeft()), r.size());
        });
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return Guarded(
            -1, [&] { return Offset(View()->PositionAtPoint(View()->mapFromGlobal(point))); });
    }
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    // The whole text is drawn in one font and colour: one run of attributes, the whole text.
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = -1;
        return Guarded(QString(), [&] {
            const std::int64_t count = Count();
            if (offset < 0 || offset > count || count == 0)
                return QString();
            *start = 0;
            *end = int(count);
            return TextAttributes(*View());
        });
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                         int *end) const override
    {
        return Guarded(QString(), [&] { return Around(offset, type, 0, start, end); });
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        return Guarded(QString(), [&] { return Around(offset, type, -1, start, end); });
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        return Guarded(QString(), [&] { return Around(offset, type, 1, start, end); });
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        Guarded(0, [&] {
            Control().Replace(Position(start), Position(end), text, TEditKind::Other);
            return 0;
        });
    }

private:
    // A screen reader asks in the middle of the toolkit's own work: an error is reported once
    // the event loop gets back to it.
    template <class TResult, class TQuery> static TResult Guarded(TResult fallback, TQuery &&query)
    {
        return QueryGuarded(std::move(fallback), std::forward<TQuery>(query));
    }

    TTextView *View() const { return static_cast<TTextView *>(widget()); }
    TTextControl &Control() const { return View()->Control(); }
    std::int64_t Count() const { return IndexOf(View()).Count(View()->Text()); }
    int Offset(std::int64_t position) const { return int(OffsetAt(View(), position)); }
    std::int64_t Position(int offset) const { return PositionAt(View(), offset); }

    // The stretch of the given kind round Offset: the one holding it, or the one before or
    // after that.
    QString Around(int offset, QAccessible::TextBoundaryType type, int step, int *start,
                   int *end) const
    {
        const std::int64_t count = Count();
        auto [from, to] = Stretch(std::clamp<std::int64_t>(offset, 0, count), type);
        // With no word before the first or after the last, the toolkit's text edit tells of
        // that word itself.
        const bool word = type == QAccessible::WordBoundary;
        if (step < 0 && from > 0)
            std::tie(from, to) = Stretch(from - 1, type);
        else if (step < 0 && !word)
            from = to = 0;
        if (step > 0 && to < count)
            std::tie(from, to) = Stretch(to, type);
        else if (step > 0 && !word)
            from = to = count;
        *start = int(from);
        *end = int(to);
        return TextBetween(View(), from, to);
    }

    std::pair<std::int64_t, std::int64_t> Stretch(std::int64_t offset,
                                                  QAccessible::TextBoundaryType type) const
    {
        const std::int64_t count = Count();
        switch (type) {
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            return LineOrParagraph(offset, type == QAccessible::ParagraphBoundary);
        case QAccessible::NoBoundary:
            return {0, count};
        case QAccessible::WordBoundary:
            return Word(offset);
        default:
            break;
        }
        const QTextBoundaryFinder::BoundaryType finderType = type == QAccessible::SentenceBoundary
                                                                 ? QTextBoundaryFinder::Sentence
                                                                 : QTextBoundaryFinder::Grapheme;
        const auto [pieceStart, pieceEnd] = PieceAt(View(), offset, PieceLength, count);
        const QString piece = TextBetween(View(), pieceStart, pieceEnd);
        const auto [from, to] = EdgesRound(finderType, piece, qsizetype(offset - pieceStart));
        return {pieceStart + from, pieceStart + to};
    }

    std::pair<std::int64_t, std::int64_t> LineOrParagraph(std::int64_t offset, bool paragraph) const
    {
        View()->RequireLinesAt(Position(int(offset)));
        TLineLayout &layout = Control().Layout();
        const TLine line = layout.LineAt(Position(int(offset)));
        const std::int64_t from = OffsetAt(View(), paragraph ? line.ParagraphStart : line.Start);
        const std::int64_t to = paragraph || line.EndsParagraph() ? line.ParagraphEnd : line.End;
        // The line break belongs to the line it ends.
        std::int64_t end = OffsetAt(View(), to);
        if (to == line.ParagraphEnd && to < View()->Text().Size())
            ++end;
        if (end - from <= LongestAnswer)
            return {from, end};
        const auto [pieceStart, pieceEnd] = PieceAt(View(), offset, LongestAnswer / 2, Count());
        return {std::max(from, pieceStart), std::min(end, pieceEnd)};
    }

    // The word a double click selects; one too long to be sure of holding no cut is told a
    // piece at a time.
    std::pair<std::int64_t, std::int64_t> Word(std::int64_t offset) const
    {
        const std::int64_t count = Count();
        const auto [pieceStart, pieceEnd] = PieceAt(View(), offset, PieceLength, count);
        const std::int64_t windowStart =
            std::max<std::int64_t>(0, std::min(pieceStart, offset - BoundaryReach));
        const std::int64_t windowEnd = std::min(count, std::max(pieceEnd, offset + BoundaryReach));
        const QString window = TextBetween(View(), windowStart, windowEnd);
        const auto [wordStart, wordEnd] = TTextControl::WordIn(window, offset - windowStart);
        const std::int64_t from = windowStart + wordStart;
        const std::int64_t to = windowStart + wordEnd;
        if (to - from <= CutReach)
            return {from, to};
        return {std::max(from, pieceStart), std::min(to, pieceEnd)};
    }
};

QAccessibleInterface *AccessibleFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("TTextView") && object && object->isWidgetType())
        return new TTextViewAccessible(static_cast<TTextView *>(object));
    return nullptr;
}

} // namespace

void InstallTextViewAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
    (void)installed;
}

void NotifyTextReset(TTextView *View)
{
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

void NotifyTextChanging(TTextView *View, std::int64_t From, std::int64_t To)
{
    TTextViewReader &reader = View->Reader();
    reader.Removed.reset();
    if (!QAccessible::isActive() || To - From > LongestAnswer)
        return;
    reader.Removed = PlainText(View->Text(), From, To);
}

void NotifyTextChanged(TTextView *View, const TTextChange &Change)
{
    TTextViewReader &reader = View->Reader();
    reader.Index.Edited(Change);
    const std::optional<QString> removed = std::move(reader.Removed);
    reader.Removed.reset();
    if (!QAccessible::isActive())
        return;
    // The edit has happened: out of memory here, the reader misses its news, nothing more.
    try {
        const int at = int(OffsetAt(View, Change.From));
        const QString inserted =
            Change.Inserted <= LongestAnswer
                ? PlainText(View->Text(), Change.From, Change.From + Change.Inserted)
                : QString();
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
    if (!QAccessible::isActive())
        return;
    TTextControl &control = View->Control();
    QAccessibleTextSelectionEvent event(View, int(OffsetAt(View, control.SelectionStart())),
                                        int(OffsetAt(View, control.SelectionEnd())));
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

qsizetype TInputMethodText::IndexOf(std::int64_t Position) const
{
    const auto at = std::clamp<std::int64_t>(Position - Start, 0, Offsets.back());
    return std::lower_bound(Offsets.begin(), Offsets.end(), std::int32_t(at)) - Offsets.begin();
}

std::int64_t TInputMethodText::PositionOf(qsizetype Index) const
{
    return Start + Offsets[std::size_t(std::clamp<qsizetype>(Index, 0, Text.size()))];
}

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
    View.RequireLinesAt(std::min(text.Size(), control.Caret() + BoundaryReach));
    const TLine here = layout.LineAt(control.Caret());
    // Whole lines, so that the stretch starts and ends at characters.
    const TLine first =
        layout.LineAt(std::max(here.ParagraphStart, control.Caret() - BoundaryReach));
    const TLine last = layout.LineAt(std::min(here.ParagraphEnd, control.Caret() + BoundaryReach));
    TInputMethodText result;
    result.Start = first.Start;
    TDecoded decoded = DecodeRange(text, first.Start, last.End);
    result.Text = std::move(decoded.Text);
    result.Offsets = std::move(decoded.Offsets);
    result.Caret = control.Caret();
    result.Anchor = control.Anchor();
    const std::int64_t before =
        layout.LineAt(std::max<std::int64_t>(0, result.Caret - BoundaryReach)).Start;
    const std::int64_t after =
        layout.LineAt(std::min(text.Size(), result.Caret + BoundaryReach)).End;
    result.Before = PlainText(text, before, result.Caret);
    result.After = PlainText(text, result.Caret, after);
    result.AbsoluteCaret = View.Reader().Index.OffsetOf(text, control.Caret());
    return result;
}
