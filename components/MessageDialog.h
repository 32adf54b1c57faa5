// components/: the component layer the program names.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// The kind of a message dialog: its caption and its icon.
enum TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation
};

// The buttons a message dialog can offer, in the order they stand from left to right.
enum TMsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel
};

// A set of buttons, written {mbYes, mbNo}.
class TMsgDlgButtons
{
public:
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons);
    bool Contains(TMsgDlgBtn Button) const { return (bits_ & Bit(Button)) != 0; }

private:
    static unsigned Bit(TMsgDlgBtn Button) { return 1u << unsigned(Button); }
    unsigned bits_ = 0;
};

// How a modal dialog was left.
using TModalResult = int;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Shows Msg (code page 950) in a modal dialog of the given kind, centred on the monitor that
// shows the main window, and returns the result of the button that closed it; closing the dialog
// itself gives mrCancel. The layer has no help, so HelpCtx is not looked at.
TModalResult MessageDlg(const std::string &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx);

// What a message dialog shows and how its keys answer: the decisions behind MessageDlg.
struct TMessageDialogButton
{
    std::string Caption; // "&" marks the access key
    TModalResult Result;
};
struct TMessageDialogLayout
{
    std::string Caption;
    std::vector<TMessageDialogButton> Buttons; // left to right
    size_t DefaultButton;                      // Enter
    size_t EscapeButton;                       // Esc
};
TMessageDialogLayout MessageDialogLayout(TMsgDlgType DlgType, TMsgDlgButtons Buttons);
