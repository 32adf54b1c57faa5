// components/: the component layer the program names.
#include "MessageDialog.h"

#include "core/CodePage.h"
#include "widgets/MainWindow.h"
#include "widgets/MessageBox.h"

#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace {

// A message box that tells its own close button from its buttons, and stands in the middle of
// the main window's monitor rather than over the main window.
class TMessageDialogBox : public TMessageBox
{
public:
    using TMessageBox::TMessageBox;

    bool ClosedItself() const { return closedItself_; }

protected:
    void showEvent(QShowEvent *Event) override
    {
        TMessageBox::showEvent(Event); // sizes the box to its text and buttons
        PlaceCentred();
    }

    // The toolkit would take the close button for the escape button.
    void closeEvent(QCloseEvent *Event) override
    {
        closedItself_ = true;
        TMessageBox::closeEvent(Event);
    }

private:
    void PlaceCentred()
    {
        QWidget *window = parentWidget();
        QScreen *screen = window ? window->screen() : this->screen();
        if (!screen)
            return;
        // The box's frame is unknown until it is shown; the window's, drawn by the same window
        // manager, stands in for it.
        QMargins frame;
        if (window && window->windowHandle())
            frame = window->windowHandle()->frameMargins();
        const QRect free = screen->availableGeometry();
        QRect place =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size().grownBy(frame), free);
        // A box larger than the monitor keeps its title bar on it. The native window exists by
        // now, when the toolkit no longer places a frame: place the inside of it.
        const QPoint outer(std::max(place.left(), free.left()), std::max(place.top(), free.top()));
        setGeometry(QRect(outer + QPoint(frame.left(), frame.top()), size()));
    }

    bool closedItself_ = false;
};

QMessageBox::Icon IconOf(TMsgDlgType Type)
{
    switch (Type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole RoleOf(TModalResult Result)
{
    switch (Result) {
    case mrYes:
        return QMessageBox::YesRole;
    case mrNo:
        return QMessageBox::NoRole;
    case mrOk:
        return QMessageBox::AcceptRole;
    default:
        return QMessageBox::RejectRole;
    }
}

} // namespace

TMsgDlgButtons::TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons)
{
    for (TMsgDlgBtn button : Buttons)
        bits_ |= Bit(button);
}

TMessageDialogLayout MessageDialogLayout(TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    static const char *const captions[] = {"Warning", "Error", "Information", "Confirm"};
    static const TMessageDialogButton offered[] = {
        {"&Yes", mrYes}, {"&No", mrNo}, {"OK", mrOk}, {"Cancel", mrCancel}};

    TMessageDialogLayout layout{captions[DlgType], {}, 0, 0};
    for (TMsgDlgBtn button : {mbYes, mbNo, mbOK, mbCancel})
        if (Buttons.Contains(button))
            layout.Buttons.push_back(offered[button]);
    if (layout.Buttons.empty()) // a dialog must have a button to leave it by
        layout.Buttons.push_back(offered[mbOK]);

    layout.EscapeButton = layout.Buttons.size() - 1;
    for (TModalResult escape : {mrNo, mrOk, mrCancel})
        for (size_t i = 0; i < layout.Buttons.size(); ++i)
            if (layout.Buttons[i].Result == escape)
                layout.EscapeButton = i;
    return layout;
}

TModalResult MessageDlg(const std::string &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int)
{
    TMessageDialogLayout layout = MessageDialogLayout(DlgType, Buttons);
    TMessageDialogBox box(IconOf(DlgType), QString::fromStdString(layout.Caption),
                          DecodeCodePage950(Msg), QMessageBox::NoButton, MainWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<QPushButton *> buttons;
    for (const TMessageDialogButton &button : layout.Buttons)
        buttons.push_back(
            box.addButton(QString::fromStdString(button.Caption), RoleOf(button.Result)));
    // Left to itself the toolkit gives Enter to the focused button and Esc to the No button.
    box.setDefaultButton(buttons[layout.DefaultButton]);
    box.setEscapeButton(buttons[layout.EscapeButton]);
    box.exec();

    if (box.ClosedItself())
        return mrCancel;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return layout.Buttons[i].Result;
    return mrCancel;
}
