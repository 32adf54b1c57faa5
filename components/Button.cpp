// components/: the component layer the program names.
#include "Button.h"

#include "FormBindings.h"
#include "core/CodePage.h"
#include "core/Layout.h"
#include "widgets/Guard.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

// The toolkit's button, with the keys of this program's buttons: it does not take Enter by
// itself outside a dialog, and knows nothing of the bare access key.
class TButtonWidget : public QPushButton
{
public:
    explicit TButtonWidget(TButton *Button) : button_(Button)
    {
        setAutoDefault(false);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QPushButton::clicked, this, [this] { button_->Click(); });
    }

    // Alt with the access key presses the button whatever Shift says; the toolkit's own
    // mnemonic shortcut is Alt with the bare key only.
    void GrabShiftedAccessKey()
    {
        if (shifted_ != 0)
            releaseShortcut(shifted_);
        shifted_ = 0;
        if (const int key = AccessKey())
            shifted_ = grabShortcut(
                QKeySequence(QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key(key))));
    }

    int AccessKey() const
    {
        QKeySequence mnemonic = QKeySequence::mnemonic(text());
        return mnemonic.isEmpty() ? 0 : mnemonic[0].key();
    }

protected:
    bool event(QEvent *Event) override
    {
        // Alt with the access key: one press at once, the focus stays where it is.
        if (Event->type() == QEvent::Shortcut) {
            button_->Click();
            return true;
        }
        return QPushButton::event(Event);
    }

    void keyPressEvent(QKeyEvent *Event) override
    {
        const Qt::KeyboardModifiers held = Event->modifiers() & ~Qt::KeypadModifier;
        const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
        if (enter && !(held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            button_->Click();
            return;
        }
        if (!(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            PressByAccessKey(Event->key()))
            return;
        QPushButton::keyPressEvent(Event);
    }

private:
    bool PressByAccessKey(int Key)
    {
        if (!parentWidget() || Key == 0)
            return false;
        for (auto *child :
             parentWidget()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
            auto *sibling = dynamic_cast<TButtonWidget *>(child);
            if (sibling && sibling->isVisible() && sibling->isEnabled() &&
                sibling->AccessKey() == Key) {
                sibling->button_->Click();
                return true;
            }
        }
        return false;
    }

    TButton *button_;
    int shifted_ = 0;
};

} // namespace

TButton::TButton(TComponent *Owner) : TControl(Owner, new TButtonWidget(this)) {}

void TButton::SetCaption(const std::string &Value)
{
    QString text = DecodeCodePage950(Value);
    auto *button = static_cast<TButtonWidget *>(Widget());
    button->setText(text);
    button->GrabShiftedAccessKey();
}

void TButton::Click()
{
    CallGuarded([this] {
        if (OnClick)
            OnClick(this);
    });
}

bool TButton::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (Property.Name == "Caption")
        SetCaption(StringValue(Property));
    else if (Property.Name == "OnClick")
        OnClick = Bindings.NotifyHandler(Property);
    else
        return TControl::ApplyProperty(Property, Bindings);
    return true;
}
