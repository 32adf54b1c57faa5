// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "MainWindow.h"

namespace {

// Constant-initialised: set before any other static object could ask.
QWidget *(*source)() = nullptr;

} // namespace

QWidget *MainWindow()
{
    return source ? source() : nullptr;
}

void SetMainWindowSource(QWidget *(*Source)())
{
    source = Source;
}
