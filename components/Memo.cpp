#include "Memo.h"

#include "CodePage.h"
#include "Exceptions.h"
#include "QtBridge.h"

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
    throw EFOpenError(FileName);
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

void TMemo::SetTextBytes(const std::string &Bytes)
{
    EditorOf(*this)->setPlainText(DecodeText(Bytes));
}
