// components/: the component layer the program names.
#include "Form.h"

#include "Application.h"
#include "Button.h"
#include "ColorDialog.h"
#include "Control.h"
#include "FormBindings.h"
#include "Memo.h"
#include "OpenDialog.h"
#include "Resources.h"
#include "StartState.h"
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/Layout.h"
#include "core/PropertyValues.h"
#include "widgets/Guard.h"
#include "widgets/QtBridge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

// The window: a scroll area around the client widget, so that a window smaller than its
// controls shows scroll bars and a larger one leaves empty space.
class TFormWindow : public QScrollArea
{
public:
    explicit TFormWindow(TForm *Form) : form_(Form)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus); // the controls take the focus, not the window
    }

protected:
    void closeEvent(QCloseEvent *Event) override { form_->HandleCloseEvent(Event); }

    bool event(QEvent *Event) override
    {
        switch (Event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            form_->FitOuterSize();
            break;
        default:
            break;
        }
        return QScrollArea::event(Event);
    }

private:
    TForm *form_;
};

namespace {

// What a screen reader sees of the window: the window and its client, where the controls live,
// as in the toolkit's own main window; the scroll area's viewport between them is left out.
// The scroll bars come next to the client, shown only when the window is too small.
class TFormWindowAccessible : public QAccessibleWidget
{
public:
    explicit TFormWindowAccessible(TFormWindow *Window)
        : QAccessibleWidget(Window, QAccessible::Window)
    {
    }

    int childCount() const override { return int(Children().size()); }
    QAccessibleInterface *child(int Index) const override
    {
        const std::vector<QWidget *> children = Children();
        return Index >= 0 && std::size_t(Index) < children.size()
                   ? QAccessible::queryAccessibleInterface(children[std::size_t(Index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *Child) const override
    {
        const std::vector<QWidget *> children = Children();
        const auto found = std::find(children.begin(), children.end(), Child->object());
        return found == children.end() ? -1 : int(found - children.begin());
    }

private:
    std::vector<QWidget *> Children() const
    {
        auto *area = static_cast<QScrollArea *>(widget());
        std::vector<QWidget *> children;
        if (area->widget())
            children.push_back(area->widget());
        for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            if (QWidget *container = bar->parentWidget(); container && container != area)
                children.push_back(container);
        return children;
    }
};

// The client, whose parent a screen reader finds to be the window.
class TFormClientAccessible : public QAccessibleWidget
{
public:
    TFormClientAccessible(QWidget *Client, TFormWindow *Window)
        : QAccessibleWidget(Client, QAccessible::Client), window_(Window)
    {
    }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(window_);
    }

private:
    TFormWindow *window_;
};

QAccessibleInterface *FormAccessibleFor(const QString &ClassName, QObject *Object)
{
    if (!Object || !Object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(Object);
    if (ClassName == QLatin1String("QScrollArea"))
        if (auto *window = dynamic_cast<TFormWindow *>(widget))
            return new TFormWindowAccessible(window);
    if (ClassName == QLatin1String("QWidget") && widget->parentWidget())
        if (auto *window = dynamic_cast<TFormWindow *>(widget->parentWidget()->parentWidget());
            window && window->widget() == widget)
            return new TFormClientAccessible(widget, window);
    return nullptr;
}

void InstallFormAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(FormAccessibleFor);
        return true;
    }();
    (void)installed;
}

using ComponentFactory = std::function<TComponent *(TComponent *Owner)>;

TComponent *CreateComponent(const TLayoutObject &Object, TComponent *Owner)
{
    static const std::map<std::string, ComponentFactory> classes = {
        {"TMemo", [](TComponent *O) { return new TMemo(O); }},
        {"TButton", [](TComponent *O) { return new TButton(O); }},
        {"TOpenDialog", [](TComponent *O) { return new TOpenDialog(O); }},
        {"TColorDialog", [](TComponent *O) { return new TColorDialog(O); }},
    };
    auto found = classes.find(Object.ClassName);
    if (found == classes.end())
        throw ELayoutError(Object.Line, "unknown class " + Object.ClassName);
    return found->second(Owner);
}

[[noreturn]] void UnknownProperty(const std::string &Owner, const TLayoutProperty &Property)
{
    throw ELayoutError(Property.Line, Owner + " has no property " + Property.Name);
}

int FontStyleValue(const TLayoutProperty &Property)
{
    static const std::map<std::string, int> styles = {{"fsBold", fsBold},
                                                      {"fsItalic", fsItalic},
                                                      {"fsUnderline", fsUnderline},
                                                      {"fsStrikeOut", fsStrikeOut}};
    int style = 0;
    for (const std::string &item : SetValue(Property)) {
        auto found = styles.find(item);
        if (found == styles.end())
            throw ELayoutError(Property.Line, "unknown font style " + item);
        style |= found->second;
    }
    return style;
}

// Screens report their density as a real number; layout arithmetic takes whole pixels.
int ScreenDensity(QWidget *Window)
{
    QScreen *screen = Window->screen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

// The toolkit's pixels per screen pixel: 1 but on a screen it scales by a whole factor.
qreal PixelRatio(QWidget *Window)
{
    QScreen *screen = Window->screen();
    return screen ? screen->devicePixelRatio() : 1;
}

} // namespace

TForm::TForm(TComponent *Owner)
    : TComponent(Owner), window_(new TFormWindow(this)), client_(new QWidget)
{
    InstallFormAccessible();
    window_->setWidget(client_);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm()
{
    if (Application)
        Application->FormDestroyed(this);
    DestroyComponents(); // the controls' widgets live in the window
    delete window_;
}

QWidget *TForm::Window() const
{
    return window_;
}

QWidget *TForm::ClientWidget() const
{
    return client_;
}

void TForm::Close()
{
    window_->close();
}

bool TForm::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (ApplyBoundsProperty(Property, bounds_))
        return true;
    const std::string &name = Property.Name;
    if (name == "Caption")
        caption_ = StringValue(Property);
    else if (name == "Color")
        color_ = ColorValue(Property);
    else if (name == "Font.Charset")
        CharsetValue(Property);
    else if (name == "Font.Color")
        font_.SetColor(ColorValue(Property));
    else if (name == "Font.Height")
        font_.SetHeight(IntegerValue(Property));
    else if (name == "Font.Name")
        font_.SetName(StringValue(Property));
    else if (name == "Font.Style")
        font_.SetStyle(FontStyleValue(Property));
    else if (name == "PixelsPerInch")
        IntegerValue(Property); // checked only: the controls scale by the measured font height
    else if (name == "TextHeight")
        textHeight_ = IntegerValue(Property);
    else if (name == "OnClose")
        OnClose = Bindings.CloseHandler(Property);
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}

void TForm::ReadLayout(const TFormBindings &Bindings)
{
    std::string resource = Bindings.ClassName;
    std::transform(resource.begin(), resource.end(), resource.begin(),
                   [](unsigned char C) { return char(std::toupper(C)); });
    ReadLayoutText(ResourceBytes(resource), Bindings);
}

void TForm::ReadLayoutText(const std::string &Text, const TFormBindings &Bindings)
{
    TLayoutObject root = ParseLayout(Text);
    if (root.ClassName != Bindings.ClassName)
        throw ELayoutError("layout data describes " + root.ClassName + ", not " +
                           Bindings.ClassName);
    SetName(root.Name);
    for (const TLayoutProperty &property : root.Properties)
        if (!ApplyProperty(property, Bindings))
            UnknownProperty(root.Name, property);

    std::set<std::string> bound;
    for (const TLayoutObject &child : root.Children) {
        if (!bound.insert(child.Name).second)
            throw ELayoutError(child.Line, "a second component named " + child.Name);
        ReadComponent(child, Bindings);
    }
    for (const auto &field : Bindings.Fields)
        if (!bound.count(field.first))
            throw ELayoutError("layout data has no component " + field.first);
    Loaded();
}

void TForm::ReadComponent(const TLayoutObject &Object, const TFormBindings &Bindings)
{
    auto field = Bindings.Fields.find(Object.Name);
    if (field == Bindings.Fields.end())
        throw ELayoutError(Object.Line, Bindings.ClassName + " has no field " + Object.Name);
    if (!Object.Children.empty())
        throw ELayoutError(Object.Line, Object.Name + " cannot hold components");
    TComponent *component = CreateComponent(Object, this);
    component->SetName(Object.Name);
    if (auto *control = dynamic_cast<TControl *>(component)) {
        control->SetParent(this);
        control->Widget()->setObjectName(QString::fromStdString(Object.Name));
    }
    for (const TLayoutProperty &property : Object.Properties)
        if (!component->ApplyProperty(property, Bindings))
            UnknownProperty(Object.Name, property);
    if (!field->second(component))
        throw ELayoutError(Object.Line,
                           "field " + Object.Name + " does not take a " + Object.ClassName);
}

std::vector<TControl *> TForm::Controls() const
{
    std::vector<TControl *> controls;
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TControl *>(component))
            controls.push_back(control);
    std::stable_sort(controls.begin(), controls.end(),
                     [](TControl *A, TControl *B) { return A->TabOrder() < B->TabOrder(); });
    return controls;
}

void TForm::ApplyFont()
{
    window_->setFont(ToQFont(font_));
}

// Applies what layout data gave once all of it is read: caption, colours, font scaled to the
// screen, controls scaled to the font, tab order and the first focus.
void TForm::Loaded()
{
    window_->setObjectName(QString::fromStdString(Name()));
    window_->setWindowTitle(DecodeCodePage950(caption_));
    window_->setWindowIconText(QString::fromStdString(Application->Title()));
    SetBackground(window_->viewport(), color_);
    SetBackground(client_, color_);

    font_.SetHeight(ScaleFontHeight(font_.Height(), ScreenDensity(window_)));
    ApplyFont();
    int measured = QFontMetrics(window_->font()).height();

    std::vector<TControl *> controls = Controls();
    int right = 0;
    int bottom = 0;
    for (TControl *control : controls) {
        control->SetBounds(ScaleBounds(control->Bounds(), measured, textHeight_));
        right = std::max(right, control->Bounds().Left + control->Bounds().Width);
        bottom = std::max(bottom, control->Bounds().Top + control->Bounds().Height);
    }
    client_->setMinimumSize(right, bottom);

    for (size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
    if (!controls.empty())
        controls.front()->Widget()->setFocus(Qt::OtherFocusReason);

    // Position is the frame's; the size is the client's until the frame is known.
    const TBounds outer = OuterBounds();
    window_->move(outer.Left, outer.Top);
    window_->resize(outer.Width, outer.Height);
}

// The stored outer place and size are screen pixels, whatever the screen's density; a toolkit that
// scales the screen by a whole factor counts in larger pixels.
TBounds TForm::OuterBounds() const
{
    constexpr int Thousandths = 1000;
    return ScaleBounds(bounds_, Thousandths, qRound(PixelRatio(window_) * Thousandths));
}

void TForm::ShowAtStart(TStartState State)
{
    switch (State) {
    case TStartState::Maximized:
        window_->showMaximized();
        break;
    case TStartState::Minimized:
        window_->showMinimized();
        break;
    case TStartState::Normal:
        window_->show();
        break;
    }
    // The window manager tells the frame's size shortly after the window is mapped; look again
    // a few times without ever waiting for it.
    for (int delay : {1, 10, 50, 200, 1000})
        QTimer::singleShot(delay, window_, [this] { FitOuterSize(); });
}

// Once the frame is known, shrinks the client so that the outer size is the stored one.
void TForm::FitOuterSize()
{
    if (outerSizeFitted_ || !window_->isVisible() || window_->windowState() != Qt::WindowNoState)
        return;
    QWindow *handle = window_->windowHandle();
    if (!handle)
        return;
    QMargins frame = handle->frameMargins();
    if (frame.isNull())
        return;
    outerSizeFitted_ = true;
    const TBounds outer = OuterBounds();
    window_->resize(outer.Width - frame.left() - frame.right(),
                    outer.Height - frame.top() - frame.bottom());
    window_->move(outer.Left, outer.Top);
}

void TForm::HandleCloseEvent(QCloseEvent *Event)
{
    Event->ignore(); // the window stays until the application ends or hides it
    if (Application->SessionEnding()) {
        Application->Terminate();
        return;
    }
    TCloseAction action = caHide;
    bool completed = false;
    CallGuarded([&] {
        if (OnClose)
            OnClose(this, action);
        completed = true;
    });
    if (!completed || action == caNone)
        return;
    if (this == Application->MainForm())
        Application->Terminate();
    else if (action == caMinimize)
        window_->showMinimized();
    else
        window_->hide();
}
