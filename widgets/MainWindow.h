// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

class QWidget;

// The window the error box and the dialogs are owned by and placed over: the application's main
// form, which lies above this library and says where it is through a source it sets once.
QWidget *MainWindow();

// Source returns the main window, or nullptr while there is none.
void SetMainWindowSource(QWidget *(*Source)());
