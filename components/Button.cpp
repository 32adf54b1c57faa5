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
    explicit TButtonWidget(TButton *button) : button_(button)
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
    bool event(QEvent *event) override
    {
        // Alt with the access key: one press at once, the focus stays where it is.
        if (event->type() == QEvent::Shortcut) {
            button_->Click();
            return true;
        }
        return QPushButton::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !(held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            button_->Click();
            return;
        }
        if (!(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            PressByAccessKey(event->key()))
            return;
        QPushButton::keyPressEvent(event);
    }

private:
    bool PressByAccessKey(int key)
    {
        if (!parentWidget() || key == 0)
            return false;
        for (auto *child :
             parentWidget()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
            auto *sibling = dynamic_cast<TButtonWidget *>(child);
            if (sibling && sibling->isVisible() && sibling->isEnabled() &&
                sibling->AccessKey() == key) {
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
