// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "MessageBox.h"

#include "DialogPlacement.h"
#include "Guard.h"
#include "MainWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The view that shows a box's text in place of the toolkit's label.
class TMessageText : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;
};

// A screen reader finds the view as it would find the label: a static text named by the
// message, with nothing inside it.
class TMessageTextAccessible : public QAccessibleWidget
{
public:
    explicit TMessageTextAccessible(TMessageText *View)
        : QAccessibleWidget(View, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text T) const override
    {
        if (T == QAccessible::Name)
            return static_cast<QTextEdit *>(widget())->toPlainText();
        return QAccessibleWidget::text(T);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

QAccessibleInterface *MessageTextAccessibleFor(const QString &ClassName, QObject *Object)
{
    if (ClassName != QLatin1String("QTextEdit") || !Object)
        return nullptr;
    auto *view = dynamic_cast<TMessageText *>(Object);
    return view ? new TMessageTextAccessible(view) : nullptr;
}

// The text's height when laid out Width pixels wide, as the view lays it out.
int TextHeight(const QTextEdit &View, int Width)
{
    std::unique_ptr<QTextDocument> copy(View.document()->clone());
    copy->setTextWidth(Width);
    return int(std::lround(copy->size().height()));
}

} // namespace

void TMessageBox::keyPressEvent(QKeyEvent *Event)
{
    if (!Event->matches(QKeySequence::Copy))
        return QMessageBox::keyPressEvent(Event);
    CallGuarded([this] {
        QStringList captions;
        for (QAbstractButton *button : buttons())
            captions << button->text();
        QGuiApplication::clipboard()->setText(
            MessageBoxClipboardText(windowTitle(), text(), captions));
    });
}

void TMessageBox::showEvent(QShowEvent *Event)
{
    CallGuarded([this] { FitToScreen(); });
    QMessageBox::showEvent(Event);
    CallGuarded([this] { PlaceCentred(this, parentWidget() ? parentWidget() : MainWindow()); });
}

// The toolkit may size the box again once it is shown: it is placed again for that size.
void TMessageBox::resizeEvent(QResizeEvent *Event)
{
    QMessageBox::resizeEvent(Event);
    if (isVisible())
        CallGuarded([this] { PlaceCentred(this, parentWidget() ? parentWidget() : MainWindow()); });
}

// The toolkit's label grows with its text and cannot break a word longer than a line, such as
// a path: a read-only text view stands in its place, sized to the text within the monitor.
void TMessageBox::FitToScreen()
{
    QWidget *window = parentWidget() ? parentWidget() : MainWindow();
    QScreen *screen = window ? window->screen() : this->screen();
    if (!view_) {
        QLabel *label = nullptr;
        for (QLabel *child : findChildren<QLabel *>())
            if (child->text() == text() && child->isVisibleTo(this))
                label = child;
        if (!label || !layout())
            return;
        static const bool installed = [] {
            QAccessible::installFactory(MessageTextAccessibleFor);
            return true;
        }();
        (void)installed;
        view_ = new TMessageText(this);
        view_->setObjectName(QStringLiteral("messageText"));
        view_->setReadOnly(true);
        view_->setFrameShape(QFrame::NoFrame);
        view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->viewport()->setAutoFillBackground(false);
        view_->document()->setDocumentMargin(0);
        view_->setFocusPolicy(Qt::ClickFocus);
        view_->setPlainText(text());
        delete layout()->replaceWidget(label, view_);
        view_->stackUnder(label); // read where the label was, before the buttons
        // The box still reads its text from the label, kept hidden inside the view, whose
        // reader sees nothing inside it: a screen reader finds the message once, in the view.
        label->hide();
        label->setParent(view_);
    }
    if (!screen)
        return;
    const QMargins frame = FrameMargins(window);
    const QRect free = screen->availableGeometry();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    view_->ensurePolished();
    view_->document()->setDefaultFont(view_->font());
    const QFontMetrics metrics(view_->font());
    int widest = 0;
    for (const QString &line : text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // What the box needs besides the text: icon, buttons, margins.
    view_->setFixedSize(1, 1);
    layout()->activate();
    const QSize chrome = layout()->totalMinimumSize() - QSize(1, 1) +
                         QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const int maxWidth =
        std::max(1, std::min(free.width() - chrome.width(), std::max(480, free.width() / 2)));
    const int maxHeight = std::max(1, free.height() - chrome.height());
    int width = std::min(widest + metrics.averageCharWidth(), maxWidth);
    int height = TextHeight(*view_, width);
    // The scroll bar is there only when the text does not fit, and then stays, so that it
    // cannot change the width the text was wrapped for.
    const bool scrolls = height > maxHeight;
    view_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (scrolls)
        width = std::max(1, std::min(width, maxWidth - scrollBar));
    view_->setFixedSize(width + (scrolls ? scrollBar : 0), std::min(height, maxHeight));
}

QString MessageBoxClipboardText(const QString &Caption, const QString &Text,
                                const QStringList &ButtonCaptions)
{
    const QString rule = QStringLiteral("---------------------------\n");
    QStringList plain;
    for (QString caption : ButtonCaptions)
        plain << caption.remove(QLatin1Char('&'));
    return rule + Caption + QLatin1Char('\n') + rule + Text + QLatin1Char('\n') + rule +
           plain.join(QStringLiteral("   ")) + QLatin1Char('\n') + rule;
}

void ShowErrorBox(const std::string &Caption, const std::string &Text)
{
    TMessageBox box(QMessageBox::Critical, QString::fromStdString(Caption),
                    QString::fromStdString(Text), QMessageBox::Ok, MainWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
