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
