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
    const QString text = Text.Encoding == TTextEncoding::Utf8
                             ? QString::fromUtf8(Text.Bytes.data(), qsizetype(Text.Bytes.size()))
                             : DecodeCodePage950(Text.Bytes);
    EditorOf(*this)->setPlainText(text);
}
