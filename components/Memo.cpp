#include "Memo.h"

#include "CodePage.h"
#include "QtBridge.h"
#include "TextFile.h"

#include <QPlainTextEdit>

namespace {

// Without the focus the selection is not drawn: no highlight behind it, the text's own colour.
void HideInactiveSelection(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush());
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush());
    widget->setPalette(palette);
}

QPlainTextEdit *NewEditor()
{
    auto *editor = new QPlainTextEdit;
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setTabChangesFocus(true);
    editor->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    editor->setBackgroundRole(QPalette::Base);
    HideInactiveSelection(editor);
    return editor;
}

// In a text with normalised breaks, a CR or LF outside a CR LF pair is the second byte of a
// double-byte character, which the decoder has already marked with U+FFFD at its first byte.
// Qt's text edit would take it for a line break.
void DropStrayBreakBytes(QString &text)
{
    qsizetype kept = 0;
    const qsizetype n = text.size();
    QChar *chars = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = chars[i];
        if (c == u'\r' && i + 1 < n && chars[i + 1] == u'\n') {
            chars[kept++] = c;
            chars[kept++] = chars[++i];
        } else if (c != u'\r' && c != u'\n') {
            chars[kept++] = c;
        }
    }
    text.truncate(kept);
}

QPlainTextEdit *EditorOf(const TMemo &memo)
{
    return static_cast<QPlainTextEdit *>(memo.Widget());
}

} // namespace

void TStrings::LoadFromFile(const std::string &FileName)
{
    memo_.SetText(ReadTextFile(FileName, TMemo::Capacity));
}

TMemo::TMemo(TComponent *Owner)
    : TControl(Owner, NewEditor()), Lines(&lines_), Font(&font_), lines_(*this)
{
    font_.OnChange = [this] {
        SetTextColor(Widget(), font_.Color());
        HideInactiveSelection(Widget());
    };
}

TMemo::~TMemo() = default;

void TMemo::SetText(const TBoxText &Text)
{
    QString text;
    if (Text.Encoding == TTextEncoding::Utf8) {
        text = QString::fromUtf8(Text.Bytes.data(), qsizetype(Text.Bytes.size()));
    } else {
        text = DecodeCodePage950(Text.Bytes);
        DropStrayBreakBytes(text);
    }
    EditorOf(*this)->setPlainText(text);
}
