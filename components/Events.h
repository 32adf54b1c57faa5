// components/: the component layer the program names.
#pragma once

#include <functional>

class TObject;

// What closing a form does; the close handler may change it.
enum TCloseAction
{
    caNone = 0,
    caHide = 1,
    caFree = 2,
    caMinimize = 3
};

using TNotifyEvent = std::function<void(TObject *Sender)>;
using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;
